// A server that stops answering costs a command one more time-out at most:
// once a connect to it failed in a command, the binding does not wait for it
// again in that command, and a wait budget cuts every wait it spans. Against
// a local socket that takes connections and never answers (a frozen
// server) and one that refuses them (a server gone).
#include "directory/once_more.h"
#include "loopback.h"
#include "zel/ldapbinding.h"
#include "zel/threaddata.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

namespace {

// A listening socket on loopback that never accepts: connects complete in
// the kernel's backlog, requests get no answer.
class SilentServer {
public:
    SilentServer() : fd_(BoundLoopbackSocket(port_)) { EXPECT_EQ(0, listen(fd_, 16)); }
    ~SilentServer() { close(fd_); }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    int port_ = 0;
    int fd_;
};

// Seconds f took, and the text of what it threw ("" when nothing).
std::pair<double, std::string> Timed(const std::function<void()>& f)
{
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    try {
        f();
    } catch (const std::exception& e) {
        error = e.what();
    }
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), error};
}

struct TimedBinding : LDAPBinding {
    explicit TimedBinding(int seconds)
    {
        setTimeout1(seconds, 0);
        setTimeout2(seconds, 0);
    }
};

} // namespace

TEST(ServerReach, AServerThatFailedAConnectIsNotWaitedForAgainInTheCommand)
{
    SilentServer frozen;
    TimedBinding b(1);
    {
        vorn::CommandScope command;
        auto [first, why] = Timed([&] { b.connectToServer(frozen.address()); });
        EXPECT_GE(first, 0.9);
        EXPECT_NE("", why);
        // The same command: refused at once, saying why.
        auto [again, text] = Timed([&] { b.connectToServer(frozen.address()); });
        EXPECT_LT(again, 0.3);
        EXPECT_EQ("Nothing more sent to " + frozen.address() + ": it could not be reached a moment ago (" + why + ")",
                  text);
        EXPECT_EQ(2u, b.connectsFailed());
        // Another server is tried as usual; the first stays refused.
        auto [other, refused] = Timed([&] { b.connectToServer(ClosedLoopbackAddress()); });
        EXPECT_NE(std::string::npos, refused.find("Can't contact LDAP server")) << refused;
        EXPECT_LT(Timed([&] { b.connectToServer(frozen.address()); }).first, 0.3);
    }
    // The next command tries it afresh.
    vorn::CommandScope next;
    auto [waited, text] = Timed([&] { b.connectToServer(frozen.address()); });
    EXPECT_GE(waited, 0.9);
    EXPECT_EQ(std::string::npos, text.find("Nothing more sent")) << text;
}

TEST(ServerReach, OutsideACommandEveryConnectIsTried)
{
    SilentServer frozen;
    TimedBinding b(1);
    for (int i = 0; i < 2; ++i) {
        auto [waited, text] = Timed([&] { b.connectToServer(frozen.address()); });
        EXPECT_GE(waited, 0.9) << i;
    }
}

TEST(ServerReach, AWaitBudgetCutsTheWaitsItSpans)
{
    SilentServer frozen;
    TimedBinding b(3);
    vorn::CommandScope command;
    {
        LDAPBinding::WaitBudget budget(b, 1);
        // An inner budget never lasts past the outer one.
        LDAPBinding::WaitBudget longer(b, 10);
        auto [waited, text] = Timed([&] { b.connectToServer(frozen.address()); });
        EXPECT_GE(waited, 0.9);
        EXPECT_LT(waited, 2.0);
        EXPECT_NE("", text);
    }
    // Spent: the budget's end stays with it.
    SilentServer another;
    auto [waited, text] = Timed([&] { b.connectToServer(another.address()); });
    EXPECT_GE(waited, 2.9);
}

TEST(ServerReach, AVerdictReadEndsAtTheFirstFailedConnectWhateverItsCode)
{
    // A server gone (refused at once) and a frozen one (no answer in time):
    // the read is not tried on a second connection.
    SilentServer frozen;
    for (const std::string& server : {ClosedLoopbackAddress(), frozen.address()}) {
        SCOPED_TRACE(server);
        TimedBinding b(1);
        vorn::CommandScope command;
        try {
            b.connectToServer(server);
        } catch (const std::exception&) {
        }
        const unsigned long before = b.connectsFailed();
        int reads = 0;
        auto [waited, text] = Timed([&] {
            OnceMore(b, Repeat::WhenLateOrDropped, [&] {
                ++reads;
                return b.fetch("CN=x", nullptr, "(objectClass=*)", 0);
            });
        });
        EXPECT_NE("", text);
        EXPECT_LT(waited, 0.3) << "waited again for a server that had failed its connect";
        EXPECT_EQ(1, reads);
        EXPECT_EQ(before + 1, b.connectsFailed());
    }
}
