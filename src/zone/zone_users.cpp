// The zone-user and local-user capabilities over the schema strategy, and
// the checks a user profile passes before it is written.
#include "zone/zone.h"

#include "directory/ldap_lookup.h"
#include "directory/mybinding.h"
#include "schema/zschema.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/guid.h"
#include "zel/ldapbinding.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <exception>
#include <iostream>

namespace {

// Whether a failed look-up of an existing profile leaves the name free: the
// profile is not there, or the name is one the creation refuses again by
// itself. A directory that cannot answer is reported.
bool LeavesNameFree(const std::exception& e)
{
    return IsAbsentOrUndecodable(e);
}

// The DNS domain of an account; none for an orphan's placeholder, whose DN
// ("fake") is no DN.
std::string AccountDomain(const vorn::ADObject& account)
{
    const std::string dn = account.dn();
    return vorn::DN::isDN(dn) ? vorn::DN::domainFromDN(dn) : std::string();
}

// The account of that name, or a null object when there is none.
vorn::ADObject AccountOrNull(const std::string& name)
{
    try {
        return GetADUser(lower(name));
    } catch (const vorn::NotFoundException&) {
        return vorn::ADObject();
    }
}

} // namespace

void CheckUserProfile(std::shared_ptr<NssUser> user, std::shared_ptr<IZoneSchema> schema)
{
    IZoneSchema& s = RequiredSchema(schema.get());
    const int v = s.version();
    int n = user->uid.first + user->unixName.first + user->gid.first + user->shell.first + user->home.first;
    if (v <= 5) {
        if (n != 5)
            THROW_BAD_DATA(0, "Some user profile fields are missing");
    } else {
        n += user->gecos.first;
        if (n < 1)
            THROW_BAD_DATA(0, "At least one user profile field needed");
    }
    if (!user->unixName.first)
        return;
    const std::string& unixName = user->unixName.second;

    auto zoneUser = std::dynamic_pointer_cast<NssZoneUser>(user);
    const bool local = !zoneUser;
    // In an SFU zone the account itself holds the UNIX data.
    const vorn::ADObject own = zoneUser && s.getSchemaType() == SCHEMA_SFU ? zoneUser->aduObject : user->profile;
    try {
        vorn::ADObject found = s.findUnixUser(unixName, local);
        if (user->isNew || (!found.isNull() && upper(found.dn()) != upper(own.dn())))
            THROW_BAD_DATA(0, "Duplicate Unix name");
    } catch (const vorn::NotFoundException&) {
        // nobody has the name
    }
    if (local)
        return;

    if (unixName.find('@') != std::string::npos)
        THROW_BAD_DATA(0, "unix name should not include '@' ");
    const std::string userDomain = AccountDomain(zoneUser->getADUObject());
    if (userDomain.empty())
        return; // an orphan: no account, no domain to clash in
    vorn::ADObject same = AccountOrNull(unixName + "@" + userDomain);
    if (!same.isNull() && same.guid() != zoneUser->getADUObject().guid())
        THROW_BAD_DATA(0, "Duplicate uname with AD user name in the same domain");

    // The zone's domain is that of the zone object the profile goes into,
    // the interpreter's current zone when a command saves.
    auto* base = dynamic_cast<SchemaBase*>(&s);
    const std::string zoneDomain = base ? AccountDomain(base->zoneObject) : std::string();
    if (!zoneDomain.empty() && zoneDomain != userDomain && !AccountOrNull(unixName + "@" + zoneDomain).isNull())
        std::cerr << "Warning: zone user is created, but has the name same as another AD user in current domain"
                  << std::endl;
}

std::shared_ptr<NssZoneUser> NssZoneSupportZoneUserGroup::getNssZUser(const std::string& name, bool byUnixName)
{
    auto user = std::make_shared<NssZoneUser>();
    RequiredSchema(schema.get()).loadZUser(name, user, byUnixName);
    return user;
}

void NssZoneSupportZoneUserGroup::saveNssZUser(std::shared_ptr<NssZoneUser> user)
{
    CheckUserProfile(user, schema);
    RequiredSchema(schema.get()).saveZUser(user);
}

std::shared_ptr<NssZoneUser> NssZoneSupportZoneUserGroup::newNssZUser(const std::string& name)
{
    auto probe = std::make_shared<NssZoneUser>();
    bool exists = false;
    try {
        RequiredSchema(schema.get()).loadZUser(name, probe, false);
        exists = true;
    } catch (const std::exception& e) {
        if (!LeavesNameFree(e))
            throw;
    }
    if (exists)
        THROW_BAD_DATA(0, "User already exists");

    auto user = std::make_shared<NssZoneUser>();
    auto [altIndex, account] = ParseUpn(name, '+');
    if (altIndex != 0) {
        if (RequiredSchema(schema.get()).getSchemaType() == SCHEMA_SFU)
            THROW_BAD_DATA(0, "SFU zone does not support aliases");
        vorn::Guid guid;
        guid.generate();
        user->altGuid = guid.toRealMSString();
        user->altIndex = altIndex;
    }
    // The look-up for a profile read the account of that name already.
    vorn::ADObject adu = !probe->aduObject.isNull() && vorn::DN::isDN(probe->aduObject.dn()) ? probe->aduObject
                                                                                            : GetADUser(account);
    user->aduObject = adu;
    user->setAccountNames(adu);
    if (binding->getForest() != GetBindingForDN(adu.dn())->getForest())
        user->foreign = true;
    user->isNew = true;
    return user;
}

void NssZoneSupportZoneUserGroup::getNssZUsers(const std::string& filter,
                                               std::vector<std::shared_ptr<NssZoneUser>>& list)
{
    RequiredSchema(schema.get()).getZoneUsers(filter, list);
}

void NssZoneSupportZoneUserGroup::deleteNssZUser(std::shared_ptr<NssUser> user)
{
    RequiredSchema(schema.get()).deleteUser(user);
}

vorn::ADObject NssZoneSupportZoneUserGroup::getZUserContainer()
{
    return GetADObjectByDN(LDAPBinding::createChild(zoneObject, USERS_CONTAINER, AD_CN).dn());
}

std::shared_ptr<NssLocalUser> NssZoneSupportLocalUserGroup::getNssLocalUser(const std::string& unixName)
{
    auto user = std::make_shared<NssLocalUser>();
    RequiredSchema(schema.get()).loadLocalUser(unixName, user);
    return user;
}

void NssZoneSupportLocalUserGroup::saveNssLocalUser(std::shared_ptr<NssLocalUser> user)
{
    CheckUserProfile(user, schema);
    RequiredSchema(schema.get()).saveLocalUser(user);
}

std::shared_ptr<NssLocalUser> NssZoneSupportLocalUserGroup::newNssLocalUser(const std::string& unixName)
{
    if (unixName.find_first_of(":/") != std::string::npos)
        THROW_BAD_DATA(0, "value not allowed");
    if (RequiredSchema(schema.get()).getSchemaType() == SCHEMA_SFU)
        THROW_BAD_DATA(0, "SFU Zone does not support local user");
    bool exists = false;
    try {
        getNssLocalUser(unixName);
        exists = true;
    } catch (const std::exception& e) {
        if (!LeavesNameFree(e))
            throw;
    }
    if (exists)
        THROW_BAD_DATA(0, "User already exists");
    auto user = std::make_shared<NssLocalUser>();
    user->setUnixName({true, unixName});
    user->isNew = true;
    return user;
}

void NssZoneSupportLocalUserGroup::getNssLocalUsers(const std::string& filter,
                                                    std::vector<std::shared_ptr<NssLocalUser>>& list)
{
    RequiredSchema(schema.get()).getLocalUsers(filter, list);
}

void NssZoneSupportLocalUserGroup::deleteNssLocalUser(std::shared_ptr<NssUser> user)
{
    RequiredSchema(schema.get()).deleteUser(user);
}
