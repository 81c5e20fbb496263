// The SFU schema: UNIX data on the directory's own user and group objects.
#include "schema/zschema.h"

#include "schema/not_yet.h"

void SchemaSfu::loadGroup(const std::string&, std::shared_ptr<NssGroup>&, bool)
{
    NotAvailableYet("SchemaSfu::loadGroup");
}

void SchemaSfu::saveGroup(std::shared_ptr<NssGroup>&)
{
    NotAvailableYet("SchemaSfu::saveGroup");
}

void SchemaSfu::deleteGroup(std::shared_ptr<NssGroup>&)
{
    NotAvailableYet("SchemaSfu::deleteGroup");
}

void SchemaSfu::getGroups(const std::string&, std::vector<std::shared_ptr<NssGroup>>&, NssGroupFactory, bool)
{
    NotAvailableYet("SchemaSfu::getGroups");
}

vorn::ADObject SchemaSfu::findUnixGroup(const std::string&, bool)
{
    // No return statement follows, so this body relies on NotAvailableYet not coming back, by
    // throwing or ending the process. Returning from it would run off the end of a function that
    // owes an object, which is undefined.
    NotAvailableYet("SchemaSfu::findUnixGroup");
}
