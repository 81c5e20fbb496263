// Credential caches of bindings against the test domain controller: a cache
// made for a binding (a password or machine bind) lives exactly as long as
// the binding's last holder; a cache the user already had is never touched;
// a bind's password is not kept past its connect, and the password callback
// renews a run-out ticket while installed. Skipped without the DC.
#include "directory/binding_create.h"
#include "directory/mybinding.h"
#include "directory/registry.h"
#include "marlok.h"
#include "tcl/cpptcl.h"
#include "test_support.h"
#include "zel/kerb_wrap.h"
#include "zel/krb5_ccache.h"
#include "zel/logger.h"
#include "zel/ldapbinding.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>
#include <tcl.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Whether the cache still holds a principal (a destroyed one holds none).
bool holdsTicket(const std::string& ccName)
{
    try {
        return !Krb5CredentialsCache::GetCCache().GetUPN(ccName).empty();
    } catch (const std::exception&) {
        return false;
    }
}

// A ticket of principal that has run out, got once: a cache holding only it
// keeps its principal and lacks a usable ticket, as one whose ticket expired.
struct ExpiredTicket {
    KerberosContext ctx;
    KerberosCredentials creds{ctx};
    int rc = 0;
    explicit ExpiredTicket(const std::string& principal)
    {
        rc = krb5_set_server_locator(ctx, krb5_dc_locator_callback);
        if (rc == 0)
            rc = getCredentials(ctx, principal, Shredder(env("MARLOK_DC_ADMINPASS").c_str()), creds, 1);
        sleep(2);
    }
};

// Leaves the cache holding principal's run-out ticket only.
void expireCache(const std::string& ccName, const std::string& principal)
{
    static ExpiredTicket ticket(principal);
    ASSERT_EQ(0, ticket.rc) << KerbErrorText(ticket.rc);
    ASSERT_EQ(principal, ticket.creds.client());
    KerberosCCache cache(ticket.ctx);
    ASSERT_EQ(0, cache.resolve(ccName)) << ccName;
    KerberosPrincipal p(ticket.ctx);
    ASSERT_EQ(0, p.parse(principal));
    ASSERT_EQ(0, storeTGT(ticket.ctx, p, cache, ticket.creds, geteuid(), getegid(), principal));
}

// A fresh memory cache of principal whose ticket has run out.
std::string expiredMemoryCache(const std::string& principal)
{
    KerberosContext ctx;
    KerberosCCache cache(ctx);
    EXPECT_EQ(0, cache.newUnique("MEMORY"));
    std::string name = cache.fullName();
    expireCache(name, principal);
    return name;
}

int gCallbackCalls = 0;
int countedPasswordCallback(void* context, void* creds, void* client, void* data, int startTime,
                            const char* service, void* options)
{
    ++gCallbackCalls;
    return gic_with_password_callback(context, creds, client, data, startTime, service, options);
}

// Every line the credential code logs, kept in memory from now on.
void keepCredentialLog()
{
    vorn::Logger::resetThreadLoggers();
    getLogger("cli")->setMemoryLevel(1);
    vorn::Logger::clearMemoryLog();
}

// The current interpreter, which a test may drop before its end.
struct Interp {
    std::unique_ptr<CurrentInterp> in = std::make_unique<CurrentInterp>();
    void drop() { in.reset(); }
    void eval(const std::string& s)
    {
        ASSERT_EQ(TCL_OK, in->eval(s)) << s << ": " << in->result();
    }
};

class DcBindingCaches : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (env("MARLOK_DC_REALM").empty())
            GTEST_SKIP() << "no test DC (MARLOK_DC_REALM unset)";
        domain = env("MARLOK_DC_DOMAIN");
        passwordBind = "bind " + domain + " " + env("MARLOK_DC_ADMIN") + " " + env("MARLOK_DC_ADMINPASS");
    }
    std::string domain;
    std::string passwordBind;
};

TEST_F(DcBindingCaches, FreshCachesGoWithTheLastHolderOfTheirBinding)
{
    for (bool machine : {false, true}) {
        SCOPED_TRACE(machine ? "machine" : "password");
        const std::string bind = machine ? "bind -machine " + domain : passwordBind;
        Interp in;
        in.eval(bind);
        const std::string first = GetBinding(domain)->getCCName();
        ASSERT_EQ(0u, first.rfind("MEMORY:", 0)) << first;
        EXPECT_TRUE(holdsTicket(first));

        // Binding again replaces the connection: the first cache goes with
        // it, the second stays while the binding is filed.
        in.eval(bind);
        MyBindingPtr held = GetBinding(domain);
        const std::string second = held->getCCName();
        EXPECT_NE(first, second);
        EXPECT_FALSE(holdsTicket(first));
        EXPECT_TRUE(holdsTicket(second));

        // A holder outside the registry (a zone, a store) keeps it alive
        // past the interpreter.
        in.drop();
        EXPECT_TRUE(holdsTicket(second));
        held.reset();
        EXPECT_FALSE(holdsTicket(second));
    }
}

TEST_F(DcBindingCaches, TheUsersOwnCacheOutlivesEveryBindingMadeWithIt)
{
    const std::string own = Krb5CredentialsCache::GetCCache().findUserCCache(getuid(), true);
    ASSERT_FALSE(own.empty()) << "the test DC's env gives a ticket cache";
    {
        Interp in;
        in.eval("bind " + domain);
        in.eval("bind " + domain); // the first binding goes
        EXPECT_EQ(own, GetBinding(domain)->getCCName());
        EXPECT_FALSE(GetBinding(domain)->getBinding()->ownsCCache());
    }
    EXPECT_TRUE(holdsTicket(own));
}

TEST_F(DcBindingCaches, AFailedConnectLeavesNoFreshCacheBehind)
{
    Interp in;
    // Nothing listens on this port: the ticket is obtained, the connect fails.
    struct Case {
        vorn::CCNSource source;
        const char* user;
        const char* password;
        bool kept;
    } cases[] = {
        {vorn::CCN_USER_CREDS, "Administrator@EXAMPLE.TEST", nullptr, false},
        {vorn::CCN_MACHINE, "", "", false},
        {vorn::CCN_USER_CACHE, "", "", true},
    };
    const std::string adminPass = env("MARLOK_DC_ADMINPASS");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        Shredder pw(c.password ? c.password : adminPass.c_str());
        std::string ccName;
        std::string data = domain;
        EXPECT_THROW(vorn::getBindingPtr(c.source, domain, c.user, pw, ccName, "127.0.0.1:9", false, false,
                                         c.source == vorn::CCN_USER_CREDS ? &data : nullptr),
                     LDAPException);
        ASSERT_FALSE(ccName.empty());
        EXPECT_EQ(c.kept, holdsTicket(ccName)) << ccName;
    }
}

// A password bind says it offers the password to its connect (naming the
// user, never the password) and keeps no callback past it: once the cache's
// ticket has run out, a later connect fails instead of getting a new one.
TEST_F(DcBindingCaches, APasswordBindKeepsNoCallbackPastItsConnect)
{
    const std::string admin = "Administrator@" + env("MARLOK_DC_REALM");
    const std::string adminPass = env("MARLOK_DC_ADMINPASS");
    const std::string line = "debug cli.credentials: Set get init credential callback function and data for user " +
                             admin + ".";
    struct Case {
        vorn::CCNSource source;
        std::string user;
        std::string password;
        bool logged;
    } cases[] = {
        {vorn::CCN_USER_CREDS, admin, adminPass, true},
        {vorn::CCN_USER_CACHE, "", "", false},
        {vorn::CCN_MACHINE, "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        keepCredentialLog();
        Shredder pw(c.password.c_str());
        std::string ccName, data = domain;
        std::shared_ptr<ADBinding> b = vorn::getBindingPtr(c.source, domain, c.user, pw, ccName, "", false, false,
                                                           c.source == vorn::CCN_USER_CREDS ? &data : nullptr);
        ASSERT_TRUE(b->isConnected());
        EXPECT_FALSE(b->hasGetCredCallback());
        int said = 0;
        for (const std::string& l : vorn::Logger::memoryLog()) {
            said += l == line;
            EXPECT_EQ(std::string::npos, l.find(adminPass)) << l;
        }
        EXPECT_EQ(c.logged ? 1 : 0, said);
        if (c.source == vorn::CCN_USER_CREDS) {
            expireCache(ccName, admin);
            EXPECT_ANY_THROW(b->connect("", "", 0));
        }
    }
    vorn::Logger::resetThreadLoggers();
}

// While installed, the password callback gets the ticket a cache lacks (its
// own has run out), once; without it, or with a wrong password, the connect
// fails and the password shows nowhere.
TEST_F(DcBindingCaches, ThePasswordCallbackGetsTheTicketACacheLacks)
{
    const std::string admin = "Administrator@" + env("MARLOK_DC_REALM");
    const std::string adminPass = env("MARLOK_DC_ADMINPASS");
    const std::string wrong = "Wr0ng-" + adminPass + "-Zq";
    struct Case {
        const char* what;
        const std::string* password; // null: no callback
        bool connects;
    } cases[] = {
        {"right password", &adminPass, true},
        {"no callback", nullptr, false},
        {"wrong password", &wrong, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string cc = expiredMemoryCache(admin);
        {
            ADBinding b(domain.c_str(), cc.c_str(), false, "", "", nullptr);
            gCallbackCalls = 0;
            if (c.password)
                b.setGetCredCallback(countedPasswordCallback, std::make_shared<Shredder>(c.password->c_str()),
                                     gic_shredder_callback_data_copy_function,
                                     gic_shredder_callback_data_free_function);
            std::string error;
            try {
                b.connect("", "", 0);
            } catch (const std::exception& e) {
                error = e.what();
            }
            EXPECT_EQ(c.connects, error.empty()) << error;
            EXPECT_EQ(c.password ? 1 : 0, gCallbackCalls);
            EXPECT_EQ(std::string::npos, error.find(adminPass)) << error;
            if (c.connects) {
                EXPECT_EQ(admin, Krb5CredentialsCache::GetCCache().GetUPN(cc));
                b.connect("", "", 0); // the ticket is there now
                EXPECT_EQ(1, gCallbackCalls);
            }
        }
        Krb5CredentialsCache::GetCCache().destroyCCache(cc);
    }
}

} // namespace
