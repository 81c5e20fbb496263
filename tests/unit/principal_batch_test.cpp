// Accounts read for many SIDs at once: a batch answers every SID as the look-up
// of that SID alone would, own domain first, then every binding, in a few
// searches; a batch too big for one reply leaves each SID to its own look-up,
// and a directory that cannot answer fails the batch at once. Objects read
// for many DNs at once: each DN answered as its own read would, a DN no
// search returned left to that read, a batch too big for one reply left to
// each DN's own read, and any other failed search an error.
#include "directory/ldap_lookup.h"
#include "directory/principal.h"
#include "fake_directory.h"
#include "test_support.h"
#include "zel/ldapbinding.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

const char OTHER_SID[] = "S-1-5-21-4000-5000-6000";

// An interpreter with the bindings of two domains.
class TwoDomains : public ::testing::Test {
protected:
    TwoDomains() : other("other.test", OTHER_SID)
    {
        own.bindIn(in.ctx());
        other.bindIn(in.ctx());
    }
    int searches() const { return own.dir->count(FakeOp::Search) + other.dir->count(FakeOp::Search); }
    int requests() const { return static_cast<int>(own.dir->requests.size() + other.dir->requests.size()); }
    void clear()
    {
        own.dir->clearRequests();
        other.dir->clearRequests();
    }

    CurrentInterp in;
    FakeDomain own;
    FakeDomain other;
};

class Batch : public TwoDomains {
protected:
    Batch()
    {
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

// Principals of two domains, a foreign security principal standing for one
// of the other domain, a DN that is gone and one of a domain without a
// binding.
class DnBatch : public TwoDomains {
protected:
    DnBatch()
    {
        for (int i = 0; i < 70; ++i)
            dns.push_back(own.dir->seedUser("u" + std::to_string(i)).dn());
        for (int i = 0; i < 10; ++i)
            dns.push_back(own.dir->seedGroup("g" + std::to_string(i)).dn());
        const vorn::ADObject far = other.dir->seedUser("far");
        dns.push_back(other.dir->seedGroup("og").dn());
        own.dir->seedContainer("CN=ForeignSecurityPrincipals," + own.dir->domainDN());
        dns.push_back(own.dir
                          ->seed("CN=" + far.sid().toMSString() + ",CN=ForeignSecurityPrincipals," + own.dir->domainDN(),
                                 {{"objectClass", {"foreignSecurityPrincipal"}}, {"objectSid", {far.sid().toMSString()}}})
                          .dn());
        dns.push_back("CN=gone,CN=Users," + own.dir->domainDN());
        dns.push_back("CN=carol,CN=Users,DC=nobinding,DC=test");
        // Spelled otherwise than the directory spells it, and twice.
        dns.push_back(upper(dns[3]));
    }

    // What reading each DN and resolving a foreign principal gives, or its
    // error.
    std::vector<std::string> answers()
    {
        std::vector<std::string> out;
        for (const std::string& dn : dns) {
            try {
                vorn::ADObject o = GetADObjectByDN(dn);
                vorn::ADObject named = LookupForeignUser(o);
                out.push_back(o.dn() + " " + o.getString("sAMAccountName", "-") + " " + ObjectCategoryText(o) +
                              " -> " + named.dn());
            } catch (const std::exception& e) {
                out.push_back(std::string("error: ") + e.what());
            }
        }
        return out;
    }

    std::vector<std::string> dns;
};

TEST_F(DnBatch, AnswersEachDnAsItsOwnReadInAFewSearches)
{
    const std::vector<std::string> single = answers();
    ASSERT_EQ(dns.size(), single.size());
    EXPECT_EQ(dns[0] + " u0 Person -> " + dns[0], single[0]);
    EXPECT_EQ(dns[70] + " g0 Group -> " + dns[70], single[70]);
    EXPECT_EQ(0u, single[81].find(dns[81] + " - Foreign-Security-Principal -> CN=far,CN=Users,DC=other,DC=test"))
        << single[81];
    EXPECT_EQ(0u, single[82].find("error: ")) << single[82];
    EXPECT_EQ("error: No binding for domain nobinding.test", single[83]);
    EXPECT_EQ(single[3], single[84]);

    clear();
    {
        ObjectsByDn batch(dns);
        // Own domain: two searches of 50 and 31 DNs; the other domain one;
        // the foreign principal's SID, own domain then every binding.
        const int made = requests();
        EXPECT_LE(made, 6);
        for (const FakeDirectory* dir : {own.dir.get(), other.dir.get()})
            for (const FakeRequest& r : dir->requests)
                EXPECT_TRUE(r.unpaged) << r.detail;
        EXPECT_EQ(single, answers());
        // Only the DN no search returned is read again, alone.
        EXPECT_EQ(made + 1, requests());
        EXPECT_EQ(1, own.dir->count(FakeOp::Fetch));
    }
    EXPECT_EQ(nullptr, ObjectsByDn::active());
    clear();
    EXPECT_EQ(single, answers());
    EXPECT_LE(static_cast<int>(dns.size()) - 1, requests()) << "the batch outlived its scope";
}

TEST_F(DnBatch, ABatchTheServerWillNotAnswerAtOnceLeavesEveryDnToItsOwnRead)
{
    const std::vector<std::string> single = answers();
    struct Case {
        const char* what;
        std::function<void()> arrange;
    } cases[] = {
        {"size limit", [&] { own.dir->failNext(FakeOp::Search, 1, 4, "Size limit exceeded"); }},
        {"admin limit", [&] { own.dir->failNext(FakeOp::Search, 1, 11, "Administrative limit exceeded"); }},
        // too small for 50 accounts in one reply
        {"small server limit", [&] { own.dir->maxPageSize = 10; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        own.dir->clearFailures();
        c.arrange();
        {
            ObjectsByDn batch(dns);
            EXPECT_EQ(&batch, ObjectsByDn::active());
            clear();
            EXPECT_EQ(single, answers());
            // Every DN of a domain with a binding is read alone.
            EXPECT_LE(static_cast<int>(dns.size()) - 1,
                      own.dir->count(FakeOp::Fetch) + other.dir->count(FakeOp::Fetch));
        }
        EXPECT_EQ(nullptr, ObjectsByDn::active());
        EXPECT_EQ(nullptr, PrincipalsBySid::active());
        own.dir->maxPageSize = 1000;
    }
}

TEST_F(DnBatch, ABatchTheDirectoryCannotAnswerIsAnError)
{
    struct Case {
        int code;
        const char* text;
    } cases[] = {{50, "Insufficient access"}, {81, "Server down"}, {85, "Timed out"}, {52, "Unavailable"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        own.dir->clearFailures();
        // The server stays away, a new connection or not.
        own.dir->failNext(FakeOp::Search, 1000, c.code, c.text);
        clear();
        try {
            ObjectsByDn batch(dns);
            ADD_FAILURE() << "a batch from part of its searches";
        } catch (const LDAPException& e) {
            EXPECT_EQ(c.code, e.rc());
            EXPECT_STREQ(c.text, e.what());
        }
        EXPECT_EQ(nullptr, ObjectsByDn::active());
        EXPECT_EQ(nullptr, PrincipalsBySid::active());
        // The failed search and at most its repeat on a new connection.
        EXPECT_LE(own.dir->count(FakeOp::Search), 2);
    }
    own.dir->clearFailures();
}

TEST_F(DnBatch, EndsWithItsScopeAndNests)
{
    {
        ObjectsByDn outer(std::vector<std::string>{dns[0]});
        {
            ObjectsByDn inner(std::vector<std::string>{dns[1]});
            EXPECT_EQ(&inner, ObjectsByDn::active());
            // The foreign principal's batch comes and goes with its own.
            ObjectsByDn withForeign(std::vector<std::string>{dns[81]});
            EXPECT_NE(nullptr, PrincipalsBySid::active());
        }
        EXPECT_EQ(nullptr, PrincipalsBySid::active());
        EXPECT_EQ(&outer, ObjectsByDn::active());
    }
    EXPECT_EQ(nullptr, ObjectsByDn::active());
}

} // namespace
