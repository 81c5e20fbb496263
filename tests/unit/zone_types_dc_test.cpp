// The zone kinds on the test DC: what creating each one writes, opening it
// again by each path form, the factory's refusals and removing each kind.
#include "qm_dc_support.h"

#include "fake_directory.h"

#include "schema/zschema.h"
#include "zone/access_zone.h"
#include "zone/classic_zone.h"
#include "zone/ngzone.h"
#include "zone/zone_factory.h"

#include <strings.h>

#include <algorithm>

namespace {

class ZoneTypesDc : public QMDcTest {
protected:
    // Set in the constructor because GoogleTest runs it before SetUp, so the base fixture can
    // already see the value there.
    ZoneTypesDc() { uncached = true; }

    // Creates the zone without NIS servers group and delegation (both have
    // tests of their own) and opens it.
    IZonePtr create(const std::string& path, SchemaType schema, ZoneType type, bool ou = false)
    {
        // True as the fifth argument leaves out the NIS servers group; the tests that want the
        // group pass false. The zone returned is opened afresh by its path, so the checks look at
        // what was stored and not at what the creating code still held in memory.
        CreateZone(path, schema, type, ou, true, true);
        return OpenZone(path);
    }

    // The zone object and its containers as the layout says.
    void expectLayout(const ZoneLayout& l)
    {
        // Compares a zone as stored with the layout expected for its kind: class, marker,
        // description values in order, and the exact set of child containers, so that one too many
        // fails just like one missing.
        SCOPED_TRACE(l.dn);
        vorn::ADObject z = read(l.dn);
        EXPECT_TRUE(HoldsClass(z, l.objectClass));
        EXPECT_EQ(l.displayName, z.getString(AD_DISPLAY_NAME, ""));
        EXPECT_EQ(l.description, z[AD_DESCRIPTION].getValues());
        std::set<std::string> containers = childNames(l.dn);
        // The store is left out of the comparison because it is not one of the layout's
        // containers; tests that care about it look for it themselves.
        containers.erase("Authorization");
        EXPECT_EQ(std::set<std::string>(l.containers.begin(), l.containers.end()), containers);
        for (const std::string& c : l.containers)
            EXPECT_TRUE(HoldsClass(read("CN=" + c + "," + l.dn), "container")) << c;
    }

    // The scope objects of the zone's store, by scope name.
    std::map<std::string, vorn::ADObject> scopes(const std::string& zoneDn)
    {
        // The name used as key depends on the kind of zone: the host name for a computer zone
        // under a tree zone, the role name for a computer role, and the SID for a computer zone
        // under a classic zone. Two scopes of the same name would share one entry, so the size
        // counts distinct names.
        std::map<std::string, vorn::ADObject> out;
        for (const vorn::ADObject& s : binding->search("(objectClass=msDS-AzScope)", "CN=Authorization," + zoneDn,
                                                       nullptr, 2, 0))
            out[s.getString(AZ_SCOPE_NAME, "")] = s;
        return out;
    }

    // A computer account of the scratch OU and its profile in the zone, named
    // by its DNS name; returns that name.
    std::string zoneComputer(const ZoneKind& kind, const std::string& zoneDn, const std::string& account,
                             vorn::SID& sid, const CramMap& keywords = {})
    {
        // The account comes first because the profile is linked to it by the SID, which the caller
        // also gets back through the parameter. The host name is put together in lower case; tests
        // that want to see how capitals are treated change it themselves.
        vorn::ADObject c = addComputerAccount(*binding, scratch, account);
        sid = c.sid();
        const std::string host = lower(account) + "." + domain;
        addComputerProfile(*binding, kind, zoneDn, host, sid, keywords);
        return host;
    }
};

// Zones are compared by path because getChildren and OpenZone may hand out different objects for
// the same zone, for which comparing pointers would fail.
std::vector<std::string> paths(const std::vector<IZonePtr>& zones)
{
    std::vector<std::string> out;
    for (const IZonePtr& z : zones)
        out.push_back(z->getPath());
    return out;
}

TEST_F(ZoneTypesDc, TreeZonesWriteTheirLayoutAndReopen)
{
    struct Case {
        SchemaType schema;
        const char* kind;
        const char* rdn;
    };
    // Each schema is paired with its layout name. The RFC case is the one made as an
    // organizational unit, so both forms of zone object are covered.
    const Case cases[] = {
        {SCHEMA_DYNAMIC, "tree-dynamic", "CN=TreeDyn"},
        {SCHEMA_RFC, "tree-rfc", "OU=TreeRfc"},
        {SCHEMA_SFU, "tree-sfu", "CN=TreeSfu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string dn = std::string(c.rdn) + "," + scratch;
        // The first letter of the RDN decides the kind of object: "OU=TreeRfc" asks for an
        // organizational unit, the CN names for a container.
        const bool ou = c.rdn[0] == 'O';
        IZonePtr zone = create(dn, c.schema, ZONE_TREE, ou);
        expectLayout(zoneLayout(zoneKind(c.kind), dn));
        // A tree zone gets its store on creation, with version 2, whereas enableQM on a classic
        // zone makes one of version 1.
        EXPECT_EQ(2, QMStore::Open(binding, read(dn))->getVersion());

        auto* tree = dynamic_cast<TreeZone*>(zone.get());
        ASSERT_TRUE(tree);
        EXPECT_EQ(ZONE_TREE, zone->getZoneType());
        EXPECT_EQ(c.schema, zone->getSchemaType());
        // The zone name is the lower-cased value of the RDN, so "CN=TreeDyn" gives "treedyn". The
        // path below is compared without regard to case, as a DN may come back with other capitals
        // than were given.
        EXPECT_EQ(lower(vorn::DN::cnFromDn(dn)), zone->getZoneName());
        EXPECT_TRUE(strcasecmp(dn.c_str(), zone->getPath().c_str()) == 0) << zone->getPath();
        // Without a parent both forms are empty. With one they differ: true gives the link as
        // stored, false the path of the parent.
        EXPECT_EQ("", tree->getParent(true));
        EXPECT_EQ("", tree->getParent(false));
        EXPECT_TRUE(tree->store && tree->scope);
        // The capabilities of a tree zone, and restricted environments not.
        EXPECT_TRUE(dynamic_cast<IZoneSupportNssLocalUser*>(zone.get()));
        EXPECT_TRUE(dynamic_cast<IZoneSupportComputer*>(zone.get()));
        EXPECT_TRUE(dynamic_cast<IZoneHasSettableChildren*>(zone.get()));
        EXPECT_TRUE(dynamic_cast<IZoneManageRights*>(zone.get()));
        EXPECT_FALSE(dynamic_cast<IZoneManageRS*>(zone.get()));
    }
}

TEST_F(ZoneTypesDc, ChildTreeZoneLinksToItsParent)
{
    // Parent and child have different schemas on purpose: the link between tree zones does not
    // depend on the schema.
    IZonePtr parent = create(dnOf("Parent"), SCHEMA_RFC, ZONE_TREE);
    IZonePtr child = create(dnOf("Child"), SCHEMA_DYNAMIC, ZONE_TREE);
    auto* c = dynamic_cast<TreeZone*>(child.get());
    c->setParent(parent->getPath());
    EXPECT_EQ("", c->getParent(true)) << "stored only by saveZone";
    EXPECT_EQ(parent->getPath(), c->getParent(false));
    c->saveZone();

    // The link holds the parent's GUID and the domain, not its DN, and is stored as a description
    // entry "parentLink:GUID@domain". Counting exactly one entry also rules out a second copy left
    // by the save.
    const std::string link = read(dnOf("Parent")).guid().toRealMSString() + "@" + domain;
    const std::vector<std::string> stored = values(dnOf("Child"), AD_DESCRIPTION);
    EXPECT_EQ(1, std::count(stored.begin(), stored.end(), "parentLink:" + link));

    // Every path form of OpenZone reads it back.
    auto reopened = OpenZone(dnOf("Child"));
    auto* r = dynamic_cast<TreeZone*>(reopened.get());
    ASSERT_TRUE(r);
    EXPECT_EQ(link, r->getParent(true));
    EXPECT_EQ(parent->getPath(), r->getParent(false));

    std::vector<IZonePtr> children;
    // The three flags ask for child tree zones, computer roles and computer zones, in that order,
    // as the calls in the other tests show. With none set the list stays empty, so it can be used
    // again for the next call.
    dynamic_cast<TreeZone*>(parent.get())->getChildren(children, false, false, false);
    EXPECT_TRUE(children.empty());
    dynamic_cast<TreeZone*>(parent.get())->getChildren(children, true, true, true);
    EXPECT_EQ(std::vector<std::string>{reopened->getPath()}, paths(children));
}

TEST_F(ZoneTypesDc, ComputerZoneOfASeededComputer)
{
    const std::string tdn = dnOf("Tree");
    IZonePtr tree = create(tdn, SCHEMA_RFC, ZONE_TREE);
    vorn::SID sid;
    // The keywords are chosen for what happens to them: cpus has no default in a new zone and is
    // simply taken over, while uidnext has one and so ends up with two values. The process id
    // modulo 10000 adds four digits at most, which keeps account names short and mostly distinct
    // between runs.
    const std::string host =
        zoneComputer(zoneKind("tree-rfc"), tdn, "czone" + std::to_string(getpid() % 10000), sid,
                     {{"cpus", "2"}, {"uidnext", "5"}});
    // Capital letters are lower-cased everywhere.
    const std::string given = upper(host.substr(0, 1)) + host.substr(1);
    IZonePtr zone = create(given + "@" + tdn, SCHEMA_RFC, ZONE_COMPUTER);

    const std::string zdn = computerZoneDN(tdn, host);
    // The layout is built with the values the zone should take from the computer: the SID as
    // parentLink, and cpus from the profile's keywords.
    ZoneLayout layout = zoneLayout(zoneKind("computer-rfc"), zdn, {{"parentLink", sid.toMSString()}, {"cpus", "2"}});
    layout.description.clear(); // uidnext joins both values; checked below
    vorn::ADObject z = read(zdn);
    EXPECT_TRUE(HoldsClass(z, "container"));
    EXPECT_EQ("$VornComputerZoneVersion1", z.getString(AD_DISPLAY_NAME, ""));
    EXPECT_EQ(std::set<std::string>(layout.containers.begin(), layout.containers.end()), childNames(zdn));
    auto s = scopes(tdn);
    // The map compares names with their case, so finding the lower-case host proves that the
    // capital letter in the given name was not stored.
    ASSERT_EQ(1u, s.count(host));
    EXPECT_EQ("$VornComputerZone1", s[host].getString(AD_DISPLAY_NAME, ""));

    auto* m = dynamic_cast<MachineZone*>(zone.get());
    ASSERT_TRUE(m);
    auto* props = dynamic_cast<SchemaBase*>(m->getSchema());
    ASSERT_TRUE(props);
    EXPECT_EQ(sid.toMSString(), props->getZoneProp("parentLink"));
    EXPECT_EQ("2", props->getZoneProp("cpus"));
    // Both entries are in the description, the 5 from the profile and the default 10000 of a new
    // zone, and getZoneProp joins them with a comma.
    EXPECT_EQ("5,10000", props->getZoneProp("uidnext")) << "the profile's value first";
    EXPECT_EQ("KZV_RFC_2307", props->getZoneProp("schema"));
    EXPECT_EQ(ZONE_COMPUTER, zone->getZoneType());
    // The same computer appears in two forms: the path is host@tree path, the name is host:zone.
    EXPECT_EQ(host + "@" + tree->getPath(), zone->getPath());
    EXPECT_EQ(host + ":zone", zone->getZoneName());
    EXPECT_EQ(host, m->computerName);
    // Unlike a child tree zone, which answers true with the raw GUID link, a computer zone gives
    // the path of its tree zone in both forms.
    EXPECT_EQ(tree->getPath(), m->getParent(true));
    EXPECT_EQ(tree->getPath(), m->getParent(false));
    // A computer zone can hold local groups, but it has no computers, children or roles of its own
    // to manage.
    EXPECT_TRUE(dynamic_cast<IZoneSupportNssLocalGroup*>(zone.get()));
    EXPECT_FALSE(dynamic_cast<IZoneSupportComputer*>(zone.get()));
    EXPECT_FALSE(dynamic_cast<IZoneHasChildren*>(zone.get()));
    EXPECT_FALSE(dynamic_cast<IZoneManageRoles*>(zone.get()));

    std::vector<IZonePtr> children;
    // Roles are asked for as well as computer zones, yet the zone must be listed once.
    dynamic_cast<TreeZone*>(tree.get())->getChildren(children, false, true, true);
    EXPECT_EQ(std::vector<std::string>{zone->getPath()}, paths(children)) << "a computer zone is no computer role";

    // A computer without profile: a warning, and a zone without link.
    testing::internal::CaptureStderr();
    // The capture has to be in place before this call, since the warning is written to stderr
    // while the zone is created. A missing profile does not stop the creation.
    IZonePtr bare = create("bare.example.test@" + tdn, SCHEMA_DYNAMIC, ZONE_COMPUTER);
    EXPECT_EQ("Warning: Zone computer does not exist. The parentLink of computer zone will be empty.\n",
              testing::internal::GetCapturedStderr());
    // Here the whole layout can be compared: no profile adds values that would double a default.
    expectLayout(zoneLayout(zoneKind("computer-dynamic"), computerZoneDN(tdn, "bare.example.test")));
    EXPECT_EQ(1u, scopes(tdn).count("bare.example.test"));
}

TEST_F(ZoneTypesDc, ComputerRoleKeepsItsGroup)
{
    const std::string tdn = dnOf("Tree");
    IZonePtr tree = create(tdn, SCHEMA_DYNAMIC, ZONE_TREE);
    const std::string group = addGroup("crg" + std::to_string(getpid() % 10000));
    // The text after the slash is the name of the role. A role has no schema of its own, hence
    // SCHEMA_NONE and the null getSchema below.
    IZonePtr role = create(tdn + "/Web Role", SCHEMA_NONE, ZONE_ACCESS);
    auto s = scopes(tdn);
    // Unlike zone names and host names, a role name keeps its capitals and its space.
    ASSERT_EQ(1u, s.count("Web Role"));
    EXPECT_EQ("$VornAccessZone1", s["Web Role"].getString(AD_DISPLAY_NAME, ""));

    auto* a = dynamic_cast<AccessZone*>(role.get());
    ASSERT_TRUE(a);
    EXPECT_EQ("", a->getGroup());
    EXPECT_EQ("", a->getCustomAttr());
    EXPECT_EQ(nullptr, role->getSchema());
    EXPECT_EQ(SCHEMA_NONE, role->getSchemaType());
    EXPECT_EQ(ZONE_ACCESS, role->getZoneType());
    EXPECT_EQ("Web Role", role->getZoneName());
    EXPECT_EQ(tree->getPath() + "/Web Role", role->getPath());
    EXPECT_EQ(tree->getPath(), a->getParent(true));
    EXPECT_TRUE(dynamic_cast<IZoneSupportAssignment*>(role.get()));
    EXPECT_FALSE(dynamic_cast<NssZone*>(role.get()));

    a->setGroup(nameOf(group));
    a->setCustomAttr("rack 7");
    // The refused call is placed before saveZone on purpose: the group read after reopening then
    // shows that the failed attempt did not reach the directory either.
    EXPECT_NE("", Failure([&] { a->setGroup("nosuchgroup@" + domain); }));
    EXPECT_EQ(nameOf(group), a->getGroup()) << "a refused group leaves the old one";
    a->saveZone();

    IZonePtr again = OpenZone(tdn + "/Web Role");
    auto* back = dynamic_cast<AccessZone*>(again.get());
    ASSERT_TRUE(back);
    EXPECT_EQ(nameOf(group), back->getGroup());
    EXPECT_EQ("rack 7", back->getCustomAttr());

    std::vector<IZonePtr> children;
    // Just the second flag is set, the one for computer roles.
    dynamic_cast<TreeZone*>(tree.get())->getChildren(children, false, true, false);
    EXPECT_EQ(std::vector<std::string>{role->getPath()}, paths(children));
    // The message names the role alone, not the path that was given.
    EXPECT_EQ("Zone Web Role already exists", Failure([&] { CreateZone(tdn + "/Web Role", SCHEMA_NONE, ZONE_ACCESS,
                                                                      false, false, false); }));
    EXPECT_EQ("Scope Other not found", Failure([&] { OpenZone(tdn + "/Other"); }));
}

TEST_F(ZoneTypesDc, ClassicZonesByTypeSchemaAndVersion)
{
    struct Case {
        ZoneType type;
        SchemaType schema;
        const char* kind;
        // Differs from the requested type for the SFU row alone: version 4 is asked for, and the
        // zone opens as ZONE_CLASSIC3 because its stored version is 2.
        ZoneType reopensAs;
        const char* rdn;
    };
    const Case cases[] = {
        {ZONE_CLASSIC3, SCHEMA_DYNAMIC, "classic-dynamic-v3", ZONE_CLASSIC3, "CN=Dyn3"},
        {ZONE_CLASSIC4, SCHEMA_DYNAMIC, "classic-dynamic", ZONE_CLASSIC4, "OU=Dyn4"},
        {ZONE_CLASSIC3, SCHEMA_RFC, "classic-rfc-v3", ZONE_CLASSIC3, "CN=Rfc3"},
        {ZONE_CLASSIC4, SCHEMA_RFC, "classic-rfc", ZONE_CLASSIC4, "CN=Rfc4"},
        // An SFU zone has version 2 whatever was asked for.
        {ZONE_CLASSIC4, SCHEMA_SFU, "classic-sfu", ZONE_CLASSIC3, "CN=Sfu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string dn = std::string(c.rdn) + "," + scratch;
        IZonePtr zone = create(dn, c.schema, c.type, c.rdn[0] == 'O');
        expectLayout(zoneLayout(zoneKind(c.kind), dn));
        // Checked separately because expectLayout drops this name before it compares the
        // containers.
        EXPECT_EQ(0u, childNames(dn).count("Authorization")) << "no store until enableQM";
        auto* classic = dynamic_cast<ClassicZone*>(zone.get());
        ASSERT_TRUE(classic);
        EXPECT_EQ(c.reopensAs, zone->getZoneType());
        EXPECT_EQ(zoneKind(c.kind).version, classic->version);
        EXPECT_EQ(c.schema, zone->getSchemaType());
        EXPECT_EQ(lower(vorn::DN::cnFromDn(dn)), zone->getZoneName());
        EXPECT_FALSE(classic->isQMEnabled());
        // The reverse of a tree zone: restricted environments can be managed here, local users
        // cannot, and there is no parent.
        EXPECT_TRUE(dynamic_cast<IZoneManageRS*>(zone.get()));
        EXPECT_FALSE(dynamic_cast<IZoneHasParent*>(zone.get()));
        EXPECT_FALSE(dynamic_cast<IZoneSupportNssLocalUser*>(zone.get()));
    }
}

TEST_F(ZoneTypesDc, ClassicQMSwitch)
{
    const std::string dn = dnOf("Classic");
    IZonePtr zone = create(dn, SCHEMA_RFC, ZONE_CLASSIC4);
    auto* classic = dynamic_cast<ClassicZone*>(zone.get());
    const std::string off = "QM not enabled for this zone";
    // Until the first enableQM the zone has no store. Whatever needs one must fail with this same
    // message, including disableQM and the plain listing of children.
    EXPECT_EQ(off, Failure([&] { classic->disableQM(); }));
    std::vector<IZonePtr> children;
    EXPECT_EQ(off, Failure([&] { classic->getChildren(children, false, false, false); }));
    EXPECT_EQ(off, Failure([&] { classic->newRole("r"); }));
    EXPECT_EQ(off, Failure([&] { classic->findRole("r"); }));
    // A new assignment needs no store; saving it does.
    auto a = classic->newAssignment("All AD Users");
    // The assignee is lower-cased when the assignment is made, so "All AD Users" becomes "all ad
    // users" before anything is saved.
    EXPECT_EQ("all ad users", a->assignee);
    a->role = "CN=x," + dn;
    EXPECT_EQ(off, Failure([&] { classic->saveAssignment(a); }));

    classic->enableQM();
    EXPECT_TRUE(classic->isQMEnabled());
    EXPECT_EQ(1, QMStore::Open(binding, read(dn))->getVersion());
    // Opens the zone anew on each call, so the answer comes from the directory and not from the
    // flag the object in hand has just set.
    auto isEnabled = [&] { return std::dynamic_pointer_cast<ClassicZone>(OpenZone(dn))->isQMEnabled(); };
    EXPECT_TRUE(isEnabled());

    // Switching off clears the flag and leaves the store where it is, so a reopened zone still has
    // store and scope although it reports QM as disabled.
    classic->disableQM();
    auto reopened = std::dynamic_pointer_cast<ClassicZone>(OpenZone(dn));
    EXPECT_FALSE(reopened->isQMEnabled());
    EXPECT_TRUE(reopened->store && reopened->scope) << "the store stays";
    // Remembered before QM is switched on again: the same application DN afterwards shows that the
    // existing store was taken up again instead of a new one being made.
    const std::string appDn = reopened->store->getApplication().dn();
    reopened->enableQM();
    EXPECT_TRUE(isEnabled());
    EXPECT_EQ(appDn, QMStore::Open(binding, read(dn))->getApplication().dn()) << "the flag only";
    reopened->enableQM(); // once more: nothing to do
    EXPECT_TRUE(reopened->isQMEnabled());
}

TEST_F(ZoneTypesDc, ClassicZoneWithABrokenStoreIsReported)
{
    const std::string dn = dnOf("Classic");
    // A classic zone starts without a store, so the name Authorization is free for the incomplete
    // one added below.
    create(dn, SCHEMA_DYNAMIC, ZONE_CLASSIC4);
    // A store object without application: not "QM not enabled".
    vorn::ADObject store("CN=Authorization," + dn);
    store[AD_OBJECT_CLASS] = "msDS-AzAdminManager";
    binding->add(store);
    // The fault already shows when the zone is opened, not at the first use of a role or an
    // assignment.
    EXPECT_EQ("Cannot find QM definition (corrupted zone?)", Failure([&] { OpenZone(dn); }));
}

TEST_F(ZoneTypesDc, ClassicComputerZone)
{
    const std::string dn = dnOf("Classic");
    IZonePtr classic = create(dn, SCHEMA_RFC, ZONE_CLASSIC4);
    vorn::SID sid;
    const std::string host = zoneComputer(zoneKind("classic-rfc"), dn, "ccz" + std::to_string(getpid() % 10000), sid);
    const std::string given = upper(host.substr(0, 1)) + host.substr(1);
    // At this point no store exists, and the new zone would be a scope inside one.
    EXPECT_EQ("QM not enabled for this zone",
              Failure([&] { CreateZone(given + "@" + dn, SCHEMA_NONE, ZONE_CLASSIC_COMPUTER, false, false, false); }));
    dynamic_cast<ClassicZone*>(classic.get())->enableQM();
    dynamic_cast<ClassicZone*>(classic.get())->disableQM(); // a store is all it needs

    IZonePtr zone = create(given + "@" + dn, SCHEMA_NONE, ZONE_CLASSIC_COMPUTER);
    auto s = scopes(dn);
    // Below a classic zone the scope is named by the computer's SID, not by its host name as below
    // a tree zone.
    ASSERT_EQ(1u, s.count(sid.toMSString()));
    EXPECT_EQ("AzMan scope created by Halvorin Marlok extension, mapped to Halvorin computer: " + sid.toMSString(),
              s[sid.toMSString()].getString(AD_DESCRIPTION, ""));

    auto* m = dynamic_cast<ClassicMachineZone*>(zone.get());
    ASSERT_TRUE(m);
    EXPECT_EQ(ZONE_CLASSIC_COMPUTER, zone->getZoneType());
    // Here the capital letter survives in the path, whereas a computer zone under a tree zone
    // lower-cases it. The zone name is that of the classic zone.
    EXPECT_EQ(given + "@" + classic->getPath(), zone->getPath()) << "the name as given";
    EXPECT_EQ(classic->getZoneName(), zone->getZoneName());
    EXPECT_EQ(classic->getPath(), m->getParent(true));
    EXPECT_EQ(classic->getPath(), m->getParent(false));
    // The zone works directly on its machine scope: both members are the same object.
    EXPECT_EQ(m->machineScope, m->scope);
    EXPECT_TRUE(dynamic_cast<IZoneSupportAssignment*>(zone.get()));
    EXPECT_FALSE(dynamic_cast<IZoneSupportNssZoneUser*>(zone.get()));
    EXPECT_FALSE(dynamic_cast<IZoneManageRoles*>(zone.get()));
    zone->saveZone();

    // The zone was made with a capital letter and is asked for in lower case here. Both names lead
    // to the same SID, and so to the scope that already exists.
    EXPECT_EQ("Zone " + sid.toMSString() + " already exists",
              Failure([&] { CreateZone(host + "@" + dn, SCHEMA_NONE, ZONE_CLASSIC_COMPUTER, false, false, false); }));
    // Calls Create directly to reach its own check of the parent's type. The tree zone is made
    // inside the lambda, so a failure to make it would show up as a different message.
    EXPECT_EQ("Wrong zone type", Failure([&] {
                  ClassicMachineZone::Create(create(dnOf("Tree"), SCHEMA_RFC, ZONE_TREE), host);
              }));

    // A profile without parentLink names no computer: nothing is written.
    vorn::ADObject other = addComputerAccount(*binding, scratch, "nolink" + std::to_string(getpid() % 1000));
    const std::string nolink = "nolink.example.test";
    // Written by hand so that its keywords lack the parentLink entry from which the SID for the
    // scope is taken.
    vorn::ADObject profile(zoneChildDN(zoneChildDN(dn, "Computers"), nolink));
    profile[AD_OBJECT_CLASS] = "serviceConnectionPoint";
    profile["keywords"] = "cpus:1";
    binding->add(profile);
    EXPECT_EQ("Zone computer " + nolink + " has no parentLink",
              Failure([&] { CreateZone(nolink + "@" + dn, SCHEMA_NONE, ZONE_CLASSIC_COMPUTER, false, false, false); }));
    // The one scope is that of the first computer; the refused call has left nothing behind.
    EXPECT_EQ(1u, scopes(dn).size());

    zone->remove();
    EXPECT_TRUE(scopes(dn).empty());
    EXPECT_TRUE(exists(zoneChildDN(zoneChildDN(dn, "Computers"), host))) << "the profile stays";
    // The SID in the message shows that the profile was still found by host name, and that the
    // scope is what is missing.
    EXPECT_EQ("Scope " + sid.toMSString() + " not found", Failure([&] { OpenZone(host + "@" + dn); }));
}

TEST_F(ZoneTypesDc, ClassicComputerZonesAreTheClassicZonesChildren)
{
    const std::string dn = dnOf("Classic");
    IZonePtr zone = create(dn, SCHEMA_DYNAMIC, ZONE_CLASSIC4);
    auto classic = std::dynamic_pointer_cast<ClassicZone>(zone);
    classic->enableQM();
    vorn::SID one, two;
    // A child needs both a scope and a computer of the zone. The first computer has both, the
    // second has a profile but no scope, and the scope made below matches no computer, so one
    // child is expected.
    const std::string a = zoneComputer(zoneKind("classic-dynamic"), dn, "cka" + std::to_string(getpid() % 10000), one);
    zoneComputer(zoneKind("classic-dynamic"), dn, "ckb" + std::to_string(getpid() % 10000), two);
    CreateZone(a + "@" + dn, SCHEMA_NONE, ZONE_CLASSIC_COMPUTER, false, false, false);
    // A scope that names no computer of the zone is no child.
    classic->store->createMachineScope("S-1-5-21-1-2-3-4");

    std::vector<IZonePtr> children;
    // The first two flags ask for tree zones and computer roles, which a classic zone does not
    // list; the third brings its computer zones.
    classic->getChildren(children, true, true, false);
    EXPECT_TRUE(children.empty());
    classic->getChildren(children, false, false, true);
    EXPECT_EQ(std::vector<std::string>{a + "@" + zone->getPath()}, paths(children));
    EXPECT_EQ(ZONE_CLASSIC_COMPUTER, children[0]->getZoneType());
}

TEST_F(ZoneTypesDc, NisServersGroupComesWithClassicAndTreeZones)
{
    const std::string tdn = dnOf("Tree"), cdn = dnOf("Classic");
    CreateZone(tdn, SCHEMA_RFC, ZONE_TREE, false, false, true);
    CreateZone(cdn, SCHEMA_DYNAMIC, ZONE_CLASSIC3, false, false, true);
    // The counterpart to the two zones above: the same kind of call with the group declined by the
    // fifth argument, so no group may turn up beneath it.
    CreateZone(dnOf("Quiet"), SCHEMA_DYNAMIC, ZONE_TREE, false, true, true);
    vorn::SID sid;
    const std::string host =
        zoneComputer(zoneKind("classic-dynamic"), cdn, "nsg" + std::to_string(getpid() % 10000), sid);
    // A computer zone under a classic zone needs the store, so QM has to be on before the last of
    // the calls below.
    dynamic_cast<ClassicZone&>(*OpenZone(cdn)).enableQM();
    // The other kinds never get one, whatever they are asked.
    CreateZone("c1.example.test@" + tdn, SCHEMA_RFC, ZONE_COMPUTER, false, false, false);
    CreateZone(tdn + "/role", SCHEMA_NONE, ZONE_ACCESS, false, false, false);
    CreateZone(host + "@" + cdn, SCHEMA_NONE, ZONE_CLASSIC_COMPUTER, false, false, false);

    std::set<std::string> groups;
    // Searches the whole scratch OU instead of the places where groups belong, so a group made
    // under a role, a computer zone or the quiet zone would be found as well and break the
    // comparison at the end.
    for (const vorn::ADObject& g : binding->search("(cn=zone_nis_servers)", scratch, nullptr, 2, 0)) {
        groups.insert(lower(g.dn()));
        EXPECT_EQ("Group", g.category());
        EXPECT_EQ("zone_nis_servers", g.getString(AD_DISPLAY_NAME, ""));
        // The cn is the same in every zone, but an sAMAccountName must be unique in the domain, so
        // the group carries a GUID there.
        EXPECT_TRUE(vorn::Guid::isValidGuidStringFormat(g.getString("sAMAccountName", ""))) << g.dn();
    }
    EXPECT_EQ((std::set<std::string>{lower(zoneChildDN(zoneChildDN(tdn, "Computers"), "zone_nis_servers")),
                                     lower(zoneChildDN(zoneChildDN(cdn, "Computers"), "zone_nis_servers"))}),
              groups);
}

// The group is one of the zone's steps: a zone that cannot hold it is
// refused before anything is written, and made without it when it is not
// asked for.
TEST_F(ZoneTypesDc, AZoneThatCannotHoldNisServersIsRefusedBeforeAnyWrite)
{
    // Below the domain's System container, removed here as the scratch OU
    // is not its parent.
    const std::string dn = "CN=mlk-nis-" + std::to_string(getpid()) + ",CN=System," + base;
    // Removes the zone when the test ends, also when an assertion fails half-way. It swallows
    // errors because the zone may not exist by then and because an exception leaving a destructor
    // would end the program.
    struct Remove {
        MyBindingPtr b;
        std::string dn;
        ~Remove()
        {
            try {
                vorn::ADObject o(dn);
                b->remove(o, true);
            } catch (const std::exception&) {
            }
        }
    } remove{binding, dn};
    EXPECT_EQ("A computer in a zone under the default system container cannot act as a NIS server.",
              Failure([&] { CreateZone(dn, SCHEMA_RFC, ZONE_CLASSIC4, false, false, true); }));
    // The directory is asked for the object itself: the LDAP error for a missing entry proves that
    // the refusal came before the zone was added.
    const std::string read = Failure([&] { binding->fetch(dn, nullptr, "(objectClass=*)"); });
    EXPECT_NE(std::string::npos, read.find("No such object")) << read;
    // Same place, schema and type as before; with the group declined the zone can be created.
    CreateZone(dn, SCHEMA_RFC, ZONE_CLASSIC4, false, true, true);
    EXPECT_EQ(ZONE_CLASSIC4, OpenZone(dn)->getZoneType());
}

TEST_F(ZoneTypesDc, FactoryRefusalsWriteNothing)
{
    const std::string classic = dnOf("Classic"), tree = dnOf("Tree");
    addZone(*binding, zoneKind("classic-rfc"), classic);
    create(tree, SCHEMA_RFC, ZONE_TREE);
    // A container written directly, without the scope that CreateZone would add, so it is expected
    // in the last check while the tree's list of scopes stays empty.
    const std::string container = computerZoneDN(tree, "x.example.test");
    addZone(*binding, zoneKind("computer-rfc"), container);
    // Taken after the set-up, so the zones made above belong to the state that must not change.
    const std::set<std::string> before = childNames(scratch);

    const std::string fresh = dnOf("Fresh");
    struct Case {
        std::function<void()> call;
        std::string message;
    };
    // The rows fix the order of the checks. "host" has no dot and "host." just a trailing one, so
    // both fail the name test, even where the type would be wrong too. "h.example.test." passes
    // the name test and is then refused for its type.
    const std::vector<Case> cases = {
        {[&] { OpenZone(classic + "/role"); }, "Bad zone name format (az not supported)"},
        {[&] { OpenZone(container); }, "Unsupported zone type"},
        {[&] { OpenZone("no dn at all"); }, "Bad zone name format"},
        {[&] { OpenZone(scratch); }, scratch + " is not a zone"},
        {[&] { CreateZone(fresh, SCHEMA_RFC, ZONE_ACCESS, false, true, true); }, "Invalid zone type"},
        {[&] { CreateZone(fresh, SCHEMA_RFC, ZONE_COMPUTER, false, true, true); }, "Invalid zone type"},
        {[&] { CreateZone(fresh, SCHEMA_RFC, ZONE_CLASSIC_COMPUTER, false, true, true); }, "Invalid zone type"},
        {[&] { CreateZone(fresh, SCHEMA_NONE, ZONE_TREE, false, true, true); }, "Unknown schema type"},
        {[&] { CreateZone(fresh, SCHEMA_NONE, ZONE_CLASSIC4, false, true, true); }, "Unknown schema type"},
        {[&] { CreateZone(tree + "/role", SCHEMA_NONE, ZONE_TREE, false, true, true); }, "Invalid zone type"},
        // The name test comes before the type test.
        {[&] { CreateZone("host@" + tree, SCHEMA_RFC, ZONE_CLASSIC3, false, true, true); },
         "Machine zone name must be FQDN"},
        {[&] { CreateZone("host.@" + tree, SCHEMA_RFC, ZONE_COMPUTER, false, true, true); },
         "Machine zone name must be FQDN"},
        {[&] { CreateZone("h.example.test.@" + tree, SCHEMA_RFC, ZONE_TREE, false, true, true); },
         "Invalid zone type"},
        {[&] { CreateZone("h.example.test@" + tree, SCHEMA_SFU, ZONE_COMPUTER, false, true, true); },
         "Machine zone can not be SFU zone"},
        {[&] { CreateZone("h.example.test@" + tree, SCHEMA_NONE, ZONE_COMPUTER, false, true, true); },
         "Unknown schema type"},
        {[&] { CreateZone("h.example.test@" + classic, SCHEMA_RFC, ZONE_COMPUTER, false, true, true); },
         "Wrong zone type"},
        // A classic zone has no computer roles.
        {[&] { CreateZone(classic + "/role", SCHEMA_NONE, ZONE_ACCESS, false, true, true); }, "Wrong zone type"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.message, Failure(c.call));
    // Names directly below the scratch OU would not show a write inside the tree zone, so its
    // scopes and its Computers container are checked as well.
    EXPECT_EQ(before, childNames(scratch));
    EXPECT_TRUE(scopes(tree).empty());
    EXPECT_EQ(std::set<std::string>{"x.example.test:zone"}, childNames(zoneChildDN(tree, "Computers")));
}

TEST(ZoneFactory, TreeZonesComputerZonesAndRolesNeedALaterDomainLevel)
{
    CurrentInterp interp;
    FakeDomain d;
    d.bindIn(interp.ctx());
    // The levels are set before any call, so that each of the three kinds of zone meets a domain
    // that is too old for it.
    d.dir->setLevels(1, 1);
    const std::string dn = "CN=z," + d.dir->domainDN();
    // Each type comes with the path form it needs: a plain DN, a DN with a role name, and host@DN.
    // A wrong form would be refused for another reason and hide the level check.
    for (const auto& [path, type] : std::vector<std::pair<std::string, ZoneType>>{
             {dn, ZONE_TREE}, {dn + "/role", ZONE_ACCESS}, {"h.example.test@" + dn, ZONE_COMPUTER}}) {
        // Resets the record of requests, so the count of adds below belongs to this call alone.
        d.dir->clearRequests();
        EXPECT_EQ("Zone type not supported in win2k domain",
                  Failure([&] { CreateZone(path, SCHEMA_RFC, type, false, true, true); }))
            << path;
        EXPECT_EQ(0, d.dir->count(FakeOp::Add)) << path;
    }
}

TEST_F(ZoneTypesDc, RemovingEachKind)
{
    const std::string tdn = dnOf("Tree");
    IZonePtr tree = create(tdn, SCHEMA_DYNAMIC, ZONE_TREE);
    IZonePtr computer = create("c1.example.test@" + tdn, SCHEMA_DYNAMIC, ZONE_COMPUTER);
    IZonePtr role = create(tdn + "/r1", SCHEMA_NONE, ZONE_ACCESS);
    IZonePtr bare = create(tdn + "/r2", SCHEMA_NONE, ZONE_ACCESS);

    // An assignment in a role marks the store's assignment time when it goes.
    auto* r = dynamic_cast<AccessZone*>(role.get());
    auto a = r->newAssignment("all ad users");
    // A role is looked up by its name and zone name joined with a slash.
    a->setRole(r->findRole("listed/" + tree->getZoneName()));
    r->saveAssignment(a);
    // Reads the store's stamps afresh on each call and returns the one for assignments first and
    // the one for roles second; the third value is parsed but not compared.
    auto stamp = [&] {
        Int64 asg, roles, rights;
        sam::SamParser::ParseV2StoreData(read("CN=Authorization," + tdn).getString(AZ_APP_DATA, ""), asg, roles,
                                         rights);
        return std::make_pair(FileTimeToTime(asg), FileTimeToTime(roles));
    };
    // Puts a second between saving the assignment and removing the role, so the stamp left by the
    // save cannot fall into the window opened below.
    sleep(1);
    const auto before = stamp();
    TimeWindow w;
    role->remove();
    w.close();
    EXPECT_TRUE(w.holds(stamp().first));
    // Removing a role with an assignment moves the assignment stamp alone; the one for roles must
    // stay as it was.
    EXPECT_EQ(before.second, stamp().second);
    EXPECT_EQ((std::set<std::string>{"c1.example.test", "r2"}), [&] {
        std::set<std::string> names;
        for (const auto& [name, o] : scopes(tdn))
            names.insert(name);
        return names;
    }());

    bare->remove();
    // Two things have to go: the zone's container below Computers and its scope in the tree's
    // store.
    computer->remove();
    EXPECT_FALSE(exists(computerZoneDN(tdn, "c1.example.test")));
    EXPECT_TRUE(scopes(tdn).empty());
    EXPECT_TRUE(exists(tdn));

    tree->remove();
    EXPECT_FALSE(exists(tdn));
    IZonePtr classic = create(dnOf("Classic"), SCHEMA_SFU, ZONE_CLASSIC3);
    // Gives the zone a store first, so that removal has to cope with that subtree too: LDAP does
    // not delete an entry that still has children with a plain delete.
    dynamic_cast<ClassicZone*>(classic.get())->enableQM();
    classic->remove();
    EXPECT_FALSE(exists(dnOf("Classic")));
}

} // namespace
