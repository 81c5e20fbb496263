// Credential caches of bindings against the test domain controller: a cache
// made for a binding (a password or machine bind) lives exactly as long as
// the binding's last holder; a cache the user already had is never touched.
// Skipped without the DC.
#include "directory/binding_create.h"
#include "directory/mybinding.h"
#include "directory/registry.h"
#include "marlok.h"
#include "tcl/cpptcl.h"
#include "test_support.h"
#include "zel/krb5_ccache.h"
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

} // namespace
