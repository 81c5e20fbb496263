// The schema strategies without a directory: their constant answers, the
// version tables, the defaults of a new zone, zone properties, the choice of
// strategy for an existing zone and the filters of the profile look-ups.
#include "directory/mybinding.h"
#include "schema/zschema.h"
#include "test_support.h"
#include "zel/constants.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

// The SFU defaults expected further down, nisdomain:unix and sfudomain:example.test, and the key
// example.test under which SchemaChoice files its binding all correspond to parts of this DN.
// Changing it means changing those strings as well.
const std::string Z = "CN=unix,CN=Zones,DC=example,DC=test";

// An absent attribute gives an empty list, so callers can compare with a plain vector; operator[]
// on the const object is reached only after attributeExists has answered yes.
std::vector<std::string> Values(const vorn::ADObject& o, const std::string& attr)
{
    return o.attributeExists(attr, true) ? o[attr].getValues() : std::vector<std::string>();
}

// Folds the outcome of a call into one string, so that a single comparison checks both text and
// return code: "Empty user name/0" is that message with rc 0. Another std::exception gets the
// prefix "other: " and so cannot pass for a Base_Exception with the same text. The handlers are
// tried in order, so the one that reads rc() has to stay first.
std::string Refusal(const std::function<void()>& f)
{
    try {
        f();
    } catch (const vorn::Base_Exception& e) {
        return std::string(e.what()) + "/" + std::to_string(e.rc());
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
    return "no error";
}

// The template argument picks the strategy, and the result is handed out as SchemaBase so that the
// calls in the tables go through the common base. The binding is null, which limits these objects
// to methods that need no directory.
template <class S> std::shared_ptr<SchemaBase> Make(int version, const std::string& dn = Z)
{
    return std::make_shared<S>(vorn::ADObject(dn), nullptr, version);
}

TEST(SchemaClasses, ConstantAnswers)
{
    // The answers depend on the version as well as on the class: SchemaSfu is no tree zone with
    // computer version 2 at version 2, but a tree zone with computer version 3 at version 9.
    struct Case {
        std::shared_ptr<SchemaBase> schema;
        SchemaType type;
        bool tree, machine;
        int computerVersion;
    } cases[] = {
        {Make<SchemaScpRfc>(5), SCHEMA_RFC, false, false, 2},
        {Make<NGSchemaScpRfc>(7), SCHEMA_RFC, true, false, 3},
        {Make<MachineRfc>(8), SCHEMA_RFC, true, true, 3},
        {Make<SchemaScpDynamic>(2), SCHEMA_DYNAMIC, false, false, 2},
        {Make<NGSchemaScpDynamic>(6), SCHEMA_DYNAMIC, true, false, 3},
        {Make<MachineDynamic>(8), SCHEMA_DYNAMIC, true, true, 3},
        {Make<SchemaSfu>(2), SCHEMA_SFU, false, false, 2},
        {Make<SchemaSfu>(9), SCHEMA_SFU, true, false, 3},
        // versions no table has a row for answer 0, never an index past it
        {Make<SchemaSfu>('x' - '0'), SCHEMA_SFU, false, false, 0},
        {Make<SchemaSfu>('!' - '0'), SCHEMA_SFU, false, false, 0},
        {Make<SchemaScpRfc>(4), SCHEMA_RFC, false, false, 0},
    };
    for (const Case& c : cases) {
        // Dereferencing the pointer inside typeid yields the dynamic type, so the trace names the
        // concrete strategy and not SchemaBase.
        SCOPED_TRACE(typeid(*c.schema).name() + std::string(" ") + std::to_string(c.schema->version()));
        EXPECT_EQ(c.type, c.schema->getSchemaType());
        EXPECT_EQ(c.tree, c.schema->isTreeZone());
        EXPECT_EQ(c.machine, c.schema->isMachineZone());
        EXPECT_EQ(c.computerVersion, c.schema->getComputerVersion());
    }
    // The version is kept as given even where the table look-up falls back to 0. In ASCII 'x' -
    // '0' is 120 - 48 = 72 and '!' - '0' is 33 - 48 = -15, so the rows above try an index past the
    // table and one below zero.
    EXPECT_EQ('x' - '0', Make<SchemaSfu>('x' - '0')->version());
}

TEST(SchemaClasses, ProfileVersionColumns)
{
    // The columns of a row are independent: RFC version 7 has user and group version 5 but
    // computer version 3, the same 3 that NGSchemaScpRfc answers in the test above.
    EXPECT_EQ(5, GetVersionRow(gRfcVersionTable, 7).user);
    EXPECT_EQ(5, GetVersionRow(gRfcVersionTable, 7).group);
    EXPECT_EQ(3, GetVersionRow(gRfcVersionTable, 7).computer);
    EXPECT_EQ(2, GetVersionRow(gDynamicVersionTable, 2).user);
    EXPECT_EQ(2, GetVersionRow(gDynamicVersionTable, 2).group);
    EXPECT_EQ(2, GetVersionRow(gDynamicVersionTable, 2).computer);
    EXPECT_EQ(4, GetVersionRow(gDynamicVersionTable, 8).user);
    // A zero here does not mean that the row is missing: SchemaSfu at version 9 still answers
    // computer version 3.
    EXPECT_EQ(0, GetVersionRow(gSfuVersionTable, 9).user);
    // One value below the range, one just above the highest digit 9, and one far outside.
    for (int v : {-1, 10, 1000})
        EXPECT_EQ(0, GetVersionRow(gRfcVersionTable, v).user + GetVersionRow(gRfcVersionTable, v).computer);
}

TEST(ZoneData, NewZoneMarkerAndDefaultsPerKind)
{
    const std::vector<std::string> treeTail = {"defaultgecos:%{u:description}", "defaultgid:-1",
                                               "defaulthome:%{home}/%{user}", "defaultshell:%{shell}"};
    // The description is compared as a whole and in order, so a default that is added, dropped or
    // moved fails the case. The lists are in ascending order. Versions 7, 8 and 9 carry
    // defaultgecos, defaultgid and the %{...} forms, while 2 and 4 have /home/${user} and
    // /bin/bash. The SFU lists add nisdomain and sfudomain, and the computer zone has no
    // truncatename. Its marker ends in 1 although its version is 8.
    struct Case {
        std::shared_ptr<SchemaBase> schema;
        std::string marker;
        std::vector<std::string> description;
    } cases[] = {
        {Make<NGSchemaScpRfc>(7), "$VornZoneVersion7",
         {"availableshells:/bin/bash:/bin/csh:/bin/ksh:/bin/sh:/bin/tcsh", "defaultgecos:%{u:description}",
          "defaultgid:-1", "defaulthome:%{home}/%{user}", "defaultshell:%{shell}", "gidnext:10000",
          "gidreserved:0-99", "groupname:${g:samAccountName}", "schema:KZV_RFC_2307", "truncatename:False",
          "uidnext:10000", "uidreserved:0-99", "username:${u:samAccountName}"}},
        {Make<MachineDynamic>(8, "CN=web1:zone,CN=Computers," + Z), "$VornComputerZoneVersion1",
         {"availableshells:/bin/bash:/bin/csh:/bin/ksh:/bin/sh:/bin/tcsh", "defaultgecos:%{u:description}",
          "defaultgid:-1", "defaulthome:%{home}/%{user}", "defaultshell:%{shell}", "gidnext:10000",
          "gidreserved:0-99", "groupname:${g:samAccountName}", "schema:Dynamic_Schema_2_0", "uidnext:10000",
          "uidreserved:0-99", "username:${u:samAccountName}"}},
        {Make<SchemaScpDynamic>(4), "$VornZoneVersion4",
         {"availableshells:/bin/bash:/bin/csh:/bin/ksh:/bin/sh:/bin/tcsh", "defaulthome:/home/${user}",
          "defaultshell:/bin/bash", "gidnext:10000", "gidreserved:0-99", "groupname:${g:samAccountName}",
          "schema:Dynamic_Schema_2_0", "truncatename:False", "uidnext:10000", "uidreserved:0-99",
          "username:${u:samAccountName}"}},
        {Make<SchemaSfu>(2), "$VornZoneVersion2",
         {"availableshells:/bin/bash:/bin/csh:/bin/ksh:/bin/sh:/bin/tcsh", "defaulthome:/home/${user}",
          "defaultshell:/bin/bash", "gidnext:10000", "gidreserved:0-99", "groupname:${g:samAccountName}",
          "nisdomain:unix", "schema:SFU_3_0", "sfudomain:example.test", "truncatename:False", "uidnext:10000",
          "uidreserved:0-99", "username:${u:samAccountName}"}},
        {Make<SchemaSfu>(9), "$VornZoneVersion9",
         {"availableshells:/bin/bash:/bin/csh:/bin/ksh:/bin/sh:/bin/tcsh", "defaultgecos:%{u:description}",
          "defaultgid:-1", "defaulthome:%{home}/%{user}", "defaultshell:%{shell}", "gidnext:10000",
          "gidreserved:0-99", "groupname:${g:samAccountName}", "nisdomain:unix", "schema:SFU_3_0",
          "sfudomain:example.test", "truncatename:False", "uidnext:10000", "uidreserved:0-99",
          "username:${u:samAccountName}"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marker);
        // The test relies on this copy sharing its attributes with the schema's zoneObject: the
        // old values are planted through it, and what setZoneData writes is read back through it.
        vorn::ADObject zone = c.schema->zoneObject;
        // Leftovers that must vanish. Neither the tenantid entry nor the version 3 marker is in
        // the expected lists, so the case fails if setZoneData appends to old values instead of
        // replacing them.
        zone[AD_DESCRIPTION].addVal("tenantid:left over", true, false);
        zone[AD_DISPLAY_NAME] = "$VornZoneVersion3";
        c.schema->setZoneData();
        EXPECT_EQ(std::vector<std::string>{c.marker}, Values(zone, AD_DISPLAY_NAME));
        EXPECT_EQ(c.description, Values(zone, AD_DESCRIPTION));
    }
}

TEST(ZoneData, PropertiesAreSeenThroughTheZonesOwnObject)
{
    vorn::ADObject zone(Z);
    zone[AD_DESCRIPTION].addVal("sid2iddomainmap:a", true, false);
    zone[AD_DESCRIPTION].addVal("sid2iddomainmap:b", true, false);
    zone[AD_DESCRIPTION].addVal("nisdomain:unix", true, false);
    NGSchemaScpDynamic schema(zone, nullptr, 6);
    // A property that is not there reads as an empty string, while one stored several times reads
    // as its values joined by commas: the entries a and b of sid2iddomainmap give "a,b".
    EXPECT_EQ("", schema.getZoneProp("uidnext"));
    EXPECT_EQ("unix", schema.getNisDomain());
    EXPECT_EQ("a,b", schema.getZoneProp("sid2iddomainmap"));

    schema.setZoneProp("uidnext", "20000");
    // The values read back in sorted order: nisdomain comes first although it was added last. The
    // other entries must survive the change of a single property.
    EXPECT_EQ((std::vector<std::string>{"nisdomain:unix", "sid2iddomainmap:a", "sid2iddomainmap:b",
                                        "uidnext:20000"}),
              Values(zone, AD_DESCRIPTION));
    // Setting an empty value takes the entry out; no bare "nisdomain:" stays behind. Through the
    // getter, an empty property and a missing one look the same.
    schema.setNisDomain("");
    EXPECT_EQ("", schema.getNisDomain());
    EXPECT_EQ((std::vector<std::string>{"sid2iddomainmap:a", "sid2iddomainmap:b", "uidnext:20000"}),
              Values(zone, AD_DESCRIPTION));

    // A new object is needed here because the first one already has a description, which would
    // hide an attribute created by the mere act of reading.
    vorn::ADObject bare(Z);
    SchemaScpRfc rfc(bare, nullptr, 5);
    EXPECT_EQ("", rfc.getZoneProp("schema"));
    EXPECT_FALSE(bare.attributeExists(AD_DESCRIPTION, false)); // reading adds nothing
}

// GetSchema over every marker and schema name. The strategy's binding is the
// one filed for the zone's domain.
class SchemaChoice : public ::testing::Test {
protected:
    // A null marker leaves the display name unset, as the "no marker" row needs. The entries are
    // added one by one, so a repeated schema entry is there twice when GetSchema reads it.
    vorn::ADObject Zone(const char* marker, std::vector<std::string> description)
    {
        vorn::ADObject zone(Z);
        if (marker)
            zone[AD_DISPLAY_NAME] = marker;
        for (const std::string& v : description)
            zone[AD_DESCRIPTION].addVal(v, true, false);
        return zone;
    }
    // GetSchema takes nothing but the zone, so the binding has to come from this context.
    // GoogleTest builds a new fixture for each test, and so a binding filed in one test is not
    // there in the next, on which BindingIsLookedUpOnlyForASupportedZone depends.
    CurrentInterp interp;
};

TEST_F(SchemaChoice, DecisionTable)
{
    // Serves for its identity: the loop checks that the strategy holds this very pointer.
    auto binding = std::make_shared<MyBinding>(nullptr);
    interp.ctx().bindings["example.test"] = binding;
    const char* unsupported = "Schema type is not supported for zone version/0";
    const std::string notAZone = Z + " is not a zone/0";
    // The version is the character at index 16, right after the 16 characters of
    // "$VornZoneVersion", minus '0'. "X" gives 88 - 48 = 40. In "$VornComputerZoneVersion2" index
    // 16 is the e of "Zone", so the version is 101 - 48 = 53, which SFU accepts and RFC refuses.
    // The computer marker ending in 1 is matched as such and gives 8. "short" and the bare marker
    // text have no character at index 16 and count as no zone.
    struct Case {
        const char* marker;
        std::vector<std::string> description;
        const std::type_info* type; // nullptr: refused with message
        int version;
        std::string message;
    } cases[] = {
        {"$VornZoneVersion7", {"schema:KZV_RFC_2307"}, &typeid(NGSchemaScpRfc), 7, ""},
        {"$VornZoneVersion3", {"schema:KZV_RFC_2307"}, &typeid(SchemaScpRfc), 3, ""},
        {"$VornZoneVersion5", {"schema:KZV_RFC_2307"}, &typeid(SchemaScpRfc), 5, ""},
        {"$VornComputerZoneVersion1", {"schema:KZV_RFC_2307"}, &typeid(MachineRfc), 8, ""},
        {"$VornZoneVersion6", {"schema:Dynamic_Schema_2_0"}, &typeid(NGSchemaScpDynamic), 6, ""},
        {"$VornZoneVersion2", {"schema:Dynamic_Schema_2_0"}, &typeid(SchemaScpDynamic), 2, ""},
        {"$VornZoneVersion4", {"uidnext:1", "schema:Dynamic_Schema_2_0"}, &typeid(SchemaScpDynamic), 4, ""},
        {"$VornComputerZoneVersion1", {"schema:Dynamic_Schema_2_0"}, &typeid(MachineDynamic), 8, ""},
        {"$VornZoneVersion5", {"schema:SFU_3_0"}, &typeid(SchemaSfu), 5, ""},
        {"$VornZoneVersion9", {"schema:SFU_3_0"}, &typeid(SchemaSfu), 9, ""},
        // only the character after the marker text is read
        {"$VornZoneVersion77", {"schema:KZV_RFC_2307"}, &typeid(NGSchemaScpRfc), 7, ""},
        {"$VornZoneVersionX", {"schema:SFU_3_0"}, &typeid(SchemaSfu), 'X' - '0', ""},
        {"$VornComputerZoneVersion2", {"schema:SFU_3_0"}, &typeid(SchemaSfu), 'e' - '0', ""},
        {"$VornComputerZoneVersion2", {"schema:KZV_RFC_2307"}, nullptr, 0, unsupported},
        {"$VornZoneVersion6", {"schema:KZV_RFC_2307"}, nullptr, 0, unsupported},
        {"$VornZoneVersion8", {"schema:KZV_RFC_2307"}, &typeid(MachineRfc), 8, ""},
        {"$VornZoneVersion7", {"schema:Dynamic_Schema_2_0"}, nullptr, 0, unsupported},
        {"$VornZoneVersion3", {"schema:Dynamic_Schema_2_0"}, nullptr, 0, unsupported},
        {"$VornZoneVersion7", {"schema:kzv_rfc_2307"}, nullptr, 0, unsupported},
        {"$VornZoneVersion7", {"uidnext:1"}, nullptr, 0, unsupported},
        {"$VornZoneVersion7", {}, nullptr, 0, unsupported},
        // a repeated schema entry reads as both names joined
        {"$VornZoneVersion6", {"schema:Dynamic_Schema_2_0", "schema:Dynamic_Schema_2_0"}, nullptr, 0, unsupported},
        {"$VornZoneVersion", {"schema:KZV_RFC_2307"}, nullptr, 0, notAZone},
        {"short", {"schema:SFU_3_0"}, nullptr, 0, notAZone},
        {nullptr, {"schema:SFU_3_0"}, nullptr, 0, notAZone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.marker ? c.marker : "(no marker)") + " " +
                     (c.description.empty() ? "" : c.description.back()));
        vorn::ADObject zone = Zone(c.marker, c.description);
        // Refused rows end here; the checks below need a strategy to look at.
        if (!c.type) {
            EXPECT_EQ(c.message, Refusal([&] { GetSchema(zone); }));
            continue;
        }
        IZoneSchemaPtr schema = GetSchema(zone);
        ASSERT_TRUE(schema);
        // Comparing type ids demands the exact class. A dynamic_cast would also accept a class
        // derived from the expected one.
        EXPECT_EQ(*c.type, typeid(*schema));
        EXPECT_EQ(c.version, schema->version());
        auto* base = dynamic_cast<SchemaBase*>(schema.get());
        ASSERT_NE(nullptr, base);
        EXPECT_EQ(binding, base->binding);
        // the strategy's zone object is the zone's own
        base->setZoneProp("uidnext", "5");
        // The second strategy is just a reader on the same zone, so its class and version do not
        // matter. In the row that starts with uidnext:1 the answer "5" also shows that setZoneProp
        // replaces the old value, as a second entry would read as a joined pair.
        EXPECT_EQ("5", SchemaScpRfc(zone, nullptr, 7).getZoneProp("uidnext"));
    }
}

TEST_F(SchemaChoice, BindingIsLookedUpOnlyForASupportedZone)
{
    // No binding is filed in this test. The supported zone gets as far as the look-up and fails
    // there, while the unsupported one below is refused for its schema first, which fixes the
    // order of the two steps.
    EXPECT_EQ("No binding for domain example.test/0",
              Refusal([&] { GetSchema(Zone("$VornZoneVersion7", {"schema:KZV_RFC_2307"})); }));
    EXPECT_EQ("Schema type is not supported for zone version/0",
              Refusal([&] { GetSchema(Zone("$VornZoneVersion6", {"schema:KZV_RFC_2307"})); }));
}

TEST_F(SchemaChoice, SfuTakesItsNisDomainFromTheZone)
{
    interp.ctx().bindings["example.test"] = std::make_shared<MyBinding>(nullptr);
    IZoneSchemaPtr schema = GetSchema(Zone("$VornZoneVersion2", {"schema:SFU_3_0", "nisdomain:corp"}));
    // The stored value wins over the name of the zone: the zone is called unix, yet the domain is
    // corp. The cast to a reference throws on a wrong type, so no null check is needed.
    EXPECT_EQ("corp", dynamic_cast<SchemaSfu&>(*schema).nisDomain);
}

TEST(ProfileLookupFilters, ValuesMatchLiterally)
{
    // Holds the five characters that an LDAP filter value must escape: star, both parentheses,
    // backslash and NUL. The NUL is added as a single char because a literal would be cut off
    // there on conversion to a string, and the f behind it shows that the text after a NUL is not
    // lost.
    const std::string nasty = std::string("a*b(c)d\\e") + '\0' + "f";
    const std::string escaped = "a\\2ab\\28c\\29d\\5ce\\00f";
    EXPECT_EQ("(cn=" + escaped + ")", ScpValueFilter("cn", nasty));
    EXPECT_EQ("(uid=" + escaped + ")", ScpValueFilter("uid", nasty));
    // the whole keyword: "aix.hostsallowedlogin:bob" must not match bob
    EXPECT_EQ("(keywords=login:bob)", ScpLoginFilter("bob"));
    EXPECT_EQ("(keywords=login:" + escaped + ")", ScpLoginFilter(nasty));

    vorn::SID sid("S-1-5-21-1-2-3-1104");
    // The backslash that escapes the comma within the DN is itself escaped for the filter and
    // becomes \5c, while the comma stays as it is.
    const std::string owner = "CN=Smith\\, Ann (*),OU=People,DC=example,DC=test";
    const std::string ownerInFilter = "CN=Smith\\5c, Ann \\28\\2a\\29,OU=People,DC=example,DC=test";
    // Index 0 means a profile without any altIndex keyword, hence the negated presence test. Any
    // other index tried here, the negative one included, is matched by its exact value. In both
    // forms parentLink or managedBy is enough to find the owner.
    EXPECT_EQ("(&(!(keywords=altIndex:*))(|(keywords=parentLink:S-1-5-21-1-2-3-1104)(managedBy=" + ownerInFilter +
                  ")))",
              AltScpBySidFilter(sid, owner, 0));
    EXPECT_EQ("(&(keywords=altIndex:2)(|(keywords=parentLink:S-1-5-21-1-2-3-1104)(managedBy=fake)))",
              AltScpBySidFilter(sid, "fake", 2));
    EXPECT_EQ("(&(keywords=altIndex:-3)(|(keywords=parentLink:S-1-5-21-1-2-3-1104)(managedBy=fake)))",
              AltScpBySidFilter(sid, "fake", -3));
}

TEST(ProfileLookupFilters, EmptyNameIsRefusedBeforeAnySearch)
{
    // no binding: any search would fail otherwise
    NGSchemaScpDynamic schema(vorn::ADObject(Z), nullptr, 6);
    // Both values are tried so that neither way of looking up a name can get round the check.
    for (bool byUnixName : {false, true})
        EXPECT_EQ("Empty user name/0",
                  Refusal([&] { schema.findZUserScp(vorn::ADObject(), "", 0, byUnixName); }));
}

} // namespace
