// Zone computer profiles, kept alike by every schema.
#include "schema/zschema.h"

#include "schema/not_yet.h"

void SchemaBase::loadComputer(const std::string&, std::shared_ptr<ZoneComputer>&)
{
    NotAvailableYet("SchemaBase::loadComputer");
}

void SchemaBase::saveComputer(std::shared_ptr<ZoneComputer>&)
{
    NotAvailableYet("SchemaBase::saveComputer");
}

void SchemaBase::deleteComputer(std::shared_ptr<ZoneComputer>&)
{
    NotAvailableYet("SchemaBase::deleteComputer");
}

void SchemaBase::getComputers(const std::string&, std::vector<std::shared_ptr<ZoneComputer>>&)
{
    NotAvailableYet("SchemaBase::getComputers");
}
