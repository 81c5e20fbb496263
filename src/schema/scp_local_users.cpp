// Local user profiles in the two SCP layouts.
#include "schema/zschema.h"

#include "schema/not_yet.h"

void SchemaScp::getLocalUsers(const std::string&, std::vector<std::shared_ptr<NssLocalUser>>&)
{
    NotAvailableYet("SchemaScp::getLocalUsers");
}

void SchemaScp::loadLocalUserData(vorn::ADObject&, std::shared_ptr<NssLocalUser>)
{
    NotAvailableYet("SchemaScp::loadLocalUserData");
}

void SchemaScpRfc::loadLocalUser(const std::string&, std::shared_ptr<NssLocalUser>)
{
    NotAvailableYet("SchemaScpRfc::loadLocalUser");
}

void SchemaScpRfc::saveLocalUser(std::shared_ptr<NssLocalUser>)
{
    NotAvailableYet("SchemaScpRfc::saveLocalUser");
}

void SchemaScpDynamic::loadLocalUser(const std::string&, std::shared_ptr<NssLocalUser>)
{
    NotAvailableYet("SchemaScpDynamic::loadLocalUser");
}

void SchemaScpDynamic::saveLocalUser(std::shared_ptr<NssLocalUser>)
{
    NotAvailableYet("SchemaScpDynamic::saveLocalUser");
}
