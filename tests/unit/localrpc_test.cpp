// The host-service client against a scripted service on a temporary socket.
#include "zel/localrpc.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using vorn::LocalRpcSession;

// Answers each request line with the next scripted line; an empty script
// entry closes the connection instead. Records what it received.
class ScriptedService {
public:
    // Serves a single connection, one request per script entry. The socket is bound and listening
    // before the thread starts, so a client may connect as soon as the constructor returns: it
    // waits in the backlog until run() accepts it.
    explicit ScriptedService(std::vector<std::string> script) : script_(std::move(script))
    {
        // mkdtemp overwrites the X's in place, so this must be a writable array. A directory of
        // its own keeps each service's socket path unique.
        char tmpl[] = "/tmp/marlok-rpc-XXXXXX";
        dir_ = mkdtemp(tmpl);
        path_ = dir_ + "/sock";
        listen_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // Fits sun_path: the path is 27 characters plus the terminator.
        std::strcpy(a.sun_path, path_.c_str());
        EXPECT_EQ(0, bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a));
        EXPECT_EQ(0, listen(listen_, 1));
        thread_ = std::thread([this] { run(); });
    }
    ~ScriptedService()
    {
        // Joined first, as run() still uses the listening socket. This waits until the script is
        // used up or the client hangs up, so each test must connect. The socket file goes before
        // its directory, which rmdir removes only when empty.
        thread_.join();
        close(listen_);
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    const std::string& path() const { return path_; }
    // Request lines without their newline, each stored before its answer is sent: a client holding
    // the answer knows its request is in here.
    std::vector<std::string> received;

private:
    void run()
    {
        int c = accept(listen_, nullptr, nullptr);
        std::string buf;
        size_t next = 0;
        char chunk[512];
        while (next < script_.size()) {
            // A recv may bring half a line or several at once, so bytes collect in buf and only
            // whole lines are taken off its front.
            size_t nl = buf.find('\n');
            if (nl == std::string::npos) {
                ssize_t n = recv(c, chunk, sizeof chunk, 0);
                if (n <= 0)
                    break;
                buf.append(chunk, size_t(n));
                continue;
            }
            received.push_back(buf.substr(0, nl));
            buf.erase(0, nl + 1);
            const std::string& out = script_[next++];
            if (out.empty())
                break;
            // MSG_NOSIGNAL turns a write to a departed client into an error; SIGPIPE would end the
            // whole test program.
            send(c, out.data(), out.size(), MSG_NOSIGNAL);
        }
        close(c);
    }

    std::vector<std::string> script_;
    std::string dir_, path_;
    int listen_ = -1;
    std::thread thread_;
};

TEST(LocalRpc, FieldEscapingRoundTrips)
{
    // Escaping works byte by byte, so the two UTF-8 bytes of the accented letter give two escapes,
    // %C3%A9. The percent sign is itself escaped, or "100%" could not be read back.
    struct Case {
        std::string raw, escaped;
    } cases[] = {
        {"plain text", "plain text"},
        {"a\tb", "a%09b"},
        {"line\nbreak\r", "line%0Abreak%0D"},
        {"100%", "100%25"},
        {std::string("nul\0x", 5), "nul%00x"},
        {"\x7f\xff", "%7F%FF"},
        {"caf\xc3\xa9", "caf%C3%A9"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.escaped, LocalRpcSession::escapeField(c.raw)) << c.escaped;
        EXPECT_EQ(c.raw, LocalRpcSession::unescapeField(c.escaped)) << c.escaped;
    }
    EXPECT_EQ("ab", LocalRpcSession::unescapeField("%61%62")); // lower-case hex too
    // Escapes cut short, or with a digit that is not hex, are refused rather than passed through
    // as text.
    for (const char* bad : {"%", "%4", "%G1", "x%2"})
        EXPECT_THROW(LocalRpcSession::unescapeField(bad), vorn::BadDataException) << bad;
}

TEST(LocalRpc, RequestsAndAnswersKeepEveryByte)
{
    ScriptedService svc({"OK\t7\n", "OK\tjdoe\tj%09doe@Ex.Test\tjdoe\texample.test\tCN=J%0ADoe,DC=x\tS-1-5-21-1-2-3-513\tS-1-5-32-544\n",
                         "OK\tDomain Users\tS-1-5-21-1-2-3-513\n", "OK\t0\n"});
    LocalRpcSession s(svc.path());
    EXPECT_EQ("7", s.ping());
    // The name goes out as j%09doe%25 and GROUP_MEMBERSHIP as 1. In the answer, the fields after
    // the DN become groups().
    vorn::User u = s.getUser("j\tdoe%", vorn::GROUP_MEMBERSHIP);
    EXPECT_EQ("j\tdoe@Ex.Test", u.adUpn());
    EXPECT_EQ("CN=J\nDoe,DC=x", u.adUser().dn());
    // The realm is the answer's example.test in upper case, while the UPN above keeps its mixed
    // case.
    EXPECT_EQ("jdoe@EXAMPLE.TEST", u.adUser().getWinKerberosName());
    EXPECT_EQ((std::vector<std::string>{"S-1-5-21-1-2-3-513", "S-1-5-32-544"}), u.groups());
    EXPECT_EQ("Domain Users", s.getGroup("S-1-5-21-1-2-3-513", 0).name());
    EXPECT_EQ(0, s.validateUserGroup("u@x", {"g1@x", "g 2@x"}, true, 0));
    s.close();
    EXPECT_EQ((std::vector<std::string>{"PING", "GETUSER\tj%09doe%25\t1", "GETGROUP\tS-1-5-21-1-2-3-513\t0",
                                        "VALIDATE\tu@x\t1\t0\tg1@x\tg 2@x"}),
              svc.received);
}

TEST(LocalRpc, ServiceErrorsKeepTheirKindAndMessage)
{
    // The kind notfound selects NotFoundException and error gives BadDataException; a first word
    // that is neither OK nor ERR is bad data too.
    ScriptedService svc({"ERR\tnotfound\tUnknown user: x%25\n", "ERR\terror\tBackend down\n", "HELLO\n"});
    LocalRpcSession s(svc.path());
    try {
        s.getUser("x%", vorn::UNIX_ONLY);
        FAIL() << "no exception";
    } catch (const vorn::NotFoundException& e) {
        EXPECT_STREQ("Unknown user: x%", e.what());
    }
    try {
        s.getGroup("S-1-1-0", 0);
        FAIL() << "no exception";
    } catch (const vorn::BadDataException& e) {
        EXPECT_STREQ("Backend down", e.what());
    }
    EXPECT_THROW(s.ping(), vorn::BadDataException);
}

TEST(LocalRpc, ShortOrMissingAnswersFail)
{
    {
        // GETUSER needs at least five result fields; VALIDATE exactly one number.
        ScriptedService svc({"OK\tonly\ttwo\n", "OK\tyes\n", ""});
        LocalRpcSession s(svc.path());
        // A malformed answer is still consumed as a whole line, so the same session goes on to
        // read the next one.
        EXPECT_THROW(s.getUser("a", 0), vorn::BadDataException);
        EXPECT_THROW(s.validateUserGroup("a", {"b"}, true, 0), vorn::BadDataException);
        EXPECT_THROW(s.ping(), vorn::SystemException); // closed without an answer
    }
    // Without the second argument construction succeeds and the first request reports the missing
    // socket; with true the constructor itself throws.
    LocalRpcSession none("/nonexistent/marlok/socket");
    EXPECT_THROW(none.ping(), vorn::SystemException);
    EXPECT_THROW(LocalRpcSession("/nonexistent/marlok/socket", true), vorn::SystemException);
}

} // namespace
