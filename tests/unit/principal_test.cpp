// Naming principals and reading SIDs from objects in memory, with no binding
// in the interpreter: nothing here may need the directory.
#include "directory/ldap_lookup.h"
#include "directory/principal.h"
#include "marlok.h"
#include "tcl/cpptcl.h"
#include "test_support.h"
#include "zel/logger.h"
#include "zel/sid.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>
#include <tcl.h>

namespace {

using Interp = CurrentInterp;

// Builds an object in memory alone. A category such as "Person" is widened to a schema DN, and an
// empty one leaves objectCategory unset. The values go in through load, not by assignment, so they
// count as read from the directory: isChanged stays false on them, which a later test relies on.
vorn::ADObject Make(const std::string& dn, const std::string& category,
                    std::initializer_list<std::pair<const char*, const char*>> attrs)
{
    vorn::ADObject o(dn);
    if (!category.empty())
        o["objectCategory"].load({"CN=" + category + ",CN=Schema,CN=Configuration,DC=ex,DC=com"}, false);
    for (auto& a : attrs)
        o[a.first].load({a.second}, false);
    return o;
}

// The domain part comes from the DC components of the DN in lower case, so DC=Ex,DC=COM gives
// ex.com. With upn set the userPrincipalName is returned as it stands, and an object without one
// falls back to sAMAccountName plus domain. A missing sAMAccountName shows as "?".
TEST(PrincipalNames, UserNameFormsWithoutDirectory)
{
    Interp in;
    struct Case {
        vorn::ADObject obj;
        bool upn;
        const char* name;
    } cases[] = {
        {Make("CN=Ann,OU=x,DC=Ex,DC=COM", "Person", {{"sAMAccountName", "ann"}, {"userPrincipalName", "Ann@Up.N"}}),
         false, "ann@ex.com"},
        {Make("CN=Ann,OU=x,DC=Ex,DC=COM", "Person", {{"sAMAccountName", "ann"}, {"userPrincipalName", "Ann@Up.N"}}),
         true, "Ann@Up.N"},
        {Make("CN=Bob,DC=ex,DC=com", "Person", {{"sAMAccountName", "bob"}}), true, "bob@ex.com"},
        {Make("CN=NoSam,DC=Sub,DC=Ex,DC=com", "Person", {}), false, "?@sub.ex.com"},
        {Make("CN=pc,DC=ex,DC=com", "Computer", {{"sAMAccountName", "pc$"}}), true, "pc$@ex.com"},
        // A foreign principal that no binding resolves is named by its SID.
        {Make("CN=S-1-5-21-9-8-7-1001,CN=ForeignSecurityPrincipals,DC=ex,DC=com", "Foreign-Security-Principal", {}),
         false, "*S-1-5-21-9-8-7-1001"},
        {Make("CN=s-1-5-21-9-8-7-1002,CN=ForeignSecurityPrincipals,DC=ex,DC=com", "Foreign-Security-Principal", {}),
         true, "*s-1-5-21-9-8-7-1002"},
    };
    // The DN is printed on failure because several cases share the same expected shape.
    for (Case& c : cases)
        EXPECT_EQ(c.name, GetUserName(c.obj, c.upn)) << c.obj.dn();
}

TEST(PrincipalNames, GroupNameAndForeignLookupNeedNoDirectory)
{
    Interp in;
    EXPECT_EQ("Admins@ex.com", GetGroupName(Make("CN=A,DC=Ex,DC=Com", "Group", {{"sAMAccountName", "Admins"}})));
    EXPECT_EQ("?@ex.com", GetGroupName(Make("CN=A,DC=ex,DC=com", "Group", {})));

    // An ordinary object comes back as itself; so does an unresolved foreign
    // principal, and one whose name is no SID.
    for (const char* dn : {"CN=u,OU=ForeignSecurityPrincipals,DC=ex,DC=com", "CN=u,DC=ex,DC=com",
                           "CN=S-1-5-21-1-2-3-4,CN=ForeignSecurityPrincipals,DC=ex,DC=com",
                           "CN=not-a-sid,CN=ForeignSecurityPrincipals,DC=ex,DC=com"}) {
        // The category stays Person even below ForeignSecurityPrincipals, so the DNs are what sets
        // the four cases apart. The account name is checked as well as the DN, since an object
        // rebuilt from its DN alone would lack it.
        vorn::ADObject o = Make(dn, "Person", {{"sAMAccountName", "u"}});
        vorn::ADObject back = LookupForeignUser(o);
        EXPECT_EQ(dn, back.dn());
        EXPECT_EQ("u", back.getString("sAMAccountName", ""));
    }
}

TEST(PrincipalSids, OwnSidFirstThenHistoryInOrder)
{
    Interp in;
    // The history SIDs carry another domain part than the own SID, so a mix-up of the two sources
    // would show in the order checked below.
    vorn::SID own("S-1-5-21-1-2-3-1105"), h1("S-1-5-21-7-7-7-500"), h2("S-1-5-21-7-7-7-501");
    vorn::ADObject o = Make("CN=h,DC=ex,DC=com", "Person", {});
    o["objectSid"].load({own.value()}, false);
    o["sidHistory"].load({h1.value(), h2.value()}, false);
    std::vector<vorn::SID> sids{vorn::SID("S-1-1-0")}; // kept in front
    // GetUserSids appends to the vector: one entry before the call, then objectSid and two history
    // values, makes four.
    GetUserSids(o, sids);
    ASSERT_EQ(4u, sids.size());
    EXPECT_EQ("S-1-1-0", sids[0].toMSString());
    EXPECT_EQ(own, sids[1]);
    EXPECT_EQ(h1, sids[2]);
    EXPECT_EQ(h2, sids[3]);

    // Without history, and without a binding to ask: the own SID alone.
    vorn::ADObject plain = Make("CN=p,DC=nobinding,DC=test", "Person", {});
    plain["objectSid"].load({own.value()}, false);
    std::vector<vorn::SID> one;
    GetUserSids(plain, one);
    ASSERT_EQ(1u, one.size());
    EXPECT_EQ(own, one[0]);
}

TEST(AttributeValues, CompleteValuesStayAndMissingOnesAreLoggedWhenNoBindingCanLoadThem)
{
    Interp in;
    // Emptied first, so that the line searched for at the end can only come from this test.
    vorn::Logger::clearMemoryLog();
    auto log = getLogger("cli.marlok");
    // The level belongs to a logger that outlives the test, so it is put back at the end. The
    // checks in between are EXPECTs, which let the test run on to that line after a failure.
    int saved = log->getMemoryLevel();
    log->setMemoryLevel(vorn::LL_DEBUG);

    vorn::ADObject o = Make("CN=g,DC=nobinding,DC=test", "Group", {{"member", "CN=a,DC=nobinding,DC=test"}});
    EXPECT_EQ(1u, GetAttributeValues(o, "member").size());

    // A failed re-read of truncated values keeps them, still marked
    // truncated and unchanged: nothing a save could send in their place.
    o["member"].setTruncated(true);
    vorn::ADAttribute& a = GetAttributeValues(o, "member");
    EXPECT_EQ(std::vector<std::string>{"CN=a,DC=nobinding,DC=test"}, a.getValues());
    EXPECT_TRUE(a.truncated());
    EXPECT_FALSE(a.isChanged());
    EXPECT_FALSE(a.isComplete());
    // The same address proves that the caller gets the object's own attribute, not a copy, so
    // later edits through the reference reach the object.
    EXPECT_EQ(&a, &o["member"]);
    // An attribute that was never loaded yields an empty one instead of an exception, and asking
    // for it does not mark it as changed.
    EXPECT_TRUE(GetAttributeValues(o, "description").empty());
    EXPECT_FALSE(o["description"].isChanged());

    bool logged = false;
    for (const std::string& line : vorn::Logger::memoryLog())
        logged = logged ||
                 line.find("Failed to get attribute values of adobject(CN=g,DC=nobinding,DC=test), field(member)") !=
                     std::string::npos;
    EXPECT_TRUE(logged);
    log->setMemoryLevel(saved);
}

// Names without a domain are refused by the typed look-ups before any binding matters. With a
// domain, groups and computers report the missing binding, while users and general principals
// report that the name was not found.
TEST(Lookups, NamesWithoutBindingsFailWithTheirOwnMessages)
{
    Interp in;
    struct Case {
        vorn::ADObject (*fn)(const std::string&);
        const char* name;
        const char* message;
    } cases[] = {
        {GetADUser, "ann", "User name must include domain"},
        {GetADUser, "ann@ex.com", "could not find ann@ex.com"},
        {GetADGroup, "g", "Group name must include domain"},
        {GetADGroup, "g@ex.com", "No binding for domain ex.com"},
        {GetADComputer, "pc", "Computer name must include domain"},
        {GetADComputer, "pc@ex.com", "No binding for domain ex.com"},
        {GetPrincipal, "ann", "Principal not found: ann"},
        {GetPrincipal, "a@b@ex.com", "Principal not found: a@b@ex.com"},
        {GetADObjectByDN, "CN=x,DC=ex,DC=com", "No binding for domain ex.com"},
    };
    for (const Case& c : cases) {
        try {
            c.fn(c.name);
            // Reached only when the look-up returns; without it a call that wrongly succeeds would
            // pass unnoticed.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const VORNException& e) {
            EXPECT_STREQ(c.message, e.what()) << c.name;
        }
    }
    vorn::SID sid("S-1-5-21-1-2-3-4");
    try {
        GetPrincipalBySid(sid);
        ADD_FAILURE() << "no error";
    } catch (const vorn::NotFoundException& e) {
        // This message ends in a newline, unlike those in the table.
        EXPECT_STREQ("could not find S-1-5-21-1-2-3-4\n", e.what());
    }
    // IsGroup answers false both for a domain without binding and for text that is no DN, so
    // callers get no exception to handle here.
    EXPECT_FALSE(IsGroup("CN=x,DC=ex,DC=com"));
    EXPECT_FALSE(IsGroup("not a dn"));
}

} // namespace
