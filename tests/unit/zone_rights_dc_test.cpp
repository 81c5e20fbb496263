// Delegation of zone rights on the test DC: the creator's rights on a new
// zone, each right of the table in each zone kind where it applies with
// the entries read back from the objects it concerns, and its refusals.
#include "qm_dc_support.h"

#include "sddl/delegation.h"
#include "sddl/sddl.h"
#include "sddl/sid_alias.h"
#include "zone/access_zone.h"
#include "zone/classic_zone.h"
#include "zone/ngzone.h"
#include "zone/zone_factory.h"

namespace {

// Fixture for delegation. A test grants a right through delegate(), then compares rowsOf(), the
// number of rows the table has for a task, with taskEntries(), the number of those rows found on
// the target object. Equal numbers mean that each row has its entry there.
class ZoneRightsDc : public QMDcTest {
protected:
    ZoneRightsDc() { uncached = true; }
    void SetUp() override
    {
        QMDcTest::SetUp();
        // A skip in the base SetUp ends that function but not this one. Without this return the
        // code would go on to use the binding of a skipped test.
        if (IsSkipped())
            return;
        // The account the tests are bound as is the one that creates the zones, so its SID is the
        // one to look for in the creator's entries.
        admin = GetPrincipal(vorn::getBindingUser(binding->getBinding())).sid().toMSString();
    }

    // By default the creator gets no delegated rights, so that a new zone starts without those
    // entries. The test of the creator's rights passes false.
    IZonePtr create(const std::string& path, SchemaType schema, ZoneType type, bool notDelegate = true)
    {
        CreateZone(path, schema, type, false, true, notDelegate);
        return OpenZone(path);
    }
    // A classic zone of the schema with its authorization store, opened again.
    IZonePtr classicWithStore(const std::string& dn, SchemaType schema)
    {
        IZonePtr zone = create(dn, schema, ZONE_CLASSIC4);
        // The store is created through one object and the zone is then opened anew, so the
        // returned object has read the zone with its store in place.
        std::dynamic_pointer_cast<ClassicZone>(zone)->enableQM();
        return OpenZone(dn);
    }
    // The computer zone of a new joined computer in the classic zone of
    // the kind at classicDn.
    IZonePtr classicComputer(const std::string& classicDn, const char* kind)
    {
        // The name depends on the process alone, so a second call in the same scratch container
        // would ask for an account that already exists. Call it once in a test.
        const std::string name = "cc" + std::to_string(getpid() % 10000);
        vorn::ADObject account = addComputerAccount(*binding, scratch, name);
        const std::string host = name + "." + domain;
        // The profile ties the host name to the account's SID in the classic zone. Account and
        // profile are both made before the computer zone is created for that host.
        addComputerProfile(*binding, zoneKind(kind), classicDn, host, account.sid());
        return create(host + "@" + classicDn, SCHEMA_NONE, ZONE_CLASSIC_COMPUTER);
    }

    // How many of the task's entries for sid the object at dn holds. An
    // entry that applies to the object may come back with its generic
    // rights mapped by the DC; those are matched without their mask.
    size_t taskEntries(const std::string& dn, const std::string& task, const std::string& sid, int schema)
    {
        vorn::SDPtr sd = descriptor(dn);
        size_t found = 0;
        // Counts table rows, not entries: after the first match the loop goes on to the next row.
        // A duplicate entry on the object therefore cannot raise the result above the number of
        // rows.
        for (const DelegationRow* r : DelegationRowsFor(task, schema)) {
            // The table names classes and attributes by their schema names, while entries carry
            // GUIDs. An empty name stays empty and means that the entry is not limited to a type.
            const std::string obj = *r->objectType ? SchemaStringToGuid(r->objectType) : "";
            const std::string inh = *r->inheritedObjectType ? SchemaStringToGuid(r->inheritedObjectType) : "";
            // The row is put together as an SDDL entry with its six fields: type, flags, rights,
            // object type, inherited object type and SID. Rows marked for owner rights are looked
            // up under that well-known SID and not under the principal's.
            const vorn::ACEntry want = ParseAce(std::string(r->type) + ";" + r->flags + ";" + r->rights + ";" + obj +
                                               ";" + inh + ";" + (r->ownerRights ? OWNER_RIGHTS_SID : sid));
            for (const vorn::ACEntry& e : sd->dacl()->getDirectAllowList()) {
                // SID and both GUIDs must agree; the inheritance flags are not compared. The top
                // four bits of a mask are the generic rights. A wanted mask of 0x10000000 has one
                // of them, so the mask is not compared, while 0x00000030 has none and must be met
                // exactly.
                if (e.getSID() == want.getSID() && e.getObjGuid() == want.getObjGuid() &&
                    e.getInhObjGuid() == want.getInhObjGuid() &&
                    ((want.getMask() & 0xF0000000u) || e.getMask() == want.getMask())) {
                    ++found;
                    break;
                }
            }
        }
        return found;
    }
    // The expected number is taken from the table, so the tests need no change when a task gains
    // or loses rows. The schema must be the same as the one given to taskEntries, since it decides
    // which rows belong to the task.
    size_t rowsOf(const std::string& task, int schema) { return DelegationRowsFor(task, schema).size(); }

    // delegateRight as the command runs it: on the current zone.
    void delegate(const IZonePtr& zone, const std::string& right, const std::string& principal)
    {
        // The current zone has to be switched before the call, as the tables of cases go from one
        // zone to another.
        interp->ctx().zone = zone;
        zone->delegateRight(right, principal);
    }

    // SID of the bound account as a string, filled in by SetUp.
    std::string admin;
};

// Each kind is created twice, with and without delegation to the creator. The second zone shows
// that the entries come from the delegation and not from what the DC puts on a new object.
TEST_F(ZoneRightsDc, CreatorGetsZoneCreatorOnNewClassicAndTreeZones)
{
    for (ZoneType type : {ZONE_TREE, ZONE_CLASSIC4}) {
        SCOPED_TRACE(type);
        // Creating with delegation may change which parts of a descriptor the binding reads and
        // writes. The setting is shared by later calls, so it has to be what it was before.
        const int before = binding->getBinding()->getSDFlag();
        const std::string dn = dnOf("z" + std::to_string(type));
        create(dn, SCHEMA_RFC, type, false);
        EXPECT_EQ(before, binding->getBinding()->getSDFlag()) << "flags come back";
        EXPECT_EQ(rowsOf("zone_creator", 0), taskEntries(dn, "zone_creator", admin, 0));
        // A separate name, so that the zone with delegation and the one without can exist side by
        // side.
        const std::string quiet = dnOf("q" + std::to_string(type));
        create(quiet, SCHEMA_RFC, type, true);
        EXPECT_EQ(0u, taskEntries(quiet, "zone_creator", admin, 0));
    }
}

// Rights whose entries go on the zone's own object, on the authorization store or on objects
// inside the store. One right can concern several objects, each with a task of its own in the
// table.
TEST_F(ZoneRightsDc, RightsOnTheZoneObjectAndTheStore)
{
    const std::string tdn = dnOf("Tree"), cdn = dnOf("Classic");
    IZonePtr tree = create(tdn, SCHEMA_RFC, ZONE_TREE);
    IZonePtr classic = classicWithStore(cdn, SCHEMA_DYNAMIC);
    IZonePtr computer = create("c1.example.test@" + tdn, SCHEMA_RFC, ZONE_COMPUTER);
    IZonePtr classicComputer = this->classicComputer(cdn, "classic-dynamic");
    IZonePtr role = create(tdn + "/r1", SCHEMA_NONE, ZONE_ACCESS);

    // Zones that keep roles expose their store and scope through ZoneUsesQM. The cast to a
    // reference throws for a zone of another kind instead of yielding null.
    auto storeOf = [](const IZonePtr& z) { return dynamic_cast<ZoneUsesQM&>(*z).store; };
    auto scopeOf = [](const IZonePtr& z) { return dynamic_cast<ZoneUsesQM&>(*z).scope; };
    const std::string treeStore = storeOf(tree)->getStoreObject().dn();
    const std::string classicStore = storeOf(classic)->getStoreObject().dn();

    struct Target {
        std::string dn;
        std::string task;
    };
    // The task in a target need not be named like the right: manage_roles_and_rights is checked as
    // manage_roles, manage_rights and manage_qmstore on three objects.
    struct Case {
        IZonePtr zone;
        std::string right;
        std::vector<Target> targets;
    };
    // Computer zones and computer roles have a scope of their own but share the store of the zone
    // above. Their role assignments are thus granted on the scope's container, while
    // manage_qmstore goes on the store of the tree or classic zone.
    const std::vector<Case> cases = {
        {tree, "delete_zone", {{tdn, "delete_zone"}}},
        {tree, "change_zone", {{tdn, "change_zone"}}},
        {classic, "enable_qm", {{cdn, "enable_qm"}}},
        {classic, "delete_zone", {{cdn, "delete_zone"}}},
        // A computer zone's scope goes with the zone.
        {computer,
         "delete_zone",
         {{dynamic_cast<NssZone&>(*computer).zoneObject.dn(), "delete_zone"},
          {scopeOf(computer)->getScopeObject().dn(), "delete_qmscope_of_current_computer_zone"}}},
        {tree,
         "manage_roles_and_rights",
         {{storeOf(tree)->containerDN(AZ_TASK_CONTAINER), "manage_roles"},
          {storeOf(tree)->containerDN(AZ_OP_CONTAINER), "manage_rights"},
          {treeStore, "manage_qmstore"}}},
        {classic,
         "manage_roles_and_rights",
         {{storeOf(classic)->containerDN(AZ_TASK_CONTAINER), "manage_roles"},
          {storeOf(classic)->containerDN(AZ_OP_CONTAINER), "manage_rights"},
          {classicStore, "manage_qmstore"}}},
        {tree, "manage_role_assignments", {{treeStore, "manage_role_assignments"}, {treeStore, "manage_qmstore"}}},
        {classic,
         "manage_role_assignments",
         {{classicStore, "manage_role_assignments"}, {classicStore, "manage_qmstore"}}},
        // Computer zones, classic computer zones and computer roles: on
        // their own scope's assignments.
        {computer,
         "manage_role_assignments",
         {{scopeOf(computer)->containerDN(AZ_ROLE_CONTAINER), "manage_role_assignments_in_czone_crole"},
          {treeStore, "manage_qmstore"}}},
        {classicComputer,
         "manage_role_assignments",
         {{scopeOf(classicComputer)->containerDN(AZ_ROLE_CONTAINER), "manage_role_assignments_in_czone_crole"},
          {classicStore, "manage_qmstore"}}},
        {role,
         "manage_role_assignments",
         {{scopeOf(role)->containerDN(AZ_ROLE_CONTAINER), "manage_role_assignments_in_czone_crole"},
          {treeStore, "manage_qmstore"}}},
        {role, "delete_zone", {{scopeOf(role)->getScopeObject().dn(), "delete_zone"}}},
        {role, "modify_computer_role", {{scopeOf(role)->getScopeObject().dn(), "modify_computer_role"}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone->getPath() + " " + c.right);
        // A new user for each case. Several cases put manage_qmstore on the same store, so with a
        // shared user the entries of an earlier case would satisfy a later one. The x keeps the
        // two numbers apart: process 12 and case 3 give ru12x3.
        const std::string user = addUser("ru" + std::to_string(getpid() % 10000) + "x" + std::to_string(++n));
        const std::string sid = sidOf(user);
        // Sets the flags to 7, which stands for owner, group and DACL. The delegation must leave
        // them at that value, whatever it uses while it writes.
        vorn::setSDFlag(binding->getBinding(), true);
        delegate(c.zone, c.right, nameOf(user));
        EXPECT_EQ(7, binding->getBinding()->getSDFlag()) << "flags come back";
        for (const Target& t : c.targets)
            EXPECT_EQ(rowsOf(t.task, 0), taskEntries(t.dn, t.task, sid, 0)) << t.task << " on " << t.dn;
    }
}

// Rights that concern the containers for users and NIS maps. Neither zone needs a store for them,
// so the classic zone is created without one.
TEST_F(ZoneRightsDc, RightsOnTheUserAndNisMapContainers)
{
    const std::string tdn = dnOf("Tree"), cdn = dnOf("Classic");
    IZonePtr tree = create(tdn, SCHEMA_RFC, ZONE_TREE);
    IZonePtr classic = create(cdn, SCHEMA_DYNAMIC, ZONE_CLASSIC4);
    IZonePtr computer = create("c1.example.test@" + tdn, SCHEMA_RFC, ZONE_COMPUTER);
    // The computer zone has its own Users container below this DN. A right given on the computer
    // zone must land there and not on the Users container of the tree zone.
    const std::string czdn = computerZoneDN(tdn, "c1.example.test");
    // A missing NisMaps container is made for the right.
    vorn::ADObject nis(zoneChildDN(cdn, "NisMaps"));
    // Must happen before the cases run: the first NIS map right on the classic zone then has to
    // make the container, and the second finds it present.
    binding->remove(nis, false);

    struct Case {
        IZonePtr zone;
        std::string right;
        std::string target;
        int schema; // passed with the task
    };
    // User rights depend on the zone's schema, so the schema is passed to both counts. The NIS map
    // rights are looked up with 0, without rows bound to a schema.
    const std::vector<Case> cases = {
        {tree, "change_user", zoneChildDN(tdn, "Users"), SCHEMA_RFC},
        {tree, "add_user", zoneChildDN(tdn, "Users"), SCHEMA_RFC},
        {classic, "delete_user", zoneChildDN(cdn, "Users"), SCHEMA_DYNAMIC},
        {computer, "change_user", zoneChildDN(czdn, "Users"), SCHEMA_RFC},
        {tree, "add_nismap", zoneChildDN(tdn, "NisMaps"), 0},
        {tree, "remove_nismap", zoneChildDN(tdn, "NisMaps"), 0},
        {classic, "add_remove_nismap_entry", zoneChildDN(cdn, "NisMaps"), 0},
        {classic, "modify_nismap_entry", zoneChildDN(cdn, "NisMaps"), 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone->getPath() + " " + c.right);
        const std::string user = addUser("cu" + std::to_string(getpid() % 10000) + "x" + std::to_string(++n));
        // The right's name is also the task's name in all these cases, so it serves for both
        // look-ups.
        delegate(c.zone, c.right, nameOf(user));
        EXPECT_EQ(rowsOf(c.right, c.schema), taskEntries(c.target, c.right, sidOf(user), c.schema));
    }
    // The RFC 2307 attributes come with the RFC 2307 schema only.
    EXPECT_LT(rowsOf("change_user", SCHEMA_DYNAMIC), rowsOf("change_user", SCHEMA_RFC));
}

// Rights on the containers for computers and groups, and those for computer zones and computer
// roles, which also reach into the authorization store.
TEST_F(ZoneRightsDc, RightsOnTheComputerAndGroupContainers)
{
    const std::string tdn = dnOf("Tree"), cdn = dnOf("Classic");
    IZonePtr tree = create(tdn, SCHEMA_RFC, ZONE_TREE);
    // Needs its store, because add_computer_role and delete_computer_zone write to objects in it.
    IZonePtr classic = classicWithStore(cdn, SCHEMA_DYNAMIC);
    IZonePtr computer = create("c1.example.test@" + tdn, SCHEMA_RFC, ZONE_COMPUTER);
    const std::string czdn = computerZoneDN(tdn, "c1.example.test");
    auto storeOf = [](const IZonePtr& z) { return dynamic_cast<ZoneUsesQM&>(*z).store; };
    const std::string treeStore = storeOf(tree)->getStoreObject().dn();
    const std::string treeApp = storeOf(tree)->getApplication().dn();
    const std::string classicStore = storeOf(classic)->getStoreObject().dn();
    const std::string classicApp = storeOf(classic)->getApplication().dn();

    // The schema belongs to the target here, since group rights take the zone's schema while the
    // other tasks are counted with 0.
    struct Target {
        std::string dn;
        std::string task;
        int schema;
    };
    struct Case {
        IZonePtr zone;
        std::string right;
        std::vector<Target> targets;
    };
    const std::string tc = zoneChildDN(tdn, "Computers"), cc = zoneChildDN(cdn, "Computers");
    // Rights for computer zones and for computer roles share their tasks: delete_computer_role on
    // the tree and delete_computer_zone on the classic zone expect the same two. Adding is checked
    // on the container, the store and its application; deleting on the container and the
    // application.
    const std::vector<Case> cases = {
        {tree, "join", {{tc, "join", 0}}},
        {classic, "change_computer", {{cc, "change_computer", 0}}},
        {tree, "delete_computer", {{tc, "delete_computer", 0}}},
        {tree, "add_user_group_to_computer_zone", {{tc, "add_user_group_to_computer_zone", 0}}},
        {classic, "delete_user_group_from_computer_zone", {{cc, "delete_user_group_from_computer_zone", 0}}},
        {tree, "modify_user_group_in_computer_zone", {{tc, "modify_user_group_in_computer_zone", 0}}},
        {tree, "change_group", {{zoneChildDN(tdn, "Groups"), "change_group", SCHEMA_RFC}}},
        {classic, "add_group", {{zoneChildDN(cdn, "Groups"), "add_group", SCHEMA_DYNAMIC}}},
        {computer, "delete_group", {{zoneChildDN(czdn, "Groups"), "delete_group", SCHEMA_RFC}}},
        // import: both containers, without the schema's rows.
        {tree, "import", {{zoneChildDN(tdn, "Users"), "import", 0}, {zoneChildDN(tdn, "Groups"), "import", 0}}},
        {computer, "import", {{zoneChildDN(czdn, "Users"), "import", 0}, {zoneChildDN(czdn, "Groups"), "import", 0}}},
        {classic, "import", {{zoneChildDN(cdn, "Users"), "import", 0}, {zoneChildDN(cdn, "Groups"), "import", 0}}},
        {tree,
         "add_computer_zone",
         {{tc, "add_czone_crole_in_computer_cont", 0},
          {treeStore, "add_czone_crole_in_qmstore", 0},
          {treeApp, "add_czone_crole_in_qmapp", 0}}},
        {classic,
         "add_computer_role",
         {{cc, "add_czone_crole_in_computer_cont", 0},
          {classicStore, "add_czone_crole_in_qmstore", 0},
          {classicApp, "add_czone_crole_in_qmapp", 0}}},
        {tree,
         "delete_computer_role",
         {{tc, "del_czone_crole_in_computer_cont", 0}, {treeApp, "del_czone_crole_in_qmapp", 0}}},
        {classic,
         "delete_computer_zone",
         {{cc, "del_czone_crole_in_computer_cont", 0}, {classicApp, "del_czone_crole_in_qmapp", 0}}},
        {tree,
         "delegate_permission_for_computer_zone",
         {{tc, "deleg_perm_czone_in_computer_cont", 0},
          {treeStore, "deleg_perm_czone_in_qmstore", 0},
          {treeApp, "deleg_perm_czone_in_qmapplication", 0}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone->getPath() + " " + c.right);
        // A new user again, as tasks such as add_czone_crole_in_qmapp occur in more than one case
        // and must be matched by the entries of the case at hand.
        const std::string user = addUser("cg" + std::to_string(getpid() % 10000) + "x" + std::to_string(++n));
        delegate(c.zone, c.right, nameOf(user));
        for (const Target& t : c.targets)
            EXPECT_EQ(rowsOf(t.task, t.schema), taskEntries(t.dn, t.task, sidOf(user), t.schema))
                << t.task << " on " << t.dn;
    }

    // Without a store the computer container is written before the store
    // refuses.
    const std::string ndn = dnOf("NoStore");
    // Created directly and not through classicWithStore, so the zone has no store.
    IZonePtr noStore = create(ndn, SCHEMA_RFC, ZONE_CLASSIC4);
    const std::string user = addUser("cgn" + std::to_string(getpid() % 10000));
    EXPECT_EQ("QM not enabled for this zone", Failure([&] { delegate(noStore, "add_computer_zone", nameOf(user)); }));
    // The same right has three targets in the table above. The container comes first and keeps its
    // entries when the call fails at the store: a failed delegation is not rolled back, and a
    // caller has to expect a partial grant.
    EXPECT_EQ(rowsOf("add_czone_crole_in_computer_cont", 0),
              taskEntries(zoneChildDN(ndn, "Computers"), "add_czone_crole_in_computer_cont", sidOf(user), 0));
}

// The right goes on a group in the Computers container. Three states of that name are tried:
// missing, present as a group, and taken by another kind of object.
TEST_F(ZoneRightsDc, NisServersGoOnTheirGroup)
{
    const std::string tdn = dnOf("Tree"), cdn = dnOf("Classic");
    IZonePtr tree = create(tdn, SCHEMA_RFC, ZONE_TREE); // made without the group
    const std::string group = zoneChildDN(zoneChildDN(tdn, "Computers"), "zone_nis_servers");
    // Stops the test if the group is there already, as the next call would then not show that the
    // delegation makes it.
    ASSERT_FALSE(exists(group));
    const std::string user = addUser("ns" + std::to_string(getpid() % 10000));
    delegate(tree, "nisservers", nameOf(user));
    EXPECT_EQ("Group", read(group).category());
    EXPECT_EQ(rowsOf("nisservers", 0), taskEntries(group, "nisservers", sidOf(user), 0));

    // A group that is already there (as create_zone makes it) is used as it is.
    const std::string other = addUser("ns2" + std::to_string(getpid() % 10000));
    // The first call left the group behind. A second user makes the new entries distinguishable
    // from those of the first.
    delegate(tree, "nisservers", nameOf(other));
    EXPECT_EQ(rowsOf("nisservers", 0), taskEntries(group, "nisservers", sidOf(other), 0));

    // Something else of that name is refused.
    IZonePtr classic = create(cdn, SCHEMA_RFC, ZONE_CLASSIC4);
    vorn::ADObject squatter(zoneChildDN(zoneChildDN(cdn, "Computers"), "zone_nis_servers"));
    // A container takes the name the group would have, so the delegation can neither create the
    // group nor use what it finds.
    squatter[AD_OBJECT_CLASS] = "container";
    binding->add(squatter);
    EXPECT_EQ("zone_nis_servers is not a group", Failure([&] { delegate(classic, "nisservers", nameOf(user)); }));
    // The refusal has to come before the descriptor is written, so the object holds no entry for
    // the user.
    EXPECT_EQ(0, entriesFor(squatter.dn(), sidOf(user)));
}

// With no principal given, the SID is taken from the owner of the object that gets the entries.
// The test reads the owner independently and looks for the entries under that SID.
TEST_F(ZoneRightsDc, EmptyPrincipalMeansTheTargetsOwner)
{
    const std::string tdn = dnOf("Tree");
    IZonePtr tree = create(tdn, SCHEMA_RFC, ZONE_TREE);
    const std::string owner = descriptor(tdn)->owner().toMSString();
    // Without an owner to compare with, the count at the end would look for entries under an empty
    // SID.
    ASSERT_FALSE(owner.empty());
    // A zone read while the flags stood at the DACL alone holds no owner.
    vorn::setSDFlag(binding->getBinding(), false);
    // Opened again on purpose after the flags changed: the zone object from create() could already
    // hold the owner, while this one forces the delegation to fetch it.
    tree = OpenZone(tdn);

    delegate(tree, "change_zone", "");
    // The value 4 stands for the DACL alone. Reading the owner takes more than that, so this shows
    // that the narrow setting is restored afterwards.
    EXPECT_EQ(4, binding->getBinding()->getSDFlag());
    EXPECT_EQ(rowsOf("change_zone", 0), taskEntries(tdn, "change_zone", owner, 0));
}

// Refusals by name, by zone kind, by schema and by a missing store. One user serves for all cases,
// so a single sweep over the scratch container at the end can show that none of them wrote an
// entry.
TEST_F(ZoneRightsDc, RefusalsComeBeforeAnythingIsWritten)
{
    const std::string tdn = dnOf("Tree"), sdn = dnOf("Sfu"), cdn = dnOf("Classic");
    IZonePtr tree = create(tdn, SCHEMA_RFC, ZONE_TREE);
    IZonePtr sfu = create(sdn, SCHEMA_SFU, ZONE_TREE);
    IZonePtr classic = classicWithStore(cdn, SCHEMA_RFC);
    // Has no store, so that manage_role_assignments, which is valid for a classic zone, fails for
    // that reason alone.
    IZonePtr noStore = create(dnOf("NoStore"), SCHEMA_RFC, ZONE_CLASSIC3);
    IZonePtr computer = create("c1.example.test@" + tdn, SCHEMA_RFC, ZONE_COMPUTER);
    IZonePtr classicComputer = this->classicComputer(cdn, "classic-rfc");
    IZonePtr role = create(tdn + "/r1", SCHEMA_NONE, ZONE_ACCESS);
    // Kept as a name with its domain, the form delegate() is given. The DN for the sweep is built
    // at the end from the part before the at sign.
    const std::string user = nameOf(addUser("rr" + std::to_string(getpid() % 10000)));

    struct Case {
        IZonePtr zone;
        std::string right;
        std::string message;
    };
    // Right names are case-sensitive: JOIN is unknown, although join is granted on a tree zone in
    // another test. A name can also be known to one zone kind and unknown to another:
    // delete_computer_zone works on a classic zone, but a computer role calls it unknown, while it
    // calls delete_computer not supported.
    const std::vector<Case> cases = {
        {tree, "JOIN", "Unknown right: JOIN"},
        {classicComputer, "no_such_right", "Unknown right: no_such_right"},
        {tree, "modify_computer_role", "Right not supported: modify_computer_role"},
        {classic, "modify_computer_role", "Right not supported: modify_computer_role"},
        {sfu, "add_user", "Right not supported for SFU zone: add_user"},
        {sfu, "change_group", "Right not supported for SFU zone: change_group"},
        {classicComputer, "add_user", "Right not supported: add_user"},
        {classicComputer, "delete_group", "Right not supported: delete_group"},
        {classicComputer, "import", "Right not supported: import"},
        {computer, "join", "Right not supported: join"},
        {computer, "nisservers", "Right not supported: nisservers"},
        {computer, "add_nismap", "Right not supported: add_nismap"},
        {computer, "add_computer_zone", "Right not supported: add_computer_zone"},
        {classicComputer, "delegate_permission_for_computer_zone",
         "Right not supported: delegate_permission_for_computer_zone"},
        {tree, "enable_qm", "Invalid right for this zone: enable_qm"},
        {classicComputer, "enable_qm", "Invalid right for this zone: enable_qm"},
        {computer, "manage_roles_and_rights", "Right not supported for computer zone: manage_roles_and_rights"},
        {classicComputer, "manage_roles_and_rights",
         "Right not supported for computer zone: manage_roles_and_rights"},
        // The classic zone's own object is not the computer zone's to give.
        {classicComputer, "delete_zone", "Right not supported: delete_zone"},
        {classicComputer, "change_zone", "Right not supported: change_zone"},
        {noStore, "manage_role_assignments", "QM not enabled for this zone"},
        {role, "enable_qm", "Right not supported: enable_qm"},
        {role, "import", "Right not supported: import"},
        {role, "delete_computer", "Right not supported: delete_computer"},
        {role, "delete_computer_zone", "Unknown right: delete_computer_zone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone->getPath() + " " + c.right);
        const int flags = binding->getBinding()->getSDFlag();
        EXPECT_EQ(c.message, Failure([&] { delegate(c.zone, c.right, user); }));
        // The flags must come back on the failing path too, or a refused right would change what
        // later calls on the same binding read.
        EXPECT_EQ(flags, binding->getBinding()->getSDFlag());
    }
    // Nothing was granted to the user anywhere in the scratch OU.
    const std::string sid = sidOf(vorn::DN::childDN(scratch, user.substr(0, user.find('@')), "CN"));
    // Scope 2 is the whole subtree, so the sweep covers the zones along with their containers,
    // stores and scopes, and not just the objects named in the cases.
    for (const vorn::ADObject& o : binding->search("(objectClass=*)", scratch, nullptr, 2, 0))
        EXPECT_EQ(0, entriesFor(o.dn(), sid)) << o.dn();
}

} // namespace
