// Tree zones and what they share with computer zones: opening, creating,
// removing, the NSS variables and the parent link.
#include "zone/ngzone.h"

#include "authz/qm.h"
#include "directory/ldap_lookup.h"
#include "directory/mybinding.h"
#include "directory/registry.h"
#include "schema/zschema.h"
#include "zone/zone_links.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/guid.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <exception>

namespace {

// Reads, creates and changes tree zones as directory objects. Opening fetches the zone object,
// chooses the schema from it and tries to follow the parent link; the tree zone then opens its
// store on that object and its scope from that store. Creation checks its input, writes the
// object, containers and store, and then opens the zone by reading it back. NSS variables and the
// parent link share the description attribute as key and value pairs, so each writer must keep the
// other's entries. Setting variables changes only memory until saveZone writes the object.
const char* const kTreeContainers[] = {COMPUTERS_CONTAINER, GROUPS_CONTAINER,      LOCAL_GROUPS_CONTAINER,
                                       USERS_CONTAINER,     LOCAL_USERS_CONTAINER, NISMAPS_CONTAINER};

IZoneSchemaPtr TreeSchema(const vorn::ADObject& zone, const MyBindingPtr& binding, SchemaType schema)
{
    switch (schema) {
    case SCHEMA_DYNAMIC:
        return std::make_shared<NGSchemaScpDynamic>(zone, binding, 6);
    case SCHEMA_RFC:
        return std::make_shared<NGSchemaScpRfc>(zone, binding, 7);
    case SCHEMA_SFU:
        return std::make_shared<SchemaSfu>(zone, binding, 9);
    // Create calls this before its first write, so an unknown type leaves nothing behind in the
    // directory.
    default:
        THROW_BAD_DATA(0, "Unknown schema type");
    }
}

// The cast of a null pointer gives null, so a zone without a schema gets the same error as one
// whose strategy is not a SchemaBase.
SchemaBase& RequireSchemaBase(IZoneSchema* schema)
{
    auto* base = dynamic_cast<SchemaBase*>(schema);
    if (!base)
        THROW_BAD_DATA(0, "Wrong zone type");
    return *base;
}

} // namespace

// ---- the links between tree zones ----

std::string StoredParentLink(const vorn::ADObject& zoneObject)
{
    StringMap map;
    SimpleCramDict(zoneObject.attributeExists(AD_DESCRIPTION, false) ? &zoneObject[AD_DESCRIPTION] : nullptr, map);
    return GetCramAttr(PARENT_LINK, map);
}

// FollowParentLink takes this text apart again, so the order of the halves and the "@" between
// them must stay the same in both.
std::string ZoneLink(const vorn::ADObject& zoneObject)
{
    return zoneObject.guid().toRealMSString() + "@" + lower(vorn::DN::domainFromDN(zoneObject.dn()));
}

vorn::ADObject FollowParentLink(const std::string& link)
{
    const size_t at = link.find('@');
    if (at == std::string::npos)
        return vorn::ADObject();
    try {
        MyBindingPtr binding = GetBinding(link.substr(at + 1));
        vorn::Guid guid;
        guid.fromRealMSString(link.substr(0, at));
        // Fetching by GUID instead of by DN keeps the link good when the parent is renamed or
        // moved within its domain.
        return binding->fetch(guid.toDN(), nullptr, AD_ALL_OBJECTS);
    } catch (const std::exception&) {
        // An unbound domain or a parent gone: the zone opens without one,
        // and keeps its stored link (see TreeZone::saveZone).
        return vorn::ADObject();
    }
}

// ---- NGZone ----

void NGZone::CommonOpen(NGZone* zone, const std::shared_ptr<MyBinding>& binding, bool readParent,
                        const std::string& dn)
{
    // The fetch comes first because the schema is chosen from what the object holds. Its failure
    // passes to the caller, unlike a failure to reach the parent.
    zone->zoneObject = binding->fetch(dn, nullptr, AD_ALL_OBJECTS);
    zone->schema = GetSchema(zone->zoneObject);
    zone->binding = binding;
    if (!readParent)
        return;
    const std::string link = StoredParentLink(zone->zoneObject);
    if (!link.empty())
        zone->parent = FollowParentLink(link);
}

void NGZone::Create(const std::shared_ptr<MyBinding>& binding, const std::string& dn, SchemaType schemaType, bool ou,
                    bool notDelegate, bool nisServersGroup)
{
    vorn::ADObject zone(dn);
    zone[AD_OBJECT_CLASS] = ou ? "organizationalUnit" : "container";
    IZoneSchemaPtr schema = TreeSchema(zone, binding, schemaType);
    // The zone's data is set through the schema before addZoneObjects adds the object.
    schema->setZoneData();
    if (nisServersGroup)
        NssZoneSupportComputer::RefuseNisServersInSystem(*binding, dn);
    // The flag is turned round here, while the store takes notDelegate as it is. The store and the
    // NIS servers group are made inside the callback, after the containers: the group goes into
    // the Computers container, and a failure of either still undoes the new zone.
    NssZone::addZoneObjects(zone, binding, kTreeContainers, !notDelegate, [&] {
        QMStore::Create(binding, zone, 2, notDelegate);
        if (nisServersGroup)
            NssZoneSupportComputer::AddNisServersGroup(*binding, vorn::DN::childDN(dn, COMPUTERS_CONTAINER, AD_CN));
    });
}

// Found variables are merged into vars, which is not cleared first. A stored key "%shell" comes
// out as "shell"; keys without the "%" are skipped.
void NGZone::getNssVars(std::map<std::string, std::string>& vars)
{
    StringMap map;
    SimpleCramDict(&GetAttributeValues(zoneObject, AD_DESCRIPTION), map);
    for (const auto& [key, value] : map)
        if (!key.empty() && key[0] == '%')
            vars[key.substr(1)] = value;
}

void NGZone::setNssVars(const std::map<std::string, std::string>& vars)
{
    StringMap map;
    SimpleCramDict(&GetAttributeValues(zoneObject, AD_DESCRIPTION), map);
    // The given variables replace the whole set: with "%a" and "%b" stored and only "a" given,
    // "%b" is gone. Keys without "%" stay. The loop goes on from the iterator that erase returns,
    // since the erased one is no longer valid.
    for (auto it = map.begin(); it != map.end();)
        it = !it->first.empty() && it->first[0] == '%' ? map.erase(it) : std::next(it);
    // Called only for its check, so that a wrong schema type throws before the zone object is
    // changed.
    RequireSchemaBase(schema.get());
    for (const auto& [name, value] : vars)
        SchemaBase::CramSet("%" + name, value, map);
    SchemaBase::CramAttrs(zoneObject[AD_DESCRIPTION], map);
}

void NGZone::remove() { binding->remove(zoneObject, true); }

// ---- TreeZone ----

std::shared_ptr<IZone> TreeZone::Open(const std::shared_ptr<MyBinding>& binding, const std::string& dn)
{
    auto zone = std::make_shared<TreeZone>();
    // This must run before the store is opened, which needs the zone object it sets.
    CommonOpen(zone.get(), binding, true, dn);
    // A tree zone cannot do without its store.
    zone->store = QMStore::Open(binding, zone->zoneObject);
    zone->scope = zone->store->openNullScope();
    return zone;
}

std::shared_ptr<IZone> TreeZone::Create(const std::shared_ptr<MyBinding>& binding, const std::string& dn,
                                        SchemaType schema, bool ou, bool notDelegate, bool nisServersGroup)
{
    NGZone::Create(binding, dn, schema, ou, notDelegate, nisServersGroup);
    return openCreated(dn, [&] { return Open(binding, dn); });
}

// When the parent could not be followed, raw still gives the stored link while the other form
// gives an empty text.
std::string TreeZone::getParent(bool raw)
{
    if (raw)
        return StoredParentLink(zoneObject);
    return parent.isNull() ? std::string() : parent.dn();
}

std::string TreeZone::getPath() { return zoneObject.dn(); }

std::string TreeZone::getZoneName() { return lower(vorn::DN::cnFromDn(zoneObject.dn())); }

std::string TreeZone::ownLink() { return ZoneLink(zoneObject); }

void TreeZone::saveZone()
{
    SchemaBase& base = RequireSchemaBase(schema.get());
    // Without setParent, a stored link that could not be followed stays as
    // it is: writing the empty link would cut the zone from its parent.
    if (parentSet || !parent.isNull())
        base.SetCramAttr(zoneObject, AD_DESCRIPTION, PARENT_LINK, parent.isNull() ? "" : ZoneLink(parent));
    binding->update(zoneObject, 2);
    // Cleared only after the update has succeeded, so a retry after a failed save still writes a
    // cleared parent.
    parentSet = false;
}

void TreeZone::delegateRight(const std::string& right, std::string principal)
{
    NssZone::delegateRight(right, principal);
}
