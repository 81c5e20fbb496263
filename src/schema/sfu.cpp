// The SFU schema: UNIX data on the directory's own user and group objects.
#include "schema/zschema.h"

#include "schema/not_yet.h"

void SchemaSfu::loadZUser(const std::string&, std::shared_ptr<NssZoneUser>, bool)
{
    NotAvailableYet("SchemaSfu::loadZUser");
}

void SchemaSfu::loadLocalUser(const std::string&, std::shared_ptr<NssLocalUser>)
{
    NotAvailableYet("SchemaSfu::loadLocalUser");
}

void SchemaSfu::saveZUser(std::shared_ptr<NssZoneUser>)
{
    NotAvailableYet("SchemaSfu::saveZUser");
}

void SchemaSfu::saveLocalUser(std::shared_ptr<NssLocalUser>)
{
    NotAvailableYet("SchemaSfu::saveLocalUser");
}

void SchemaSfu::deleteUser(std::shared_ptr<NssUser>&)
{
    NotAvailableYet("SchemaSfu::deleteUser");
}

void SchemaSfu::getZoneUsers(const std::string&, std::vector<std::shared_ptr<NssZoneUser>>&)
{
    NotAvailableYet("SchemaSfu::getZoneUsers");
}

void SchemaSfu::getLocalUsers(const std::string&, std::vector<std::shared_ptr<NssLocalUser>>&)
{
    NotAvailableYet("SchemaSfu::getLocalUsers");
}

vorn::ADObject SchemaSfu::findUnixUser(const std::string&, bool)
{
    NotAvailableYet("SchemaSfu::findUnixUser");
}
