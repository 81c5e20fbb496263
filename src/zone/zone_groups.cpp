// The zone-group and local-group capabilities over the schema strategy.
#include "zone/zone.h"

#include "schema/not_yet.h"

void IZoneSupportNssGroup::saveGroup(std::shared_ptr<NssGroup>&)
{
    NotAvailableYet("IZoneSupportNssGroup::saveGroup");
}

void IZoneSupportNssGroup::getGroups(const std::string&, GroupCallback)
{
    NotAvailableYet("IZoneSupportNssGroup::getGroups");
}

std::shared_ptr<NssGroup> NssZoneSupportZoneUserGroup::getZGroup(const std::string&, bool)
{
    NotAvailableYet("NssZoneSupportZoneUserGroup::getZGroup");
}

std::shared_ptr<NssGroup> NssZoneSupportZoneUserGroup::newZGroup(const std::string&)
{
    NotAvailableYet("NssZoneSupportZoneUserGroup::newZGroup");
}

vorn::ADObject NssZoneSupportZoneUserGroup::getZGroupContainer()
{
    NotAvailableYet("NssZoneSupportZoneUserGroup::getZGroupContainer");
}

std::shared_ptr<NssGroup> NssZoneSupportLocalUserGroup::getLocalGroup(const std::string&)
{
    NotAvailableYet("NssZoneSupportLocalUserGroup::getLocalGroup");
}

std::shared_ptr<NssGroup> NssZoneSupportLocalUserGroup::newLocalGroup(const std::string&)
{
    NotAvailableYet("NssZoneSupportLocalUserGroup::newLocalGroup");
}
