// SFU zone groups: the UNIX data of a directory group on the group object
// itself, read from the msSFU30 attributes when it has them and from the
// RFC 2307 ones otherwise, written to the RFC 2307 ones. A group belongs to
// the zone while its msSFU30NisDomain is the zone's NIS domain.
#include "schema/zschema.h"

#include "directory/ldap_lookup.h"
#include "directory/mybinding.h"
#include "directory/registry.h"
#include "schema/ext_attrs.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <exception>
#include <vector>

namespace {

constexpr int SCOPE_SUBTREE = 2;
const char NIS_DOMAIN[] = "msSFU30NisDomain";

void RefuseLocal(const std::shared_ptr<NssGroup>& group)
{
    if (group->groupType == GROUP_LOCAL)
        THROW_BAD_DATA(0, "SFU Zone does not support local group");
}

std::string Joined(const vorn::ADAttribute& attribute)
{
    std::string text;
    for (const std::string& value : attribute)
        text += (text.empty() ? "" : ",") + value;
    return text;
}

// Writes go through the binding of the zone's SFU domain, read at each call
// so that a changed domain takes effect at once.
MyBindingPtr SfuBinding(SchemaSfu& schema) { return GetBinding(schema.getSfuDomain()); }

// Writes object, then reads the group object back into the group.
void WriteGroupObject(SchemaSfu& schema, std::shared_ptr<NssGroup>& group, vorn::ADObject& object)
{
    MyBindingPtr binding = SfuBinding(schema);
    binding->update(object, 2);
    ReadBackInto(*binding, object.dn(), group->groupObject);
}

} // namespace

void SchemaSfu::loadGroup(const std::string& name, std::shared_ptr<NssGroup>& group, bool byUnixName)
{
    RefuseLocal(group);
    if (byUnixName)
        THROW_NOT_FOUND(0, "It has not been supported to load group by unix name under SFU schema");
    vorn::ADObject object = GetADGroup(name);
    if (object.getString(NIS_DOMAIN, "") != nisDomain)
        THROW_NOT_FOUND(0, "Group not found in zone");
    loadGroupData(object, group);
}

void SchemaSfu::loadGroupData(vorn::ADObject& object, std::shared_ptr<NssGroup>& group)
{
    RefuseLocal(group);
    group->groupObject = object;
    const char* gidSource = object.attributeExists("msSFU30GidNumber", true) ? "msSFU30GidNumber"
                            : object.attributeExists("gidNumber", true)      ? "gidNumber"
                                                                             : nullptr;
    // A group without a gid carries no UNIX data, whatever else it holds.
    if (gidSource) {
        const std::string text = object.getString(gidSource, "");
        group->setGid(text.empty() ? NssUint(false, 0) : NssUint(true, atoui(text)));
        for (const std::string& field : AixGroupExtendedAttributes::Instance().getAttrNames(true))
            if (object.attributeExists(field, true))
                group->extAttrs[field] = Joined(object[field]);
    }
    group->setUnixName({true, object.getString(AD_CN, "")});
    group->name = GetGroupName(object);
}

void SchemaSfu::saveGroup(std::shared_ptr<NssGroup>& group)
{
    RefuseLocal(group);
    // Only what the save sets: attributes of the group it does not own stay
    // as they are, and nothing read is written back.
    vorn::ADObject object(group->groupObject.dn());
    SetAttrOrClear(object, "gidNumber", group->gid);
    const AixGroupExtendedAttributes& table = AixGroupExtendedAttributes::Instance();
    for (const auto& [name, value] : group->extAttrs) {
        ExtendedUserAttr entry = table.getExtendedAttribute(name, false);
        vorn::ADAttribute& attribute = object[name];
        if (!entry.isMultiValue()) {
            attribute = value;
            continue;
        }
        // The elements replace what the group held: an element taken out
        // in memory must not survive the save.
        attribute.clear();
        std::vector<std::string> elements;
        StringSplit(',', value, elements);
        for (const std::string& element : elements)
            if (!element.empty())
                attribute.addVal(element, true, true);
    }
    object[NIS_DOMAIN] = nisDomain;
    WriteGroupObject(*this, group, object);
    group->isNew = false;
}

void SchemaSfu::deleteGroup(std::shared_ptr<NssGroup>& group)
{
    if (group->isNew)
        THROW_BAD_DATA(0, "Zone group has not been created");
    // The gid and the other UNIX data stay on the group.
    vorn::ADObject object(group->groupObject.dn());
    object[NIS_DOMAIN].clear();
    WriteGroupObject(*this, group, object);
}

void SchemaSfu::getGroups(const std::string&, std::vector<std::shared_ptr<NssGroup>>& list, NssGroupFactory, bool local)
{
    if (local)
        THROW_BAD_DATA(0, "SFU Zone does not support local group");
    const std::string filter =
        std::string("(&(objectCategory=Group)(") + NIS_DOMAIN + "=" + vorn::DN::escapeLDAPFilter(nisDomain) + "))";
    vorn::ADObjectList found = SfuBinding(*this)->search(filter, "", nullptr, SCOPE_SUBTREE, 0);
    for (vorn::ADObject object : found) {
        auto group = std::make_shared<NssGroup>();
        loadGroupData(object, group);
        list.push_back(group);
    }
}

vorn::ADObject SchemaSfu::findUnixGroup(const std::string&, bool)
{
    // No search by UNIX name here: the zone makes no duplicate check in SFU
    // zones.
    THROW_NOT_FOUND(0, "group not found");
}
