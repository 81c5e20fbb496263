// Local group profiles in the two SCP layouts: the steps where a local group
// differs from a zone group. The cn is the UNIX name in every zone version.
#include "schema/zschema.h"

#include "schema/ext_attrs.h"
#include "zel/constants.h"
#include "zel/ldapbinding.h"
#include "zel/vorn_exception.h"

void SchemaScp::loadLocalGroupScp(const std::string& name, std::shared_ptr<NssGroup>& group)
{
    vorn::ADObject profile = FindScpByCN(binding, zoneObject, name, LOCAL_GROUPS_CONTAINER);
    if (profile.isNull())
        THROW_NOT_FOUND(0, "Group not in current zone");
    loadGroupData(profile, group);
}

void SchemaScp::commonLocalGroupLoad(vorn::ADObject& profile, std::shared_ptr<NssGroup>& group)
{
    group->profile = profile;
    CramDict(KeywordsOf(profile), group->keywords, profile);
    const StringMap& keys = group->keywords;

    std::string unixName = GetCramAttr("login", keys);
    if (unixName.empty())
        unixName = profile.getString(AD_CN, "");
    group->unixName = {true, unixName};

    const std::string state = GetCramAttr("profileflag", keys);
    group->profileFlag = {!state.empty(), LocalGroupState(state)};
    // The packed member values come back joined by the crammed reader.
    const std::string members = GetCramAttr(LOCAL_GROUP_MEMBERS, keys);
    group->members = {!members.empty(), members};

    for (const std::string& field : AixGroupExtendedAttributes::Instance().getAttrNames(true)) {
        const std::string value = GetCramAttr(field, keys);
        if (!value.empty())
            group->extAttrs[field] = value;
    }
}

vorn::ADObject SchemaScp::saveLocalGroup(std::shared_ptr<NssGroup>& group, StringMap& keys)
{
    // Refused before anything is written, the container's stamp included.
    if (group->members.first)
        CheckPackedMembers(group->members.second);
    if (group->isNew)
        checkAndCreateContainer(LOCAL_GROUPS_CONTAINER);
    // A loaded group whose profile went away is not silently made again.
    if (!group->isNew && findScpByCN(group->unixName.second, LOCAL_GROUPS_CONTAINER).isNull())
        THROW_BAD_DATA(0, "Scp has been deleted");

    vorn::ADObject container = LDAPBinding::createChild(zoneObject, LOCAL_GROUPS_CONTAINER, AD_CN);
    vorn::ADObject object = LDAPBinding::createChild(container, group->unixName.second, AD_CN);
    if (group->profileFlag.first)
        keys["profileflag"] = group->profileFlag.second.get();
    if (group->members.first)
        keys[LOCAL_GROUP_MEMBERS] = group->members.second;
    // Hosts notice the change by the container's stamp.
    updateContainerTimestamp(LOCAL_GROUPS_CONTAINER);
    return object;
}
