// Sockets on 127.0.0.1 for tests of servers that answer oddly or not at all.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

// A TCP socket bound to a free port of 127.0.0.1, its port in port.
inline int BoundLoopbackSocket(int& port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// "127.0.0.1:<port>" of a port where nothing listens.
inline std::string ClosedLoopbackAddress()
{
    int port = 0;
    close(BoundLoopbackSocket(port));
    return "127.0.0.1:" + std::to_string(port);
}
