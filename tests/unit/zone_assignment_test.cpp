// Assignment texts and new assignments without a directory, and the look-ups
// of roles and rights over the in-memory directory when it fails.
#include "authz/qm.h"
#include "fake_directory.h"
#include "test_support.h"
#include "zone/classic_zone.h"
#include "zone/ngzone.h"
#include "zone_fixtures.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Checks how assignment texts are taken apart, then how zones make, save, find and delete
// assignments. The parsing tests need no directory. The others use the ZoneFake fixture, which
// seeds a container in the in-memory directory and can build tree zones with a role store below
// it. A new assignment starts without a role and lives only in memory; it must get a role before
// it can be saved, and be saved before it can be deleted. The last test injects directory errors
// and expects them unchanged.
TEST(ParseAssignment, EveryForm)
{
    struct Case {
        const char* text;
        const char* principal;
        const char* role;
        const char* foreign;
        const char* cn;
    };
    const Case cases[] = {
        {"All AD Users/UNIX Login", "all ad users", "UNIX Login", "", ""},
        {"ALL UNIX USERS/listed/Tree", "all unix users", "listed/Tree", "", ""},
        // The all-users forms come first, even with "@" in the role.
        {"all ad users/ops@lab", "all ad users", "ops@lab", "", ""},
        {"jo@example.test/UNIX Login", "jo@example.test", "UNIX Login", "", ""},
        {"jo@example.test/listed/Tree", "jo@example.test", "listed/Tree", "", ""},
        // A slash before the principal's "@" stays in the principal.
        {"svc/web@example.test/admins", "svc/web@example.test", "admins", "", ""},
        // Classic role names may hold "@": the principal ends at its domain.
        {"jo@example.test/ops@lab", "jo@example.test", "ops@lab", "", ""},
        {"jo@example.test/ops@lab/Classic", "jo@example.test", "ops@lab/Classic", "", ""},
        {"%staff@localhost/local listed", "%staff@localhost", "local listed", "", ""},
        {"#1001@localhost/local listed", "#1001@localhost", "local listed", "", ""},
        {"*S-1-5-21-1-2-3-1104/UNIX Login", "", "UNIX Login", "S-1-5-21-1-2-3-1104", ""},
        {"*S-1-5-21-1-2-3-1104/listed/Tree", "", "listed/Tree", "S-1-5-21-1-2-3-1104", ""},
        // a classic role name may hold "@", also for a foreign principal
        {"*S-1-5-21-1-2-3-1104/ops@lab", "", "ops@lab", "S-1-5-21-1-2-3-1104", ""},
        {"*S-1-5-21-1-2-3-1104/ops@lab/Classic", "", "ops@lab/Classic", "S-1-5-21-1-2-3-1104", ""},
        {"!ZPA_0a1b2c3d-0000-4000-8000-000000000001", "", "", "", "ZPA_0a1b2c3d-0000-4000-8000-000000000001"},
        {"!", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string principal, role, foreign, cn;
        ParseAssignment(c.text, principal, role, foreign, cn);
        EXPECT_EQ(c.principal, principal);
        EXPECT_EQ(c.role, role);
        EXPECT_EQ(c.foreign, foreign);
        EXPECT_EQ(c.cn, cn);
    }
}

TEST(ParseAssignment, Refusals)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", "No assignment specified"},
        {"jo@example.test", "No role specified"},
        {"svc/web@example.test", "No role specified"},
        {"*S-1-5-21-1-2-3-1104", "No role specified"},
        {"all ad users", "Bad assignment format"},
        {"jo/UNIX Login", "Bad assignment format"},
        {"/UNIX Login", "Bad assignment format"},
    };
    for (const auto& [text, message] : cases) {
        std::string principal = "p", role = "r", foreign = "f", cn = "c";
        EXPECT_EQ(message, Failure([&] { ParseAssignment(text, principal, role, foreign, cn); })) << text;
    }
}

// The path in zones is built from the inherited directory d, which works because base classes are
// constructed before members.
struct ZoneFake : ::testing::Test, FakeShell {
    std::string zones = "OU=zones," + d.dir->domainDN();

    // The container must exist before a test puts zones or groups below it.
    void SetUp() override { d.dir->seedContainer(zones); }
    // Adds the zone object, creates its role store and only then opens the zone, because the store
    // is created on the object read back from the directory. The cast gives null if Open returns
    // another kind of zone, and callers use the result unchecked.
    std::shared_ptr<TreeZone> treeZone(const std::string& name)
    {
        const std::string dn = "CN=" + name + "," + zones;
        addZone(*d.binding, zoneKind("tree-rfc"), dn);
        QMStore::Create(d.binding, d.dir->get(dn), 2, true);
        return std::dynamic_pointer_cast<TreeZone>(TreeZone::Open(d.binding, dn));
    }
};

TEST_F(ZoneFake, NewAssignmentsByPrincipal)
{
    // A classic zone without store makes assignments in memory all the same.
    ClassicZone zone;
    d.dir->seedUser("jo");
    // The group type -2147483646 is 0x80000002: the top bit marks a security group. The group
    // "list" has plain 2 without that bit, so it is a distribution group and is refused below.
    d.dir->seed("CN=ops," + zones,
                {{"objectClass", {"group"}}, {"sAMAccountName", {"ops"}}, {"groupType", {"-2147483646"}}});
    d.dir->seed("CN=list," + zones, {{"objectClass", {"group"}}, {"sAMAccountName", {"list"}}, {"groupType", {"2"}}});
    struct Case {
        const char* principal;
        std::string assignee;
        const char* ptype;
    };
    // Local and all-users names are kept as the assignee, while directory principals are replaced
    // by their DN. A "#" with no digits is accepted, and a bare local name gets the same type as a
    // uid.
    const Case cases[] = {
        {"All AD Users", "all ad users", "a"},
        {"all unix users", "all unix users", "x"},
        {"%staff@localhost", "%staff@localhost", "%"},
        {"#1001@localhost", "#1001@localhost", "#"},
        {"#@localhost", "#@localhost", "#"},
        {"Jo@localhost", "Jo@localhost", "#"},
        {"jo@example.test", "CN=jo,CN=Users," + d.dir->domainDN(), "u"},
        {"ops@example.test", "CN=ops," + zones, "g"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.principal);
        auto a = zone.newAssignment(c.principal);
        EXPECT_TRUE(a->isNew);
        // Both sides are lowered, so a difference in case alone does not fail the test.
        EXPECT_EQ(lower(c.assignee), lower(a->assignee));
        EXPECT_EQ(c.ptype, a->ptype);
        EXPECT_EQ("", a->role);
        EXPECT_FALSE(a->scope);
    }
    // What follows "#" must be all digits, so the "x" within "10x1" is refused.
    EXPECT_EQ("Error:invalid uid number in local upn: #10x1@localhost",
              Failure([&] { zone.newAssignment("#10x1@localhost"); }));
    EXPECT_EQ("Error: list@example.test is a distribution group.",
              Failure([&] { zone.newAssignment("list@example.test"); }));
    EXPECT_EQ("Principal not found: nobody@example.test", Failure([&] { zone.newAssignment("nobody@example.test"); }));

    // The missing store is reported before the missing role: the save fails with the same message
    // with and without a role.
    auto a = zone.newAssignment("all ad users");
    EXPECT_EQ("QM not enabled for this zone", Failure([&] { zone.saveAssignment(a); }));
    EXPECT_EQ("QM not enabled for this zone", Failure([&] { zone.getAssignment("!x"); }));
    a->role = "CN=r," + zones;
    EXPECT_EQ("QM not enabled for this zone", Failure([&] { zone.saveAssignment(a); }));
}

TEST_F(ZoneFake, SavingAndDeletingNeedWhatTheyWorkOn)
{
    auto zone = treeZone("t");
    auto a = zone->newAssignment("all ad users");
    // With a store present, the empty role is what stops the save, and the delete too.
    EXPECT_EQ("must set user role", Failure([&] { zone->saveAssignment(a); }));
    EXPECT_EQ("User role is not selected", Failure([&] { zone->deleteAssignment(a); }));
    // An empty role after the slash is no format error here; the look-up simply finds nothing.
    EXPECT_EQ("Assignment not found", Failure([&] { zone->getAssignment("all ad users/"); }));
    // This relies on the role "listed" being there once treeZone has run.
    a->setRole(zone->findRole("listed"));
    zone->saveAssignment(a);
    EXPECT_FALSE(a->isNew);
    // The role may carry its zone's name, here "t", and the all-users principal matches in any
    // case; both lead to the object just saved.
    EXPECT_EQ(a->object.dn(), zone->getAssignment("All AD Users/listed/t")->object.dn());
    EXPECT_EQ("User role not found", Failure([&] { zone->getAssignment("all unix users/listed"); }));
    std::vector<AssignmentPtr> all;
    // The first argument does not narrow the listing: the one saved assignment comes back whatever
    // the text says.
    zone->getAssignments("ignored", all);
    ASSERT_EQ(1u, all.size());
    zone->deleteAssignment(all[0]);
    EXPECT_FALSE(d.dir->exists(a->object.dn()));
}

TEST_F(ZoneFake, LookUpsLetDirectoryFailuresThrough)
{
    auto parent = treeZone("p");
    auto child = treeZone("c");
    // Gives the child zone a parent, so the look-ups run in a zone that has one above it.
    child->parent = d.dir->get(parent->getPath());

    // With a working directory, absent names give the "not found" messages that must not appear in
    // the loop below.
    EXPECT_EQ("role not found", Failure([&] { child->findRole("nosuch"); }));
    EXPECT_EQ("right not found", Failure([&] { child->findRight("pam-nosuch/p"); }));
    // A directory that cannot answer is not a missing role.
    const std::vector<std::function<void()>> calls = {
        [&] { child->findRole("listed"); },
        [&] { child->findRole("listed/c"); },
        [&] { child->findRight("pam-ssh"); },
        [&] { child->findRight("pam-ssh/c"); },
    };
    for (const auto& call : calls) {
        d.dir->failNext(FakeOp::Fetch, 1, 50, "Insufficient access");
        EXPECT_EQ("Insufficient access", Failure(call));
        // Removes any failure not yet used up, so that it cannot reach the next look-up.
        d.dir->clearFailures();
    }
}

} // namespace
