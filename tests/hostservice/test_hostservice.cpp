// A stand-in for the host's directory-integration service, for the tests.
//
//   test_hostservice SOCKET DATAFILE [LOGFILE]
//
// Listens on SOCKET, prints "ready" on standard output once it accepts
// connections, and answers the line protocol of the extension's host-service
// client from DATAFILE until it is terminated. Every request line it receives
// is appended, as received, to LOGFILE.
//
// DATAFILE: one record per line, fields separated by TAB, "#" starts a
// comment line:
//   user   <unix name> <upn> <sAMAccountName> <domain> <dn> <group sid>,...
//   group  <sid> <name>
//   mode   close        (close every connection without answering)
//
// The escaping is written out here again on purpose, so that the tests catch
// a client that drifts from the documented protocol.
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// One user line of DATAFILE. load() fills these records before the socket exists; findUser() then
// hands out pointers into the vector, which stay valid because nothing is added once serving
// starts.
struct UserRec {
    std::string unixName, upn, sam, domain, dn;
    std::vector<std::string> groups;
};
struct GroupRec {
    std::string sid, name;
};

std::vector<UserRec> users;
std::vector<GroupRec> groups;
bool closeMode = false;
std::string socketPath;
// Written by the signal handler and polled by main's accept loop; volatile sig_atomic_t is a type
// that a handler may portably write.
volatile sig_atomic_t stop = 0;

// Keeps empty pieces: "a,,b" gives "a", "", "b", and an empty string gives one empty piece. The
// result has at least one element, so load() and answer() can read index 0 unchecked.
std::vector<std::string> splitOn(const std::string& s, char sep)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t p = s.find(sep, start);
        out.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos)
            return out;
        start = p + 1;
    }
}

std::string lowerText(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string esc(const std::string& raw)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: as a negative char, a byte such as 0xC3 would index hex out of
    // bounds. Tab becomes %09, newline %0A and "%" itself %25, so a field's content cannot break
    // the framing that line() adds.
    for (unsigned char c : raw) {
        if (c == '%' || c < 0x20 || c > 0x7e) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool unesc(const std::string& f, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') {
            out += f[i];
            continue;
        }
        // Both digits are checked before std::stoul, which could otherwise throw or accept a sign.
        // "%4" is refused because i + 2 reaches the size 2; "%41" passes and gives "A".
        if (i + 2 >= f.size() || !std::isxdigit(static_cast<unsigned char>(f[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(f[i + 2])))
            return false;
        unsigned v = static_cast<unsigned>(std::stoul(f.substr(i + 1, 2), nullptr, 16));
        out += static_cast<char>(v);
        i += 2;
    }
    return true;
}

std::string line(const std::vector<std::string>& fields)
{
    std::string s;
    for (size_t i = 0; i < fields.size(); ++i)
        s += (i ? "\t" : "") + esc(fields[i]);
    return s + "\n";
}

const UserRec* findUser(const std::string& name, unsigned flags)
{
    for (const UserRec& u : users) {
        // With the value 2 set in flags the Unix name must match exactly; otherwise the UPN or
        // sAMAccountName@domain must match, ignoring ASCII case. The first match in file order
        // wins.
        if (flags & 2) {
            if (u.unixName == name)
                return &u;
        } else if (lowerText(u.upn) == lowerText(name) || lowerText(u.sam + "@" + u.domain) == lowerText(name)) {
            return &u;
        }
    }
    return nullptr;
}

std::string answer(const std::vector<std::string>& req)
{
    const std::string& op = req[0];
    if (op == "PING")
        return line({"OK", "1"});
    if (op == "GETUSER" && req.size() == 3) {
        const UserRec* u = findUser(req[1], static_cast<unsigned>(std::strtoul(req[2].c_str(), nullptr, 10)));
        if (!u)
            return line({"ERR", "notfound", "Unknown user: " + req[1]});
        std::vector<std::string> r{"OK", u->unixName, u->upn, u->sam, u->domain, u->dn};
        r.insert(r.end(), u->groups.begin(), u->groups.end());
        return line(r);
    }
    if (op == "GETGROUP" && req.size() == 3) {
        for (const GroupRec& g : groups)
            if (g.sid == req[1])
                return line({"OK", g.name, g.sid});
        return line({"ERR", "notfound", "Unknown group: " + req[1]});
    }
    if (op == "VALIDATE" && req.size() >= 4) {
        const UserRec* u = findUser(req[1], 0);
        if (!u)
            return line({"ERR", "notfound", "Unknown user: " + req[1]});
        // Group names start at field 4. Each is turned into a SID through the group records,
        // ignoring case, and one SID that the user also holds gives "0". With no match, or no
        // names at all, the answer is "1".
        for (size_t i = 4; i < req.size(); ++i)
            for (const GroupRec& g : groups)
                if (lowerText(g.name) == lowerText(req[i]))
                    for (const std::string& sid : u->groups)
                        if (sid == g.sid)
                            return line({"OK", "0"});
        return line({"OK", "1"});
    }
    return line({"ERR", "error", "Bad request"});
}

void serve(int fd, std::ofstream& log)
{
    std::string buf;
    char chunk[4096];
    for (;;) {
        size_t nl;
        // Several requests in one chunk are answered in order, and a partial one stays in buf
        // until recv brings its newline. An unfinished line is dropped when the peer closes.
        while ((nl = buf.find('\n')) != std::string::npos) {
            std::string req = buf.substr(0, nl);
            buf.erase(0, nl + 1);
            if (log) {
                // Logged before decoding, so a request with a bad escape shows up too, and flushed
                // so that it can be read while the service still runs.
                log << req << "\n";
                log.flush();
            }
            std::vector<std::string> fields;
            bool ok = true;
            for (const std::string& f : splitOn(req, '\t')) {
                std::string v;
                ok = ok && unesc(f, v);
                fields.push_back(v);
            }
            std::string out = ok ? answer(fields) : line({"ERR", "error", "Bad escape"});
            // MSG_NOSIGNAL turns a peer that has gone away into an error return; SIGPIPE would end
            // the whole process.
            if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) < 0)
                return;
        }
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return;
        buf.append(chunk, static_cast<size_t>(n));
    }
}

void onSignal(int) { stop = 1; }

bool load(const char* path)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string l;
    while (std::getline(in, l)) {
        if (l.empty() || l[0] == '#')
            continue;
        std::vector<std::string> f = splitOn(l, '\t');
        if (f[0] == "user" && f.size() >= 6) {
            UserRec u{f[1], f[2], f[3], f[4], f[5], {}};
            // splitOn would turn an empty list into one empty SID, so a user without groups keeps
            // an empty vector.
            if (f.size() > 6 && !f[6].empty())
                u.groups = splitOn(f[6], ',');
            users.push_back(u);
        } else if (f[0] == "group" && f.size() == 3) {
            groups.push_back({f[1], f[2]});
        } else if (f[0] == "mode" && f.size() == 2 && f[1] == "close") {
            closeMode = true;
        } else {
            std::cerr << "bad data line: " << l << "\n";
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: test_hostservice SOCKET DATAFILE [LOGFILE]\n";
        return 2;
    }
    socketPath = argv[1];
    if (!load(argv[2]))
        return 2;
    std::ofstream log;
    if (argc > 3)
        log.open(argv[3], std::ios::app);

    // sa_flags stays 0, without SA_RESTART, so a signal makes a blocked accept or recv return an
    // error and the accept loop gets to test stop.
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof addr.sun_path) {
        std::cerr << "socket path too long\n";
        return 2;
    }
    std::memcpy(addr.sun_path, socketPath.data(), socketPath.size());
    ::unlink(socketPath.c_str());
    // bind fails when the path already exists, even as a socket left by an earlier run, hence the
    // unlink before it.
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 8) != 0) {
        std::perror("bind");
        return 2;
    }
    // Printed after listen, when clients can already connect; endl flushes it to whoever waits for
    // it.
    std::cout << "ready" << std::endl;
    while (!stop) {
        int c = ::accept(s, nullptr, nullptr);
        if (c < 0)
            continue;
        // One connection is served to its end before the next accept; others wait in the listen
        // queue.
        if (!closeMode)
            serve(c, log);
        ::close(c);
    }
    ::close(s);
    ::unlink(socketPath.c_str());
    return 0;
}
