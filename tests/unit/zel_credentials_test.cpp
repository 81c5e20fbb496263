// Choosing credentials and asking for passwords, without a KDC.
#include "directory/cli_zelutils.h"
#include "zel/getpass.h"
#include "zel/logger.h"
#include "zel/settings.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// Replaces the password prompt for a test and records what was asked.
class FakePrompt {
public:
    // The answer is kept as a pointer, not copied, so the text must outlive this object; the tests
    // pass string literals. With ok false the prompt reports failure.
    explicit FakePrompt(const char* answer, bool ok = true) : answer_(answer), ok_(ok)
    {
        // The lambda captures this, so the object must stay where it is until the destructor puts
        // the earlier prompt back. Nested fakes have to end in reverse order for the same reason.
        old_ = vorn::setPasswordPrompt([this](const char* prompt, Shredder& out) {
            asked_.push_back(prompt);
            // The answer is stored even when ok_ is false, so code that ignores the prompt's
            // result would be seen using it.
            out.assign(answer_, strlen(answer_));
            return ok_;
        });
    }
    ~FakePrompt() { vorn::setPasswordPrompt(old_); }
    const std::vector<std::string>& asked() const { return asked_; }

private:
    const char* answer_;
    bool ok_;
    std::vector<std::string> asked_;
    vorn::PasswordPrompt old_;
};

// KRB5CCNAME pointing at a cache file that holds a principal, or at nothing.
class UserCache {
public:
    // Without a cache, KRB5CCNAME still names a path in the new directory where no file exists.
    // That keeps the cache of the person running the tests from being found instead.
    explicit UserCache(bool present)
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/marlok-cred-XXXXXX";
        dir_ = mkdtemp(tmpl);
        path_ = dir_ + "/cc";
        if (present) {
            // Format 4, no header fields, principal cached@CRED.TEST, no tickets.
            static const char bytes[] = "\x05\x04\x00\x00"
                                        "\x00\x00\x00\x01\x00\x00\x00\x01"
                                        "\x00\x00\x00\x09"
                                        "CRED.TEST"
                                        "\x00\x00\x00\x06"
                                        "cached";
            // The length is passed explicitly because the data holds zero bytes, and the 1 taken
            // off is the literal's own terminator. The counts must match the texts: 9 for
            // CRED.TEST, 6 for cached. The literals are split because a hex escape runs on: \x09
            // followed directly by C would be read as one escape. The temporary stream closes the
            // file at the end of this statement, before anyone reads it.
            std::ofstream(path_, std::ios::binary).write(bytes, sizeof bytes - 1);
        }
        const char* old = getenv("KRB5CCNAME");
        // An unset variable and an empty one are told apart, so the destructor can restore either.
        // The text is copied before setenv, which may invalidate the pointer from getenv.
        had_ = old != nullptr;
        if (old)
            old_ = old;
        setenv("KRB5CCNAME", ("FILE:" + path_).c_str(), 1);
        // This class never creates none.conf, so the property names a configuration file that does
        // not exist.
        vorn::Props().setProperty(vorn::PN::KRB5_CONFFILE_NAME, dir_ + "/none.conf");
    }
    ~UserCache()
    {
        if (had_)
            setenv("KRB5CCNAME", old_.c_str(), 1);
        else
            unsetenv("KRB5CCNAME");
        vorn::Props().removeProperty(vorn::PN::KRB5_CONFFILE_NAME);
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    std::string name() const { return "FILE:" + path_; }

private:
    std::string dir_, path_, old_;
    bool had_ = false;
};

// Each row runs DetermineCredentials with its own cache and prompt. The rows fix the order of
// choice: a given password wins over a present cache, a named user also passes the cache by, and
// the cache is used when neither is given. Asking comes last, and only if prompting is allowed.
TEST(DetermineCredentials, Choices)
{
    const struct {
        const char* user;
        const char* password;
        bool cachePresent;
        bool prompt;
        bool expectCached;
        const char* expectUser;
        const char* expectPassword;
        const char* expectPrompt; // nullptr: nobody is asked
        const char* expectError;  // nullptr: no error
    } cases[] = {
        {"", "", true, false, true, "cached@CRED.TEST", "", nullptr, nullptr},
        {"", "", false, false, false, "Administrator", "", nullptr, "No credentials found, need user and password"},
        {"", "", false, true, false, "Administrator", "typed", "Administrator's password: ", nullptr},
        {"", "given", true, false, false, "Administrator", "given", nullptr, nullptr},
        {"bob@EX.TEST", "given", true, true, false, "bob@EX.TEST", "given", nullptr, nullptr},
        {"bob@EX.TEST", "", true, true, false, "bob@EX.TEST", "typed", "bob@EX.TEST's password: ", nullptr},
        {"bob@EX.TEST", "", true, false, false, "bob@EX.TEST", "", nullptr,
         "No credentials found, need user and password"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "user '" << c.user << "' password '" << c.password << "' cache "
                                        << c.cachePresent << " prompt " << c.prompt);
        UserCache cache(c.cachePresent);
        FakePrompt asker("typed");
        std::string user = c.user;
        Shredder password(c.password);
        std::string ccName;
        // Stays false when the call throws, which is what the rows with an expected error also
        // expect.
        bool cached = false;
        try {
            cached = vorn::DetermineCredentials(user, password, ccName, c.prompt);
            // Reached only when nothing was thrown, so a row that expects an error fails here.
            EXPECT_EQ(nullptr, c.expectError);
        } catch (const vorn::BadDataException& e) {
            ASSERT_NE(nullptr, c.expectError) << e.what();
            EXPECT_STREQ(c.expectError, e.what());
            EXPECT_EQ(0, e.rc());
        }
        // These checks run after an exception too. In the second row the user must already have
        // become Administrator although the call threw, so the default name is set before the
        // error is raised.
        EXPECT_EQ(c.expectCached, cached);
        EXPECT_EQ(c.expectUser, user);
        EXPECT_STREQ(c.expectPassword, password.c_str());
        if (c.expectCached) {
            EXPECT_EQ(cache.name(), ccName);
        }
        // An assertion that ends the test, because the next check reads element 0 of the list.
        ASSERT_EQ(c.expectPrompt ? 1u : 0u, asker.asked().size());
        if (c.expectPrompt) {
            EXPECT_EQ(c.expectPrompt, asker.asked()[0]);
        }
    }
}

// A prompt that fails and one that succeeds with an empty answer must end in the same error. The
// loop runs both, and the message has to name the user.
TEST(DetermineCredentials, UnansweredPromptIsAnError)
{
    UserCache cache(false);
    for (bool ok : {false, true}) {
        FakePrompt asker("", ok);
        std::string user = "bob@EX.TEST";
        Shredder password;
        std::string ccName;
        try {
            vorn::DetermineCredentials(user, password, ccName, true);
            ADD_FAILURE() << "no exception";
        } catch (const vorn::BadDataException& e) {
            EXPECT_STREQ("No password given for bob@EX.TEST", e.what());
        }
    }
}

// The typed password is a text that could not appear in the log by chance, so searching the lines
// for it is a meaningful check.
TEST(DetermineCredentials, DiagnosticLineNamesTheChoiceNeverThePassword)
{
    UserCache cache(false);
    auto diag = getDiagLogger("cli.credentials");
    diag->setLevel(5);
    diag->setMemoryLevel(1);
    // The memory log is shared by the whole process. Lines left by earlier tests would break the
    // count of exactly one below.
    vorn::Logger::clearMemoryLog();
    FakePrompt asker("Sup3r-Secret");
    std::string user = "bob@EX.TEST";
    Shredder password;
    std::string ccName;
    vorn::DetermineCredentials(user, password, ccName, true);
    const auto lines = vorn::Logger::memoryLog();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("info diag.cli.credentials: Using bob@EX.TEST's password credentials", lines[0]);
    for (const auto& l : lines)
        EXPECT_EQ(std::string::npos, l.find("Sup3r-Secret"));
}

TEST(GetUserCredCache, ExistingCacheIsReturnedUntouched)
{
    UserCache cache(true);
    FakePrompt asker("typed");
    Shredder password;
    // One Shredder serves as both password arguments, here and in the next test. With a cache
    // present it must come back empty and nobody may be asked.
    EXPECT_EQ(cache.name(), getUserCredCache("", &password, &password, krb5_dc_locator_callback, true));
    EXPECT_TRUE(password.empty());
    EXPECT_TRUE(asker.asked().empty());
}

// The password is checked after the exception has been caught: it must be stored in the caller's
// object before the ticket request, or the failure would lose it.
TEST(GetUserCredCache, TypedPasswordReachesCallerEvenWhenTicketFails)
{
    UserCache cache(false);
    // No configuration and no KDC for the realm: the ticket request fails.
    FakePrompt asker("typed-pw");
    Shredder password;
    try {
        getUserCredCache("bob@nowhere.invalid", &password, &password, nullptr, true);
        ADD_FAILURE() << "no exception";
    } catch (const KerberosException& e) {
        // Position 0 means that the message begins with this text, not merely that it contains it.
        EXPECT_EQ(0u, std::string(e.what()).find("get user credentials:")) << e.what();
        EXPECT_EQ(std::string::npos, std::string(e.what()).find("typed-pw"));
    }
    ASSERT_EQ(1u, asker.asked().size());
    EXPECT_EQ("bob@NOWHERE.INVALID's password: ", asker.asked()[0]) << "the realm is upper-cased";
    EXPECT_STREQ("typed-pw", password.c_str());
}

// Standard input replaced by a pipe that holds the given bytes.
class PipedStdin {
public:
    // All bytes are written before anyone reads, so the input has to fit into the pipe's buffer; a
    // longer one would block here.
    explicit PipedStdin(const std::string& bytes)
    {
        int p[2];
        EXPECT_EQ(0, pipe(p));
        EXPECT_EQ(static_cast<ssize_t>(bytes.size()), write(p[1], bytes.data(), bytes.size()));
        // With the write end closed, the reader meets end of input after the last byte. Left open,
        // the case without a newline would wait forever.
        close(p[1]);
        // The copy keeps the real standard input reachable for the destructor. Once descriptor 0
        // refers to the pipe, p[0] is no longer needed.
        saved_ = dup(0);
        dup2(p[0], 0);
        close(p[0]);
    }
    ~PipedStdin()
    {
        dup2(saved_, 0);
        close(saved_);
    }

private:
    int saved_;
};

// A line ends at the newline or at end of input, and a carriage return before the newline is
// dropped. An empty line counts as an answer, while end of input with nothing read is a failure.
TEST(PasswordPrompt, ReadsOneLineFromStandardInputWhenNotATerminal)
{
    const struct {
        const char* input;
        bool ok;
        const char* password;
    } cases[] = {
        {"s3cret\nnext line\n", true, "s3cret"},
        {"crlf\r\n", true, "crlf"},
        {"no newline at end", true, "no newline at end"},
        {"\n", true, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        PipedStdin in(c.input);
        // The old content shows that the result replaces it, also in the case that returns false.
        Shredder pw("previous");
        EXPECT_EQ(c.ok, kzv_getpass("pw: ", pw));
        EXPECT_STREQ(c.password, pw.c_str());
    }
    // Nothing beyond the line is consumed.
    PipedStdin in("first\nsecond\n");
    Shredder a, b;
    ASSERT_TRUE(kzv_getpass("", a));
    // If the first call read ahead into a buffer of its own, the second line would be lost and
    // this call would find end of input.
    ASSERT_TRUE(kzv_getpass("", b));
    EXPECT_STREQ("first", a.c_str());
    EXPECT_STREQ("second", b.c_str());
}

// A pseudo-terminal stands in for the user: the slave side becomes standard input, and the master
// side types and sees whatever is echoed.
TEST(PasswordPrompt, TerminalTypingIsNotEchoedAndModeIsRestored)
{
    // O_NOCTTY, here and for the slave, keeps the pair from becoming the test process's
    // controlling terminal.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(0, grantpt(master));
    ASSERT_EQ(0, unlockpt(master));
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios before;
    ASSERT_EQ(0, tcgetattr(slave, &before));
    // Echo must be on at the start, or finding it off later would prove nothing.
    ASSERT_TRUE(before.c_lflag & ECHO);

    const int saved = dup(0);
    dup2(slave, 0);
    Shredder pw;
    bool ok = false;
    // The call blocks until a line arrives, so it runs in a thread while this one types.
    // Descriptor 0 is shared by the process and had to be switched first.
    std::thread reader([&] { ok = kzv_getpass("pw: ", pw); });
    // Type only once echo is off, as a person would after the prompt.
    termios now;
    // Waits at most about one second, 500 rounds of 2 ms.
    for (int i = 0; i < 500; ++i) {
        tcgetattr(slave, &now);
        if (!(now.c_lflag & ECHO))
            break;
        usleep(2000);
    }
    EXPECT_FALSE(now.c_lflag & ECHO);
    ASSERT_EQ(9, write(master, "typed-pw\n", 9));
    // ok and pw are written by the reader thread and may be read only after the join. Standard
    // input is also put back only then.
    reader.join();
    dup2(saved, 0);
    close(saved);

    EXPECT_TRUE(ok);
    EXPECT_STREQ("typed-pw", pw.c_str());
    // Without O_NONBLOCK, the read would hang in the good case, where nothing was echoed.
    fcntl(master, F_SETFL, O_NONBLOCK);
    char echoed[64];
    const ssize_t n = read(master, echoed, sizeof echoed);
    EXPECT_LE(n, 0) << "echoed: " << std::string(echoed, n > 0 ? static_cast<size_t>(n) : 0);
    termios after;
    ASSERT_EQ(0, tcgetattr(slave, &after));
    EXPECT_TRUE(after.c_lflag & ECHO) << "the terminal must echo again afterwards";
    close(slave);
    close(master);
}

} // namespace
