// Computer zones: a container in the tree zone's Computers container with
// profiles of its own, and a scope in the tree zone's store.
#include "zone/ngzone.h"

#include "authz/qm.h"
#include "directory/after_write.h"
#include "directory/mybinding.h"
#include "schema/zschema.h"
#include "zone/zone_links.h"
#include "zel/ldap_codes.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <iostream>

namespace {

const char* const kMachineContainers[] = {GROUPS_CONTAINER, USERS_CONTAINER, LOCAL_GROUPS_CONTAINER,
                                          LOCAL_USERS_CONTAINER};

TreeZone& RequireTreeZone(const std::shared_ptr<IZone>& parent)
{
    auto* tree = dynamic_cast<TreeZone*>(parent.get());
    if (!tree)
        THROW_BAD_DATA(0, "Wrong zone type");
    return *tree;
}

std::string ComputersDN(TreeZone& tree) { return vorn::DN::childDN(tree.zoneObject.dn(), COMPUTERS_CONTAINER, AD_CN); }

std::string ZoneObjectDN(TreeZone& tree, const std::string& computer)
{
    return vorn::DN::childDN(ComputersDN(tree), computer + ":zone", AD_CN);
}

bool NoSuchObject(const LDAPException& e) { return e.rc() == ldap_code::NO_SUCH_OBJECT; }

// Copies the computer profile's keywords, its parentLink among them, into
// the new zone's description. A computer without a profile gets a zone
// without a link.
void CopyComputerLink(TreeZone& tree, const std::string& computer, vorn::ADObject& zone)
{
    vorn::ADObject profile;
    try {
        profile = tree.binding->fetch(vorn::DN::childDN(ComputersDN(tree), computer, AD_CN), nullptr, AD_ALL_OBJECTS);
    } catch (const LDAPException& e) {
        // Only a missing profile: a directory that cannot answer stops the
        // creation before anything is written.
        if (!NoSuchObject(e))
            throw;
        std::cerr << "Warning: Zone computer does not exist. The parentLink of computer zone will be empty."
                  << std::endl;
        return;
    }
    StringMap map;
    SimpleCramDict(profile.attributeExists("keywords", false) ? &profile["keywords"] : nullptr, map);
    const std::string link = GetCramAttr(PARENT_LINK, map);
    if (link.empty())
        return;
    SimpleCramDict(zone.attributeExists(AD_DESCRIPTION, false) ? &zone[AD_DESCRIPTION] : nullptr, map);
    map[PARENT_LINK] = link;
    SchemaBase::CramAttrs(zone[AD_DESCRIPTION], map);
}

} // namespace

std::shared_ptr<IZone> MachineZone::Open(const std::shared_ptr<IZone>& parent, const std::string& name)
{
    const std::string computer = lower(name);
    TreeZone& tree = RequireTreeZone(parent);
    auto zone = std::make_shared<MachineZone>();
    // Its parentLink holds the computer's SID, which names no zone.
    CommonOpen(zone.get(), tree.binding, true, ZoneObjectDN(tree, computer));
    zone->computerName = computer;
    zone->scope = tree.store->openAccessZoneScope(computer, QM_COMPUTER_ZONE_SCOPE);
    zone->store = tree.store;
    zone->parent = tree.zoneObject;
    return zone;
}

std::shared_ptr<IZone> MachineZone::Create(const std::shared_ptr<IZone>& parent, const std::string& name,
                                           SchemaType schemaType)
{
    const std::string computer = lower(name);
    TreeZone& tree = RequireTreeZone(parent);
    vorn::ADObject zone(ZoneObjectDN(tree, computer));
    zone[AD_OBJECT_CLASS] = "container";
    IZoneSchemaPtr schema;
    if (schemaType == SCHEMA_DYNAMIC)
        schema = std::make_shared<MachineDynamic>(zone, tree.binding, 8);
    else if (schemaType == SCHEMA_RFC)
        schema = std::make_shared<MachineRfc>(zone, tree.binding, 8);
    else
        THROW_BAD_DATA(0, "Unknown schema type");
    schema->setZoneData();
    // Refused before anything is written; a scope found after this is the
    // command's own.
    if (NssZone::findMachineScope(*tree.store, computer, QM_COMPUTER_ZONE_SCOPE))
        THROW_BAD_DATA(0, "Zone %s already exists", computer.c_str());
    CopyComputerLink(tree, computer, zone);
    // The scope lies in the tree zone's store, outside the zone object, and
    // goes by itself when it cannot be completed; the zone goes when there
    // is no scope.
    NssZone::addZoneObjects(zone, tree.binding, kMachineContainers, false,
                            [&] { tree.store->createMachineScope(computer); });
    return openCreated(zone.dn(), [&] { return Open(parent, computer); });
}

std::string MachineZone::getParent(bool) { return parent.dn(); }

void MachineZone::remove()
{
    binding->remove(zoneObject, true);
    // This zone's own scope object, never another scope of the same name.
    // With the zone gone, delete_zone cannot be run again for it: the
    // scope left is named.
    const std::string scopeDn = scope ? scope->getScopeObject().dn() : std::string();
    if (scopeDn.empty()) {
        store->deleteScopeObject(scope);
        return;
    }
    AfterWrite("Deleted zone " + zoneObject.dn(),
               "remove its scope " + scopeDn + " (delete_sub_tree " + scopeDn + " removes it)",
               [&] { store->deleteScopeObject(scope); });
}

std::string MachineZone::getZoneName() { return zoneObject.getString(AD_CN, EMPTY_STRING); }

std::string MachineZone::getPath() { return computerName + "@" + parent.dn(); }

void MachineZone::saveZone() { binding->update(zoneObject, 2); }

void MachineZone::delegateRight(const std::string& right, std::string principal)
{
    NssZone::delegateRight(right, principal);
}
