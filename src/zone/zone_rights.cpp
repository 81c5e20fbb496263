// Delegation of zone rights.
#include "zone/zone.h"

#include "schema/not_yet.h"

void NssZone::delegateRight(const std::string&, std::string)
{
    NotAvailableYet("NssZone::delegateRight");
}

void NssZone::delegateInitRights(vorn::ADObject, const std::shared_ptr<MyBinding>&)
{
    NotAvailableYet("NssZone::delegateInitRights");
}
