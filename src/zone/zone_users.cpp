// The zone-user and local-user capabilities over the schema strategy.
#include "zone/zone.h"

#include "schema/not_yet.h"

std::shared_ptr<NssZoneUser> NssZoneSupportZoneUserGroup::getNssZUser(const std::string&, bool)
{
    NotAvailableYet("NssZoneSupportZoneUserGroup::getNssZUser");
}

void NssZoneSupportZoneUserGroup::saveNssZUser(std::shared_ptr<NssZoneUser>)
{
    NotAvailableYet("NssZoneSupportZoneUserGroup::saveNssZUser");
}

std::shared_ptr<NssZoneUser> NssZoneSupportZoneUserGroup::newNssZUser(const std::string&)
{
    NotAvailableYet("NssZoneSupportZoneUserGroup::newNssZUser");
}

void NssZoneSupportZoneUserGroup::getNssZUsers(const std::string&, std::vector<std::shared_ptr<NssZoneUser>>&)
{
    NotAvailableYet("NssZoneSupportZoneUserGroup::getNssZUsers");
}

void NssZoneSupportZoneUserGroup::deleteNssZUser(std::shared_ptr<NssUser>)
{
    NotAvailableYet("NssZoneSupportZoneUserGroup::deleteNssZUser");
}

vorn::ADObject NssZoneSupportZoneUserGroup::getZUserContainer()
{
    NotAvailableYet("NssZoneSupportZoneUserGroup::getZUserContainer");
}

std::shared_ptr<NssLocalUser> NssZoneSupportLocalUserGroup::getNssLocalUser(const std::string&)
{
    NotAvailableYet("NssZoneSupportLocalUserGroup::getNssLocalUser");
}

void NssZoneSupportLocalUserGroup::saveNssLocalUser(std::shared_ptr<NssLocalUser>)
{
    NotAvailableYet("NssZoneSupportLocalUserGroup::saveNssLocalUser");
}

std::shared_ptr<NssLocalUser> NssZoneSupportLocalUserGroup::newNssLocalUser(const std::string&)
{
    NotAvailableYet("NssZoneSupportLocalUserGroup::newNssLocalUser");
}

void NssZoneSupportLocalUserGroup::getNssLocalUsers(const std::string&, std::vector<std::shared_ptr<NssLocalUser>>&)
{
    NotAvailableYet("NssZoneSupportLocalUserGroup::getNssLocalUsers");
}

void NssZoneSupportLocalUserGroup::deleteNssLocalUser(std::shared_ptr<NssUser>)
{
    NotAvailableYet("NssZoneSupportLocalUserGroup::deleteNssLocalUser");
}
