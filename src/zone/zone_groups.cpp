// The zone-group and local-group capabilities over the schema strategy: the
// checks before a group is made or saved, and the listing.
#include "zone/zone.h"

#include "directory/ldap_lookup.h"
#include "mlk_user.h"
#include "schema/zschema.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/ldapbinding.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <exception>
#include <vector>

// Checks and lists zone and local groups, while the schema object does the directory work.
// newZGroup and newLocalGroup refuse a group that is already there, then build a profile in memory
// and mark it isNew. saveGroup relies on that mark: for a new profile, any group found under its
// UNIX name is a duplicate. The two factories here give the schema's listing an empty profile of
// the right kind.
NssGroup* NewZoneGroupProfile() { return new NssGroup(GROUP_ZONE); }

NssGroup* NewLocalGroupProfile() { return new NssGroup(GROUP_LOCAL); }

void IZoneSupportNssGroup::saveGroup(std::shared_ptr<NssGroup>& group)
{
    IZoneSchema& schema = RequiredSchema(getCurrentSchema());
    const bool sfu = schema.getSchemaType() == SCHEMA_SFU;
    // An SFU group's UNIX name is its cn, always there.
    const int present = (group->unixName.first || sfu ? 1 : 0) + (group->gid.first ? 1 : 0);
    // Up to version 5 both the UNIX name and the gid are required, later either one will do. An
    // SFU group without a gid counts 1, so it is refused at version 5 and accepted at 6.
    if (schema.version() <= 5) {
        if (present != 2)
            THROW_BAD_DATA(0, "Some group profile fields are missing");
    } else if (present < 1) {
        THROW_BAD_DATA(0, "At least one group profile field required");
    }

    if (group->unixName.first && !sfu) {
        // Only NotFoundException clears this. Another exception leaves saveGroup before anything
        // is stored.
        bool found = true;
        vorn::ADObject other;
        try {
            // The flag searches among local groups when this is the local capability. A stored
            // profile is refused only if the group found has another DN, compared without regard
            // to case.
            other = schema.findUnixGroup(group->unixName.second, getGroupType() == GROUP_LOCAL);
        } catch (const vorn::NotFoundException&) {
            found = false;
        }
        // A stored profile may find itself.
        if (found && (group->isNew || (!other.isNull() && upper(other.dn()) != upper(group->profile.dn()))))
            THROW_BAD_DATA(0, "Duplicate Unix name");
    }
    schema.saveGroup(group);
}

void IZoneSupportNssGroup::getGroups(const std::string& filter, GroupCallback callback)
{
    IZoneSchema& schema = RequiredSchema(getCurrentSchema());
    // The whole list is read before the first callback, so a callback that returns true ends the
    // calls but saves no directory reads.
    std::vector<std::shared_ptr<NssGroup>> list;
    if (getGroupType() == GROUP_LOCAL) {
        if (schema.getSchemaType() == SCHEMA_SFU)
            THROW_BAD_DATA(0, "SFU Zone does not support local group");
        schema.getGroups(filter, list, NewLocalGroupProfile, true);
    } else {
        schema.getGroups(filter, list, NewZoneGroupProfile, false);
    }
    for (std::shared_ptr<NssGroup>& group : list)
        if (callback(group))
            break;
}

std::shared_ptr<NssGroup> NssZoneSupportZoneUserGroup::getZGroup(const std::string& name, bool byUnixName)
{
    auto group = std::make_shared<NssGroup>(GROUP_ZONE);
    RequiredSchema(schema.get()).loadGroup(name, group, byUnixName);
    return group;
}

std::shared_ptr<NssGroup> NssZoneSupportZoneUserGroup::newZGroup(const std::string& name)
{
    // The probe outlives a failed look-up because its groupObject may be reused below. The profile
    // returned is a separate one, free of anything else the look-up left behind.
    auto probe = std::make_shared<NssGroup>(GROUP_ZONE);
    if (FindsObject([&] { RequiredSchema(schema.get()).loadGroup(name, probe, false); }))
        THROW_BAD_DATA(0, "Group already exists");

    auto group = std::make_shared<NssGroup>(GROUP_ZONE);
    // The look-up for a profile read the group of that name already.
    vorn::ADObject adGroup = !probe->groupObject.isNull() && vorn::DN::isDN(probe->groupObject.dn())
                                 ? probe->groupObject
                                 : GetADGroup(name);
    // Security groups have the top bit of groupType set.
    if (adGroup.getInt("groupType", 0) >= 0)
        THROW_BAD_DATA(0, "Error: %s is a distribution group.  Only security groups can be added to the zone",
                       name.c_str());
    // Only a negative groupType gets this far. A global security group, 0x80000002, reads as
    // -2147483646 and passes; a global distribution group reads as 2, and a missing value as 0, so
    // both are refused.
    group->groupObject = adGroup;
    group->name = adGroup.getString("sAMAccountName", "") + "@" + lower(vorn::DN::domainFromDN(adGroup.dn()));
    group->isNew = true;
    return group;
}

vorn::ADObject NssZoneSupportZoneUserGroup::getZGroupContainer()
{
    return GetADObjectByDN(LDAPBinding::createChild(zoneObject, GROUPS_CONTAINER, AD_CN).dn());
}

std::shared_ptr<NssGroup> NssZoneSupportLocalUserGroup::getLocalGroup(const std::string& unixName)
{
    auto group = std::make_shared<NssGroup>(GROUP_LOCAL);
    RequiredSchema(schema.get()).loadGroup(unixName, group, false);
    return group;
}

std::shared_ptr<NssGroup> NssZoneSupportLocalUserGroup::newLocalGroup(const std::string& unixName)
{
    // Separators of the UNIX group file and of paths.
    if (unixName.find_first_of(":/") != std::string::npos)
        THROW_BAD_DATA(0, "value not allowed");
    if (RequiredSchema(schema.get()).getSchemaType() == SCHEMA_SFU)
        THROW_BAD_DATA(0, "SFU Zone does not support local group");
    // The loaded group is dropped; only whether the look-up succeeds matters.
    if (FindsObject([&] { getLocalGroup(unixName); }))
        THROW_BAD_DATA(0, "Group already exists");

    auto group = std::make_shared<NssGroup>(GROUP_LOCAL);
    // The true marks the name as set, which saveGroup counts as one field. Up to schema version 5
    // the caller must still set a gid before saving.
    group->setUnixName({true, unixName});
    group->isNew = true;
    return group;
}
