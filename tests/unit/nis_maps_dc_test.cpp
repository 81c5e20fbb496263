// The NIS map store and commands on the test DC, in a classic and a tree
// zone: what lands in the directory, spares, numbering and order, the
// refusals, and words the DN and filter syntaxes would misread.
#include "dc_fixture.h"
#include "mlk_user.h"
#include "zone/nis_maps.h"
#include "zone_fixtures.h"
#include "zel/constants.h"
#include "zel/dn.h"

#include <strings.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

namespace {

using V = std::vector<std::string>;

// Runs the NIS map commands and the zone's store methods against the test domain controller and
// reads the resulting objects back over LDAP. openZone must come first in a test: it creates the
// zone and makes the same zone object current in the interpreter, so scripts and direct store
// calls act on the same maps. The tests then compare raw attributes with what the listings report,
// or add entries behind the store's back to see how it numbers them. Most of the tests run once
// for each of two zone kinds.
class DcNis : public DcTest {
protected:
    // A zone of the kind with no NisMaps container yet, current in the
    // interpreter.
    void openZone(const char* kind)
    {
        eval("cache off");
        zoneDn = std::string("CN=z-") + kind + "," + scratch;
        addZone(*binding, zoneKind(kind), zoneDn);
        // The container is taken away so that a test can watch the first map command create it.
        vorn::ADObject nis(containerDn());
        binding->remove(nis, false);
        zone = openTestZone(binding, zoneDn);
        interp->ctx().zone = zone;
    }
    std::string containerDn() const { return zoneChildDN(zoneDn, "NisMaps"); }
    std::string mapDn(const std::string& map) const { return vorn::DN::childDN(containerDn(), map); }
    // The map's children as the DC returns them.
    std::vector<vorn::ADObject> children(const std::string& map)
    {
        std::vector<vorn::ADObject> out;
        for (const vorn::ADObject& o : binding->children(vorn::ADObject(mapDn(map)), nullptr))
            out.push_back(o);
        return out;
    }
    bool exists(const std::string& dn)
    {
        try {
            read(dn);
            return true;
        } catch (const LDAPException& e) {
            // Result code 32 is LDAP's noSuchObject. Another failure still returns false, but it
            // also fails the test, so an access error cannot pass for absence.
            EXPECT_EQ(32, e.rc()) << e.what();
            return false;
        }
    }
    std::string errorOf(const std::string& script)
    {
        std::string error = interp->errorOf(script);
        // The fixture's interpreter is made current again after the script, before the caller goes
        // on.
        SetCurrentInterp(interp->ip);
        return error;
    }
    // A live entry as another tool may write it.
    void addEntry(const std::string& map, const std::string& cn, const std::string& key, const std::string& value)
    {
        // The caller picks the cn and nothing looks for an existing key, so a map can get several
        // entries of one key, which ame refuses.
        vorn::ADObject e(vorn::DN::childDN(mapDn(map), cn));
        e["objectClass"] = "classStore";
        e["description"] = key;
        e["adminDescription"] = value;
        binding->add(e);
    }

    std::string zoneDn;
    std::shared_ptr<TestZone> zone;
};

// An absent attribute gives an empty list. Comparing with V{} thus tests absence, and comparing
// with V{"x"} tests for exactly one value.
V valuesOf(const vorn::ADObject& o, const std::string& attr)
{
    return o.attributeExists(attr, false) ? o[attr].getValues() : V{};
}

class DcNisKinds : public DcNis, public ::testing::WithParamInterface<const char*> {};

TEST_P(DcNisKinds, MapsAndEntriesAsWritten)
{
    openZone(GetParam());
    EXPECT_FALSE(exists(containerDn()));
    // Listing the maps of a zone without a container returns an empty list and creates the
    // container on the way.
    EXPECT_EQ("", eval("gnms"));
    EXPECT_TRUE(HoldsClass(read(containerDn()), "container"));

    // An empty displayName means that the attribute must be absent. auto.home gets the automount
    // marker from its name, mymap only from the -automount flag.
    struct Map {
        const char* create;
        const char* name;
        V displayName;
        std::string description;
    } maps[] = {
        {"newnm netgroup", "netgroup", {}, NETGROUP_VERSION_GUID},
        {"newnm auto.home", "auto.home", {AUTOMOUNT_MAP_VERSION}, AUTOMOUNT_VERSION_GUID},
        {"newnm -automount mymap", "mymap", {AUTOMOUNT_MAP_VERSION}, AUTOMOUNT_VERSION_GUID},
        {"newnm other", "other", {}, GENERIC_VERSION_GUID},
    };
    for (const Map& m : maps) {
        SCOPED_TRACE(m.name);
        eval(m.create);
        eval("svnm");
        vorn::ADObject o = read(mapDn(m.name));
        EXPECT_TRUE(HoldsClass(o, "container"));
        EXPECT_EQ(m.displayName, valuesOf(o, "displayName"));
        EXPECT_EQ(V{m.description}, valuesOf(o, "description"));
        EXPECT_EQ(V{}, valuesOf(o, "wbemPath"));
        EXPECT_EQ("NisMap already in zone", errorOf(m.create));
    }
    // Sorted because the order in which the DC returns the maps is not the order of creation.
    EXPECT_EQ("auto.home mymap netgroup other", eval("lsort [gnms]"));

    // wbemPath written, read back and cleared through the store.
    auto map = zone->getMap("netgroup");
    map->wbemPath = "root/nis:netgroup";
    zone->saveMap(map);
    EXPECT_EQ(V{"root/nis:netgroup"}, valuesOf(read(mapDn("netgroup")), "wbemPath"));
    EXPECT_EQ("root/nis:netgroup", zone->getMap("netgroup")->wbemPath);
    map->wbemPath = "";
    // Saving an empty wbemPath removes the attribute from the stored map.
    zone->saveMap(map);
    EXPECT_EQ(V{}, valuesOf(read(mapDn("netgroup")), "wbemPath"));

    // The loop left the map named other selected, so netgroup has to be chosen before entries are
    // added.
    eval("slnm netgroup");
    eval("ame admins {(host1,alice,)}");
    eval("amewc ops {(,carol,)} {on call}");
    std::vector<vorn::ADObject> kids = children("netgroup");
    ASSERT_EQ(2u, kids.size());
    // The children may come in either order, so the key read from each one selects the values
    // expected of it.
    for (const vorn::ADObject& e : kids) {
        std::string key = e.getString("description", "");
        SCOPED_TRACE(key);
        EXPECT_TRUE(HoldsClass(e, "classStore"));
        EXPECT_TRUE(std::regex_match(e.getString("cn", ""), std::regex(key + "_[0-9]{1,9}"))) << e.getString("cn", "");
        EXPECT_EQ(V{NETGROUP_VERSION}, valuesOf(e, "displayName"));
        EXPECT_EQ(key == "ops" ? V{"on call"} : V{}, valuesOf(e, "wWWHomePage"));
        EXPECT_EQ(V{key == "ops" ? "(,carol,)" : "(host1,alice,)"}, valuesOf(e, "adminDescription"));
    }
    EXPECT_EQ("{admins:1 (host1,alice,) {}} {ops:1 (,carol,) {on call}}", eval("gnmwc"));

    // Automount entries carry the family's marker; mymap's that of its name.
    eval("slnm auto.home; ame alice srv:/home/alice; slnm mymap; ame k v");
    EXPECT_EQ(V{AUTOMOUNT_VERSION}, valuesOf(children("auto.home")[0], "displayName"));
    // The -automount flag marks the map object only. Entries take their marker from the map's
    // name, and mymap has none.
    EXPECT_EQ(V{}, valuesOf(children("mymap")[0], "displayName"));

    // A map goes with its entries and spares.
    eval("slnm auto.home; ame bob srv:/home/bob; dlme bob:1; dlnm");
    EXPECT_FALSE(exists(mapDn("auto.home")));
    EXPECT_EQ("Must set current map", errorOf("lsnm"));
    EXPECT_EQ("mymap netgroup other", eval("lsort [gnms]"));
}

TEST_P(DcNisKinds, SparesNumberingAndRefusals)
{
    openZone(GetParam());
    eval("newnm hosts; svnm");
    eval("amewc web 10.0.0.1 {old comment}; ame db 10.0.0.2");
    vorn::ADObject web;
    for (const vorn::ADObject& k : children("hosts"))
        if (k.getString("description", "") == "web")
            web = k;
    ASSERT_FALSE(web.isNull());

    eval("dlme web:1");
    // Removing an entry keeps its object, so there are still two children.
    ASSERT_EQ(2u, children("hosts").size());
    // Looks the object up by GUID, since turning it into a spare and reusing it both change its cn
    // and with it its DN.
    auto spareOf = [&]() -> vorn::ADObject {
        for (const vorn::ADObject& k : children("hosts"))
            if (k.guid() == web.guid())
                return k;
        return vorn::ADObject();
    };
    ASSERT_FALSE(spareOf().isNull());
    EXPECT_EQ(NIS_SPARE_MARK, spareOf().getString("cn", "?")[0]);
    EXPECT_EQ("{db:1 10.0.0.2}", eval("gnm"));
    // The spare no longer counts as an entry of web.
    EXPECT_EQ("entry not found", errorOf("dlme web:1"));

    // The next add takes the spare over and drops its old comment.
    eval("ame mail 10.0.0.3");
    // Still two children: the add took over the spare and created no third object.
    EXPECT_EQ(2u, children("hosts").size());
    vorn::ADObject reused = spareOf();
    ASSERT_FALSE(reused.isNull());
    EXPECT_TRUE(std::regex_match(reused.getString("cn", ""), std::regex("mail_[0-9]{1,9}")));
    EXPECT_EQ(V{"mail"}, valuesOf(reused, "description"));
    EXPECT_EQ(V{"10.0.0.3"}, valuesOf(reused, "adminDescription"));
    EXPECT_EQ(V{}, valuesOf(reused, "wWWHomePage"));
    EXPECT_EQ(V{HOST_VERSION}, valuesOf(reused, "displayName"));
    EXPECT_EQ("{db:1 10.0.0.2 {}} {mail:1 10.0.0.3 {}}", eval("gnmwc"));

    // Eleven entries of one key, written by other means, numbered in the
    // order the DC returns them; the tenth lists before the second.
    eval("newnm dup; svnm");
    for (int i = 1; i <= 11; ++i)
        addEntry("dup", "k_" + std::to_string(i), "k", "v" + std::to_string(i));
    // Collects the values in the order the DC returns them, because that order, not the order of
    // adding, decides which entry is k:1, k:2 and so on.
    V byDirectory;
    for (const vorn::ADObject& e : children("dup"))
        byDirectory.push_back(e.getString("adminDescription", ""));
    ASSERT_EQ(11u, byDirectory.size());
    std::string want;
    // The listing sorts the indexed keys as text, so k:10 and k:11 come before k:2. Numbers start
    // at 1 and the vector at 0, hence n - 1.
    for (int n : {1, 10, 11, 2, 3, 4, 5, 6, 7, 8, 9})
        want += "k:" + std::to_string(n) + ": " + byDirectory[n - 1] + "\n";
    testing::internal::CaptureStdout();
    eval("lsnm");
    EXPECT_EQ(want, testing::internal::GetCapturedStdout());

    // Index 12 is one past the eleven entries. 4294967298 is 2^32 + 2 and would hit entry 2 if it
    // were cut to 32 bits.
    struct Refusal {
        const char* script;
        const char* message;
    } refusals[] = {
        {"ame k x", "Map entry already exists"},
        {"dlme k:0", "key index out of bound"},
        {"dlme k:12", "key index out of bound"},
        {"dlme k:4294967298", "key index out of bound"},
        {"dlme k", "Bad indexed key format: no index"},
        {"dlme k:", "Bad indexed key format: index is not number"},
        {"dlme k:-2", "Bad indexed key format: index is not number"},
        {"dlme K:1", "entry not found"},
        {"dlme none:1", "entry not found"},
        {"gnmf CreateTime", "Unknown field"},
        {"newnm dup", "NisMap already in zone"},
    };
    for (const Refusal& r : refusals)
        EXPECT_EQ(r.message, errorOf(r.script)) << r.script;

    eval("dlme k:2");
    V left;
    // The removed entry stays in the directory as a spare, so children whose cn starts with the
    // mark are left out.
    for (const vorn::ADObject& e : children("dup"))
        if (e.getString("cn", "?")[0] != NIS_SPARE_MARK)
            left.push_back(e.getString("adminDescription", ""));
    V expected = byDirectory;
    // Index 2 is the second value in directory order, at position 1 of the vector.
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(expected, left);

    // Keys differ by case as NIS keys do.
    eval("slnm hosts; ame Web upper; ame web lower");
    EXPECT_EQ("entry not found", errorOf("dlme WEB:1"));
    eval("dlme web:1");
    // Uppercase letters sort before lowercase ones, so Web leads the list. Only the lowercase web
    // was removed.
    EXPECT_EQ("{Web:1 upper} {db:1 10.0.0.2} {mail:1 10.0.0.3}", eval("gnm"));
}

TEST_P(DcNisKinds, WordsTheSyntaxesWouldMisread)
{
    openZone(GetParam());
    eval("newnm services; svnm");
    const std::string keys[] = {
        "a,b", "a+b", "#hash", "x=y", "back\\slash", " lead and trail ", "semi;colon<>\"", "star*(paren)",
        "tab\there", "new\nline", "\x01starts", "\xc3\xbc\xe6\x97\xa5\xe6\x9c\xac", "{brace} $dollar [x]", "a:b",
    };
    for (const std::string& key : keys) {
        SCOPED_TRACE(key);
        interp->setVar("k", key);
        // The value also holds a literal \2C, which unescaping would turn into a comma, and ends
        // in a control character.
        interp->setVar("v", "v=" + key + "\\2C*\x01");
        eval("amewc $k $v $k");
        eval("set e [lindex [gnmwc] [lsearch -exact -index 0 [gnmwc] $k:1]]");
        EXPECT_EQ(key + ":1", eval("lindex $e 0"));
        EXPECT_EQ("v=" + key + "\\2C*\x01", eval("lindex $e 1"));
        EXPECT_EQ(key, eval("lindex $e 2"));
    }
    // Each key was added once, so its index is 1. For a:b the argument is a:b:1, which has to be
    // split at the last colon.
    for (const std::string& key : keys) {
        interp->setVar("k", key + ":1");
        eval("dlme $k");
    }
    EXPECT_EQ("", eval("gnm"));

    // Past the DC's limits (adminDescription holds 1024 characters at
    // most): the DC's message, and the map as it was, whether an entry is
    // made or a spare is reused.
    eval("newnm limits; svnm");
    // 1100 characters exceed the limit of 1024, so the DC refuses the value.
    interp->setVar("v", std::string(1100, 'v'));
    std::string error = errorOf("ame big $v");
    EXPECT_NE(std::string::npos, error.find("adminDescription")) << error;
    EXPECT_TRUE(children("limits").empty());
    // Leaves one spare behind, so that the next oversized add goes through reuse and not through
    // creation.
    eval("ame short v; dlme short:1");
    error = errorOf("ame big $v");
    EXPECT_NE(std::string::npos, error.find("adminDescription")) << error;
    EXPECT_EQ("", eval("gnm"));
    ASSERT_EQ(1u, children("limits").size());
    // The refused reuse left the spare's old key in place.
    EXPECT_EQ(V{"short"}, valuesOf(children("limits")[0], "description"));
    eval("ame small v");
    EXPECT_EQ("{small:1 v}", eval("gnm"));
    // A value that fits takes over the same spare, so there is still a single child.
    EXPECT_EQ(1u, children("limits").size());
}

// The suffixes are spelled out because GoogleTest accepts no hyphen in the name of a parameterized
// test.
INSTANTIATE_TEST_SUITE_P(Zones, DcNisKinds, ::testing::Values("classic-dynamic", "tree-rfc"),
                         [](const auto& info) { return std::string(info.param) == "tree-rfc" ? "Tree" : "Classic"; });

TEST_F(DcNis, AComputerZoneHasNoNisMaps)
{
    openZone("tree-dynamic");
    // The computer zone is created beneath the tree zone and then replaces it as the current zone.
    std::string cz = computerZoneDN(zoneDn, "host1");
    addZone(*binding, zoneKind("computer-dynamic"), cz);
    interp->ctx().zone = openTestComputerZone(binding, cz);
    for (const char* c : {"lsnms", "gnms", "newnm m", "slnm m", "lsnm", "gnmwc", "ame k v", "dlme k:1", "svnm",
                          "dlnm"})
        EXPECT_EQ("Wrong zone type", errorOf(c)) << c;
    EXPECT_EQ("Must set current map", errorOf("gnmf dn"));
}

} // namespace
