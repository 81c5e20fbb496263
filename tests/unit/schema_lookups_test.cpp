// The schema's containers, stamps, schema check and profile look-ups on the
// in-memory directory: what each finds, and which failures reach the caller.
#include "authz/qm.h"
#include "fake_directory.h"
#include "schema/zschema.h"
#include "test_support.h"
#include "zone_fixtures.h"
#include "zel/constants.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Exercises schema look-ups, container creation and the RFC schema check on an in-memory
// directory, where a test can seed entries, make a request fail and count what was sent. The
// fixture opens a zone of a given kind and seeds profiles in it; Outcome then reduces each look-up
// to one string, so that hits, misses and errors are compared alike. Running through the tests is
// one distinction: an entry that is absent is an ordinary result, while a refused request must
// reach the caller.
const std::string BASE = "DC=example,DC=test";

// Gives the DN found, "null" for a null object, "LDAP " and the result code for a directory error,
// or else the exception's message. Handlers are tried in order, so the one for LDAPException has
// to stand before the general one or its code would not be reported.
std::string Outcome(const std::function<vorn::ADObject()>& f)
{
    try {
        vorn::ADObject o = f();
        return o.isNull() ? "null" : o.dn();
    } catch (const LDAPException& e) {
        return "LDAP " + std::to_string(e.rc());
    } catch (const std::exception& e) {
        return e.what();
    }
}

class SchemaOnFake : public ::testing::Test {
protected:
    // Some calls take only a domain name, such as IsRfcSchemaThere; they find the binding through
    // the interpreter context, so it must be registered before a test starts.
    void SetUp() override { d.bindIn(interp.ctx()); }

    // A zone of the kind at dn and its strategy, as the zone types open it.
    std::shared_ptr<SchemaScp> open(const char* kind, const std::string& dn)
    {
        // The zone has to be stored first, because GetSchema chooses the strategy from the fetched
        // object and not from the kind.
        addZone(*d.binding, zoneKind(kind), dn);
        auto schema = std::dynamic_pointer_cast<SchemaScp>(GetSchema(d.binding->fetch(dn, nullptr, AD_ALL_OBJECTS)));
        EXPECT_TRUE(schema) << kind;
        return schema;
    }
    // A profile object in the zone's container.
    std::string profile(const std::string& zoneDn, const std::string& container, const std::string& cn,
                        FakeDirectory::Attrs attrs)
    {
        std::string dn = "CN=" + cn + ",CN=" + container + "," + zoneDn;
        attrs.push_back({"objectClass", {"serviceConnectionPoint"}});
        d.dir->seed(dn, attrs);
        return dn;
    }

    CurrentInterp interp;
    FakeDomain d;
};

TEST_F(SchemaOnFake, UnixNameLookUpsMatchTheWholeValue)
{
    const std::string tree = "CN=tree," + BASE;
    auto dynamicTree = open("tree-dynamic", tree);
    std::string bob = profile(tree, "Users", "bob@example.test", {{"keywords", {"login:bob"}}});
    // Two of these keywords end in "login:" and a name without being a login entry: one has a
    // longer key, the other has that text inside its value.
    std::string ann = profile(tree, "Users", "ann@example.test",
                              {{"keywords", {"login:ann", "aix.hostsallowedlogin:carl", "gecos:login:dave"}}});
    // Fetches the zone again on each call and searches it by Unix name. The strategy and the zone
    // are passed separately, so a caller must give the pair that belongs together.
    auto byUnix = [&](SchemaScp& s, const std::string& zone, const std::string& name) {
        vorn::ADObject z = d.binding->fetch(zone, nullptr, AD_ALL_OBJECTS);
        return Outcome([&] { return s.FindUserScpByUnixName(d.binding, z, name); });
    };
    EXPECT_EQ(bob, byUnix(*dynamicTree, tree, "bob"));
    EXPECT_EQ(ann, byUnix(*dynamicTree, tree, "ann"));
    // a keyword that only ends in "login:<name>" names no login
    EXPECT_EQ("could not find zone entry", byUnix(*dynamicTree, tree, "carl"));
    EXPECT_EQ("could not find zone entry", byUnix(*dynamicTree, tree, "dave"));
    // With the star read as a wildcard this would find bob.
    EXPECT_EQ("could not find zone entry", byUnix(*dynamicTree, tree, "b*"));

    // classic dynamic zones find the profile by its name, RFC zones by uid
    const std::string classic = "CN=classic," + BASE;
    auto dynamicClassic = open("classic-dynamic", classic);
    // The object's name and its login keyword differ on purpose, so the two look-ups below show
    // which one a classic dynamic zone goes by.
    std::string svc = profile(classic, "Users", "svc", {{"keywords", {"login:other"}}});
    EXPECT_EQ(svc, byUnix(*dynamicClassic, classic, "svc"));
    EXPECT_EQ("could not find zone entry", byUnix(*dynamicClassic, classic, "other"));
    const std::string rfc = "CN=rfc," + BASE;
    auto rfcTree = open("tree-rfc", rfc);
    // The uid holds parentheses and a star, which have a meaning in LDAP filters, and the login
    // keyword differs from it. Only the complete uid, taken literally, may match.
    std::string eve = profile(rfc, "Users", "eve@example.test", {{"uid", {"e(v)e*"}}, {"keywords", {"login:eve"}}});
    EXPECT_EQ(eve, byUnix(*rfcTree, rfc, "e(v)e*"));
    EXPECT_EQ("could not find zone entry", byUnix(*rfcTree, rfc, "e(v)e"));
    EXPECT_EQ("could not find zone entry", byUnix(*rfcTree, rfc, "eve"));
}

TEST_F(SchemaOnFake, AccountProfilesBySidHistoryAliasAndOrphanSid)
{
    const std::string tree = "CN=tree," + BASE;
    auto schema = open("tree-rfc", tree);
    vorn::ADObject ann = d.dir->seedUser("ann");
    const std::string old = "S-1-5-21-7-8-9-1234";
    // The history holds the SID object's own value, while the parentLink keywords carry the SID as
    // text; the look-up has to convert between the two forms.
    d.dir->set(ann.dn(), "sidHistory", {vorn::SID(old).value()});
    std::string main = profile(tree, "Users", "ann", {{"keywords", {"parentLink:" + old}}});
    std::string alias = profile(tree, "Users", "ann:2", {{"keywords", {"parentLink:" + old, "altIndex:2"}}});
    const std::string gone = "S-1-5-21-1000-2000-3000-4999";
    std::string orphan = profile(tree, "Users", "orphan", {{"keywords", {"parentLink:" + gone}}});

    // The user object is taken by value, yet the checks on placeholder further down expect to see
    // what the look-up wrote. They rely on copies of a vorn::ADObject sharing their content.
    auto find = [&](vorn::ADObject user, const std::string& name, int alt) {
        return Outcome([&] { return schema->findZUserScp(user, name, alt, false); });
    };
    // the account's own SID finds nothing; the one of its sidHistory does
    EXPECT_EQ(main, find(vorn::ADObject(), "ann@example.test", 0));
    EXPECT_EQ(alias, find(vorn::ADObject(), "ann@example.test", 2));
    // The account exists but has no profile with index 3, which gives null; an unknown account is
    // an exception instead.
    EXPECT_EQ("null", find(vorn::ADObject(), "ann@example.test", 3));
    // an account that is not there is the account look-up's refusal
    EXPECT_EQ("could not find nobody@example.test", find(vorn::ADObject(), "nobody@example.test", 0));

    vorn::ADObject placeholder;
    EXPECT_EQ(orphan, find(placeholder, "*" + gone, 0));
    EXPECT_EQ(gone, placeholder.sid().toMSString());
    // No account stands behind an orphan profile, so the look-up gives the placeholder a made-up
    // DN along with the SID.
    EXPECT_EQ("fake", placeholder.dn());
    // Text after the star that is no SID counts as nothing found, just like a proper SID that no
    // profile links to.
    EXPECT_EQ("null", find(vorn::ADObject(), "*not-a-sid", 0));
    EXPECT_EQ("null", find(vorn::ADObject(), "*S-1-5-21-1-1-1-1", 0));
}

TEST_F(SchemaOnFake, OnlyAbsenceCountsAsNotFound)
{
    const std::string tree = "CN=tree," + BASE;
    auto schema = open("tree-dynamic", tree);
    std::string bob = profile(tree, "Users", "bob@example.test", {{"keywords", {"login:bob"}}});
    EXPECT_EQ(bob, Outcome([&] { return schema->findScpByCN("bob@example.test", "Users"); }));
    EXPECT_EQ("null", Outcome([&] { return schema->findScpByCN("nobody", "Users"); }));
    // a container that is not there is absence too
    EXPECT_EQ("null", Outcome([&] { return schema->findScpByCN("bob@example.test", "Nowhere"); }));
    // Makes the next search fail with LDAP code 50, insufficient access. It is set anew before
    // each call, since it covers one search. Were the error treated as a miss, a caller could take
    // an existing profile for a missing one.
    d.dir->failNext(FakeOp::Search, 1, 50, "Insufficient access");
    EXPECT_EQ("LDAP 50", Outcome([&] { return schema->findScpByCN("bob@example.test", "Users"); }));
    d.dir->failNext(FakeOp::Search, 1, 50, "Insufficient access");
    EXPECT_EQ("LDAP 50",
              Outcome([&] { return schema->findZUserScp(vorn::ADObject(), "*S-1-5-21-1-2-3-4", 0, false); }));
    // Code 32, no such object, is the failure that does mean absence, so the same look-up now
    // returns null.
    d.dir->failNext(FakeOp::Search, 1, 32, "No such object");
    EXPECT_EQ("null", Outcome([&] { return schema->findZUserScp(vorn::ADObject(), "*S-1-5-21-1-2-3-4", 0, false); }));
}

TEST_F(SchemaOnFake, RfcSchemaCheck)
{
    EXPECT_TRUE(IsRfcSchemaThere("example.test"));
    // The binding is found whatever the case of the domain name.
    EXPECT_TRUE(IsRfcSchemaThere("EXAMPLE.test"));
    // a refused read of the class is no answer about it
    d.dir->failNext(FakeOp::Fetch, 1, 50, "Insufficient access");
    EXPECT_THROW(IsRfcSchemaThere("example.test"), LDAPException);
    // Lowering the second level to 1 is enough for a false answer, although the posixAccount class
    // is still there.
    d.dir->setLevels(4, 1);
    EXPECT_FALSE(IsRfcSchemaThere("example.test"));
    // The level goes back up first, so the next false can only come from the erased class.
    d.dir->setLevels(4, 4);
    d.dir->erase("CN=posixAccount,CN=Schema,CN=Configuration," + BASE);
    EXPECT_FALSE(IsRfcSchemaThere("example.test"));
    try {
        // An unknown domain throws instead of returning false, which would read as a statement
        // about its schema.
        IsRfcSchemaThere("other.test");
        ADD_FAILURE() << "no binding, no answer";
    } catch (const vorn::NotFoundException& e) {
        EXPECT_STREQ("No binding for domain other.test", e.what());
    }
}

TEST_F(SchemaOnFake, LocalContainersAreMadeOnceAndStamped)
{
    const std::string zone = "CN=classic," + BASE;
    auto schema = open("classic-rfc", zone);
    ASSERT_FALSE(d.dir->exists("CN=LocalUsers," + zone));
    // an object of that name deeper down is not the zone's container
    d.dir->seedContainer("CN=LocalUsers,CN=Users," + zone);
    schema->checkAndCreateContainer("LocalUsers");
    ASSERT_TRUE(d.dir->exists("CN=LocalUsers," + zone));
    EXPECT_EQ((std::vector<std::string>{"top", "container"}), d.dir->values("CN=LocalUsers," + zone, "objectClass"));
    // Clears the request log so that the count below covers the second call alone, which must send
    // no add.
    d.dir->clearRequests();
    schema->checkAndCreateContainer("LocalUsers");
    EXPECT_EQ(0, d.dir->count(FakeOp::Add));

    // The two clock readings enclose the call. Both bounds are inclusive, because all three times
    // may fall in the same second.
    const long long before = TimeToFileTime(time(nullptr)).toLongLong();
    schema->updateContainerTimestamp("LocalUsers");
    const long long after = TimeToFileTime(time(nullptr)).toLongLong();
    std::vector<std::string> stamp = d.dir->values("CN=LocalUsers," + zone, "description");
    ASSERT_EQ(1u, stamp.size());
    ASSERT_EQ(0u, stamp[0].rfind("lastupdatetime:", 0)) << stamp[0];
    long long written = std::stoll(stamp[0].substr(15));
    EXPECT_GE(written, before);
    EXPECT_LE(written, after);
    // The stamp is made from whole seconds, so it is a multiple of 10000000. Unix time 0, for
    // instance, is file time 116444736000000000.
    EXPECT_EQ(0, written % 10000000);
    EXPECT_FALSE(d.dir->exists("CN=LocalGroups," + zone));
    try {
        // Stamping does not create the container: LocalGroups was never made, so the call must
        // throw and name it.
        schema->updateContainerTimestamp("LocalGroups");
        ADD_FAILURE() << "a missing container was stamped";
    } catch (const vorn::NotFoundException& e) {
        EXPECT_STREQ("could not find container LocalGroups", e.what());
    }
}

} // namespace
