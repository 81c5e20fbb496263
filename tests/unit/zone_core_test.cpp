// Zone paths, alias suffixes, local account states, the identity objects and
// the zone base with its mixins over one shared NssZone.
#include "mlk_user.h"
#include "schema/zschema.h"
#include "test_support.h"
#include "zone/zone.h"
#include "zel/constants.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>

namespace {

// Checks text parsing first (zone paths, alias suffixes, account states), then the identity
// objects, and last a zone class assembled from two mixins. Refusals are compared as text: BadData
// runs a callable and yields "no error", or the message followed by a slash and a number, so a
// changed wording or number fails a test. The tests build their own objects and share only this
// DN.
const std::string Z = "cn=global,cn=zones,dc=example,dc=test";

TEST(ZonePath, FormsAndRefusals)
{
    // The expected outputs, with "?" standing for an output the parser must not touch. That
    // differs from "", which means it was written as empty: "web1@" sets the name to "web1" and
    // the DN to "", and leaves the role alone.
    struct Case {
        std::string path, name, dn, role;
        bool refused;
    } cases[] = {
        {Z, "?", Z, "?", false},
        {"web1@" + Z, "web1", Z, "?", false},
        {"cn=tree,dc=example,dc=test/webadmins", "?", "cn=tree,dc=example,dc=test", "webadmins", false},
        // an "@" after the first "=" belongs to the DN
        {"cn=ann@corp,dc=example,dc=test", "?", "cn=ann@corp,dc=example,dc=test", "?", false},
        {"cn=a@b,dc=example,dc=test/role", "?", "cn=a@b,dc=example,dc=test", "role", false},
        // in the at-sign form a slash stays part of the DN
        {"web1@cn=a/b,dc=example,dc=test", "web1", "cn=a/b,dc=example,dc=test", "?", false},
        {"zones", "?", "zones", "?", true},
        {"web1@zones", "web1", "zones", "?", true},
        {"web1@", "web1", "", "?", true},
        {"", "?", "", "?", true},
        {"/role", "?", "", "role", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Seeded with the marker so that an untouched output can be told from one set to empty.
        std::string name = "?", dn = "?", role = "?";
        EXPECT_EQ(c.refused ? "Bad zone name format/0" : "no error",
                  BadData([&] { ParseZonePath(c.path, name, dn, role); }));
        // Compared for refused paths too, because the outputs are filled before the refusal:
        // "/role" is refused, yet leaves an empty DN and the role "role".
        EXPECT_EQ(c.name, name);
        EXPECT_EQ(c.dn, dn);
        EXPECT_EQ(c.role, role);
    }
}

TEST(AliasSuffix, ReadLikeAtoiWithTheRefusalsKept)
{
    // Index 0 means that the name has no suffix, so a suffix that reads as 0 is refused. "ann+x+2"
    // splits at the first "+", "x+2" reads as 0, and the name is refused; "ann+2x" stops at the
    // "x" and gives 2.
    struct Case {
        const char* name;
        int index;
        const char* base; // nullptr: refused
    } cases[] = {
        {"ann@example.test", 0, "ann@example.test"},
        {"", 0, ""},
        {"ann@example.test+2", 2, "ann@example.test"},
        {"ann+", 0, nullptr},
        {"ann+0", 0, nullptr},
        {"ann+abc", 0, nullptr},
        {"ann+x+2", 0, nullptr}, // only the first "+" splits
        {"ann+2+3", 2, "ann"},
        {"ann+2x", 2, "ann"},
        {"ann+-3", -3, "ann"},
        {"ann++5", 5, "ann"},
        {"+5", 5, ""},
        {"ann+ 7", 7, "ann"},
        // past the int range: held at the limits, never wrapped to 0
        {"ann+4294967296", INT_MAX, "ann"},
        {"ann+99999999999999999999999", INT_MAX, "ann"},
        {"ann+-99999999999999999999999", INT_MIN, "ann"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A refused row has no result to compare, so its index column is not looked at.
        if (!c.base) {
            EXPECT_EQ("Invalid alias suffix/0", BadData([&] { ParseUpn(c.name, '+'); }));
            continue;
        }
        auto [index, base] = ParseUpn(c.name, '+');
        EXPECT_EQ(c.index, index);
        EXPECT_EQ(c.base, base);
    }
}

TEST(LocalAccountStates, KeysAndTheirMessage)
{
    const std::string userMessage =
        "Invalid value. Accepted value are 1 (for \"enable\"),2 (for \"disable\"),3 (for \"remove\")./2";
    // Lacks the "disable" choice, matching the "2" row below, which a user state takes and a group
    // state refuses.
    const std::string groupMessage = "Invalid value. Accepted value are 1 (for \"enable\"),3 (for \"remove\")./2";
    struct Case {
        const char* text;
        bool user, group; // accepted by each kind
    } cases[] = {{"1", true, true},    {"2", true, false},  {"3", true, true},   {"-", true, true},
                 {"", false, false},   {"0", false, false}, {"4", false, false}, {"enable", false, false},
                 {" 1", false, false}, {"1 ", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Fresh objects for each row, both starting at "3", so that a refusal shows as an
        // unchanged value: "2" moves the user to "2" while the group stays at "3".
        LocalUserState user("3");
        LocalGroupState group("3");
        EXPECT_EQ(c.user ? "no error" : userMessage, BadData([&] { user.set(c.text); }));
        EXPECT_EQ(c.group ? "no error" : groupMessage, BadData([&] { group.set(c.text); }));
        // a refused text leaves the state as it was
        EXPECT_EQ(c.user ? c.text : "3", user.get());
        EXPECT_EQ(c.group ? c.text : "3", group.get());
    }
    // any text is taken at construction; only set checks
    EXPECT_EQ("9", LocalUserState("9").get());
}

TEST(IdentityObjects, NamesFlagsAndExtendedAttributes)
{
    NssZoneUser user;
    EXPECT_EQ("", user.getQualifiedName(false));
    user.userName = "ann@example.test";
    user.upn = "ann.smith@example.test";
    EXPECT_EQ("ann@example.test", user.getQualifiedName(false));
    // A nonzero index is appended as "+3", the form that ParseUpn splits again; before this the
    // name came back bare.
    user.altIndex = 3;
    EXPECT_EQ("ann@example.test+3", user.getQualifiedName(false));
    // The argument chooses the base name: true takes upn, false userName. The suffix is added to
    // either.
    EXPECT_EQ("ann.smith@example.test+3", user.getQualifiedName(true));
    user.foreignName = "ann@other.test";
    // The stored foreign name stays hidden until the foreign flag is set.
    EXPECT_EQ("", user.getForeignName());
    user.foreign = true;
    EXPECT_EQ("ann@other.test", user.getForeignName());

    user.setExtAttr("aix.rcmds", {true, "allow"});
    EXPECT_EQ(NssString(true, "allow"), user.getExtAttr("aix.rcmds"));
    // A value whose flag is false removes the attribute and its text is dropped, so the next read
    // gives an unset, empty string.
    user.setExtAttr("aix.rcmds", {false, "ignored"});
    EXPECT_EQ(NssString(false, ""), user.getExtAttr("aix.rcmds"));
    // Unsetting a key that was never there must not create an entry. The empty map below proves
    // this and also that the earlier key was really erased.
    user.setExtAttr("aix.never", {false, ""});
    EXPECT_TRUE(user.extAttrs.empty());

    NssLocalUser local;
    local.setUnixName({false, "svc"});
    EXPECT_EQ("svc", local.getUserName());
    // No description was set, and the Unix name is returned in its place.
    EXPECT_EQ("svc", local.getDescription());
    EXPECT_EQ("There's no AD user object associated with managed local user profile/0",
              BadData([&] { local.getADUObject(); }));

    EXPECT_EQ(GROUP_ZONE, NssGroup().groupType);
    EXPECT_EQ(GROUP_LOCAL, NssGroup(GROUP_LOCAL).groupType);

    NisMap map;
    map.object = vorn::ADObject("cn=auto.home,cn=NisMaps," + Z);
    map.object[AD_WHEN_CREATED] = "20240101000000.0Z";
    EXPECT_EQ("cn=auto.home,cn=NisMaps," + Z, map.dn());
    EXPECT_EQ("20240101000000.0Z", map.getCreateTime());
    // An attribute missing from the object reads as empty text and raises no error.
    EXPECT_EQ("", map.getModifyTime());
}

// A zone class laid out like a tree zone's identity half: both user/group
// mixins over one virtual NssZone.
struct UsersAndLocalsZone : NssZoneSupportZoneUserGroup, NssZoneSupportLocalUserGroup {
    void remove() override {}
    // Reads the zoneObject of the shared base, so the path is empty or stale until a test assigns
    // that object.
    std::string getPath() override { return zoneObject.dn(); }
    void saveZone() override {}
    ZoneType getZoneType() override { return ZONE_TREE; }
    std::string getZoneName() override { return "tree"; }
};

TEST(ZoneBase, OneSchemaAndTwoGroupKindsOnOneZone)
{
    auto zone = std::make_shared<UsersAndLocalsZone>();
    IZonePtr held = zone;
    // the zone types set the schema; until then asking for its type is refused
    EXPECT_EQ(nullptr, held->getSchema());
    EXPECT_THROW(held->getSchemaType(), vorn::SystemException);

    // Assigned before the schema, which is constructed from this object.
    zone->zoneObject = vorn::ADObject("cn=tree," + Z);
    zone->schema = std::make_shared<NGSchemaScpRfc>(zone->zoneObject, nullptr, 7);
    EXPECT_EQ(SCHEMA_RFC, held->getSchemaType());

    // Casts across from the plain zone interface, as a caller holding only an IZonePtr must; the
    // assertion below guards the dereferences that follow.
    auto* zoneGroups = dynamic_cast<IZoneSupportNssZoneGroup*>(held.get());
    auto* localGroups = dynamic_cast<IZoneSupportNssLocalGroup*>(held.get());
    ASSERT_TRUE(zoneGroups && localGroups);
    EXPECT_EQ(GROUP_ZONE, zoneGroups->getGroupType());
    EXPECT_EQ(GROUP_LOCAL, localGroups->getGroupType());
    // The schema was assigned once, through the zone. Both mixins returning that same pointer
    // shows that they share one NssZone; with a base for each, zone->schema would be ambiguous and
    // would not compile.
    EXPECT_EQ(held->getSchema(), zoneGroups->getCurrentSchema());
    EXPECT_EQ(held->getSchema(), localGroups->getCurrentSchema());
    // the shared group interface is there twice; only its kinds are reachable
    EXPECT_EQ(nullptr, dynamic_cast<IZoneSupportNssGroup*>(held.get()));
    EXPECT_NE(nullptr, dynamic_cast<IZoneSupportNssZoneUser*>(held.get()));
    EXPECT_NE(nullptr, dynamic_cast<IZoneSupportNssLocalUser*>(held.get()));
    // The class has no computer mixin, so the cast gives null, which is how support for a feature
    // can be tested.
    EXPECT_EQ(nullptr, dynamic_cast<IZoneSupportComputer*>(held.get()));
}

TEST(ZoneEnums, CommandWords)
{
    EXPECT_EQ("NA", SchemaTypeName(SCHEMA_NONE));
    EXPECT_EQ("sfu", SchemaTypeName(SCHEMA_SFU));
    EXPECT_EQ("rfc", SchemaTypeName(SCHEMA_RFC));
    EXPECT_EQ("std", SchemaTypeName(SCHEMA_DYNAMIC));
    // A value outside the named ones gives empty text; the same is checked below zero for zone
    // types.
    EXPECT_EQ("", SchemaTypeName(static_cast<SchemaType>(4)));
    // Position is the enum value, 0 for "classic3" up to 5 for "classic-computer", so reordering
    // ZoneType breaks this list.
    const char* zones[] = {"classic3", "classic4", "tree", "access", "computer", "classic-computer"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(zones[i], ZoneTypeName(static_cast<ZoneType>(i)));
    EXPECT_EQ("", ZoneTypeName(static_cast<ZoneType>(-1)));
}

} // namespace
