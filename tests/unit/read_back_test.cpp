// The read after a write: the stored object replaces the one in hand, and a
// read that fails leaves the one in hand, since the write went through.
#include "directory/ldap_lookup.h"
#include "fake_directory.h"
#include "test_support.h"
#include "zel/constants.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ReadBack, TheStoredObjectOrTheOneInHand)
{
    CurrentInterp in;
    FakeDomain d;
    d.bindIn(in.ctx());
    const std::string dn = d.dir->seedUser("alice").dn();
    struct Case {
        const char* what;
        int failCode; // 0: the read succeeds
        bool replaced;
        int reads;
    } cases[] = {
        {"read", 0, true, 1},
        {"gone", 32, false, 1},
        {"refused", 50, false, 1},
        {"timed out", 3, false, 1},
        // read again once on a new connection, as every read is
        {"connection lost", 81, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vorn::ADObject held(dn);
        held[AD_DESCRIPTION] = "as written";
        if (c.failCode)
            d.dir->failNext(FakeOp::Fetch, 1, c.failCode, "refused");
        d.dir->clearRequests();
        EXPECT_NO_THROW(ReadBackInto(*d.binding, dn, held));
        EXPECT_EQ(c.reads, d.dir->count(FakeOp::Fetch));
        EXPECT_EQ(c.replaced ? "" : "as written", held.getString(AD_DESCRIPTION, ""));
        EXPECT_EQ(c.replaced, !held.getString(AD_WHEN_CREATED, "").empty());
        EXPECT_EQ(c.replaced ? "alice" : "", held.getString("sAMAccountName", ""));
    }
}

} // namespace
