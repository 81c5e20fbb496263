// The zone fixtures' layouts against what the zone code must write, and the
// builders on the in-memory directory.
#include "fake_directory.h"
#include "test_support.h"
#include "zone_fixtures.h"
#include "zel/constants.h"
#include "zel/dn.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using V = std::vector<std::string>;

// Takes one kind of each generation, an RFC 2307 tree zone, a dynamic computer zone and an SFU
// classic zone, so the schema names and each generation's own defaults are all compared with
// literal text.
TEST(ZoneFixtures, LayoutsHoldTheDefaultsOfANewZone) {
    ZoneLayout tree = zoneLayout(zoneKind("tree-rfc"), "CN=z1,DC=example,DC=test");
    EXPECT_EQ("container", tree.objectClass);
    EXPECT_EQ("$VornZoneVersion7", tree.displayName);
    // The values stand in key order because crammed walks a sorted map; a new default has to be
    // put at its sorted place here.
    EXPECT_EQ((V{"availableshells:/bin/bash:/bin/csh:/bin/ksh:/bin/sh:/bin/tcsh", "defaultgecos:%{u:description}",
                 "defaultgid:-1", "defaulthome:%{home}/%{user}", "defaultshell:%{shell}", "gidnext:10000",
                 "gidreserved:0-99", "groupname:${g:samAccountName}", "schema:KZV_RFC_2307", "truncatename:False",
                 "uidnext:10000", "uidreserved:0-99", "username:${u:samAccountName}"}),
              tree.description);
    EXPECT_EQ((V{"Computers", "Groups", "LocalGroups", "Users", "LocalUsers", "NisMaps"}), tree.containers);

    ZoneLayout computer = zoneLayout(zoneKind("computer-dynamic"), computerZoneDN(tree.dn, "Host1"),
                                     {{"parentLink", "S-1-5-21-1-2-3-1000"}});
    // "Host1" went in with a capital and comes out in lower case, while the tree zone's DN is kept
    // as it was.
    EXPECT_EQ("CN=host1:zone,CN=Computers,CN=z1,DC=example,DC=test", computer.dn);
    EXPECT_EQ("$VornComputerZoneVersion1", computer.displayName);
    // Checked with count, since reading a missing key through [] would insert it with an empty
    // value.
    EXPECT_EQ(0u, computer.properties.count("truncatename"));
    EXPECT_EQ("%{shell}", computer.properties["defaultshell"]);
    EXPECT_EQ("Dynamic_Schema_2_0", computer.properties["schema"]);
    EXPECT_EQ("S-1-5-21-1-2-3-1000", computer.properties["parentLink"]);
    EXPECT_EQ((V{"Groups", "Users", "LocalGroups", "LocalUsers"}), computer.containers);

    ZoneLayout sfu = zoneLayout(zoneKind("classic-sfu"), "OU=Z2,DC=example,DC=test");
    // A classic zone at an OU takes the all lower-case spelling of the class; the tree-sfu line
    // below expects the mixed-case one.
    EXPECT_EQ("organizationalunit", sfu.objectClass);
    EXPECT_EQ("$VornZoneVersion2", sfu.displayName);
    EXPECT_EQ("SFU_3_0", sfu.properties["schema"]);
    EXPECT_EQ("Z2", sfu.properties["nisdomain"]);
    EXPECT_EQ("example.test", sfu.properties["sfudomain"]);
    EXPECT_EQ("/bin/bash", sfu.properties["defaultshell"]);
    EXPECT_EQ("/home/${user}", sfu.properties["defaulthome"]);
    EXPECT_EQ(0u, sfu.properties.count("defaultgid"));
    EXPECT_EQ((V{"Computers", "Groups", "Users", "NisMaps"}), sfu.containers);

    EXPECT_EQ("organizationalUnit", zoneLayout(zoneKind("tree-sfu"), "OU=z3,DC=x").objectClass);
    EXPECT_THROW(zoneKind("tree-nis"), std::invalid_argument);
}

// Builds a tree zone, a computer with its profile and a computer zone on the in-memory directory.
// The order matters: the profile and the computer zone both go into the Computers container that
// the first addZone made.
TEST(ZoneFixtures, BuildersWriteThroughAnyBinding) {
    CurrentInterp interp;
    FakeDomain d;
    const ZoneKind& kind = zoneKind("tree-dynamic");
    ZoneLayout tree = addZone(*d.binding, kind, "OU=z1,DC=example,DC=test");
    vorn::ADObject zone = d.dir->get(tree.dn);
    EXPECT_EQ(tree.description, zone["description"].getValues());
    EXPECT_EQ(tree.displayName, zone.getString("displayName", ""));
    std::vector<std::string> below = d.dir->subtree(tree.dn);
    // The zone itself and its six containers; counted before the profile and the computer zone are
    // added below it.
    EXPECT_EQ(7u, below.size());

    vorn::ADObject host = addComputerAccount(*d.binding, "CN=Computers,DC=example,DC=test", "host1");
    std::string profile = addComputerProfile(*d.binding, kind, tree.dn, "host1.example.test", host.sid(), {{"cpus", "4"}});
    EXPECT_EQ((V{"cpus:4", "parentLink:" + host.sid().toMSString()}), d.dir->values(profile, "keywords"));
    // The 3 is the computerVersion of the tree-dynamic row, not its zone version 6.
    EXPECT_EQ(V{"$VornComputerVersion3"}, d.dir->values(profile, "displayName"));
    // Found as the schema code looks profiles up.
    EXPECT_EQ(1u, d.binding
                      ->search("(|(keywords=parentLink:" + vorn::DN::escapeLDAPFilter(host.sid().toMSString()) + "))",
                               "CN=Computers," + tree.dn, nullptr, 2, 0)
                      .size());
    ZoneLayout cz = addZone(*d.binding, zoneKind("computer-dynamic"), computerZoneDN(tree.dn, "host1"));
    EXPECT_EQ(V{"$VornComputerZoneVersion1"}, d.dir->values(cz.dn, "displayName"));
    // The computer zone itself and its four containers.
    EXPECT_EQ(5u, d.dir->subtree(cz.dn).size());
}

// Checks that a zone written from a table row opens again with the matching schema, zone type and
// version. The cases cover both classic types and the three schemas; tree-sfu has version 9 and
// must still open as a tree zone.
TEST(ZoneFixtures, TestZonesOpenWithTheStrategyOfTheirKind) {
    CurrentInterp interp;
    FakeDomain d;
    d.bindIn(interp.ctx()); // the strategy finds the zone's binding by its DN
    struct Case {
        const char* kind;
        SchemaType schema;
        ZoneType type;
    } cases[] = {
        {"classic-dynamic-v3", SCHEMA_DYNAMIC, ZONE_CLASSIC3}, {"classic-rfc", SCHEMA_RFC, ZONE_CLASSIC4},
        {"classic-sfu", SCHEMA_SFU, ZONE_CLASSIC3},            {"tree-rfc", SCHEMA_RFC, ZONE_TREE},
        {"tree-sfu", SCHEMA_SFU, ZONE_TREE},
    };
    for (const Case& c : cases) {
        // Naming the zone after its kind keeps the DNs apart in the shared directory and gives
        // getZoneName a known answer.
        std::string dn = std::string("CN=") + c.kind + ",DC=example,DC=test";
        addZone(*d.binding, zoneKind(c.kind), dn);
        auto zone = openTestZone(d.binding, dn);
        EXPECT_EQ(c.schema, zone->getSchemaType()) << c.kind;
        EXPECT_EQ(c.type, zone->getZoneType()) << c.kind;
        EXPECT_EQ(c.kind, zone->getZoneName());
        EXPECT_EQ(zoneKind(c.kind).version, zone->getSchema()->version()) << c.kind;
    }
}

} // namespace
