// Zone group profiles in the two SCP layouts, and what zone groups and local
// groups share: the save, the delete, the listing and the UNIX-name search.
#include "schema/zschema.h"

#include "directory/after_write.h"
#include "directory/ldap_lookup.h"
#include "directory/mybinding.h"
#include "schema/ext_attrs.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/ldapbinding.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <exception>
#include <functional>
#include <optional>

namespace {

constexpr int SCOPE_ONE = 1;
constexpr int SCOPE_SUBTREE = 2;
// The longest cn the directory takes.
constexpr size_t MAX_PROFILE_NAME = 64;

bool Hierarchical(const SchemaBase& schema) { return schema.zoneVersion > 5; }

vorn::ADObject GroupContainer(const SchemaBase& schema, bool local)
{
    return LDAPBinding::createChild(schema.zoneObject, local ? LOCAL_GROUPS_CONTAINER : GROUPS_CONTAINER, AD_CN);
}

// Stands for a group that is gone, so that its profile is still found and
// written under the SID it names.
vorn::ADObject Placeholder(const std::string& sidText)
{
    vorn::ADObject placeholder;
    placeholder[VORN_SID] = sidText;
    placeholder.dn("fake");
    return placeholder;
}

void SetGidFrom(std::shared_ptr<NssGroup>& group, const std::string& text)
{
    group->setGid(text.empty() ? NssUint(false, 0) : NssUint(true, atoui(text)));
}

// A hierarchical zone group's profile name, from its directory group.
std::string ProfileName(const vorn::ADObject& group, bool rfc, bool tree)
{
    const std::string domain = lower(vorn::DN::domainFromDN(group.dn()));
    std::string name =
        rfc ? lower(group.getString("sAMAccountName", "?")) + "@" + domain : group.getString(AD_CN, "") + "@" + domain;
    if (name.size() > MAX_PROFILE_NAME && tree)
        name = lower(group.guid().toRealMSString());
    return name;
}

// The object a zone group's save writes: in a classic zone named after the
// UNIX name (an existing profile is renamed to it just before the write, by
// RenameForUnixName); in a hierarchical zone an existing profile keeps its
// name, since the directory group may have been renamed since, and a new one
// is named after the group.
vorn::ADObject ZoneGroupTarget(SchemaScp& schema, std::shared_ptr<NssGroup>& group, bool rfc)
{
    vorn::ADObject container = GroupContainer(schema, false);
    if (!Hierarchical(schema))
        return LDAPBinding::createChild(container, group->unixName.second, AD_CN);
    if (!group->isNew && !group->profile.isNull())
        return vorn::ADObject(group->profile.dn());
    return LDAPBinding::createChild(container, ProfileName(group->groupObject, rfc, schema.isTreeZone()), AD_CN);
}

void NewProfileMarks(vorn::ADObject& object, bool rfc, int groupVersion)
{
    object[AD_OBJECT_CLASS] = "serviceConnectionPoint";
    if (rfc)
        object[AD_OBJECT_CLASS].addVal("posixAccount", true, false);
    object[AD_DISPLAY_NAME] = GROUP_VERSION_MARKER + std::to_string(groupVersion);
}

// A classic zone group's existing profile, as the directory holds it now,
// is renamed for a new UNIX name. Returns that rename as the first write of
// the save, or nothing when there was none.
std::optional<FirstWrite> RenameForUnixName(SchemaScp& schema, const std::shared_ptr<NssGroup>& group)
{
    if (Hierarchical(schema) || group->isNew || group->groupType != GROUP_ZONE)
        return std::nullopt;
    vorn::ADObject existing = FindScpBySid(schema.binding, schema.zoneObject, group->groupObject.sid(),
                                           GROUPS_CONTAINER, group->groupObject.dn());
    if (existing.isNull())
        THROW_BAD_DATA(0, "Scp has been deleted");
    const std::string oldName = existing.getString(VORN_GROUPNAME, "");
    const std::string newName = group->unixName.second;
    if (oldName == newName)
        return std::nullopt;
    schema.binding->rename(existing, newName);
    // Renamed, the profile is what the group holds, whatever becomes of the
    // rest of the save (an undo renames it back).
    group->profile = existing;
    return FirstWrite{[&schema, existing, oldName]() mutable { schema.binding->rename(existing, oldName); },
                      "the profile stays renamed " + oldName + " → " + newName, "renaming it back",
                      "the profile was renamed back " + newName + " → " + oldName};
}

// The steps every group save shares once the object and the layout's own
// keys stand.
void WriteGroup(SchemaScp& schema, std::shared_ptr<NssGroup>& group, vorn::ADObject& object, StringMap& keys)
{
    if (Hierarchical(schema) && group->unixName.first)
        keys["login"] = group->unixName.second;
    for (const auto& [name, value] : group->extAttrs)
        keys[name] = value;
    SchemaBase::CramAttrs(object["keywords"], keys);
    const std::optional<FirstWrite> renamed = RenameForUnixName(schema, group);
    WriteSaveStep(*schema.binding, object, group->isNew, renamed ? &*renamed : nullptr);
    ReadBackInto(*schema.binding, object.dn(), group->profile);
}

} // namespace

void SchemaScp::loadGroupScp(const std::string& name, std::shared_ptr<NssGroup>& group, bool byUnixName)
{
    if (group->groupType == GROUP_LOCAL)
        loadLocalGroupScp(name, group);
    else
        loadZGroupScp(name, group, byUnixName);
}

void SchemaScp::loadZGroupScp(const std::string& name, std::shared_ptr<NssGroup>& group, bool byUnixName)
{
    if (name.empty())
        THROW_BAD_DATA(0, "Empty group name");
    vorn::ADObject owner;
    vorn::ADObject profile;
    if (byUnixName) {
        profile = Hierarchical(*this) ? FindScpByLoginName(binding, zoneObject, name, GROUPS_CONTAINER)
                                      : FindScpByCN(binding, zoneObject, name, GROUPS_CONTAINER);
    } else if (name[0] == '*') {
        owner = Placeholder(name.substr(1));
        vorn::SID sid;
        try {
            sid = owner.sid();
        } catch (const vorn::BadDataException&) {
            THROW_NOT_FOUND(0, "Group not in current zone");
        }
        profile = FindScpBySid(binding, zoneObject, sid, GROUPS_CONTAINER, "fake");
    } else {
        owner = GetADGroup(name);
        profile = FindScpBySid(binding, zoneObject, owner.sid(), GROUPS_CONTAINER, owner.dn());
    }
    group->groupObject = owner;
    if (profile.isNull())
        THROW_NOT_FOUND(0, "Group not in current zone");
    loadGroupData(profile, group);
}

void SchemaScp::commonZGroupLoad(vorn::ADObject& profile, std::shared_ptr<NssGroup>& group)
{
    group->profile = profile;
    CramDict(KeywordsOf(profile), group->keywords, profile);
    const StringMap& keys = group->keywords;
    group->required = lower(GetCramAttr("required", keys)) == "true";
    const std::string unixName = Hierarchical(*this) ? GetCramAttr("login", keys) : profile.getString(AD_CN, "");
    group->unixName = {!unixName.empty(), unixName};

    const std::string sidText = GetCramAttr("parentLink", keys);
    vorn::ADObject owner = findProfileOwner(profile, sidText);
    if (owner.isNull()) {
        group->name = "*" + sidText;
        // Found by UNIX name: keep the SID, or the next save would lose it.
        if (group->groupObject.isNull())
            group->groupObject = Placeholder(sidText);
    } else {
        group->groupObject = owner;
        std::string account = owner.getString("sAMAccountName", "");
        if (account.empty())
            account = owner.getString(AD_CN, "");
        group->name = account.empty() ? "*" + sidText : account + "@" + lower(vorn::DN::domainFromDN(owner.dn()));
    }

    for (const std::string& field : AixGroupExtendedAttributes::Instance().getAttrNames(true)) {
        const std::string value = GetCramAttr(field, keys);
        if (!value.empty())
            group->extAttrs[field] = value;
    }
}

void SchemaScp::deleteGroup(std::shared_ptr<NssGroup>& group)
{
    if (group->isNew)
        THROW_BAD_DATA(0, "Group has not been created");
    if (group->profile.isNull())
        return;
    binding->remove(group->profile, false);
    if (group->groupType == GROUP_LOCAL)
        ChangeTimeAfter("Deleted " + group->profile.dn(),
                        [&] { updateContainerTimestamp(LOCAL_GROUPS_CONTAINER); });
}

void SchemaScp::getGroups(const std::string& filter, std::vector<std::shared_ptr<NssGroup>>& list,
                          NssGroupFactory factory, bool local)
{
    vorn::ADObjectList found;
    try {
        found = binding->search(filter, GroupContainer(*this, local).dn(), nullptr, SCOPE_ONE, 0);
    } catch (const std::exception& e) {
        // No container yet: no groups.
        if (!IsAbsence(e))
            throw;
        return;
    }
    // Local groups have no accounts to read.
    PrincipalsBySid accounts(local ? std::vector<vorn::SID>() : ProfileOwnerSids(found, zoneVersion));
    for (vorn::ADObject profile : found) {
        std::shared_ptr<NssGroup> group(factory());
        if (LoadListedProfile("group", profile, [&] { loadGroupData(profile, group); }))
            list.push_back(group);
    }
}

vorn::ADObject SchemaScp::findUnixGroup(const std::string& unixName, bool local)
{
    vorn::ADObject container = GroupContainer(*this, local);
    try {
        // The DC takes a DN only up to a NUL: whatever it holds there is
        // where this name's profile would go, so it counts as a duplicate.
        if (!Hierarchical(*this))
            return binding->fetch(LDAPBinding::createChild(container, unixName, AD_CN).dn(), nullptr, AD_ALL_OBJECTS);
        const std::string login = "login:" + unixName;
        vorn::ADObjectList found = HoldersOf(
            binding->search(ScpValueFilter("keywords", login), container.dn(), nullptr, SCOPE_SUBTREE, 0), "keywords",
            login);
        if (!found.empty())
            return *found.begin();
    } catch (const std::exception& e) {
        // A directory that cannot answer is no proof that the name is free.
        if (!IsAbsence(e))
            throw;
    }
    THROW_NOT_FOUND(0, "group not found");
}

// ---- RFC 2307 ----

void SchemaScpRfc::loadGroup(const std::string& name, std::shared_ptr<NssGroup>& group, bool byUnixName)
{
    loadGroupScp(name, group, byUnixName);
}

void SchemaScpRfc::loadGroupData(vorn::ADObject& profile, std::shared_ptr<NssGroup>& group)
{
    if (group->groupType == GROUP_LOCAL)
        commonLocalGroupLoad(profile, group);
    else
        commonZGroupLoad(profile, group);
    SetGidFrom(group, profile.getString("gidNumber", ""));
}

vorn::ADObject SchemaScpRfc::saveZGroup(std::shared_ptr<NssGroup>& group, StringMap& keys)
{
    if (!Hierarchical(*this) && (!group->unixName.first || !group->gid.first))
        THROW_BAD_DATA(0, "Some group profile fields are missing");
    vorn::ADObject object = ZoneGroupTarget(*this, group, true);
    if (group->isNew)
        NewProfileMarks(object, true, GetVersionRow(gRfcVersionTable, zoneVersion).group);
    keys["parentLink"] = group->groupObject.sid().toMSString();
    keys["required"] = group->required ? "True" : "False";
    return object;
}

void SchemaScpRfc::saveGroup(std::shared_ptr<NssGroup>& group)
{
    StringMap keys;
    vorn::ADObject object;
    if (group->groupType == GROUP_LOCAL) {
        object = saveLocalGroup(group, keys);
        object[AD_OBJECT_CLASS] = "serviceConnectionPoint";
        object[AD_OBJECT_CLASS].addVal("posixAccount", true, false);
        object[AD_DISPLAY_NAME] = LOCAL_GROUP_MARKER_RFC;
    } else {
        object = saveZGroup(group, keys);
    }
    SetAttrOrClear(object, "gidNumber", group->gid);
    WriteGroup(*this, group, object, keys);
}

// ---- dynamic ----

void SchemaScpDynamic::loadGroup(const std::string& name, std::shared_ptr<NssGroup>& group, bool byUnixName)
{
    loadGroupScp(name, group, byUnixName);
}

void SchemaScpDynamic::loadGroupData(vorn::ADObject& profile, std::shared_ptr<NssGroup>& group)
{
    if (group->groupType == GROUP_LOCAL)
        commonLocalGroupLoad(profile, group);
    else
        commonZGroupLoad(profile, group);
    SetGidFrom(group, GetCramAttr("gid", group->keywords));
}

vorn::ADObject SchemaScpDynamic::saveZGroup(std::shared_ptr<NssGroup>& group, StringMap& keys)
{
    vorn::ADObject object = ZoneGroupTarget(*this, group, false);
    if (group->isNew)
        NewProfileMarks(object, false, GetVersionRow(gDynamicVersionTable, zoneVersion).group);
    keys["parentLink"] = group->groupObject.sid().toMSString();
    keys["required"] = group->required ? "True" : "False";
    return object;
}

void SchemaScpDynamic::saveGroup(std::shared_ptr<NssGroup>& group)
{
    StringMap keys;
    vorn::ADObject object;
    if (group->groupType == GROUP_LOCAL) {
        object = saveLocalGroup(group, keys);
        object[AD_OBJECT_CLASS] = "serviceConnectionPoint";
        object[AD_DISPLAY_NAME] = LOCAL_GROUP_MARKER_DYNAMIC;
    } else {
        object = saveZGroup(group, keys);
    }
    if (group->gid.first)
        keys["gid"] = uitoa(group->gid.second);
    WriteGroup(*this, group, object, keys);
}
