// The NIS map store on the in-memory directory: markers, entry names and
// indexed keys, maps and entries as written, spares, exact keys and the
// failures that must reach the caller.
#include "fake_directory.h"
#include "mlk_user.h"
#include "test_support.h"
#include "zone/nis_maps.h"
#include "zone_fixtures.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using V = std::vector<std::string>;

// Exercises the NIS map store directly through the zone object, with an in-memory directory in
// place of a server. NisZone creates and opens a zone, and its helpers either go through the store
// or look at the stored objects behind it, so a test can compare both views. A map must be saved
// before entries can be added, and a removed entry stays as a renamed spare object that a later
// add takes over. The fake directory can also fail a chosen operation and count requests, which
// shows what the store does on errors and which writes it avoids.
struct NisZone {
    CurrentInterp interp;
    FakeDomain d;
    std::string zoneDn = "CN=z1,DC=example,DC=test";
    std::shared_ptr<TestZone> zone;

    explicit NisZone(const char* kind = "tree-dynamic")
    {
        d.bindIn(interp.ctx());
        // The zone object has to exist first, as openTestZone is given only the binding and the
        // DN.
        addZone(*d.binding, zoneKind(kind), zoneDn);
        zone = openTestZone(d.binding, zoneDn);
    }
    std::string containerDn() const { return zoneChildDN(zoneDn, "NisMaps"); }
    std::string mapDn(const std::string& name) const { return vorn::DN::childDN(containerDn(), name); }
    // The map's children as stored, in the directory's order.
    std::vector<vorn::ADObject> children(const std::string& map) const
    {
        std::vector<vorn::ADObject> out;
        for (const std::string& dn : d.dir->subtree(mapDn(map)))
            if (dn != d.dir->subtree(mapDn(map)).front())
                out.push_back(d.dir->get(dn));
        return out;
    }
    // newMap only prepares the object; saveMap puts it into the directory.
    std::shared_ptr<NisMap> savedMap(const std::string& name, bool automount = false)
    {
        auto map = zone->newMap(name, automount);
        zone->saveMap(map);
        return map;
    }
    // Returns the listing as a map from "key:number" to a pair of value and comment, filled into a
    // fresh container on each call.
    NisMapEntries entries(const std::string& map)
    {
        NisMapEntries e;
        zone->getMapEntries(map, e);
        return e;
    }
    // A live entry written by other means than addMapEntry.
    void seedEntry(const std::string& map, const std::string& cn, const std::string& key, const std::string& value)
    {
        // The entry goes straight into the directory, past the store's check for an existing key,
        // and carries no displayName marker.
        d.dir->seed(vorn::DN::childDN(mapDn(map), cn),
                    {{"objectClass", {"classStore"}}, {"description", {key}}, {"adminDescription", {value}}});
    }
};

// Returns an empty list for an absent attribute, so comparing with V{} checks that it is not
// stored.
V values(const vorn::ADObject& o, const std::string& attr)
{
    return o.attributeExists(attr, false) ? o[attr].getValues() : V{};
}

std::string cnOf(const vorn::ADObject& o) { return o.getString("cn", ""); }

TEST(NisIndexedKey, ParsesStrictly)
{
    // A null failure means that the text must parse. The last colon separates the index: a:b:2 is
    // key a:b with index 2, while host:1: has nothing after its last colon and is refused. An
    // empty key is accepted here.
    struct Case {
        const char* text;
        const char* key;
        int index;
        const char* failure;
    } cases[] = {
        {"a:b:2", "a:b", 2, nullptr},
        {"host:007", "host", 7, nullptr},
        {"host:0", "host", 0, nullptr},
        {":1", "", 1, nullptr},
        {"host:2147483647", "host", INT_MAX, nullptr},
        // Past an int: never wrapped to a small index.
        {"host:2147483648", "host", INT_MAX, nullptr},
        {"host:4294967297", "host", INT_MAX, nullptr},
        {"host:99999999999999999999999", "host", INT_MAX, nullptr},
        {"host", "", 0, "Bad indexed key format: no index"},
        {"", "", 0, "Bad indexed key format: no index"},
        {"host:", "", 0, "Bad indexed key format: index is not number"},
        {"host:x1", "", 0, "Bad indexed key format: index is not number"},
        {"host:-1", "", 0, "Bad indexed key format: index is not number"},
        {"host:+1", "", 0, "Bad indexed key format: index is not number"},
        {"host: 1", "", 0, "Bad indexed key format: index is not number"},
        {"host:1 ", "", 0, "Bad indexed key format: index is not number"},
        {"host:1:", "", 0, "Bad indexed key format: index is not number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Neither start value is an expected result, so a parse that leaves the key or the index
        // unset is noticed.
        std::string key = "unset";
        int index = -1;
        // Refusal returns the message of the exception, or "no error" when nothing was thrown.
        std::string failure = Refusal([&] { index = ParseNisMapIndexedKey(c.text, key); });
        if (c.failure) {
            EXPECT_EQ(c.failure, failure);
            continue;
        }
        EXPECT_EQ("no error", failure);
        EXPECT_EQ(c.key, key);
        EXPECT_EQ(c.index, index);
    }
}

TEST(NisMarkers, ByMapName)
{
    // Names are matched with case, and the family needs auto_ or auto. in front or the whole name
    // automount. auto_master has markers of its own, and auto_direct gets none despite its prefix.
    struct Case {
        const char* name;
        std::string mapMarker, entryMarker, guid;
    } cases[] = {
        {"netgroup", "", NETGROUP_VERSION, NETGROUP_VERSION_GUID},
        {"auto_master", "", AUTOMASTER_VERSION, AUTOMASTER_VERSION_GUID},
        {"automount", AUTOMOUNT_MAP_VERSION, AUTOMOUNT_VERSION, AUTOMOUNT_VERSION_GUID},
        {"auto_home", AUTOMOUNT_MAP_VERSION, AUTOMOUNT_VERSION, AUTOMOUNT_VERSION_GUID},
        {"auto.home", AUTOMOUNT_MAP_VERSION, AUTOMOUNT_VERSION, AUTOMOUNT_VERSION_GUID},
        {"auto.", AUTOMOUNT_MAP_VERSION, AUTOMOUNT_VERSION, AUTOMOUNT_VERSION_GUID},
        {"auto_direct", "", "", GENERIC_VERSION_GUID},
        {"auto", "", "", GENERIC_VERSION_GUID},
        {"Hosts", "", "", GENERIC_VERSION_GUID},
        {"Auto.home", "", "", GENERIC_VERSION_GUID},
        {"mymap", "", "", GENERIC_VERSION_GUID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.mapMarker, GetMapSchema(c.name));
        EXPECT_EQ(c.entryMarker, GetMapEntrySchema(c.name));
        EXPECT_EQ(c.guid, GetMapSchemaGuid(c.name));
    }

    // Each named map has markers of its own, distinct from every other
    // map's and from the automount family's.
    const char* named[] = {"netgroup",  "protocols", "rpc",       "hosts",     "ethers",    "networks",
                           "netmasks",  "aliases",   "services",  "audit_user", "prof_attr", "exec_attr",
                           "auth_attr", "user_attr", "bootparams", "printers",  "project",   "auto_master"};
    // Both sets start with the shared values, so a named map that reuses one of them, or one of
    // another named map, makes its insert fail.
    std::set<std::string> markers{AUTOMOUNT_VERSION, AUTOMOUNT_MAP_VERSION}, guids{AUTOMOUNT_VERSION_GUID,
                                                                                   GENERIC_VERSION_GUID};
    for (const char* name : named) {
        EXPECT_TRUE(markers.insert(GetMapEntrySchema(name)).second) << name;
        EXPECT_TRUE(guids.insert(GetMapSchemaGuid(name)).second) << name;
        EXPECT_EQ("", GetMapSchema(name)) << name;
    }
}

TEST(NisEntryNames, KeyUnderscoreNumberAndNeverASpare)
{
    std::regex form("a,b=c_[0-9]{1,9}");
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        std::string name = NisEntryName("a,b=c");
        EXPECT_TRUE(std::regex_match(name, form)) << name;
        names.insert(name);
    }
    // The number varies between calls. Twenty names need not all differ, but they must not all be
    // the same.
    EXPECT_GT(names.size(), 1u);
    // A leading mark is what makes an object a spare, so a key that starts with it must be given a
    // name that does not.
    EXPECT_NE(NIS_SPARE_MARK, NisEntryName("\x01key")[0]);
}

TEST(NisStore, ContainerIsMadeOnFirstUseOnlyWhenAbsent)
{
    NisZone t;
    // The new zone already has a container, so it is removed to reach the case of first use.
    // Clearing the requests afterwards limits the count to what the store does.
    t.d.dir->erase(t.containerDn());
    t.d.dir->clearRequests();

    // A directory that cannot answer is no missing container.
    t.d.dir->failNext(FakeOp::Fetch, 1, 50, "Insufficient access");
    std::vector<std::string> names;
    EXPECT_NE(std::string::npos, Refusal([&] { t.zone->getMaps(names); }).find("Insufficient access"));
    // A failed fetch leaves open whether the container exists, so nothing may be added on the
    // strength of it.
    EXPECT_EQ(0, t.d.dir->count(FakeOp::Add));
    EXPECT_FALSE(t.d.dir->exists(t.containerDn()));

    t.zone->getMaps(names);
    EXPECT_TRUE(names.empty());
    V classes = values(t.d.dir->get(t.containerDn()), "objectClass");
    EXPECT_NE(classes.end(), std::find(classes.begin(), classes.end(), "container"));
    EXPECT_EQ("NisMaps", cnOf(t.d.dir->get(t.containerDn())));
    t.d.dir->clearRequests();
    t.zone->getMaps(names);
    // The second listing finds the container and adds nothing.
    EXPECT_EQ(0, t.d.dir->count(FakeOp::Add));
}

TEST(NisStore, NewMapsAreWrittenOnSaveWithTheirMarkers)
{
    struct Case {
        const char* name;
        bool automount;
        V displayName;
        std::string description;
    } cases[] = {
        {"netgroup", false, {}, NETGROUP_VERSION_GUID},
        {"auto.home", false, {AUTOMOUNT_MAP_VERSION}, AUTOMOUNT_VERSION_GUID},
        {"mymap", true, {AUTOMOUNT_MAP_VERSION}, AUTOMOUNT_VERSION_GUID},
        {"other", false, {}, GENERIC_VERSION_GUID},
    };
    NisZone t;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto map = t.zone->newMap(c.name, c.automount);
        EXPECT_TRUE(map->isNew);
        EXPECT_EQ(c.name, map->getName());
        EXPECT_EQ(t.mapDn(c.name), map->dn());
        // Until it is saved, the map exists only in memory, although its name and DN can already
        // be read.
        EXPECT_FALSE(t.d.dir->exists(t.mapDn(c.name)));

        t.zone->saveMap(map);
        EXPECT_FALSE(map->isNew);
        vorn::ADObject stored = t.d.dir->get(t.mapDn(c.name));
        EXPECT_EQ(c.displayName, values(stored, "displayName"));
        EXPECT_EQ(V{c.description}, values(stored, "description"));
        EXPECT_EQ(V{}, values(stored, "wbemPath"));
        EXPECT_FALSE(map->getCreateTime().empty()); // read back after the add

        // The name is refused at newMap, before anything is saved, and the automount flag makes no
        // difference.
        EXPECT_EQ("NisMap already in zone", Refusal([&] { t.zone->newMap(c.name, false); }));
    }
    std::vector<std::string> names;
    t.zone->getMaps(names);
    // Maps are listed in the order they were stored.
    EXPECT_EQ((V{"netgroup", "auto.home", "mymap", "other"}), names);

    // A read map is updated in place; an emptied wbemPath goes away.
    auto map = t.zone->getMap("netgroup");
    EXPECT_FALSE(map->isNew);
    EXPECT_EQ("", map->wbemPath);
    // This map object was read from the directory, so saving changes the existing object. The same
    // object is saved twice, first with a path and then with an empty one.
    map->wbemPath = "root/nis:netgroup";
    t.zone->saveMap(map);
    EXPECT_EQ(V{"root/nis:netgroup"}, values(t.d.dir->get(t.mapDn("netgroup")), "wbemPath"));
    EXPECT_EQ("root/nis:netgroup", t.zone->getMap("netgroup")->wbemPath);
    map->wbemPath = "";
    t.zone->saveMap(map);
    EXPECT_EQ(V{}, values(t.d.dir->get(t.mapDn("netgroup")), "wbemPath"));
    // Both updates left the description as the first save wrote it.
    EXPECT_EQ(V{NETGROUP_VERSION_GUID}, values(t.d.dir->get(t.mapDn("netgroup")), "description"));

    // Found without case, named as stored: its entries get the netgroup marker.
    EXPECT_EQ("netgroup", t.zone->getMap("NETGROUP")->getName());
    EXPECT_NE("no error", Refusal([&] { t.zone->getMap("absent"); }));
}

TEST(NisStore, EntriesAsWrittenAndListed)
{
    NisZone t;
    t.savedMap("netgroup");
    t.savedMap("mymap", true);
    t.zone->addMapEntry("netgroup", "admins", "(host1,alice,) (host2,bob,)", "");
    t.zone->addMapEntry("netgroup", "ops", "(,carol,)", "on call");
    t.zone->addMapEntry("mymap", "k", "v", "");

    std::vector<vorn::ADObject> kids = t.children("netgroup");
    ASSERT_EQ(2u, kids.size());
    std::regex form("admins_[0-9]{1,9}");
    EXPECT_TRUE(std::regex_match(cnOf(kids[0]), form)) << cnOf(kids[0]);
    // The stored classes include top beside classStore.
    EXPECT_EQ((V{"top", "classStore"}), values(kids[0], "objectClass"));
    EXPECT_EQ(V{NETGROUP_VERSION}, values(kids[0], "displayName"));
    EXPECT_EQ(V{"admins"}, values(kids[0], "description"));
    EXPECT_EQ(V{"(host1,alice,) (host2,bob,)"}, values(kids[0], "adminDescription"));
    // An empty comment is not stored as an empty value; the attribute is absent.
    EXPECT_EQ(V{}, values(kids[0], "wWWHomePage"));
    EXPECT_EQ(V{"on call"}, values(kids[1], "wWWHomePage"));
    // The automount flag is not kept: mymap's entries carry its name's marker.
    EXPECT_EQ(V{}, values(t.children("mymap")[0], "displayName"));

    NisMapEntries want{{"admins:1", {"(host1,alice,) (host2,bob,)", ""}}, {"ops:1", {"(,carol,)", "on call"}}};
    EXPECT_EQ(want, t.entries("netgroup"));
    // The store refuses a second entry of a key even when its value differs.
    EXPECT_EQ("Map entry already exists", Refusal([&] { t.zone->addMapEntry("netgroup", "ops", "x", ""); }));
    EXPECT_EQ("Map entry key cannot be empty", Refusal([&] { t.zone->addMapEntry("netgroup", "", "x", ""); }));
    // Neither refused add left an object behind.
    EXPECT_EQ(2u, t.children("netgroup").size());
}

TEST(NisStore, RemovedEntriesBecomeSparesThatTheNextAddReuses)
{
    NisZone t;
    t.savedMap("hosts");
    t.zone->addMapEntry("hosts", "web", "10.0.0.1", "old comment");
    t.zone->addMapEntry("hosts", "db", "10.0.0.2", "");
    // The GUID is taken before the removal because it is what still identifies the object once its
    // name changes.
    vorn::Guid webGuid = t.children("hosts")[0].guid();

    t.zone->removeMapEntry("hosts", "web:1");
    std::vector<vorn::ADObject> kids = t.children("hosts");
    ASSERT_EQ(2u, kids.size());
    EXPECT_EQ(NIS_SPARE_MARK, cnOf(kids[0])[0]);
    EXPECT_EQ(33u, cnOf(kids[0]).size()); // the mark and a GUID's 32 hex digits
    EXPECT_EQ(V{"web"}, values(kids[0], "description")); // nothing else changes
    // The listing skips the spare although its description still says web.
    EXPECT_EQ((NisMapEntries{{"db:1", {"10.0.0.2", ""}}}), t.entries("hosts"));
    EXPECT_EQ("entry not found", Refusal([&] { t.zone->removeMapEntry("hosts", "web:1"); }));

    // The spare is taken over: no new object, its old comment gone.
    t.d.dir->clearRequests();
    t.zone->addMapEntry("hosts", "mail", "10.0.0.3", "");
    // No add request was sent: the store renamed and updated the object it already had.
    EXPECT_EQ(0, t.d.dir->count(FakeOp::Add));
    kids = t.children("hosts");
    ASSERT_EQ(2u, kids.size());
    EXPECT_EQ(webGuid, kids[0].guid());
    EXPECT_TRUE(std::regex_match(cnOf(kids[0]), std::regex("mail_[0-9]{1,9}"))) << cnOf(kids[0]);
    EXPECT_EQ(V{"mail"}, values(kids[0], "description"));
    EXPECT_EQ(V{"10.0.0.3"}, values(kids[0], "adminDescription"));
    // The comment is cleared, not inherited from the entry that held the object before.
    EXPECT_EQ(V{}, values(kids[0], "wWWHomePage"));
    EXPECT_EQ(V{HOST_VERSION}, values(kids[0], "displayName"));
    EXPECT_EQ((NisMapEntries{{"db:1", {"10.0.0.2", ""}}, {"mail:1", {"10.0.0.3", ""}}}), t.entries("hosts"));

    // A spare child of the NIS container is no map.
    t.d.dir->seedContainer(vorn::DN::childDN(t.containerDn(), "\x01" "0123456789abcdef0123456789abcdef"));
    // The name seeded above is written as two literals because a hex escape would otherwise
    // swallow the digits that follow it.
    std::vector<std::string> names;
    t.zone->getMaps(names);
    EXPECT_EQ(V{"hosts"}, names);
}

TEST(NisStore, ARefusedReuseLeavesTheMapAsItWas)
{
    NisZone t;
    t.savedMap("hosts");
    t.zone->addMapEntry("hosts", "web", "10.0.0.1", "");
    t.zone->addMapEntry("hosts", "db", "10.0.0.2", "");
    t.zone->removeMapEntry("hosts", "web:1");
    NisMapEntries before = t.entries("hosts");

    // Reusing a spare takes an attribute update and a rename, so each is made to fail in turn.
    // Whichever it is, the object must keep its mark and stay out of the listing.
    for (FakeOp op : {FakeOp::Update, FakeOp::Rename}) {
        SCOPED_TRACE(fakeOpName(op));
        t.d.dir->failNext(op, 1, 19, "Constraint violation");
        EXPECT_NE("no error", Refusal([&] { t.zone->addMapEntry("hosts", "mail", "10.0.0.3", ""); }));
        EXPECT_EQ(before, t.entries("hosts"));
        EXPECT_EQ(NIS_SPARE_MARK, cnOf(t.children("hosts")[0])[0]);
    }
}

TEST(NisStore, KeysAreCaseSensitiveAndNumberedInDirectoryOrder)
{
    NisZone t;
    t.savedMap("aliases");
    t.zone->addMapEntry("aliases", "Foo", "upper", "");
    t.zone->addMapEntry("aliases", "foo", "lower", "");
    EXPECT_EQ((NisMapEntries{{"Foo:1", {"upper", ""}}, {"foo:1", {"lower", ""}}}), t.entries("aliases"));
    // FOO matches neither Foo nor foo, so nothing is removed.
    EXPECT_EQ("entry not found", Refusal([&] { t.zone->removeMapEntry("aliases", "FOO:1"); }));
    t.zone->removeMapEntry("aliases", "foo:1");
    EXPECT_EQ((NisMapEntries{{"Foo:1", {"upper", ""}}}), t.entries("aliases"));

    // Eleven entries of one key, as other tools may write them.
    t.savedMap("dup");
    // Seeded directly because addMapEntry refuses a key that is already there. The fake directory
    // keeps the order of seeding, so the entry numbered n holds the value vn.
    for (int i = 1; i <= 11; ++i)
        t.seedEntry("dup", "k_" + std::to_string(i), "k", "v" + std::to_string(i));
    NisMapEntries listed = t.entries("dup");
    V order;
    for (const auto& [key, entry] : listed)
        order.push_back(key + "=" + entry.first);
    // The container orders its keys as text, which puts k:10 and k:11 between k:1 and k:2.
    EXPECT_EQ((V{"k:1=v1", "k:10=v10", "k:11=v11", "k:2=v2", "k:3=v3", "k:4=v4", "k:5=v5", "k:6=v6", "k:7=v7",
                 "k:8=v8", "k:9=v9"}),
              order);

    // The format is checked first, then the key, then the range: none:0 reports the missing key
    // and not its index.
    struct Refused {
        const char* key;
        const char* message;
    } refusals[] = {
        {"k:0", "key index out of bound"},
        {"k:12", "key index out of bound"},
        // 2^32 + 2 would be entry 2 through a 32-bit cast.
        {"k:4294967298", "key index out of bound"},
        {"k", "Bad indexed key format: no index"},
        {"k:two", "Bad indexed key format: index is not number"},
        {"K:1", "entry not found"},
        {"none:0", "entry not found"},
    };
    for (const Refused& r : refusals)
        EXPECT_EQ(r.message, Refusal([&] { t.zone->removeMapEntry("dup", r.key); })) << r.key;
    // None of the refused removals changed an entry.
    EXPECT_EQ(listed, t.entries("dup"));

    t.zone->removeMapEntry("dup", "k:2");
    // Index 2 is the second child, at position 1, and that object now carries the mark.
    EXPECT_EQ(NIS_SPARE_MARK, cnOf(t.children("dup")[1])[0]);
    listed = t.entries("dup");
    EXPECT_EQ(10u, listed.size());
    // Numbers are not stored but counted anew in each listing. With v2 gone, v3 moves up from k:3
    // to k:2.
    EXPECT_EQ("v3", listed["k:2"].first);
}

TEST(NisStore, KeysAndValuesKeepEveryCharacter)
{
    // The keys hold characters that separate or escape parts of a DN, filter wildcards and
    // parentheses, control characters, non-ASCII text, a leading spare mark and a colon.
    const std::string keys[] = {
        "a,b", "a+b", "#hash", "x=y", "back\\slash", " lead and trail ", "semi;colon<>\"", "star*(paren)",
        "tab\tnew\nline\rcr", "\xc3\xbc\xe6\x97\xa5\xe6\x9c\xac", "\x01starts", "a:b", "dn=cn\\,x,dc=y",
    };
    NisZone t;
    t.savedMap("services");
    NisMapEntries want;
    for (const std::string& key : keys) {
        SCOPED_TRACE(key);
        // The literal \2C would become a comma if the value were unescaped anywhere on its way.
        std::string value = "v " + key + " \\2C*";
        ASSERT_EQ("no error", Refusal([&] { t.zone->addMapEntry("services", key, value, key); }));
        want[key + ":1"] = {value, key};
    }
    EXPECT_EQ(want, t.entries("services"));
    // Named once escaped: the stored cn is the key and its number as given.
    for (const vorn::ADObject& e : t.children("services")) {
        std::string key = e.getString("description", "");
        std::string cn = cnOf(e);
        // A key that starts with the spare mark has one extra character before it in the cn, so
        // the comparison starts at position 1 for that key and at 0 for the others.
        EXPECT_EQ(key, cn.substr(key[0] == NIS_SPARE_MARK ? 1 : 0, key.size())) << cn;
        // Reading the cn out of the DN undoes one level of escaping. A name escaped twice would
        // differ here.
        EXPECT_EQ(cn, vorn::DN::cnFromDn(e.dn()));
    }
    // Every key is stored once, so index 1 removes it. The key a:b is addressed as a:b:1.
    for (const std::string& key : keys)
        EXPECT_EQ("no error", Refusal([&] { t.zone->removeMapEntry("services", key + ":1"); })) << key;
    EXPECT_TRUE(t.entries("services").empty());
}

TEST(NisStore, DeletingAMapTakesItsEntriesAndSpares)
{
    NisZone t("classic-rfc");
    t.savedMap("auto.home");
    t.zone->addMapEntry("auto.home", "alice", "srv:/home/alice", "");
    t.zone->addMapEntry("auto.home", "bob", "srv:/home/bob", "");
    // Turns bob into a spare, so the map holds a live entry and a spare when it is deleted.
    t.zone->removeMapEntry("auto.home", "bob:1");
    EXPECT_EQ(V{AUTOMOUNT_VERSION}, values(t.children("auto.home")[0], "displayName"));

    t.zone->deleteMap("auto.home");
    EXPECT_FALSE(t.d.dir->exists(t.mapDn("auto.home")));
    // Only the map goes; the container stays for the zone's other maps.
    EXPECT_TRUE(t.d.dir->exists(t.containerDn()));
    EXPECT_NE("no error", Refusal([&] { t.zone->deleteMap("auto.home"); }));
    NisMapEntries e;
    // The store throws for a map that does not exist and does not return an empty listing.
    EXPECT_NE("no error", Refusal([&] { t.zone->getMapEntries("auto.home", e); }));
}

} // namespace
