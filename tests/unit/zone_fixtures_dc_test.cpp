// The zone fixtures on the test DC: every kind read back as the zone code
// will find it, and the scratch OU gone after the test.
#include "dc_fixture.h"
#include "zone_fixtures.h"
#include "zel/constants.h"
#include "zel/text.h"

#include <strings.h>

#include <algorithm>
#include <set>

namespace {

void expectReadBack(MyBinding& b, const ZoneLayout& l) {
    SCOPED_TRACE(l.dn);
    vorn::ADObject z = b.fetch(l.dn, nullptr, AD_ALL_OBJECTS);
    ASSERT_FALSE(z.isNull());
    EXPECT_TRUE(HoldsClass(z, l.objectClass));
    EXPECT_EQ(l.displayName, z.getString("displayName", ""));
    EXPECT_EQ(l.description, z["description"].getValues());
    const char* cn[] = {"cn", "objectClass", nullptr};
    std::set<std::string> want(l.containers.begin(), l.containers.end()), got;
    for (const auto& c : b.search("(objectClass=*)", l.dn, cn, 1, 0)) {
        EXPECT_TRUE(HoldsClass(c, "container")) << c.dn();
        got.insert(c.getString("cn", "?"));
    }
    EXPECT_EQ(want, got);
}

TEST_F(DcTest, EveryZoneKindReadsBackAsWritten) {
    eval("cache off");
    int n = 0;
    for (const ZoneKind& kind : zoneKinds()) {
        SCOPED_TRACE(kind.name);
        std::string name = std::string("z-") + kind.name;
        if (kind.generation != ZoneGeneration::Computer) {
            expectReadBack(*binding, addZone(*binding, kind, "CN=" + name + "," + scratch));
            continue;
        }
        // A computer zone lives in a tree zone of its schema, beside the
        // profile of its computer.
        const ZoneKind& treeKind = zoneKind(kind.schemaType == 2 ? "tree-rfc" : "tree-dynamic");
        ZoneLayout tree = addZone(*binding, treeKind, "OU=" + name + "," + scratch);
        expectReadBack(*binding, tree);
        std::string host = "zf" + std::to_string(getpid()) + std::to_string(++n);
        vorn::ADObject computer = addComputerAccount(*binding, scratch, host);
        ASSERT_FALSE(computer.sid().isNull());
        std::string profile = addComputerProfile(*binding, treeKind, tree.dn, host, computer.sid(), {{"cpus", "2"}});
        vorn::ADObject p = binding->fetch(profile, nullptr, AD_ALL_OBJECTS);
        EXPECT_TRUE(HoldsClass(p, "serviceConnectionPoint"));
        EXPECT_EQ("$VornComputerVersion3", p.getString("displayName", ""));
        EXPECT_EQ((std::vector<std::string>{"cpus:2", "parentLink:" + computer.sid().toMSString()}),
                  p["keywords"].getValues());
        expectReadBack(*binding, addZone(*binding, kind, computerZoneDN(tree.dn, host),
                                         {{"parentLink", computer.sid().toMSString()}}));
    }
    // An OU-named classic zone, whose class the zone code spells in lower case.
    expectReadBack(*binding, addZone(*binding, zoneKind("classic-rfc"), "OU=z-classic-ou," + scratch));
}

TEST_F(DcTest, ScratchOUGoesWithItsSubtree) {
    addZone(*binding, zoneKind("tree-rfc"), "CN=z," + scratch);
    removeScratch();
    try {
        binding->fetch(scratchRemoved, nullptr, AD_ALL_OBJECTS);
        ADD_FAILURE() << scratchRemoved << " is still there";
    } catch (const LDAPException& e) {
        EXPECT_EQ(32, e.rc());
    }
}

} // namespace
