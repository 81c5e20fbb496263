// The profile look-up by owner asks for managedBy only where an object may
// hold the owner's DN there: the DC has no index for it and reads its whole
// database for the term. A profile that names its owner by managedBy alone
// is still found.
#include "directory/ldap_lookup.h"
#include "fake_directory.h"
#include "test_support.h"
#include "zel/dn.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class OwnerLookup : public ::testing::Test {
protected:
    OwnerLookup()
    {
        d.bindIn(in.ctx());
        zone = d.dir->seedContainer("CN=z," + d.dir->domainDN());
        d.dir->seedContainer("CN=Groups,CN=z," + d.dir->domainDN());
    }
    vorn::ADObject profile(const std::string& cn, const FakeDirectory::Attrs& extra)
    {
        FakeDirectory::Attrs attrs{{"objectClass", {"serviceConnectionPoint"}}};
        attrs.insert(attrs.end(), extra.begin(), extra.end());
        return d.dir->seed("CN=" + cn + ",CN=Groups,CN=z," + d.dir->domainDN(), attrs);
    }
    // The profile found, and whether the search asked for managedBy.
    std::pair<std::string, bool> find(const vorn::ADObject& owner, const std::string& ownerDn)
    {
        d.dir->clearRequests();
        std::string dn;
        try {
            dn = FindScpBySid(d.binding, zone, owner.sid(), "Groups", ownerDn).dn();
        } catch (const std::exception& e) {
            dn = e.what();
        }
        bool term = false;
        for (const FakeRequest& r : d.dir->requests)
            if (r.op == FakeOp::Search && r.detail.find("managedBy=") != std::string::npos)
                term = true;
        return {dn, term};
    }

    CurrentInterp in;
    FakeDomain d;
    vorn::ADObject zone;
};

TEST_F(OwnerLookup, TheManagedByTermOnlyWhereAnObjectMayHoldIt)
{
    vorn::ADObject linked = d.dir->seedGroup("linked");
    vorn::ADObject managed = d.dir->seedGroup("managed");
    const vorn::ADObject byLink = profile("p1", {{"keywords", {"parentLink:" + linked.sid().toMSString()}}});
    const vorn::ADObject byOwner = profile("p2", {{"managedBy", {managed.dn()}}});

    EXPECT_EQ(std::make_pair(byLink.dn(), false), find(linked, linked.dn()));
    EXPECT_EQ(std::make_pair(byOwner.dn(), true), find(managed, managed.dn()));
    // A placeholder's name is no DN: no managedBy holds it.
    EXPECT_EQ(std::make_pair(std::string("could not find zone entry"), false), find(managed, "fake"));
    // No backlink is kept for an owner of another domain.
    EXPECT_EQ(std::make_pair(byLink.dn(), true), find(linked, "CN=x,DC=far,DC=test"));
    // A backlink that cannot be read keeps the term.
    d.dir->failNext(FakeOp::Fetch, 1, 50, "Insufficient access");
    EXPECT_EQ(std::make_pair(byLink.dn(), true), find(linked, linked.dn()));
}

} // namespace
