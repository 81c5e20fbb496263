// The hierarchy of tree zones on the test DC: moving a zone and what stops
// it, parents that would close a cycle, cycles planted in the directory,
// links that cannot be followed, and role and right look-ups through the
// parents.
#include "qm_dc_support.h"

#include "zone/access_zone.h"
#include "zone/ngzone.h"
#include "zone/zone_factory.h"

#include <algorithm>

namespace {

// Fixture for trees of zones. Tests build zones through the zone code with tree(), write links
// past it with plantLink(), and use reopen() to see what the directory holds rather than what an
// object in memory remembers.
class ZoneHierarchyDc : public QMDcTest {
protected:
    ZoneHierarchyDc() { uncached = true; }

    // Makes an RFC tree zone and returns the opened object. With a parent given, the link is also
    // saved, so a later reopen of the zone finds it. The parent has to exist already, which is why
    // the tests build their trees from the top down.
    std::shared_ptr<TreeZone> tree(const std::string& dn, const std::string& parentDn = "")
    {
        CreateZone(dn, SCHEMA_RFC, ZONE_TREE, false, true, true);
        auto zone = std::dynamic_pointer_cast<TreeZone>(OpenZone(dn));
        if (!parentDn.empty()) {
            zone->setParent(parentDn);
            zone->saveZone();
        }
        return zone;
    }
    std::shared_ptr<TreeZone> reopen(const std::string& dn)
    {
        return std::dynamic_pointer_cast<TreeZone>(OpenZone(dn));
    }

    // Adds "parentLink:<link>" to the zone object with a plain LDAP write.
    void plantLink(const std::string& dn, const std::string& link)
    {
        vorn::ADObject o(dn);
        // The link goes in as one more value of the description, beside the zone's other entries.
        // It bypasses setParent and its checks, so a test can store a cycle or a malformed link.
        o[AD_DESCRIPTION].addVal("parentLink:" + link, true, false);
        binding->update(o, 0);
    }
    // The stored form of a parent link is the parent's GUID, an at sign and its domain. It holds
    // no DN.
    std::string linkOf(const std::string& dn) { return read(dn).guid().toRealMSString() + "@" + domain; }

    // Saves an assignment of the role to the principal in the zone.
    void assign(IZoneSupportAssignment& zone, const std::string& principal, const std::string& role)
    {
        auto a = zone.newAssignment(principal);
        // The role text is resolved from the given zone, so "listed/child" assigned in a computer
        // zone is looked up through its parents.
        a->setRole(zone.findRole(role));
        zone.saveAssignment(a);
    }
};

// Lowercases the paths so that they compare without regard to the spelling of the DNs. The order
// of the zones is kept.
std::vector<std::string> paths(const std::vector<IZonePtr>& zones)
{
    std::vector<std::string> out;
    for (const IZonePtr& z : zones)
        out.push_back(lower(z->getPath()));
    return out;
}

// Builds Child under Parent with a computer zone below Child. References that stay inside the
// moved part do not hinder the move, while references to Parent do, whether they sit in Child or
// in its computer zone.
TEST_F(ZoneHierarchyDc, MovingAZoneStopsAtReferencesOutsideIt)
{
    const std::string pdn = dnOf("Parent"), odn = dnOf("Other"), cdn = dnOf("Child");
    auto parent = tree(pdn);
    auto other = tree(odn);
    auto child = tree(cdn, pdn);
    CreateZone("c1.example.test@" + cdn, SCHEMA_RFC, ZONE_COMPUTER, false, true, true);
    auto computer = std::dynamic_pointer_cast<MachineZone>(OpenZone("c1.example.test@" + cdn));
    // The process id keeps the names of parallel runs apart; the remainder adds at most four
    // digits, so process 123456 gives hu3456.
    const std::string user = nameOf(addUser("hu" + std::to_string(getpid() % 10000)));
    const std::string group = nameOf(addGroup("hg" + std::to_string(getpid() % 10000)));

    // Its own roles and rights: the zone (named with capitals) moves.
    assign(*child, user, "UNIX Login");
    // The computer zone lies below Child and refers to a role of Child. Both ends move together,
    // so this assignment must not stop the move.
    assign(*computer, group, "listed/child");
    child->setParent(odn);
    EXPECT_EQ(other->getPath(), child->getParent(false));
    // Back under Parent, because the refused moves below start from there and check that the
    // parent is still this one.
    child->setParent(pdn);

    // Below the child, a zone of the parent's name: zones are told apart by
    // DN, not by name.
    vorn::ADObject hold(dnOf("Hold"));
    // Two zones named Parent need different containers. The second one is placed below Child, so a
    // test by name would take a reference to listed/Parent for one inside the moved part and let
    // the move through.
    hold[AD_OBJECT_CLASS] = "container";
    binding->add(hold);
    tree(dnOf("Parent", hold.dn()), cdn);

    // One assignment that blocks the move, with the exact message it must produce.
    struct Case {
        std::shared_ptr<AssignmentSupport> zone;
        std::string principal;
        std::string role;
        std::string message;
    };
    // The messages use the zone's own spelling: the text "listed/parent" comes back as
    // "listed/Parent". The second case sits in the computer zone, yet it is Child that is moved,
    // so the check has to go through the zones below as well.
    const std::vector<Case> cases = {
        {child, user, "listed/parent",
         "Cannot reparent zone: assignment for " + user + " in child refers to listed/Parent"},
        {computer, group, "listed/parent",
         "Cannot reparent zone: assignment for " + group + " in c1.example.test:zone refers to listed/Parent"},
        // Assignees that are no directory object are named as they stand.
        {child, "All AD Users", "listed/parent",
         "Cannot reparent zone: assignment for all ad users in child refers to listed/Parent"},
        {child, "%staff@localhost", "local listed/parent",
         "Cannot reparent zone: assignment for %staff@localhost in child refers to local listed/Parent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.principal);
        auto a = c.zone->newAssignment(c.principal);
        a->setRole(c.zone->findRole(c.role));
        c.zone->saveAssignment(a);
        EXPECT_EQ(c.message, Failure([&] { child->setParent(odn); }));
        EXPECT_EQ(parent->getPath(), child->getParent(false)) << "a refused move changes nothing";
        EXPECT_EQ(c.message, Failure([&] { child->setParent(""); })) << "clearing the parent is a move too";
        // The assignment is removed so that the next case has one offending reference and its
        // message cannot come from an earlier case.
        c.zone->deleteAssignment(a);
    }

    // A role of the zone that holds a right of the parent.
    auto role = child->newRole("mixed");
    // The right is found from Child through its parent and stays a right of Parent, so the role
    // now points outside the moved part.
    role->addRight(child->findRight("pam-ssh/parent"));
    child->saveRole(role);
    EXPECT_EQ("Cannot reparent zone: role mixed in child refers to ssh/Parent",
              Failure([&] { child->setParent(odn); }));
    child->deleteRole(role);
    // The same move that was just refused passes once the role is gone, which also shows that no
    // assignment was left over from the cases.
    child->setParent(odn);

    // A zone without parent is placed without the test.
    auto lone = tree(dnOf("Lone"));
    auto a = lone->newAssignment(user);
    // The role is looked up in Other, which is no ancestor of Lone either before or after the
    // move. A zone that had a parent would be refused for such a reference.
    a->setRole(other->findRole("listed"));
    lone->saveAssignment(a);
    lone->setParent(pdn);
    EXPECT_EQ(parent->getPath(), lone->getParent(false));
}

// The chain is G below C below P. Setting a parent must fail whenever the new parent is the zone
// itself or lies below it.
TEST_F(ZoneHierarchyDc, NoZoneBecomesItsOwnAncestor)
{
    const std::string pdn = dnOf("P"), cdn = dnOf("C"), gdn = dnOf("G");
    auto p = tree(pdn);
    auto c = tree(cdn, pdn);
    auto g = tree(gdn, cdn);
    // Covers the zone itself, its child and its grandchild: P under P, P under C and P under G.
    for (const std::string& dn : {pdn, cdn, gdn})
        EXPECT_EQ("Cannot set a child zone as parent", Failure([&] { p->setParent(dn); })) << dn;
    EXPECT_EQ("", p->getParent(false));
    EXPECT_EQ("Cannot set a child zone as parent", Failure([&] { c->setParent(gdn); }));
    EXPECT_EQ(p->getPath(), c->getParent(false));
    // G moves from C directly to P. P is already above G, but no link leads from P back to G, so
    // no cycle arises.
    g->setParent(pdn); // an ancestor further up is fine
    EXPECT_EQ(p->getPath(), g->getParent(false));

    CreateZone(dnOf("Classic"), SCHEMA_RFC, ZONE_CLASSIC4, false, true, true);
    CreateZone("h.example.test@" + cdn, SCHEMA_RFC, ZONE_COMPUTER, false, true, true);
    // The computer zone also lies below P, yet the message is about its type and not about a child
    // zone.
    for (const std::string& path : {dnOf("Classic"), "h.example.test@" + cdn})
        EXPECT_EQ("Wrong zone type for parent", Failure([&] { p->setParent(path); })) << path;
}

// The zone code refuses the second link of a cycle, so both are written directly. Each walk up or
// down must then stop by itself; one that failed to would hang the test instead of failing an
// expectation.
TEST_F(ZoneHierarchyDc, ACyclePlantedInTheDirectoryEndsEveryWalk)
{
    const std::string adn = dnOf("A"), bdn = dnOf("B");
    tree(adn);
    tree(bdn);
    plantLink(adn, linkOf(bdn));
    plantLink(bdn, linkOf(adn));
    // Opened again after both writes, since the objects made by tree() were read before the links
    // existed.
    auto a = reopen(adn);
    EXPECT_EQ(lower(bdn), lower(a->getParent(false)));

    std::vector<IZonePtr> all;
    GetAllChildren(all, a);
    // A's child is B and B's child is A. The walk reports B once and does not list the zone it
    // started from.
    EXPECT_EQ(std::vector<std::string>{lower(bdn)}, paths(all));
    // No zone is called nowhere, so the search runs through the whole cycle without a match before
    // it gives up.
    EXPECT_EQ("role not found", Failure([&] { a->findRole("listed/nowhere"); }));
    EXPECT_EQ("right not found", Failure([&] { a->findRight("pam-ssh/nowhere"); }));
    const std::string found = lower(a->findRole("listed/b")->dn());
    // The role's DN ends in the DN of B, which shows that it was found in the parent and not in A
    // itself.
    EXPECT_TRUE(endsWith(found, lower(bdn))) << found;
    // There is no result to compare here; returning at all is the test.
    CheckForExternalRoles(a);
    // B is both parent and child of A here, so even setting the parent it already has is refused.
    EXPECT_EQ("Cannot set a child zone as parent", Failure([&] { a->setParent(bdn); }));
}

TEST_F(ZoneHierarchyDc, ALinkThatCannotBeFollowedIsKept)
{
    const std::string pdn = dnOf("Parent");
    tree(pdn);
    // In order: a link without the separator, a real GUID in a domain without a binding, a
    // well-formed GUID that belongs to no object, and text that is no GUID.
    const std::vector<std::string> links = {
        "no at sign",
        read(pdn).guid().toRealMSString() + "@unbound.example",
        "0a1b2c3d-0000-4000-8000-000000000001@" + domain,
        "not a guid@" + domain,
    };
    int n = 0;
    for (const std::string& link : links) {
        SCOPED_TRACE(link);
        const std::string dn = dnOf("Z" + std::to_string(++n));
        tree(dn);
        plantLink(dn, link);
        auto z = reopen(dn);
        // With false the parent must be resolved and comes back empty; with true the stored text
        // is returned, so a caller can tell a broken link from none.
        EXPECT_EQ("", z->getParent(false));
        EXPECT_EQ(link, z->getParent(true));
        // An unrelated change forces a save. The save must write the link back although it could
        // not be resolved, or editing a shell would detach the zone for good.
        z->setNssVars({{"shell", "/bin/sh"}});
        z->saveZone();
        auto back = reopen(dn);
        EXPECT_EQ(link, back->getParent(true)) << "kept as stored";
        std::map<std::string, std::string> vars;
        back->getNssVars(vars);
        EXPECT_EQ((std::map<std::string, std::string>{{"shell", "/bin/sh"}}), vars);
        // Cleared on purpose, it goes.
        back->setParent("");
        back->saveZone();
        // Asks for the stored text, since the resolved parent was empty even before the link was
        // cleared.
        EXPECT_EQ("", reopen(dn)->getParent(true));
    }
}

TEST_F(ZoneHierarchyDc, NssVariablesReplaceTheOldOnes)
{
    const std::string dn = dnOf("Z");
    auto z = tree(dn);
    vorn::ADObject o(dn);
    // A variable is stored as a percent sign, its name, a colon and its value.
    o[AD_DESCRIPTION].addVal("%old:x", true, false);
    binding->update(o, 0);
    z = reopen(dn);
    std::map<std::string, std::string> vars;
    z->getNssVars(vars);
    EXPECT_EQ((std::map<std::string, std::string>{{"old", "x"}}), vars);
    // The new set replaces the old one as a whole: old disappears without being named, and b,
    // whose value is empty, is not stored.
    z->setNssVars({{"a", "1"}, {"b", ""}});
    z->saveZone();
    // Reads the raw values, because getNssVars would not show whether entries of other kinds
    // survived.
    const std::vector<std::string> stored = values(dn, AD_DESCRIPTION);
    EXPECT_EQ(1, std::count(stored.begin(), stored.end(), "%a:1"));
    EXPECT_EQ(0, std::count_if(stored.begin(), stored.end(),
                               [](const std::string& v) { return v.rfind("%b", 0) == 0 || v.rfind("%old", 0) == 0; }));
    EXPECT_EQ(1, std::count(stored.begin(), stored.end(), "schema:KZV_RFC_2307")) << "other entries stay";
}

// From Child the chain is Child, Parent; from the twin it is the inner Parent, Child, the outer
// Parent. Names are matched to zones going up these chains.
TEST_F(ZoneHierarchyDc, RolesAndRightsAreFoundThroughTheParents)
{
    const std::string pdn = dnOf("Parent"), cdn = dnOf("Child");
    auto parent = tree(pdn);
    auto child = tree(cdn, pdn);
    CreateZone("c1.example.test@" + cdn, SCHEMA_RFC, ZONE_COMPUTER, false, true, true);
    IZonePtr computer = OpenZone("c1.example.test@" + cdn);
    CreateZone(cdn + "/web", SCHEMA_NONE, ZONE_ACCESS, false, true, true);
    IZonePtr role = OpenZone(cdn + "/web");
    // Two zones of one name: the nearer lacks the role, the farther has it.
    vorn::ADObject hold(dnOf("Hold"));
    hold[AD_OBJECT_CLASS] = "container";
    binding->add(hold);
    auto twin = tree(dnOf("Parent", dnOf("Hold")), cdn);
    auto only = parent->newRole("only in parent");
    parent->saveRole(only);

    // Both zones have a role of this name, so comparing DNs tells which zone answered.
    const std::string inParent = lower(parent->findRole("listed")->dn());
    const std::string inChild = lower(child->findRole("listed")->dn());
    EXPECT_NE(inParent, inChild);
    // The cast to a reference throws if the zone kind does not support roles, so a wrong kind
    // shows up as an error and not as a null pointer.
    auto found = [](IZone& zone, const std::string& text) {
        return lower(dynamic_cast<IZoneSupportRoles&>(zone).findRole(text)->dn());
    };
    EXPECT_EQ(inChild, found(*child, "listed/child"));
    EXPECT_EQ(inChild, found(*child, "listed/CHILD"));
    EXPECT_EQ(inParent, found(*child, "listed/parent"));
    // Text after a second slash is dropped: this is read as role listed in zone parent.
    EXPECT_EQ(inParent, found(*child, "listed/parent/ignored"));
    EXPECT_EQ(inParent, found(*computer, "listed/parent"));
    EXPECT_EQ(inChild, found(*role, "listed/child"));
    // The twin itself matches the name parent but has no such role. The search must go on past
    // Child to the outer Parent instead of stopping at the first zone of that name.
    EXPECT_EQ(lower(only->dn()), found(*twin, "only in parent/parent"));
    EXPECT_EQ("role not found", Failure([&] { found(*computer, "listed"); })) << "its own scope holds no roles";
    // Zones below are no place to look: neither the computer zone nor the computer role under
    // Child answers for it.
    EXPECT_EQ("role not found", Failure([&] { found(*child, "listed/c1.example.test:zone"); }));
    EXPECT_EQ("role not found", Failure([&] { found(*child, "listed/web"); }));
    EXPECT_EQ("role not found", Failure([&] { found(*child, "no such role"); }));
    EXPECT_EQ("Role cannot be empty", Failure([&] { found(*child, ""); }));

    auto right = [](IZone& zone, const std::string& text) {
        return lower(dynamic_cast<IZoneSupportRoles&>(zone).findRight(text)->dn());
    };
    EXPECT_EQ(lower(parent->findRight("pam-ssh")->dn()), right(*computer, "pam-ssh/parent"));
    // Unlike a role, a right named without a zone is found from the computer zone, in the tree
    // zone directly above it.
    EXPECT_EQ(lower(child->findRight("pam-ssh")->dn()), right(*computer, "pam-ssh"));
    EXPECT_EQ("right not found", Failure([&] { right(*child, "pam-nosuch/parent"); }));
    EXPECT_EQ("Right name cannot be empty", Failure([&] { right(*child, ""); }));
}

// One broken child must not hide the others: the broken one is named on stderr, and the error
// message carries the paths of the healthy ones.
TEST_F(ZoneHierarchyDc, ChildrenThatCannotBeOpenedAreNamed)
{
    const std::string tdn = dnOf("Tree");
    auto t = tree(tdn);
    auto kid = tree(dnOf("Kid"), tdn);
    CreateZone("good.example.test@" + tdn, SCHEMA_RFC, ZONE_COMPUTER, false, true, true);
    // A computer zone's container without its scope.
    addZone(*binding, zoneKind("computer-rfc"), computerZoneDN(tdn, "bad.example.test"));
    std::vector<IZonePtr> children;
    // The capture encloses just the failing call, so that the comparison below sees no other
    // output.
    testing::internal::CaptureStderr();
    const std::string message = Failure([&] { t->getChildren(children, true, true, true); });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ("Cannot open the below zones:\nbad.example.test@" + t->getPath() +
                  "\nThe healthy child zones can be cached or found in $::errorInfo\n",
              err);
    // The healthy children are separated by a space, the tree zone before the computer zone.
    EXPECT_EQ(kid->getPath() + " good.example.test@" + t->getPath(), message);
}

} // namespace
