// Zone user profiles in the two SCP layouts.
#include "schema/zschema.h"

#include "schema/not_yet.h"

void SchemaScp::deleteUser(std::shared_ptr<NssUser>&)
{
    NotAvailableYet("SchemaScp::deleteUser");
}

void SchemaScp::getZoneUsers(const std::string&, std::vector<std::shared_ptr<NssZoneUser>>&)
{
    NotAvailableYet("SchemaScp::getZoneUsers");
}

void SchemaScp::findParentUser(std::shared_ptr<NssZoneUser>&, vorn::ADObject&)
{
    NotAvailableYet("SchemaScp::findParentUser");
}

void SchemaScpRfc::loadZUser(const std::string&, std::shared_ptr<NssZoneUser>, bool)
{
    NotAvailableYet("SchemaScpRfc::loadZUser");
}

void SchemaScpRfc::saveZUser(std::shared_ptr<NssZoneUser>)
{
    NotAvailableYet("SchemaScpRfc::saveZUser");
}

vorn::ADObject SchemaScpRfc::findUnixUser(const std::string&, bool)
{
    NotAvailableYet("SchemaScpRfc::findUnixUser");
}

void SchemaScpRfc::loadUserData(vorn::ADObject&, std::shared_ptr<NssUser>, StringMap&)
{
    NotAvailableYet("SchemaScpRfc::loadUserData");
}

void SchemaScpRfc::loadZUserData(vorn::ADObject&, std::shared_ptr<NssZoneUser>)
{
    NotAvailableYet("SchemaScpRfc::loadZUserData");
}

void SchemaScpRfc::saveUser(std::shared_ptr<NssUser>, StringMap&, vorn::ADObject&)
{
    NotAvailableYet("SchemaScpRfc::saveUser");
}

void SchemaScpDynamic::loadZUser(const std::string&, std::shared_ptr<NssZoneUser>, bool)
{
    NotAvailableYet("SchemaScpDynamic::loadZUser");
}

void SchemaScpDynamic::saveZUser(std::shared_ptr<NssZoneUser>)
{
    NotAvailableYet("SchemaScpDynamic::saveZUser");
}

vorn::ADObject SchemaScpDynamic::findUnixUser(const std::string&, bool)
{
    NotAvailableYet("SchemaScpDynamic::findUnixUser");
}

void SchemaScpDynamic::loadUserData(vorn::ADObject&, std::shared_ptr<NssUser>, StringMap&)
{
    NotAvailableYet("SchemaScpDynamic::loadUserData");
}

void SchemaScpDynamic::loadZUserData(vorn::ADObject&, std::shared_ptr<NssZoneUser>)
{
    NotAvailableYet("SchemaScpDynamic::loadZUserData");
}

void SchemaScpDynamic::saveUser(std::shared_ptr<NssUser>, StringMap&, vorn::ADObject&)
{
    NotAvailableYet("SchemaScpDynamic::saveUser");
}
