// Accounts read for many SIDs at once: a batch answers every SID as the look-up
// of that SID alone would, own domain first, then every binding, in a few
// searches; a batch too big for one reply leaves each SID to its own look-up,
// and a directory that cannot answer fails the batch at once.
#include "directory/ldap_lookup.h"
#include "fake_directory.h"
#include "test_support.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char OTHER_SID[] = "S-1-5-21-4000-5000-6000";

class Batch : public ::testing::Test {
protected:
    Batch() : other("other.test", OTHER_SID)
    {
        own.bindIn(in.ctx());
        other.bindIn(in.ctx());
        for (int i = 0; i < 120; ++i)
            sids.push_back(own.dir->seedUser("u" + std::to_string(i)).sid());
        // Found by the history of an account of the other domain's binding
        // only after the own domain's binding had none.
        vorn::ADObject moved = own.dir->seedUser("moved");
        own.dir->set(moved.dn(), "sidHistory", {vorn::SID(std::string(OTHER_SID) + "-777").value()});
        sids.push_back(vorn::SID(std::string(OTHER_SID) + "-777"));
        sids.push_back(other.dir->seedGroup("og").sid());
        // A foreign principal is never the answer.
        own.dir->seed("CN=S-1-5-21-9-9-9-1,CN=Users," + own.dir->domainDN(),
                      {{"objectClass", {"foreignSecurityPrincipal"}}, {"objectSid", {"S-1-5-21-9-9-9-1"}}});
        sids.push_back(vorn::SID("S-1-5-21-9-9-9-1"));
        sids.push_back(vorn::SID("S-1-5-21-1000-2000-3000-99999"));
    }

    // The DN each SID's look-up gives, or its error.
    std::vector<std::string> answers()
    {
        std::vector<std::string> out;
        for (vorn::SID sid : sids) {
            try {
                out.push_back(GetPrincipalBySid(sid).dn());
            } catch (const std::exception& e) {
                out.push_back(std::string("error: ") + e.what());
            }
        }
        return out;
    }
    int searches() const { return own.dir->count(FakeOp::Search) + other.dir->count(FakeOp::Search); }
    void clear()
    {
        own.dir->clearRequests();
        other.dir->clearRequests();
    }

    CurrentInterp in;
    FakeDomain own;
    FakeDomain other;
    std::vector<vorn::SID> sids;
};

TEST_F(Batch, AnswersEachSidAsItsOwnLookUpInAFewSearches)
{
    const std::vector<std::string> single = answers();
    ASSERT_EQ(sids.size(), single.size());
    EXPECT_EQ("CN=u0,CN=Users," + own.dir->domainDN(), single[0]);
    EXPECT_EQ("CN=moved,CN=Users," + own.dir->domainDN(), single[120]);
    EXPECT_EQ("CN=og,CN=Users," + other.dir->domainDN(), single[121]);
    EXPECT_EQ("error: could not find S-1-5-21-9-9-9-1\n", single[122]);
    EXPECT_EQ("error: could not find S-1-5-21-1000-2000-3000-99999\n", single[123]);

    clear();
    PrincipalsBySid batch(sids);
    const int made = searches();
    // Own domain: three searches of 50 SIDs and a page; then every binding
    // for the few left.
    EXPECT_LE(made, 10);
    // Paging state would cost the server more than the search itself.
    for (const FakeRequest& r : own.dir->requests)
        EXPECT_TRUE(r.unpaged) << r.detail;
    EXPECT_EQ(single, answers());
    EXPECT_EQ(made, searches()) << "a batched SID was searched again";
}

TEST_F(Batch, ABatchTheServerWillNotAnswerAtOnceLeavesEverySidToItsOwnLookUp)
{
    const std::vector<std::string> single = answers();
    struct Case {
        int code;
        const char* text;
    } cases[] = {{4, "Size limit exceeded"}, {11, "Administrative limit exceeded"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        own.dir->clearFailures();
        own.dir->failNext(FakeOp::Search, 1, c.code, c.text);
        PrincipalsBySid batch(sids);
        clear();
        EXPECT_EQ(single, answers());
        EXPECT_GE(searches(), static_cast<int>(sids.size()));
    }
}

TEST_F(Batch, ABatchTheDirectoryCannotAnswerFailsOnceForEverySid)
{
    struct Case {
        int code;
        const char* text;
    } cases[] = {{81, "Server down"}, {85, "Timed out"}, {50, "Insufficient access"}, {52, "Unavailable"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        own.dir->clearFailures();
        // The server stays away, a new connection or not.
        own.dir->failNext(FakeOp::Search, 1000, c.code, c.text);
        clear();
        try {
            PrincipalsBySid batch(sids);
            ADD_FAILURE() << "no error";
        } catch (const LDAPException& e) {
            EXPECT_EQ(c.code, e.rc());
            EXPECT_STREQ(c.text, e.what());
        }
        EXPECT_EQ(nullptr, PrincipalsBySid::active());
        // The failed search and at most its repeat on a new connection.
        EXPECT_LE(own.dir->count(FakeOp::Search), 2);
        EXPECT_EQ(0, other.dir->count(FakeOp::Search));
    }
}

TEST_F(Batch, EndsWithItsScopeAndNests)
{
    {
        PrincipalsBySid outer(std::vector<vorn::SID>{sids[0]});
        {
            PrincipalsBySid inner(std::vector<vorn::SID>{sids[1]});
            EXPECT_EQ(&inner, PrincipalsBySid::active());
        }
        EXPECT_EQ(&outer, PrincipalsBySid::active());
    }
    EXPECT_EQ(nullptr, PrincipalsBySid::active());
}

} // namespace
