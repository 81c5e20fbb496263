// Classic zones with their optional classic store, and classic computer
// zones: a computer's scope in that store.
#include "zone/classic_zone.h"

#include "authz/qm.h"
#include "directory/after_write.h"
#include "directory/ldap_lookup.h"
#include "directory/mybinding.h"
#include "mlk_user.h"
#include "schema/zschema.h"
#include "zone/zone_links.h"
#include "zel/ldap_codes.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/samparser.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <list>
#include <map>

namespace {

const char* const kClassicContainers[] = {COMPUTERS_CONTAINER, GROUPS_CONTAINER, USERS_CONTAINER, NISMAPS_CONTAINER};

IZoneSchemaPtr ClassicSchema(const vorn::ADObject& zone, const MyBindingPtr& binding, SchemaType schema, int version)
{
    const bool v3 = version == 3;
    switch (schema) {
    case SCHEMA_DYNAMIC:
        return std::make_shared<SchemaScpDynamic>(zone, binding, v3 ? 2 : 4);
    case SCHEMA_RFC:
        return std::make_shared<SchemaScpRfc>(zone, binding, v3 ? 3 : 5);
    case SCHEMA_SFU:
        // Classic SFU zones have one version only.
        return std::make_shared<SchemaSfu>(zone, binding, 2);
    default:
        THROW_BAD_DATA(0, "Unknown schema type");
    }
}

// The QM flag of a classic store, kept in its application's data.
void WriteQMFlag(QMScope& application, bool enabled)
{
    vorn::ADObject& object = application.getScopeObject();
    object[AZ_APP_DATA] = sam::SamParser::WriteV1ApplicationData(enabled);
    application.getBinding()->update(object, 2);
}

[[noreturn]] void ThrowUnfinishedStore(const std::string& dn)
{
    THROW_BAD_DATA(0, "QM store %s was left unfinished: delete_sub_tree %s removes it", dn.c_str(), dn.c_str());
}

} // namespace

// ---- ClassicZone ----

std::shared_ptr<IZone> ClassicZone::Open(const std::shared_ptr<MyBinding>& binding, const std::string& dn)
{
    auto zone = std::make_shared<ClassicZone>();
    OpenZone(binding, dn, zone.get());
    return zone;
}

void ClassicZone::OpenZone(const std::shared_ptr<MyBinding>& binding, const std::string& dn, ClassicZone* zone)
{
    zone->zoneObject = binding->fetch(dn, nullptr, AD_ALL_OBJECTS);
    zone->schema = GetSchema(zone->zoneObject);
    zone->binding = binding;
    zone->version = zone->schema->version();
    try {
        zone->store = QMStore::Open(binding, zone->zoneObject);
    } catch (const LDAPException& e) {
        // No store object: QM was never enabled. A store that is there but
        // cannot be read is an error the user must see.
        if (e.rc() != ldap_code::NO_SUCH_OBJECT)
            throw;
        return;
    }
    zone->scope = zone->store->openNullScope();
}

std::shared_ptr<IZone> ClassicZone::Create(const std::shared_ptr<MyBinding>& binding, const std::string& dn,
                                           SchemaType schemaType, int version, bool ou, bool notDelegate,
                                           bool nisServersGroup)
{
    vorn::ADObject zone(dn);
    zone[AD_OBJECT_CLASS] = ou ? "organizationalunit" : "container";
    ClassicSchema(zone, binding, schemaType, version)->setZoneData();
    if (nisServersGroup)
        RefuseNisServersInSystem(*binding, dn);
    NssZone::addZoneObjects(zone, binding, kClassicContainers, !notDelegate, [&] {
        if (nisServersGroup)
            AddNisServersGroup(*binding, vorn::DN::childDN(dn, COMPUTERS_CONTAINER, AD_CN));
    });
    return openCreated(dn, [&] { return Open(binding, dn); });
}

ZoneType ClassicZone::getZoneType() { return version > 3 ? ZONE_CLASSIC4 : ZONE_CLASSIC3; }

void ClassicZone::remove() { binding->remove(zoneObject, true); }

std::string ClassicZone::getPath() { return zoneObject.dn(); }

std::string ClassicZone::getZoneName() { return lower(vorn::DN::cnFromDn(zoneObject.dn())); }

void ClassicZone::saveZone() { binding->update(zoneObject, 2); }

bool ClassicZone::isQMEnabled()
{
    if (!store || !scope)
        return false;
    bool enabled = false;
    sam::SamParser::ParseV1ApplicationData(scope->getScopeObject().getString(AZ_APP_DATA, ""), enabled);
    return enabled;
}

void ClassicZone::enableQM()
{
    // Judged by what the directory holds now, never by what was read when
    // the zone was selected, nor by the object cache.
    const std::string dn = QMStore::StoreDN(zoneObject.dn());
    store = nullptr;
    scope = nullptr;
    if (IsFree(*binding, dn)) {
        // The flag is the store's last step: a store that has it is whole.
        store = QMStore::Create(binding, zoneObject, 1, false,
                                [](QMStore& made) { WriteQMFlag(*made.openNullScope(), true); });
        scope = store->openNullScope();
        return;
    }
    // There: switched off, made meanwhile, left whole without its flag (by
    // an earlier version, or a run cut at its last steps), or left part-made.
    // Only the last is refused and named for delete_sub_tree: it holds
    // nothing of the user's.
    if (QMStore::LeftUnfinished(*binding, zoneObject.dn()))
        ThrowUnfinishedStore(dn);
    store = QMStore::Open(binding, zoneObject);
    scope = store->openNullScope();
    if (!isQMEnabled())
        WriteQMFlag(*scope, true);
}

void ClassicZone::disableQM()
{
    checkForClassic(false);
    WriteQMFlag(*scope, false);
}

void ClassicZone::getChildren(std::vector<IZonePtr>& children, bool, bool, bool computerZone)
{
    checkForClassic(false);
    if (!computerZone)
        return;
    std::list<QMScopePtr> scopes;
    store->getScopes(scopes);
    if (scopes.empty())
        return;
    std::vector<std::shared_ptr<ZoneComputer>> computers;
    getZoneComputers("", computers);
    std::map<std::string, std::string> profileBySid;
    for (const auto& c : computers)
        if (!c->computer.isNull()) // an orphan profile has no account to map
            profileBySid[c->computer.sid().toMSString()] = c->profile.getString(AD_CN, EMPTY_STRING);
    for (const QMScopePtr& s : scopes) {
        auto it = profileBySid.find(s->getScopeObject().getString(AZ_SCOPE_NAME, EMPTY_STRING));
        if (it != profileBySid.end())
            children.push_back(ClassicMachineZone::Open(binding, getPath(), it->second));
    }
}

// ---- ClassicMachineZone ----

std::string ClassicMachineZone::readComputerLink()
{
    const std::string dn =
        vorn::DN::childDN(vorn::DN::childDN(zoneObject.dn(), COMPUTERS_CONTAINER, AD_CN), computerName, AD_CN);
    vorn::ADObject profile = binding->fetch(dn, nullptr, AD_ALL_OBJECTS);
    StringMap map;
    SimpleCramDict(profile.attributeExists("keywords", false) ? &profile["keywords"] : nullptr, map);
    const std::string link = GetCramAttr(PARENT_LINK, map);
    // The scope is named by the computer's SID; an empty name would name
    // no computer at all.
    if (link.empty())
        THROW_BAD_DATA(0, "Zone computer %s has no parentLink", computerName.c_str());
    return link;
}

std::shared_ptr<IZone> ClassicMachineZone::Open(const std::shared_ptr<MyBinding>& binding, const std::string& dn,
                                                const std::string& name)
{
    auto zone = std::make_shared<ClassicMachineZone>();
    zone->zoneObject = binding->fetch(dn, nullptr, AD_ALL_OBJECTS);
    zone->schema = GetSchema(zone->zoneObject);
    zone->binding = binding;
    zone->version = zone->schema->version();
    zone->computerName = name;
    zone->store = QMStore::Open(binding, zone->zoneObject);
    zone->nullScope = zone->store->openNullScope();
    zone->machineScope = zone->store->openAccessZoneScope(zone->readComputerLink(), "");
    zone->setMachineScope();
    return zone;
}

std::shared_ptr<IZone> ClassicMachineZone::Create(const std::shared_ptr<IZone>& parent, const std::string& name)
{
    auto* classic = dynamic_cast<ClassicZone*>(parent.get());
    if (!classic)
        THROW_BAD_DATA(0, "Wrong zone type");
    classic->checkForClassic(false);
    auto zone = std::make_shared<ClassicMachineZone>();
    zone->zoneObject = classic->zoneObject;
    zone->schema = classic->schema;
    zone->binding = classic->binding;
    zone->version = zone->schema->version();
    zone->computerName = name;
    zone->store = QMStore::Open(zone->binding, zone->zoneObject);
    zone->nullScope = zone->store->openNullScope();
    const std::string link = zone->readComputerLink();
    // Refused before anything is written; a scope found after this is the
    // command's own. Its store lies in the classic zone, which stays.
    if (NssZone::findMachineScope(*zone->store, link, ""))
        THROW_BAD_DATA(0, "Zone %s already exists", link.c_str());
    zone->machineScope = zone->store->createMachineScope(link);
    zone->setMachineScope();
    return zone;
}

void ClassicMachineZone::setMachineScope() { scope = machineScope; }

std::string ClassicMachineZone::getParent(bool) { return zoneObject.dn(); }

void ClassicMachineZone::remove()
{
    // This zone's own scope object with its assignments.
    store->deleteScopeObject(machineScope);
}

std::string ClassicMachineZone::getPath() { return computerName + "@" + zoneObject.dn(); }

std::string ClassicMachineZone::getZoneName() { return lower(vorn::DN::cnFromDn(zoneObject.dn())); }
