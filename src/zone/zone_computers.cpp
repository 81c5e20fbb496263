// The zone-computer capability and the NIS servers group.
#include "zone/zone.h"

#include "schema/not_yet.h"

std::shared_ptr<ZoneComputer> NssZoneSupportComputer::getZoneComputer(const std::string&)
{
    NotAvailableYet("NssZoneSupportComputer::getZoneComputer");
}

void NssZoneSupportComputer::saveZoneComputer(std::shared_ptr<ZoneComputer>&)
{
    NotAvailableYet("NssZoneSupportComputer::saveZoneComputer");
}

std::shared_ptr<ZoneComputer> NssZoneSupportComputer::newZoneComputer(const std::string&)
{
    NotAvailableYet("NssZoneSupportComputer::newZoneComputer");
}

void NssZoneSupportComputer::getZoneComputers(const std::string&, std::vector<std::shared_ptr<ZoneComputer>>&)
{
    NotAvailableYet("NssZoneSupportComputer::getZoneComputers");
}

void NssZoneSupportComputer::deleteZoneComputer(std::shared_ptr<ZoneComputer>&)
{
    NotAvailableYet("NssZoneSupportComputer::deleteZoneComputer");
}

vorn::ADObject NssZoneSupportComputer::getComputerContainer()
{
    NotAvailableYet("NssZoneSupportComputer::getComputerContainer");
}

void NssZoneSupportComputer::createNisServersGroup()
{
    NotAvailableYet("NssZoneSupportComputer::createNisServersGroup");
}
