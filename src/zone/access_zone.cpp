// Computer roles: a scope of the tree zone's store whose data names the
// computers' group and a custom attribute.
#include "zone/access_zone.h"

#include "authz/qm.h"
#include "directory/ldap_lookup.h"
#include "directory/mybinding.h"
#include "zone/ngzone.h"
#include "zel/constants.h"
#include "zel/samparser.h"
#include "zel/vorn_exception.h"

namespace {

TreeZone& RequireTreeZone(const std::shared_ptr<IZone>& parent)
{
    auto* tree = dynamic_cast<TreeZone*>(parent.get());
    if (!tree)
        THROW_BAD_DATA(0, "Wrong zone type");
    return *tree;
}

// Rights that concern what a computer role does not have.
const char* const kUnsupported[] = {"join",         "change_computer", "delete_computer", "add_user",
                                    "delete_user",  "change_user",     "add_group",       "delete_group",
                                    "change_group", "change_zone",     "enable_qm",       "nisservers",
                                    "import",       "manage_roles_and_rights", "add_remove_nismap_entry",
                                    "modify_nismap_entry", "remove_nismap"};

} // namespace

namespace {

// The computer role of tree held by scope.
std::shared_ptr<AccessZone> RoleOf(TreeZone& tree, QMScopePtr scope, const std::string& name)
{
    auto zone = std::make_shared<AccessZone>();
    zone->store = tree.store;
    zone->scope = std::move(scope);
    zone->parentDN = tree.zoneObject.dn();
    zone->roleName = name;
    zone->scope->getAccessZoneData(zone->group, zone->customAttr);
    return zone;
}

} // namespace

std::shared_ptr<IZone> AccessZone::Open(const std::shared_ptr<IZone>& parent, const std::string& name)
{
    TreeZone& tree = RequireTreeZone(parent);
    return RoleOf(tree, tree.store->openAccessZoneScope(name, QM_ACCESS_ZONE_SCOPE), name);
}

std::shared_ptr<IZone> AccessZone::Create(const std::shared_ptr<IZone>& parent, const std::string& name,
                                          const std::string& group)
{
    TreeZone& tree = RequireTreeZone(parent);
    // The role as written, with its group: nothing is read or written after
    // the scope, so nothing can fail once the role stands.
    return RoleOf(tree, tree.store->createAccessZoneScope(name, group), name);
}

void AccessZone::setGroup(const std::string& text)
{
    GetADGroup(text);
    group = text;
}

void AccessZone::saveZone()
{
    vorn::ADObject& object = scope->getScopeObject();
    object[AZ_APP_DATA] = sam::SamParser::WriteV2ScopeData(group, customAttr);
    scope->getBinding()->update(object, 2);
}

void AccessZone::remove()
{
    const char* attrs[] = {AD_CN, nullptr};
    vorn::ADObject assignments(scope->containerDN(AZ_ROLE_CONTAINER));
    if (!scope->getBinding()->children(assignments, attrs).empty())
        store->asgUpdated();
    // This role's own scope object, never another scope of the same name.
    store->deleteScopeObject(scope);
}

std::string AccessZone::getPath() { return parentDN + "/" + roleName; }

void AccessZone::delegateRight(const std::string& right, std::string principal)
{
    for (const char* r : kUnsupported)
        if (right == r)
            THROW_BAD_DATA(0, "Right not supported: %s", right.c_str());
    if (right == "delete_zone" || right == "modify_computer_role")
        delegateQMRight(right, principal);
    else if (right == "manage_role_assignments")
        delegateQMRight("manage_role_assignments_in_czone_crole", principal);
    else
        THROW_BAD_DATA(0, "Unknown right: %s", right.c_str());
}
