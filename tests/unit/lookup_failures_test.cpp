// Look-ups whose binding cannot reach its server: the failure reaches the
// caller as itself, never as "not found", an unresolved principal or an
// attribute without values. The binding points at a loopback port where
// nothing listens, so no DC is needed.
#include "directory/ldap_lookup.h"
#include "directory/mybinding.h"
#include "directory/principal.h"
#include "marlok.h"
#include "tcl/cpptcl.h"
#include "test_support.h"
#include "zel/ldapbinding.h"
#include "zel/sid.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>
#include <tcl.h>

#include <functional>
#include <string>

namespace {

using Interp = CurrentInterp;

const char* const kDown = "127.0.0.1:9";

// Files a binding for domain "down.test" whose server never answers.
void AddUnreachableBinding()
{
    auto ad = std::make_shared<ADBinding>("down.test", "", false, kDown, "", nullptr);
    GetContext()->bindings["down.test"] = std::make_shared<MyBinding>(ad);
}

TEST(LookupFailures, AnUnreachableDirectoryIsReportedNotTakenForAbsence)
{
    Interp in;
    AddUnreachableBinding();
    vorn::ADObject fsp("CN=S-1-5-21-1-2-3-1104,CN=ForeignSecurityPrincipals,DC=down,DC=test");
    fsp["objectCategory"].load({"CN=Foreign-Security-Principal,CN=Schema,CN=Configuration,DC=down,DC=test"}, false);
    vorn::ADObject group("CN=g,DC=down,DC=test");
    group["member"].load({"CN=a,DC=down,DC=test"}, true);

    struct Case {
        const char* what;
        std::function<void()> call;
    } cases[] = {
        {"GetPrincipal", [] { GetPrincipal("ann@down.test"); }},
        {"GetADUser", [] { GetADUser("ann@down.test"); }},
        {"GetADGroup", [] { GetADGroup("staff@down.test"); }},
        {"GetADComputer", [] { GetADComputer("pc$@down.test"); }},
        {"IsGroup", [] { IsGroup("CN=staff,DC=down,DC=test"); }},
        {"GetPrincipalBySid", [] {
             vorn::SID s("S-1-5-21-1-2-3-1104");
             GetPrincipalBySid(s);
         }},
        {"LookupForeignUser", [&] { LookupForeignUser(fsp); }},
        {"GetUserName", [&] { GetUserName(fsp, false); }},
        {"GetAttributeValues", [&] { GetAttributeValues(group, "member"); }},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const LDAPException& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find(kDown)) << c.what << ": " << e.what();
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.what << ": " << e.what();
        }
    }
    // The failed re-read kept what the group held.
    EXPECT_EQ(1u, group["member"].size());
    EXPECT_TRUE(group["member"].truncated());
    EXPECT_FALSE(group["member"].isChanged());
}

TEST(LookupFailures, RealAbsenceStillMeansNotFound)
{
    // No binding at all for the names' domains: the look-ups' own messages.
    Interp in;
    vorn::ADObject fsp("CN=S-1-5-21-1-2-3-1104,CN=ForeignSecurityPrincipals,DC=gone,DC=test");
    fsp["objectCategory"].load({"CN=Foreign-Security-Principal,CN=Schema,CN=Configuration,DC=gone,DC=test"}, false);
    EXPECT_EQ("*S-1-5-21-1-2-3-1104", GetUserName(fsp, false));
    EXPECT_FALSE(IsGroup("CN=staff,DC=gone,DC=test"));
    struct Case {
        const char* name;
        const char* message;
    } cases[] = {
        {"ann@gone.test", "Principal not found: ann@gone.test"},
        {"ann", "Principal not found: ann"},
    };
    for (const Case& c : cases) {
        try {
            GetPrincipal(c.name);
            ADD_FAILURE() << c.name;
        } catch (const vorn::NotFoundException& e) {
            EXPECT_STREQ(c.message, e.what());
        }
    }
}

} // namespace
