// The zone-computer capability and the NIS servers group.
#include "zone/zone.h"

#include "directory/ldap_lookup.h"
#include "directory/mybinding.h"
#include "mlk_user.h"
#include "schema/zschema.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/guid.h"
#include "zel/ldapbinding.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <exception>

namespace {

// Loads, lists, saves and deletes computer profiles by handing each request to the zone's schema
// object. newZoneComputer only fills a profile in memory, for saveZoneComputer to pass on later.
// The NIS servers group is made in two steps: the zone's place in the domain is checked first,
// then the group is added below the zone's computers container.
inline constexpr char NIS_SERVERS_GROUP[] = "zone_nis_servers";

} // namespace

std::shared_ptr<ZoneComputer> NssZoneSupportComputer::getZoneComputer(const std::string& name)
{
    auto computer = std::make_shared<ZoneComputer>();
    RequiredSchema(schema.get()).loadComputer(name, computer);
    return computer;
}

void NssZoneSupportComputer::saveZoneComputer(std::shared_ptr<ZoneComputer>& computer)
{
    RequiredSchema(schema.get()).saveComputer(computer);
}

std::shared_ptr<ZoneComputer> NssZoneSupportComputer::newZoneComputer(const std::string& name)
{
    vorn::ADObject account = GetADComputer(name);
    auto computer = std::make_shared<ZoneComputer>();

    auto scratch = std::make_shared<ZoneComputer>();
    // The look-up fills a scratch profile, so nothing it reads gets into the one returned.
    if (FindsObject([&] { RequiredSchema(schema.get()).loadComputer(name, scratch); }))
        THROW_BAD_DATA(0, "Computer already in zone");

    computer->computer = account;
    computer->name = name;
    computer->dnsName = account.getString(AD_DNS_NAME, "");
    // An account without a DNS name gets one from its cn and domain. Only the domain is lowered:
    // cn WEB1 under DC=Example,DC=COM gives "WEB1.example.com".
    if (computer->dnsName.empty())
        computer->dnsName = account.getString(AD_CN, "") + "." + lower(vorn::DN::domainFromDN(account.dn()));
    computer->isNew = true;
    return computer;
}

void NssZoneSupportComputer::getZoneComputers(const std::string& filter,
                                              std::vector<std::shared_ptr<ZoneComputer>>& list)
{
    RequiredSchema(schema.get()).getComputers(filter, list);
}

void NssZoneSupportComputer::deleteZoneComputer(std::shared_ptr<ZoneComputer>& computer)
{
    RequiredSchema(schema.get()).deleteComputer(computer);
}

vorn::ADObject NssZoneSupportComputer::getComputerContainer()
{
    return GetADObjectByDN(LDAPBinding::createChild(zoneObject, COMPUTERS_CONTAINER, AD_CN).dn());
}

void NssZoneSupportComputer::createNisServersGroup()
{
    // This has to come before the add: its exception leaves the directory without the group.
    RefuseNisServersInSystem(*binding, zoneObject.dn());
    AddNisServersGroup(*binding, getComputerContainer().dn());
}

void NssZoneSupportComputer::RefuseNisServersInSystem(MyBinding& binding, const std::string& zoneDn)
{
    // The directory names its System container by a well-known GUID, so a
    // renamed or localised container is still recognised.
    const std::string domainDn = vorn::DN::dnFromDomain(vorn::DN::domainFromDN(zoneDn));
    // domainDn keeps just the domain part of the zone's DN: "CN=z,OU=a,DC=x,DC=com" is reduced to
    // "DC=x,DC=com".
    const std::string wellKnown = std::string("<WKGUID=") + AD_GUID_SYSTEM_CONTAINER + "," + domainDn + ">";
    vorn::ADObject system = binding.fetch(wellKnown, nullptr, AD_ALL_OBJECTS);

    // The zone itself or anything below it, at an RDN boundary.
    const std::string zone = upper(zoneDn);
    // Both sides are uppercased so that a difference in case cannot hide a match.
    const std::string systemDn = upper(system.dn());
    if (zone == systemDn || endsWith(zone, "," + systemDn))
        THROW_BAD_DATA(0, "A computer in a zone under the default system container cannot act as a NIS server.");
}

void NssZoneSupportComputer::AddNisServersGroup(MyBinding& binding, const std::string& computersDn)
{
    vorn::ADObject group(LDAPBinding::createChild(computersDn, NIS_SERVERS_GROUP, AD_CN));
    group[AD_OBJECT_CLASS] = "group";
    group[AD_DISPLAY_NAME] = NIS_SERVERS_GROUP;
    // The cn is the same in every zone, but Active Directory wants sAMAccountName unique within a
    // domain, so a fresh GUID supplies it.
    vorn::Guid account;
    account.generate();
    group["sAMAccountName"] = account.toRealMSString();
    binding.add(group);
}
