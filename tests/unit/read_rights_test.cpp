// The caller's read rights on an object as its DACL shows them, on the
// in-memory directory: the descriptor is read with the DACL flag alone
// whatever flags a save or a delegation left on the binding, and a read that
// failed is made again by the next question.
#include "directory/read_rights.h"
#include "fake_directory.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// description, readable by Domain Admins and Authenticated Users in the
// descriptor an object without one of its own is read with.
AttributeFacts Description()
{
    AttributeFacts facts;
    facts.known = true;
    facts.id.fromRealMSString("bf967950-0de6-11d0-a285-00aa003049e2");
    return facts;
}

// The descriptor flags control of the read of dn's descriptor, -1 when none
// was made.
int DaclReadControl(const FakeDirectory& dir, const std::string& dn)
{
    for (const FakeRequest& r : dir.requests)
        if (r.op == FakeOp::Fetch && r.dn == dn)
            return r.sdControl;
    return -1;
}

TEST(ReadRights, TheDaclIsReadWithTheDaclFlagAlone)
{
    // Left by a save (owner, group and DACL), by a reload of the owner, by
    // nothing at all.
    for (const int left : {7, 5, 4, 0}) {
        SCOPED_TRACE(left);
        FakeDomain d;
        const std::string dn = d.dir->seedUser("u1").dn();
        d.dir->setSDFlag(left);
        d.dir->clearRequests();
        ReadRights rights(*d.dir, dn);
        EXPECT_TRUE(rights.canRead("description", Description()));
        EXPECT_EQ(4, DaclReadControl(*d.dir, dn));
        EXPECT_EQ(left, d.dir->getSDFlag()) << "the binding keeps its flags";
    }
}

TEST(ReadRights, AReadThatFailedIsMadeAgain)
{
    // The caller's token read late, then the descriptor.
    for (const int passed : {0, 1}) {
        SCOPED_TRACE(passed);
        FakeDomain d;
        const std::string dn = d.dir->seedUser("u1").dn();
        ReadRights rights(*d.dir, dn);
        d.dir->failAfter(passed, FakeOp::Fetch, 1, 85, "Timed out");
        EXPECT_THROW(rights.canRead("description", Description()), LDAPException);
        d.dir->clearRequests();
        EXPECT_TRUE(rights.canRead("description", Description()));
        EXPECT_EQ(2, d.dir->count(FakeOp::Fetch)) << "the token and the descriptor, read again";
        d.dir->clearRequests();
        EXPECT_TRUE(rights.canRead("description", Description()));
        EXPECT_EQ(0, d.dir->count(FakeOp::Fetch)) << "read once answered";
    }
}

} // namespace
