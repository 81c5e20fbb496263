// The NIS map store of a zone.
#include "zone/zone.h"

#include "schema/not_yet.h"

void NssZoneSupportNisMaps::getMaps(std::vector<std::string>&)
{
    NotAvailableYet("NssZoneSupportNisMaps::getMaps");
}

void NssZoneSupportNisMaps::getMapEntries(const std::string&, NisMapEntries&)
{
    NotAvailableYet("NssZoneSupportNisMaps::getMapEntries");
}

std::shared_ptr<NisMap> NssZoneSupportNisMaps::newMap(const std::string&, bool)
{
    NotAvailableYet("NssZoneSupportNisMaps::newMap");
}

void NssZoneSupportNisMaps::deleteMap(const std::string&)
{
    NotAvailableYet("NssZoneSupportNisMaps::deleteMap");
}

void NssZoneSupportNisMaps::addMapEntry(const std::string&, const std::string&, const std::string&, const std::string&)
{
    NotAvailableYet("NssZoneSupportNisMaps::addMapEntry");
}

void NssZoneSupportNisMaps::removeMapEntry(const std::string&, const std::string&)
{
    NotAvailableYet("NssZoneSupportNisMaps::removeMapEntry");
}

void NssZoneSupportNisMaps::saveMap(std::shared_ptr<NisMap>&)
{
    NotAvailableYet("NssZoneSupportNisMaps::saveMap");
}

std::shared_ptr<NisMap> NssZoneSupportNisMaps::getMap(const std::string&)
{
    NotAvailableYet("NssZoneSupportNisMaps::getMap");
}

vorn::ADObject NssZoneSupportNisMaps::getNisContainer()
{
    NotAvailableYet("NssZoneSupportNisMaps::getNisContainer");
}
