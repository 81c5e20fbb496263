// The hierarchy of tree zones: setting the parent, finding children, the
// walk over all descendants and the test that guards a move.
#include "zone/ngzone.h"

#include "authz/qm.h"
#include "directory/ldap_lookup.h"
#include "directory/mybinding.h"
#include "directory/principal.h"
#include "directory/registry.h"
#include "schema/zschema.h"
#include "zone/access_zone.h"
#include "zone/zone_factory.h"
#include "zone/zone_links.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/samparser.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <iostream>
#include <list>
#include <set>

namespace {

// Maintains the hierarchy of tree zones, which is stored as links from child to parent. Ancestors
// are found by following those links, children by searching for zones that carry this zone's link.
// getChildren yields one level, and GetAllChildren repeats it into a flat list.
// CheckForExternalRoles uses that list to find roles and rights the subtree takes from outside.
// setParent makes its checks before it changes the zone's fields, and it writes nothing to the
// directory.
constexpr char COMPUTER_ZONE_SUFFIX[] = ":zone";

// What makes two zones one: the zone object for zones with one, else the
// path.
std::string ZoneKey(IZone& zone)
{
    // The prefixes keep GUID keys and path keys apart in one set.
    if (auto* nss = dynamic_cast<NssZone*>(&zone))
        return "guid:" + nss->zoneObject.guid().toString();
    return "path:" + lower(zone.getPath());
}

void CollectChildren(std::vector<IZonePtr>& list, IZone& zone, std::set<std::string>& seen)
{
    // Only tree zones are descended into; other kinds are listed as leaves. The order is depth
    // first: with children B and C, and D below B, the list gets B, D, C.
    auto* tree = dynamic_cast<TreeZone*>(&zone);
    if (!tree)
        return;
    std::vector<IZonePtr> children;
    tree->getChildren(children, true, true, true);
    for (const IZonePtr& child : children) {
        if (!seen.insert(ZoneKey(*child)).second)
            continue; // a cycle of parent links
        list.push_back(child);
        CollectChildren(list, *child, seen);
    }
}

// The DN of the zone whose store holds a role or a right: above the object
// lie its container, the application and the store object.
std::string DefiningZoneDN(const std::string& dn)
{
    // Four steps up from CN=r,CN=c,CN=a,CN=s,CN=z,DC=d leave CN=z,DC=d. The result is lowered to
    // match the set built in CheckForExternalRoles.
    std::string d = dn;
    for (int i = 0; i < 4; ++i)
        d = vorn::DN::parent(d);
    return lower(d);
}

std::string AssigneeName(const Assignment& a)
{
    // These assignees are returned as they stand, because they are not looked up by DN as AD
    // objects.
    const std::string lowered = lower(a.assignee);
    if (lowered == "all ad users" || lowered == "all unix users" || IsLocalAssignee(a.assignee))
        return a.assignee;
    vorn::ADObject object = GetADObjectByDN(a.assignee);
    return ObjectCategoryText(object) == AD_GROUP_CATEGORY ? GetGroupName(object) : GetUserName(object, false);
}

} // namespace

void TreeZone::setParent(const std::string& path)
{
    vorn::ADObject newParent;
    // An empty path leaves newParent null, which takes the zone out from under its parent.
    if (!path.empty()) {
        IZonePtr zone = OpenZone(path);
        auto* tree = dynamic_cast<TreeZone*>(zone.get());
        if (!dynamic_cast<IZoneHasSettableChildren*>(zone.get()) || !tree)
            THROW_BAD_DATA(0, "Wrong zone type for parent");
        if (upper(binding->getForest()) != upper(tree->binding->getForest()))
            THROW_BAD_DATA(0, "Parent and child zone should be in the same forest");
        newParent = tree->zoneObject;
        // The new parent must not be this zone or lie below it: walk up its
        // stored links. A cycle above it that misses this zone ends the walk.
        std::set<std::string> seen;
        // The walk starts at the new parent itself, so a zone cannot become its own parent either.
        // If C lies below B and B below this zone, moving it under C visits C, then B, then meets
        // its own GUID and throws.
        for (vorn::ADObject up = newParent; !up.isNull(); up = FollowParentLink(StoredParentLink(up))) {
            if (up.guid() == zoneObject.guid())
                THROW_BAD_DATA(0, "Cannot set a child zone as parent");
            if (!seen.insert(up.guid().toString()).second)
                break;
        }
    }
    // A stored link that could not be followed still names a parent.
    const bool hasParent = parentSet ? !parent.isNull() : !parent.isNull() || !StoredParentLink(zoneObject).empty();
    // Only a zone that already has a parent can lose roles or rights inherited from it, so a first
    // parent needs no check. This must come before the assignment below: a refusal then leaves the
    // old parent in place.
    if (hasParent)
        CheckForExternalRoles(shared_from_this());
    parent = newParent;
    // From here on a null parent means none, even if the stored link still names one.
    parentSet = true;
}

// Appends to children without clearing it. The flags are independent, but a computer zone that
// cannot be found ends the call with an exception before computer roles are read.
void TreeZone::getChildren(std::vector<IZonePtr>& children, bool tree, bool computerRole, bool computerZone)
{
    const std::string dn = zoneObject.dn();
    if (tree) {
        // A child matches by its exact parentLink value in the description, and the display name
        // marker keeps out ordinary containers. The link is escaped so that its characters cannot
        // alter the filter.
        const std::string filter = "(&(|(objectclass=container)(objectclass=organizationalUnit))(displayname=" +
                                   std::string(ZONE_VERSION_MARKER) + "*)(description=" + PARENT_LINK + ":" +
                                   vorn::DN::escapeLDAPFilter(ownLink()) + "))";
        std::vector<MyBindingPtr> bindings;
        GetBindings(bindings);
        // Each hit is opened with the binding that found it, which may differ from this zone's
        // own.
        for (const MyBindingPtr& b : bindings)
            for (const vorn::ADObject& hit : b->search(filter, "", nullptr, 2, 0))
                children.push_back(TreeZone::Open(b, hit.dn()));
    }
    if (computerZone) {
        vorn::ADObject container = binding->fetch(vorn::DN::childDN(dn, COMPUTERS_CONTAINER, AD_CN), nullptr,
                                                  AD_ALL_OBJECTS);
        // Zones not found are gathered so that one broken zone does not hide the others; an
        // exception of another kind still ends the listing at once.
        std::vector<std::string> failed;
        const size_t suffix = sizeof(COMPUTER_ZONE_SUFFIX) - 1;
        for (const vorn::ADObject& child : binding->children(container, nullptr)) {
            const std::string cn = child.getString(AD_CN, "");
            // The container also holds plain computer profiles, which lack the suffix.
            // "host.example:zone" has 17 characters, and dropping 5 leaves "host.example"; a bare
            // ":zone" is skipped, as it would give an empty name.
            if (cn.size() <= suffix || !endsWith(cn, COMPUTER_ZONE_SUFFIX))
                continue;
            const std::string name = cn.substr(0, cn.size() - suffix);
            try {
                children.push_back(MachineZone::Open(shared_from_this(), name));
            } catch (const vorn::NotFoundException&) {
                failed.push_back(name + "@" + dn);
            }
        }
        if (!failed.empty()) {
            std::cerr << "Cannot open the below zones:" << std::endl;
            for (const std::string& path : failed)
                std::cerr << path << std::endl;
            std::cerr << "The healthy child zones can be cached or found in $::errorInfo" << std::endl;
            // The exception's text is the list of paths that did open, separated by spaces,
            // including tree children added above.
            std::string healthy;
            for (const IZonePtr& child : children)
                healthy += (healthy.empty() ? "" : " ") + child->getPath();
            THROW_NOT_FOUND(0, "%s", healthy.c_str());
        }
    }
    if (computerRole) {
        std::list<QMScopePtr> scopes;
        store->getScopes(scopes);
        for (const QMScopePtr& s : scopes) {
            std::string group, customAttr;
            sam::SamParser::ParseV2ScopeData(s->getScopeObject().getString(AZ_APP_DATA, ""), group, customAttr);
            // Computer zones keep their scopes in this same store; a group in the scope's data is
            // what marks a computer role.
            if (!group.empty())
                children.push_back(AccessZone::Open(shared_from_this(), s->getScopeName()));
        }
    }
}

void GetAllChildren(std::vector<IZonePtr>& list, const IZonePtr& zone)
{
    // Seeding the set with the start zone keeps a cycle of links from listing it as its own
    // descendant.
    std::set<std::string> seen{ZoneKey(*zone)};
    CollectChildren(list, *zone, seen);
}

void CheckForExternalRoles(const IZonePtr& zone)
{
    std::vector<IZonePtr> zones{zone};
    // The list already holds the zone itself, and its descendants are added behind it.
    GetAllChildren(zones, zone);
    // Zones are told apart by DN, as the role and right objects name them.
    std::set<std::string> inside;
    for (const IZonePtr& z : zones)
        if (auto* nss = dynamic_cast<NssZone*>(z.get()))
            inside.insert(lower(nss->zoneObject.dn()));

    for (const IZonePtr& z : zones) {
        auto* assignments = dynamic_cast<IZoneSupportAssignment*>(z.get());
        if (!assignments)
            continue;
        std::vector<AssignmentPtr> list;
        assignments->getAssignments("", list);
        for (const AssignmentPtr& a : list) {
            // An assignment without a role refers to nothing outside. The first outside reference
            // found stops the move.
            if (a->role.empty() || inside.count(DefiningZoneDN(a->role)))
                continue;
            THROW_BAD_DATA(0, "Cannot reparent zone: assignment for %s in %s refers to %s", AssigneeName(*a).c_str(),
                           z->getZoneName().c_str(), a->getRoleName().c_str());
        }
    }
    // A second pass is needed because a role defined inside the subtree can still contain a right
    // defined outside it.
    for (const IZonePtr& z : zones) {
        auto* roles = dynamic_cast<IZoneManageRoles*>(z.get());
        if (!roles)
            continue;
        std::vector<QMRolePtr> list;
        roles->getRoles(list);
        for (const QMRolePtr& role : list) {
            std::list<QMRightPtr> rights;
            role->getRoleRights(rights);
            for (const QMRightPtr& right : rights) {
                if (inside.count(DefiningZoneDN(right->dn())))
                    continue;
                THROW_BAD_DATA(0, "Cannot reparent zone: role %s in %s refers to %s/%s", role->getName().c_str(),
                               z->getZoneName().c_str(), right->getName().c_str(), right->getZoneName().c_str());
            }
        }
    }
}
