// Kerberos against the test domain controller (tests/dc/dc.sh). Run inside
// its namespace with its env.sh sourced; without MARLOK_DC_REALM they skip.
#include "directory/cli_zelutils.h"
#include "zel/getpass.h"
#include "zel/kerb_wrap.h"
#include "zel/krb5_ccache.h"
#include "zel/logger.h"
#include "zel/network_state.h"
#include "zel/settings.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Logs in to a live domain controller and checks the credential caches that result, the error
// texts and the choice of server. SetUp skips or prepares a test, ticket() fetches a cache and
// notes its name in caches_, and TearDown destroys the noted caches and drops any forced KDC.
// Tests that need a dead or broken configuration write their own krb5.conf and point the settings
// at it, and anything they need from the real KDC beforehand has to be fetched first. Those
// settings have no guard here, so the fixture calls vorn::Props(true) before and after a test.
struct TestUser {
    const char* name;
    const char* password;
};
// The third one has its password changed; no other test uses it, since the
// tests may run at the same time.
const TestUser kUsers[] = {
    {"mlkkrb1", "Krb-First-Pass1"},
    {"mlkkrb2", "Krb-Second-Pass2"},
    {"mlkkrb3", "Krb-Third-Pass3"},
};

// Shared state is the realm as the environment spells it, the same name in lower case as domain,
// and the caches to destroy. A test that gets a cache without ticket() has to add it to caches_
// itself.
class DcKerberos : public ::testing::Test {
protected:
    // The users, made once per DC; a second create fails harmlessly.
    static void ensureUsers()
    {
        // The password goes between single quotes in a shell command, so entries in kUsers must
        // not contain that character. The exit status is dropped because an existing user makes
        // the command fail; a user who is really missing shows up when its ticket is requested.
        for (const auto& u : kUsers) {
            // Over LDAP with the harness's ticket, never into the database
            // file, whose lock the DC's KDC waits for.
            const std::string cmd = "samba-tool user create " + std::string(u.name) + " '" + u.password +
                                    "' -H ldap://" + env("MARLOK_DC_HOST") +
                                    " --use-kerberos=required >/dev/null 2>&1";
            (void)std::system(cmd.c_str());
        }
    }
    void SetUp() override
    {
        // The skip returns from SetUp and the test body is not run. TearDown still is, so it has
        // to cope with an empty domain_ and no caches.
        if (env("MARLOK_DC_REALM").empty())
            GTEST_SKIP() << "no test DC (MARLOK_DC_REALM unset)";
        realm_ = env("MARLOK_DC_REALM");
        domain_ = lower(realm_);
        vorn::Props(true);
    }
    void TearDown() override
    {
        // Runs after failed assertions too, so a test that stops half-way does not leave its
        // caches behind.
        for (const auto& c : caches_)
            Krb5CredentialsCache::GetCCache().destroyCCache(c);
        vorn::NetworkState::clearForcedKdcForDomain(domain_);
        // An exception leaving TearDown would be reported as a failure of a test that may have
        // passed.
        try {
            vorn::Props(true);
        } catch (...) {
        }
    }
    // A fresh ticket for user with password; the realm is given in lower case.
    std::string ticket(const std::string& user, const char* password, void* data)
    {
        Shredder pw(password);
        // A null data pointer gives a FILE cache, any other a MEMORY cache, as the tests below
        // check. The final false means no prompting. When the login fails this throws, and nothing
        // is added to caches_.
        const std::string cc = getUserCredCache(user + "@" + domain_, &pw, data, krb5_dc_locator_callback, false);
        caches_.push_back(cc);
        return cc;
    }

    std::string realm_, domain_;
    std::vector<std::string> caches_;
};

TEST_F(DcKerberos, PasswordTicketGoesIntoItsOwnMemoryCache)
{
    int data = 0;
    const std::string pass = env("MARLOK_DC_ADMINPASS");
    // Both calls pass the same address on purpose; a cache named after the pointer would make the
    // second login overwrite the first.
    const std::string a = ticket("Administrator", pass.c_str(), &data);
    const std::string b = ticket("Administrator", pass.c_str(), &data);
    EXPECT_EQ(0u, a.find("MEMORY:")) << a;
    EXPECT_NE(a, b) << "the same data pointer must not name the same cache";
    // ticket() passes the realm in lower case, yet the principal in the cache must carry the
    // spelling of realm_.
    EXPECT_EQ("Administrator@" + realm_, Krb5CredentialsCache::GetCCache().GetUPN(a));
    EXPECT_EQ("Administrator@" + realm_, Krb5CredentialsCache::GetCCache().GetUPN(b));
}

TEST_F(DcKerberos, TwoUsersSideBySideKeepTheirOwnCaches)
{
    ensureUsers();
    int d1 = 0, d2 = 0;
    const std::string c1 = ticket(kUsers[0].name, kUsers[0].password, &d1);
    const std::string c2 = ticket(kUsers[1].name, kUsers[1].password, &d2);
    ASSERT_NE(c1, c2);
    // A later ticket for the first user leaves the second user's cache alone.
    const std::string c3 = ticket(kUsers[0].name, kUsers[0].password, &d2);
    auto& mgr = Krb5CredentialsCache::GetCCache();
    EXPECT_EQ(std::string(kUsers[0].name) + "@" + realm_, mgr.GetUPN(c1));
    EXPECT_EQ(std::string(kUsers[1].name) + "@" + realm_, mgr.GetUPN(c2));
    EXPECT_EQ(std::string(kUsers[0].name) + "@" + realm_, mgr.GetUPN(c3));
}

TEST_F(DcKerberos, FileCacheHoldsTheTicketGrantingTicket)
{
    ensureUsers();
    const std::string cc = ticket(kUsers[1].name, kUsers[1].password, nullptr);
    ASSERT_EQ(0u, cc.find("FILE:")) << cc;
    // Read back by the Kerberos tools, outside this library.
    const std::string out = "/tmp/marlok-klist-" + std::to_string(getpid());
    ASSERT_EQ(0, std::system(("klist -c '" + cc + "' >" + out + " 2>&1").c_str()));
    std::ifstream f(out);
    std::stringstream text;
    text << f.rdbuf();
    unlink(out.c_str());
    EXPECT_NE(std::string::npos, text.str().find("Default principal: " + std::string(kUsers[1].name) + "@" + realm_))
        << text.str();
    // krbtgt/REALM@REALM is the ticket-granting ticket itself. The principal line alone would also
    // appear for a cache without tickets.
    EXPECT_NE(std::string::npos, text.str().find("krbtgt/" + realm_ + "@" + realm_)) << text.str();
}

TEST_F(DcKerberos, MachineCredentialsFromTheKeytab)
{
    const std::string cc = ADHelper::GetMachineCredCache();
    // Added by hand since it did not come from ticket(). It is noted before the assertions, so
    // that a failing one still leaves it to TearDown.
    caches_.push_back(cc);
    ASSERT_EQ(0u, cc.find("MEMORY:")) << cc;
    EXPECT_EQ(env("MARLOK_DC_MACHINE"), Krb5CredentialsCache::GetCCache().GetUPN(cc));
    // A second call must make a new cache and not return the earlier name, so destroying one
    // cannot take the other away.
    const std::string again = ADHelper::GetMachineCredCache();
    caches_.push_back(again);
    EXPECT_NE(cc, again);
}

TEST_F(DcKerberos, PromptedPasswordIsUsedAndHandedBack)
{
    const std::string pass = env("MARLOK_DC_ADMINPASS");
    std::vector<std::string> asked;
    // The handler captures locals by reference, so it must not stay installed beyond this test.
    auto old = vorn::setPasswordPrompt([&](const char* prompt, Shredder& out) {
        asked.push_back(prompt);
        out.assign(pass.data(), pass.size());
        return true;
    });
    Shredder pw;
    int data = 0;
    std::string cc;
    // pw goes in empty and the final true allows the prompt. EXPECT_NO_THROW also catches a failed
    // login, so the line that puts the old handler back is reached either way.
    EXPECT_NO_THROW(cc = getUserCredCache("Administrator@" + domain_, &pw, &data, krb5_dc_locator_callback, true));
    vorn::setPasswordPrompt(old);
    caches_.push_back(cc);
    ASSERT_EQ(1u, asked.size());
    // The user was given with a lower-case domain; the prompt must already show the realm in its
    // proper spelling.
    EXPECT_EQ("Administrator@" + realm_ + "'s password: ", asked[0]);
    // The caller's own buffer has to hold the typed password afterwards, so that it can be used
    // again without a second prompt.
    EXPECT_TRUE(pw.equals(pass.data(), pass.size()));
    EXPECT_EQ("Administrator@" + realm_, Krb5CredentialsCache::GetCCache().GetUPN(cc));
}

// The wrong password has the real one in its middle, so a message or log line that quotes it, even
// cut at the ends, is found by the search for the real one.
TEST_F(DcKerberos, WrongPasswordNeverShowsThePassword)
{
    const std::string wrong = "Wr0ng-" + env("MARLOK_DC_ADMINPASS") + "-Zq";
    // Everything the library logs, the Kerberos trace included, is kept.
    vorn::Logger::resetThreadLoggers();
    // Level 1 is debug, the most talkative. The reset comes first because loggers take inherited
    // levels once, at their first test: old ones would keep their former level, new ones pick up
    // this one.
    getLogger("base")->setMemoryLevel(1);
    getLogger("cli")->setMemoryLevel(1);
    getDiagLogger("cli.credentials")->setMemoryLevel(1);
    vorn::Logger::clearMemoryLog();
    int data = 0;
    try {
        ticket("Administrator", wrong.c_str(), &data);
        ADD_FAILURE() << "a wrong password got a ticket";
    } catch (const KerberosException& e) {
        const std::string what = e.what();
        EXPECT_EQ(0u, what.find("get user credentials:")) << what;
        EXPECT_NE(0, e.rc());
        EXPECT_EQ(std::string::npos, what.find(wrong)) << what;
        EXPECT_EQ(std::string::npos, what.find(env("MARLOK_DC_ADMINPASS"))) << what;
    }
    const auto lines = vorn::Logger::memoryLog();
    // With no lines kept, the loop below would check nothing and still pass.
    EXPECT_FALSE(lines.empty()) << "the Kerberos trace should have been kept";
    for (const auto& l : lines) {
        EXPECT_EQ(std::string::npos, l.find(wrong)) << l;
        EXPECT_EQ(std::string::npos, l.find(env("MARLOK_DC_ADMINPASS"))) << l;
    }
    vorn::Logger::resetThreadLoggers();
}

TEST_F(DcKerberos, ForcedKdcWinsOverAnUnreachableConfiguredOne)
{
    TempDir dir("marlok-krbconf");
    const std::string conf = dir.path() + "/krb5.conf";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before any context reads it.
    std::ofstream(conf) << "[libdefaults]\n default_realm = " << realm_
                        << "\n dns_lookup_kdc = false\n rdns = false\n\n[realms]\n " << realm_
                        << " = {\n  kdc = 127.0.0.1:1\n  kpasswd_server = 127.0.0.1:1\n }\n";
    vorn::Props().setProperty(vorn::PN::KRB5_CONFFILE_NAME, conf);
    // A DC named in the settings ranks above krb5.conf in the locator. Were it left in, the first
    // login could succeed and the configured KDC would not be tested.
    vorn::Props().removeProperty(vorn::PN::DC_PREFIX + domain_);
    int data = 0;
    const std::string pass = env("MARLOK_DC_ADMINPASS");
    EXPECT_THROW(ticket("Administrator", pass.c_str(), &data), KerberosException) << "the configured KDC is dead";

    vorn::NetworkState::setForcedKdc(domain_, env("MARLOK_DC_HOST"));
    std::string cc;
    EXPECT_NO_THROW(cc = ticket("Administrator", pass.c_str(), &data));
    EXPECT_EQ("Administrator@" + realm_, Krb5CredentialsCache::GetCCache().GetUPN(cc));

    // Without the library's locator the forcing is not seen.
    vorn::NetworkState::setForcedKdc(domain_, env("MARLOK_DC_HOST"));
    // ticket() always installs the locator, so this login has to call getUserCredCache directly.
    Shredder pw(pass.c_str());
    EXPECT_THROW(getUserCredCache("Administrator@" + domain_, &pw, &data, nullptr, false), KerberosException);
}

TEST_F(DcKerberos, BrokenKrb5ConfIsReportedNotMoved)
{
    TempDir dir("marlok-krbconf");
    const std::string conf = dir.path() + "/krb5.conf";
    // The section header lacks its closing bracket, so the failure comes from parsing the file,
    // before a KDC matters.
    std::ofstream(conf) << "[libdefaults\n default_realm = " << realm_ << "\n";
    vorn::Props().setProperty(vorn::PN::KRB5_CONFFILE_NAME, conf);
    Shredder pw(env("MARLOK_DC_ADMINPASS").c_str());
    int data = 0;
    try {
        getUserCredCache("Administrator@" + domain_, &pw, &data, krb5_dc_locator_callback, false);
        ADD_FAILURE() << "no exception";
    } catch (const KerberosException& e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find(conf)) << e.what();
        EXPECT_EQ(std::string::npos, std::string(e.what()).find(env("MARLOK_DC_ADMINPASS")));
    }
    struct stat st;
    EXPECT_EQ(0, stat(conf.c_str(), &st));
    // A renamed copy would show up here; the administrator's file has to stay as it was.
    EXPECT_NE(0, stat((conf + ".bad").c_str(), &st));
}

// The password change goes where the forced KDC points, also when the
// configuration names a password server that does not answer.
TEST_F(DcKerberos, PasswordChangeReachesTheForcedKdc)
{
    ensureUsers();
    int data = 0;
    // Fetched while the original configuration still applies. Once the file below is active, no
    // KDC can be reached until one is forced.
    const std::string admin = ticket("Administrator", env("MARLOK_DC_ADMINPASS").c_str(), &data);

    TempDir dir("marlok-krbconf");
    const std::string conf = dir.path() + "/krb5.conf";
    std::ofstream(conf) << "[libdefaults]\n default_realm = " << realm_
                        << "\n dns_lookup_kdc = false\n rdns = false\n\n[realms]\n " << realm_
                        << " = {\n  kdc = 127.0.0.1:1\n  admin_server = 127.0.0.1:1\n  kpasswd_server = 127.0.0.1:1\n }\n";
    vorn::Props().setProperty(vorn::PN::KRB5_CONFFILE_NAME, conf);
    vorn::Props().removeProperty(vorn::PN::DC_PREFIX + domain_);

    const std::string user = std::string(kUsers[2].name) + "@" + realm_;
    // Builds a new context on each call, so it sees the settings and the forced KDC of that
    // moment. The admin cache is opened again by name, which works across contexts in one process.
    // The return value covers the exchange; serverResult is the server's own verdict, and a change
    // counts as done when both are 0.
    auto change = [&](const char* newPassword, int& serverResult) {
        KerberosContext ctx;
        KerberosCCache cache(ctx);
        EXPECT_EQ(0, cache.resolve(admin));
        EXPECT_EQ(0, krb5_set_server_locator(ctx, krb5_dc_locator_callback));
        KerberosPrincipal target(ctx);
        EXPECT_EQ(0, target.parse(user));
        KerberosData codeText(false), text(false);
        return setPasswordUsingCCache(ctx, cache, Shredder(newPassword), target, &serverResult, codeText, text);
    };
    int result = -1;
    // Only the return value is checked: without an answer there is no verdict, so result says
    // nothing here.
    EXPECT_NE(0, change("Krb-Changed-Pass3", result)) << "nothing answers at the configured servers";

    vorn::NetworkState::setForcedKdc(domain_, env("MARLOK_DC_HOST"));
    const char* newPassword = "Krb-Changed-Pass3";
    ASSERT_EQ(0, change(newPassword, result));
    EXPECT_EQ(0, result);
    // Shows that the change took effect on the DC, which two zero results alone would not prove.
    EXPECT_NO_THROW(ticket(kUsers[2].name, newPassword, &data)) << "the new password works";
    EXPECT_THROW(ticket(kUsers[2].name, kUsers[2].password, &data), KerberosException) << "the old one no longer";
    // Back to the old password, so that a second run starts the same way.
    ASSERT_EQ(0, change(kUsers[2].password, result));
    EXPECT_EQ(0, result);
}

} // namespace
