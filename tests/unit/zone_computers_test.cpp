// Zone computers and the NIS servers group through the zone's computer
// capability, each scenario on the in-memory directory and on the test DC:
// the profile a computer gets, how it is found, changed, listed and
// deleted, orphans, the account's DNS host name, and the System-container
// refusal.
#include "dc_fixture.h"
#include "directory/mybinding.h"
#include "fake_directory.h"
#include "mlk_user.h"
#include "scenario_support.h"
#include "schema/zschema.h"
#include "test_support.h"
#include "zone_fixtures.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/guid.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Computers = std::vector<std::shared_ptr<ZoneComputer>>;

const char DOMAIN_DN[] = "DC=example,DC=test";

Computers List(TestZone& zone, const std::string& filter = "")
{
    Computers out;
    zone.getZoneComputers(filter, out);
    return out;
}

struct Host {
    vorn::ADObject account;
    std::string name; // NAME$@example.test
};

Host NewHost(const Where& w)
{
    Host h;
    h.account = addComputerAccount(*w.binding, w.base, Unique("h"));
    h.name = h.account.getString("sAMAccountName", "") + "@example.test";
    return h;
}

// A computer account as a join may leave it: no DNS host name yet.
Host NewHostWithoutDnsName(const Where& w)
{
    Host h;
    const std::string cn = Unique("n");
    vorn::ADObject c(vorn::DN::childDN(w.base, cn, "CN"));
    c["objectClass"] = "computer";
    c["sAMAccountName"] = upper(cn) + "$";
    w.binding->add(c);
    h.account = w.binding->fetch(c.dn(), nullptr, AD_ALL_OBJECTS);
    h.name = upper(cn) + "$@example.test";
    return h;
}

// A computer profile made by plain adds, as other tools leave them.
std::string AddProfile(const Where& w, const std::string& zoneDn, const std::string& cn, const V& keywords,
                       const std::string& managedBy = "")
{
    vorn::ADObject p(vorn::DN::childDN(zoneChildDN(zoneDn, "Computers"), cn, "CN"));
    p["objectClass"] = "serviceConnectionPoint";
    p["displayName"] = "$VornComputerVersion2";
    for (const std::string& k : keywords)
        p["keywords"].addVal(k, true, false);
    if (!managedBy.empty())
        p["managedBy"] = managedBy;
    w.binding->add(p);
    return p.dn();
}

struct ComputerCase {
    const char* kind;
    const char* marker;
};

const ComputerCase kComputerCases[] = {
    {"classic-dynamic-v3", "$VornComputerVersion2"}, {"classic-rfc", "$VornComputerVersion2"},
    {"classic-sfu", "$VornComputerVersion2"},        {"tree-dynamic", "$VornComputerVersion3"},
    {"tree-rfc", "$VornComputerVersion3"},           {"tree-sfu", "$VornComputerVersion3"},
};

void ComputerLifeCycle(const Where& w, const ComputerCase& c)
{
    SCOPED_TRACE(c.kind);
    ZoneLayout layout;
    auto zone = NewZone(w, c.kind, &layout);
    Host host = NewHost(w);
    const std::string sid = host.account.sid().toMSString();
    const std::string dnsName = host.account.getString("dNSHostName", "");

    std::shared_ptr<ZoneComputer> computer = zone->newZoneComputer(host.name);
    EXPECT_TRUE(computer->isNew);
    EXPECT_EQ(host.name, computer->name);
    EXPECT_EQ(dnsName, computer->dnsName);
    computer->keywords["cpus"] = "4";
    computer->keywords["unix_enabled"] = "True";
    zone->saveZoneComputer(computer);
    EXPECT_FALSE(computer->isNew);

    const std::string dn = vorn::DN::childDN(zoneChildDN(layout.dn, "Computers"), dnsName, "CN");
    vorn::ADObject stored = Read(w, dn);
    ASSERT_FALSE(stored.isNull()) << dn;
    EXPECT_TRUE(Has(Values(stored, "objectClass"), "serviceConnectionPoint"));
    EXPECT_EQ(c.marker, stored.getString("displayName", ""));
    EXPECT_EQ((V{"cpus:4", "parentLink:" + sid, "unix_enabled:True"}), Values(stored, "keywords"));
    EXPECT_EQ("Computer already in zone", Refusal([&] { zone->newZoneComputer(host.name); }));

    std::shared_ptr<ZoneComputer> loaded = zone->getZoneComputer(host.name);
    EXPECT_EQ(host.name, loaded->name);
    EXPECT_EQ(dnsName, loaded->dnsName);
    EXPECT_EQ((StringMap{{"cpus", "4"}, {"parentLink", sid}, {"unix_enabled", "True"}}), loaded->keywords);
    EXPECT_EQ(host.account.sid(), loaded->computer.sid());
    EXPECT_FALSE(loaded->isNew);

    // A key taken out is gone after the save; the marker and the name stay.
    loaded->keywords.erase("unix_enabled");
    loaded->keywords["cpus"] = "8";
    zone->saveZoneComputer(loaded);
    stored = Read(w, dn);
    EXPECT_EQ((V{"cpus:8", "parentLink:" + sid}), Values(stored, "keywords"));
    EXPECT_EQ(c.marker, stored.getString("displayName", ""));

    // The listing finds the account from the profile; its filter is not applied.
    for (const char* filter : {"", "(cn=nothing)"}) {
        Computers listed = List(*zone, filter);
        ASSERT_EQ(1u, listed.size()) << filter;
        EXPECT_EQ(host.name, listed[0]->name);
        EXPECT_EQ(dnsName, listed[0]->dnsName);
        EXPECT_EQ("8", listed[0]->keywords["cpus"]);
    }

    zone->deleteZoneComputer(loaded);
    EXPECT_TRUE(Read(w, dn).isNull());
    EXPECT_FALSE(Read(w, host.account.dn()).isNull()) << "the account stays";
    EXPECT_TRUE(List(*zone).empty());
    EXPECT_EQ("could not find zone entry", Refusal([&] { zone->getZoneComputer(host.name); }));
    std::shared_ptr<ZoneComputer> fresh = zone->newZoneComputer(host.name);
    EXPECT_EQ("Computer has not been created", Refusal([&] { zone->deleteZoneComputer(fresh); }));
}

void LifeCycleOfZoneComputers(const Where& w)
{
    for (const ComputerCase& c : kComputerCases)
        ComputerLifeCycle(w, c);
}

// An account without a DNS host name gets the one made from its cn, once
// its profile stands; a profile the directory refuses leaves the account
// untouched.
void DnsHostNameWrittenAfterTheProfile(const Where& w)
{
    ZoneLayout layout;
    auto zone = NewZone(w, "tree-rfc", &layout);
    Host host = NewHostWithoutDnsName(w);
    const std::string expected = host.account.getString("cn", "") + ".example.test";
    std::shared_ptr<ZoneComputer> computer = zone->newZoneComputer(host.name);
    EXPECT_EQ(expected, computer->dnsName);
    zone->saveZoneComputer(computer);
    EXPECT_EQ(V{expected}, Values(Read(w, host.account.dn()), "dNSHostName"));
    EXPECT_EQ(expected, computer->profile.getString("cn", ""));

    // something else stands where the profile would go
    Host blocked = NewHostWithoutDnsName(w);
    const std::string name = blocked.account.getString("cn", "") + ".example.test";
    vorn::ADObject squatter(vorn::DN::childDN(zoneChildDN(layout.dn, "Computers"), name, "CN"));
    squatter["objectClass"] = "container";
    w.binding->add(squatter);
    std::shared_ptr<ZoneComputer> refused = zone->newZoneComputer(blocked.name);
    EXPECT_EQ(name, refused->dnsName);
    EXPECT_NE(std::string::npos, Refusal([&] { zone->saveZoneComputer(refused); }).find("Already exists"));
    EXPECT_TRUE(refused->isNew);
    EXPECT_TRUE(Values(Read(w, blocked.account.dn()), "dNSHostName").empty());
}

// A profile whose account is gone is listed and selected as "*" and the
// SID it names, and can still be changed and deleted.
void OrphanedComputers(const Where& w)
{
    ZoneLayout layout;
    auto zone = NewZone(w, "classic-dynamic", &layout);
    Host host = NewHost(w);
    const std::string sid = host.account.sid().toMSString();
    std::shared_ptr<ZoneComputer> computer = zone->newZoneComputer(host.name);
    zone->saveZoneComputer(computer);
    const std::string dn = computer->profile.dn();
    w.binding->remove(host.account, false);

    Computers listed = List(*zone);
    ASSERT_EQ(1u, listed.size());
    EXPECT_EQ("*" + sid, listed[0]->name);
    std::shared_ptr<ZoneComputer> orphan = zone->getZoneComputer("*" + sid);
    EXPECT_EQ(host.account.getString("dNSHostName", ""), orphan->dnsName);
    orphan->keywords["cpus"] = "2";
    zone->saveZoneComputer(orphan);
    EXPECT_TRUE(Has(Values(Read(w, dn), "keywords"), "cpus:2"));
    EXPECT_EQ("Computer not in current zone", Refusal([&] { zone->getZoneComputer("*not-a-sid"); }));
    EXPECT_EQ("Computer name must include domain", Refusal([&] { zone->newZoneComputer("HOST$"); }));
    zone->deleteZoneComputer(orphan);
    EXPECT_TRUE(Read(w, dn).isNull());
}

// Only computer profiles are listed; one that cannot be read is left out
// with a warning naming it.
void ListingSkipsWhatIsNoProfile(const Where& w)
{
    ZoneLayout layout;
    auto zone = NewZone(w, "tree-dynamic", &layout);
    Host host = NewHost(w);
    std::shared_ptr<ZoneComputer> computer = zone->newZoneComputer(host.name);
    zone->saveZoneComputer(computer);
    zone->createNisServersGroup();
    addZone(*w.binding, zoneKind("computer-dynamic"), computerZoneDN(layout.dn, "cz1"));
    AddProfile(w, layout.dn, "bad.example.test", {"parentLink:not-a-sid"});

    testing::internal::CaptureStderr();
    Computers listed = List(*zone);
    const std::string warnings = testing::internal::GetCapturedStderr();
    ASSERT_EQ(1u, listed.size());
    EXPECT_EQ(host.name, listed[0]->name);
    EXPECT_NE(std::string::npos, warnings.find("Warning: skipping computer profile")) << warnings;
    EXPECT_NE(std::string::npos, lower(warnings).find("cn=bad.example.test")) << warnings;
}

// The zone's NIS servers group: made once in the Computers container, never
// for a zone in or below the domain's System container.
void NisServersGroup(const Where& w)
{
    ZoneLayout layout;
    auto zone = NewZone(w, "tree-rfc", &layout);
    zone->createNisServersGroup();
    const std::string dn = vorn::DN::childDN(zoneChildDN(layout.dn, "Computers"), "zone_nis_servers", "CN");
    vorn::ADObject group = Read(w, dn);
    ASSERT_FALSE(group.isNull());
    EXPECT_TRUE(Has(Values(group, "objectClass"), "group"));
    EXPECT_EQ("zone_nis_servers", group.getString("displayName", ""));
    EXPECT_TRUE(vorn::Guid::isValidGuidStringFormat(group.getString("sAMAccountName", "")))
        << group.getString("sAMAccountName", "");
    EXPECT_NE(std::string::npos, Refusal([&] { zone->createNisServersGroup(); }).find("Already exists"));

    auto system = std::make_shared<TestZone>();
    system->binding = w.binding;
    for (const std::string& zoneDn : {std::string("CN=System,") + DOMAIN_DN, std::string("CN=z1,CN=System,") + DOMAIN_DN,
                                      std::string("cn=z1,cn=Computers,cn=z2,cn=system,dc=EXAMPLE,dc=test")}) {
        system->zoneObject = vorn::ADObject(zoneDn);
        EXPECT_EQ("A computer in a zone under the default system container cannot act as a NIS server.",
                  Refusal([&] { system->createNisServersGroup(); }))
            << zoneDn;
    }
    // only whole RDNs count: an OU whose name ends in "CN=System" is no
    // System container (this zone is not there at all)
    system->zoneObject = vorn::ADObject(std::string("CN=z1,OU=xCN=System,") + DOMAIN_DN);
    const std::string error = Refusal([&] { system->createNisServersGroup(); });
    EXPECT_EQ(std::string::npos, error.find("system container")) << error;
    EXPECT_NE("no error", error);

    // a zone without its Computers container fails reading it
    vorn::ADObject container(zoneChildDN(layout.dn, "Computers"));
    w.binding->remove(container, true);
    EXPECT_NE(std::string::npos, Refusal([&] { zone->createNisServersGroup(); }).find("No such object"));
}

class FakeComputers : public FakeScenario {};
class DcComputers : public DcScenario {};

#define ON_BOTH(Scenario) SCENARIO_ON_BOTH(FakeComputers, DcComputers, Scenario)

ON_BOTH(LifeCycleOfZoneComputers)
ON_BOTH(DnsHostNameWrittenAfterTheProfile)
ON_BOTH(OrphanedComputers)
ON_BOTH(ListingSkipsWhatIsNoProfile)
ON_BOTH(NisServersGroup)

// A refused account write takes the new profile away again.
TEST_F(FakeComputers, RefusedAccountLeavesNoProfile)
{
    ZoneLayout layout;
    auto zone = NewZone(w, "classic-rfc", &layout);
    Host host = NewHostWithoutDnsName(w);
    std::shared_ptr<ZoneComputer> computer = zone->newZoneComputer(host.name);
    d.dir->failNext(FakeOp::Update, 1, 50, "Insufficient access");
    const std::string profile = "cn=" + computer->dnsName + ",cn=Computers," + layout.dn;
    EXPECT_EQ("Insufficient access; the profile " + profile + " was removed again",
              Refusal([&] { zone->saveZoneComputer(computer); }));
    EXPECT_TRUE(computer->isNew);
    EXPECT_TRUE(List(*zone).empty());
    EXPECT_TRUE(d.dir->values(host.account.dn(), "dNSHostName").empty());
    EXPECT_EQ(0u, computer->keywords.count("parentLink"));
}

// A look-up that cannot answer is no missing profile, and no missing owner.
TEST_F(FakeComputers, ADirectoryThatCannotAnswerIsNoAbsence)
{
    ZoneLayout layout;
    auto zone = NewZone(w, "classic-dynamic-v3", &layout);
    Host host = NewHost(w);
    // GetADComputer's search, then the profile's
    d.dir->failNext(FakeOp::Search, 1, 3, "Time limit exceeded");
    EXPECT_EQ("Time limit exceeded", Refusal([&] { zone->newZoneComputer(host.name); }));

    // In zones of version 3 and below managedBy names the owner first.
    Host other = NewHost(w);
    const V link = {"parentLink:" + other.account.sid().toMSString()};
    AddProfile(w, layout.dn, "mb.example.test", link, host.account.dn());
    Computers listed = List(*zone);
    ASSERT_EQ(1u, listed.size());
    EXPECT_EQ(host.name, listed[0]->name);

    // An owner that cannot be read ends the listing: no short list.
    d.dir->failNext(FakeOp::Fetch, 1, 3, "Time limit exceeded");
    EXPECT_EQ("Time limit exceeded", Refusal([&] { List(*zone); }));
    EXPECT_EQ(1u, List(*zone).size());

    // a later zone version follows parentLink only
    auto later = NewZone(w, "classic-dynamic", &layout);
    AddProfile(w, layout.dn, "mb.example.test", link, host.account.dn());
    listed = List(*later);
    ASSERT_EQ(1u, listed.size());
    EXPECT_EQ(other.name, listed[0]->name);
}

// An owner without an account name is reported and left out of the list.
TEST_F(FakeComputers, OwnerWithoutAccountName)
{
    ZoneLayout layout;
    auto zone = NewZone(w, "tree-rfc", &layout);
    vorn::ADObject nameless = d.dir->seed("CN=nameless," + std::string(DOMAIN_DN), {{"objectClass", {"computer"}}});
    addComputerProfile(*w.binding, zoneKind("tree-rfc"), layout.dn, "nameless.example.test", nameless.sid());
    testing::internal::CaptureStderr();
    EXPECT_TRUE(List(*zone).empty());
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find(
                                     "AD Computer object do not have sAMAccountName attribute"));
}

} // namespace
