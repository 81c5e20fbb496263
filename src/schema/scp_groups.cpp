// Zone group and local group profiles in the two SCP layouts.
#include "schema/zschema.h"

#include "schema/not_yet.h"

void SchemaScp::deleteGroup(std::shared_ptr<NssGroup>&)
{
    NotAvailableYet("SchemaScp::deleteGroup");
}

void SchemaScp::getGroups(const std::string&, std::vector<std::shared_ptr<NssGroup>>&, NssGroupFactory, bool)
{
    NotAvailableYet("SchemaScp::getGroups");
}

vorn::ADObject SchemaScp::findUnixGroup(const std::string&, bool)
{
    NotAvailableYet("SchemaScp::findUnixGroup");
}

void SchemaScpRfc::loadGroup(const std::string&, std::shared_ptr<NssGroup>&, bool)
{
    NotAvailableYet("SchemaScpRfc::loadGroup");
}

void SchemaScpRfc::saveGroup(std::shared_ptr<NssGroup>&)
{
    NotAvailableYet("SchemaScpRfc::saveGroup");
}

void SchemaScpRfc::loadGroupData(vorn::ADObject&, std::shared_ptr<NssGroup>&)
{
    NotAvailableYet("SchemaScpRfc::loadGroupData");
}

vorn::ADObject SchemaScpRfc::saveZGroup(std::shared_ptr<NssGroup>&, StringMap&)
{
    NotAvailableYet("SchemaScpRfc::saveZGroup");
}

void SchemaScpDynamic::loadGroup(const std::string&, std::shared_ptr<NssGroup>&, bool)
{
    NotAvailableYet("SchemaScpDynamic::loadGroup");
}

void SchemaScpDynamic::saveGroup(std::shared_ptr<NssGroup>&)
{
    NotAvailableYet("SchemaScpDynamic::saveGroup");
}

void SchemaScpDynamic::loadGroupData(vorn::ADObject&, std::shared_ptr<NssGroup>&)
{
    NotAvailableYet("SchemaScpDynamic::loadGroupData");
}

vorn::ADObject SchemaScpDynamic::saveZGroup(std::shared_ptr<NssGroup>&, StringMap&)
{
    NotAvailableYet("SchemaScpDynamic::saveZGroup");
}
