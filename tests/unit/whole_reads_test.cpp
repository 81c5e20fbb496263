// An account read from its domain with all its attributes already holds its
// SID history and its managedObjects backlink: the profile look-ups take
// them from it and send no further request. Any other read (some
// attributes, a global catalog's partial set, an object made in memory, a
// history cut into ranges) still has them loaded.
#include "directory/ldap_lookup.h"
#include "directory/principal.h"
#include "fake_directory.h"
#include "test_support.h"
#include "zel/constants.h"
#include "zel/dn.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Two entries, so that a range limit of one is certain to cut the history.
const char* const kHistory[] = {"S-1-5-21-7-7-7-500", "S-1-5-21-7-7-7-501"};

// Holds one domain bound to the current interpreter and a global catalog beside it. Tests read an
// account through either, clear the domain's request log, run the look-ups and count what the
// domain was asked.
struct WholeReads : ::testing::Test {
    CurrentInterp in;
    FakeDomain d;
    FakeDomain gc{"example.test"};
    std::string zoneUsers, plain, historied, manager;

    WholeReads()
    {
        d.bindIn(in.ctx());
        // The directory is replaced before the binding is made, because the binding is built on
        // the directory it is given; in the other order it would go on serving the old one.
        gc.dir = std::make_shared<FakeDirectory>("example.test", "S-1-5-21-1000-2000-3000", true);
        gc.binding = std::make_shared<MyBinding>(gc.dir);
        d.dir->seedContainer("CN=z," + d.dir->domainDN());
        zoneUsers = d.dir->seedContainer("CN=Users,CN=z," + d.dir->domainDN()).dn();
        plain = d.dir->seedUser("plain").dn();
        historied = d.dir->seedUser("historied").dn();
        d.dir->set(historied, "sidHistory", {vorn::SID(kHistory[0]).value(), vorn::SID(kHistory[1]).value()});
        manager = d.dir->seedUser("manager").dn();
        // Only managedBy is seeded, on the OU; the manager's managedObjects is the backlink of it.
        // The plain user is named by no object and so gives the negative answer.
        d.dir->seed("OU=managed," + d.dir->domainDN(),
                    {{"objectClass", {"organizationalUnit"}}, {"managedBy", {manager}}});
    }

    // Returns the SIDs in the order GetUserSids gives them. The tests compare whole vectors, so
    // the account's own SID must come first and its history after it, in stored order.
    std::vector<std::string> sids(vorn::ADObject o)
    {
        std::vector<vorn::SID> out;
        GetUserSids(o, out);
        std::vector<std::string> text;
        for (const vorn::SID& s : out)
            text.push_back(s.toMSString());
        return text;
    }
};

// Runs the same look-ups on accounts obtained in six ways. The answers must be the same each time;
// only the number of requests may differ.
TEST_F(WholeReads, HistoryAndBacklinkComeFromTheReadItself)
{
    // Attribute lists end with a null pointer. Passing nullptr in place of a list asks for every
    // attribute, which is what makes a read whole.
    const char* some[] = {"sAMAccountName", nullptr};
    using Read = std::function<vorn::ADObject(const std::string&)>;
    struct Case {
        const char* how;
        Read read;
        bool whole;
    } cases[] = {
        {"fetched with every attribute", [&](const std::string& dn) { return d.binding->fetch(dn, nullptr, AD_ALL_OBJECTS); },
         true},
        {"found by a search for every attribute",
         [&](const std::string& dn) { return *d.binding->search("(distinguishedName=" + dn + ")", "", nullptr, 2, 0).begin(); },
         true},
        {"by its account name", [&](const std::string& dn) { return GetADUser(vorn::DN::cnFromDn(dn) + "@example.test"); },
         true},
        {"fetched with some attributes", [&](const std::string& dn) { return d.binding->fetch(dn, some, AD_ALL_OBJECTS); },
         false},
        {"from a global catalog", [&](const std::string& dn) { return gc.binding->fetch(dn, nullptr, AD_ALL_OBJECTS); },
         false},
        {"made in memory",
         [&](const std::string& dn) {
             // Carries a DN and a SID and nothing else, so its history and backlink can only come
             // from the directory.
             vorn::ADObject o(dn);
             o.setSid(d.dir->get(dn).sid());
             return o;
         },
         false},
    };
    // The catalog's copies are seeded in the first round and found by exists in later ones. They
    // have a class and a SID but no history or backlink, so the look-ups must get those from the
    // domain.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // The global catalog's copy of each account.
        for (const std::string& dn : {plain, historied, manager})
            if (!gc.dir->exists(dn))
                gc.dir->seed(dn, {{"objectClass", {"user"}}, {"objectSid", {d.dir->get(dn).sid().toMSString()}}});

        vorn::ADObject p = c.read(plain), h = c.read(historied), m = c.read(manager);
        EXPECT_EQ(c.whole, p.holdsAllAttributes());
        // Drops the requests of the reads themselves, so the counts at the end cover the look-ups
        // only.
        d.dir->clearRequests();
        EXPECT_EQ(std::vector<std::string>{d.dir->get(plain).sid().toMSString()}, sids(p));
        EXPECT_EQ((std::vector<std::string>{d.dir->get(historied).sid().toMSString(), kHistory[0], kHistory[1]}),
                  sids(h));
        EXPECT_FALSE(MayBeManagedBelow(p, zoneUsers));
        EXPECT_TRUE(MayBeManagedBelow(m, zoneUsers));
        // What a whole read holds needs no request; anything else loads
        // each history and reads each backlink.
        EXPECT_EQ(c.whole ? 0 : 2, d.dir->count(FakeOp::Values));
        // Two look-ups of each kind follow the clearing: sids for p and h costs one Values request
        // each, and MayBeManagedBelow for p and m one Fetch each. An account without history or
        // backlink still costs its request, because an object that is not whole cannot tell absent
        // from not read.
        EXPECT_EQ(c.whole ? 0 : 2, d.dir->count(FakeOp::Fetch));
    }
}

// The object counts as whole although its history arrived in part, so that flag alone must not
// stop the look-up from asking for the rest.
TEST_F(WholeReads, AHistoryCutIntoRangesIsLoadedWhole)
{
    d.dir->rangeLimit = 1;
    vorn::ADObject h = d.binding->fetch(historied, nullptr, AD_ALL_OBJECTS);
    ASSERT_TRUE(h.holdsAllAttributes());
    d.dir->clearRequests();
    EXPECT_EQ((std::vector<std::string>{h.sid().toMSString(), kHistory[0], kHistory[1]}), sids(h));
    // Asks for at least one request and leaves the number open, since it depends on how the ranges
    // are fetched.
    EXPECT_LT(0, d.dir->count(FakeOp::Values));
}

// The cache has to keep with each entry whether the read was whole. Were the mark lost, plain
// would be loaded again needlessly; were it set for every entry, historied would pass as having no
// history.
TEST_F(WholeReads, AWholeReadFromTheCacheStaysWhole)
{
    in.cache().memory();
    in.cache().enable(true);
    const char* some[] = {"sAMAccountName", nullptr};
    d.binding->fetch(plain, nullptr, AD_ALL_OBJECTS);
    d.binding->fetch(historied, some, AD_ALL_OBJECTS);
    // The two reads above fill the cache. Clearing the log after them means that any request
    // counted at the end comes from the repeated reads, which use the same attribute lists.
    d.dir->clearRequests();
    EXPECT_TRUE(d.binding->fetch(plain, nullptr, AD_ALL_OBJECTS).holdsAllAttributes());
    EXPECT_FALSE(d.binding->fetch(historied, some, AD_ALL_OBJECTS).holdsAllAttributes());
    EXPECT_EQ(0u, d.dir->requests.size()); // both answered by the cache
}

} // namespace
