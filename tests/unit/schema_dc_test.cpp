// The schema code against the test DC, on zones made with plain LDAP adds:
// the strategy of every zone kind, the RFC 2307 check, the local containers
// and their stamps, and the profile look-ups.
#include "authz/qm.h"
#include "dc_fixture.h"
#include "directory/ldap_lookup.h"
#include "schema/zschema.h"
#include "zone_fixtures.h"
#include "zel/constants.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

// Runs the schema code against a live directory. Each zone test adds a zone below the scratch OU,
// reads it back and passes the object to GetSchema, which picks the strategy class from what is
// stored; the test then calls that strategy and compares the DNs, stamps or exceptions it gives.
// The fixture's profile helper adds the user entries that the look-ups must find or pass over.
// Accounts, SID history and profiles have to be in place before the first look-up that relies on
// them.
class DcSchema : public DcTest {
protected:
    vorn::ADObject read(const std::string& dn) { return GetADObjectByDN(dn); }
    // Adds a profile to the zone's Users container and returns its DN. A non-empty uid also brings
    // the posixAccount class, which carries that attribute; otherwise the entry is a bare
    // serviceConnectionPoint.
    std::string profile(const std::string& zoneDn, const std::string& cn, const std::vector<std::string>& keywords,
                        const std::string& uid = "")
    {
        vorn::ADObject p("CN=" + cn + ",CN=Users," + zoneDn);
        p["objectClass"] = "serviceConnectionPoint";
        for (const std::string& k : keywords)
            p["keywords"].addVal(k, true, false);
        if (!uid.empty()) {
            p["objectClass"].addVal("posixAccount", true, false);
            p["uid"] = uid;
        }
        binding->add(p);
        return p.dn();
    }
};

TEST_F(DcSchema, EveryZoneKindGetsItsStrategy)
{
    eval("cache off");
    // Keyed by the kind's name and read with at(), so a kind that zoneKinds() gains without an
    // entry here throws and fails the test.
    const std::map<std::string, const std::type_info*> expected = {
        {"classic-dynamic-v3", &typeid(SchemaScpDynamic)}, {"classic-dynamic", &typeid(SchemaScpDynamic)},
        {"classic-rfc-v3", &typeid(SchemaScpRfc)},         {"classic-rfc", &typeid(SchemaScpRfc)},
        {"classic-sfu", &typeid(SchemaSfu)},               {"tree-dynamic", &typeid(NGSchemaScpDynamic)},
        {"tree-rfc", &typeid(NGSchemaScpRfc)},             {"tree-sfu", &typeid(SchemaSfu)},
        {"computer-dynamic", &typeid(MachineDynamic)},     {"computer-rfc", &typeid(MachineRfc)}};
    int n = 0;
    for (const ZoneKind& kind : zoneKinds()) {
        SCOPED_TRACE(kind.name);
        std::string dn = "CN=z" + std::to_string(++n) + "," + scratch;
        // A computer zone needs a tree zone above it with the matching schema, so the tree takes
        // the numbered DN first and dn then moves below it. With n at 9 the tree is CN=z9 and the
        // computer zone is named for host9.
        if (kind.generation == ZoneGeneration::Computer) {
            ZoneLayout tree = addZone(*binding, zoneKind(kind.schemaType == 2 ? "tree-rfc" : "tree-dynamic"), dn);
            dn = computerZoneDN(tree.dn, "host" + std::to_string(n));
        }
        addZone(*binding, kind, dn);
        IZoneSchemaPtr schema = GetSchema(read(dn));
        ASSERT_TRUE(schema);
        // typeid on the dereferenced pointer compares the exact class; a dynamic_cast would also
        // accept a class derived from the expected one. SchemaSfu serves both a classic and a tree
        // kind, so isTreeZone() below has to tell those apart.
        EXPECT_EQ(*expected.at(kind.name), typeid(*schema));
        EXPECT_EQ(kind.version, schema->version());
        EXPECT_EQ(kind.schemaType, schema->getSchemaType());
        EXPECT_EQ(kind.generation != ZoneGeneration::Classic, schema->isTreeZone());
        EXPECT_EQ(kind.generation == ZoneGeneration::Computer, schema->isMachineZone());
        EXPECT_EQ(kind.computerVersion, dynamic_cast<SchemaBase&>(*schema).getComputerVersion());
    }
    // an object that is no zone
    try {
        GetSchema(read(scratch));
        ADD_FAILURE() << "an OU made a zone";
    } catch (const vorn::BadDataException& e) {
        EXPECT_EQ(scratch + " is not a zone", std::string(e.what()));
    }
}

TEST_F(DcSchema, TheTestForestHasTheRfcSchema) { EXPECT_TRUE(IsRfcSchemaThere(domain)); }

TEST_F(DcSchema, LocalUsersContainerOnceAndItsStampMoves)
{
    const std::string zone = "CN=classic," + scratch;
    addZone(*binding, zoneKind("classic-dynamic"), zone);
    auto schema = std::dynamic_pointer_cast<SchemaScp>(GetSchema(read(zone)));
    ASSERT_TRUE(schema);
    schema->checkAndCreateContainer("LocalUsers");
    // The second call must find the container the first one made. The single search hit, with a DN
    // directly below the zone, shows that it added nothing and that the place is right.
    schema->checkAndCreateContainer("LocalUsers");
    vorn::ADObjectList made = binding->search("(cn=LocalUsers)", zone, nullptr, 2, 0);
    ASSERT_EQ(1u, made.size());
    EXPECT_EQ("CN=LocalUsers," + zone, made.begin()->dn());

    // Stamps the container and returns the number stored after "lastupdatetime:", whose 15
    // characters are what substr skips. at(0) throws if the description has no value, instead of
    // reading past the end.
    auto stamp = [&] {
        schema->updateContainerTimestamp("LocalUsers");
        std::vector<std::string> v = read("CN=LocalUsers," + zone)["description"].getValues();
        EXPECT_EQ(1u, v.size());
        EXPECT_EQ(0u, v.at(0).rfind("lastupdatetime:", 0));
        return Int64(v.at(0).substr(15)).toLongLong();
    };
    const long long before = TimeToFileTime(time(nullptr)).toLongLong();
    long long first = stamp();
    EXPECT_GE(first, before);
    // File times count units of 100 nanoseconds, so one second is 10000000. The pause makes the
    // clock advance by at least that much; without it both stamps could be equal and the test
    // could not see the stamp move.
    sleep(1);
    long long second = stamp();
    EXPECT_GE(second, first + 10000000);
    EXPECT_LE(second, TimeToFileTime(time(nullptr)).toLongLong());
}

TEST_F(DcSchema, LookUpsFindTheirProfileAndNothingElse)
{
    eval("cache off");
    const std::string tree = "CN=tree," + scratch;
    addZone(*binding, zoneKind("tree-dynamic"), tree);
    auto schema = std::dynamic_pointer_cast<SchemaScp>(GetSchema(read(tree)));
    ASSERT_TRUE(schema);

    // a user whose profile names the SID it had in another domain
    vorn::ADObject user("CN=dcs-ann" + std::to_string(getpid()) + "," + scratch);
    const std::string account = "dcsann" + std::to_string(getpid());
    user["objectClass"] = "user";
    user["sAMAccountName"] = account;
    binding->add(user);
    const std::string oldSid = "S-1-5-21-1111-2222-3333-4321";
    // The history can only be added once the account exists. The profiles below link to this old
    // SID, so a look-up by account name reaches them only through the history.
    addSidHistory(user.dn(), oldSid);
    const std::string gone = "S-1-5-21-1111-2222-3333-4999";

    std::string ann = profile(tree, account, {"login:ann", "parentLink:" + oldSid});
    // Same parentLink as the main profile; only altIndex sets the two apart.
    std::string alias = profile(tree, account + ":2", {"login:ann2", "parentLink:" + oldSid, "altIndex:2"});
    // The second keyword ends in "login:carl", so a filter that matched the end of a keyword would
    // wrongly find bob under the name carl.
    std::string bob = profile(tree, "bob", {"login:bob", "aix.hostsallowedlogin:carl"});
    std::string orphan = profile(tree, "orphan", {"login:orphan", "parentLink:" + gone});

    auto found = [](const vorn::ADObject& o) { return o.isNull() ? std::string("null") : o.dn(); };
    EXPECT_EQ(ann, found(schema->findZUserScp(vorn::ADObject(), account + "@" + domain, 0, false)));
    EXPECT_EQ(alias, found(schema->findZUserScp(vorn::ADObject(), account + "@" + domain, 2, false)));
    // Neither profile has index 1. A look-up by account then gives a null object, while the
    // look-up by Unix name below throws when it finds nothing.
    EXPECT_EQ("null", found(schema->findZUserScp(vorn::ADObject(), account + "@" + domain, 1, false)));
    EXPECT_EQ(bob, found(schema->findZUserScp(vorn::ADObject(), "bob", 0, true)));
    try {
        schema->findZUserScp(vorn::ADObject(), "carl", 0, true);
        ADD_FAILURE() << "a host list entry was taken for a login";
    } catch (const vorn::NotFoundException& e) {
        EXPECT_STREQ("could not find zone entry", e.what());
    }
    // A name made of "*" and a SID asks for the profile linked to that SID without an account. The
    // object passed in is filled with the SID, which the caller can read afterwards.
    vorn::ADObject placeholder;
    EXPECT_EQ(orphan, found(schema->findZUserScp(placeholder, "*" + gone, 0, false)));
    EXPECT_EQ(gone, placeholder.sid().toMSString());
    EXPECT_EQ(ann, found(FindScpByCN(binding, read(tree), account, "Users")));
    EXPECT_EQ(bob, found(FindScpByName(binding, read(tree), "bob", "Users")));
    // Two profiles link to this SID; with 0 as the last argument the one without altIndex is
    // returned.
    EXPECT_EQ(ann, found(FindAltScpBySid(binding, read(tree), vorn::SID(oldSid), "Users", "CN=nobody", 0)));

    // RFC 2307 zones: the uid, matched literally
    const std::string rfc = "CN=rfc," + scratch;
    addZone(*binding, zoneKind("tree-rfc"), rfc);
    auto rfcSchema = std::dynamic_pointer_cast<SchemaScp>(GetSchema(read(rfc)));
    ASSERT_TRUE(rfcSchema);
    std::string eve = profile(rfc, "eve", {"login:eve"}, "e(v)e*");
    // Bait for the next look-up: if the star in "e(v)e*" acted as a wildcard, "e(v)elyn" would
    // match too.
    profile(rfc, "evelyn", {}, "e(v)elyn");
    EXPECT_EQ(eve, found(rfcSchema->findZUserScp(vorn::ADObject(), "e(v)e*", 0, true)));
    // In turn: the name without its star, the login keyword where the uid is what counts, and the
    // star in LDAP filter escape form, which must be taken as plain text.
    for (const char* miss : {"e(v)e", "eve", "e(v)e\\2a"}) {
        SCOPED_TRACE(miss);
        EXPECT_THROW(rfcSchema->findZUserScp(vorn::ADObject(), miss, 0, true), vorn::NotFoundException);
    }
}

} // namespace
