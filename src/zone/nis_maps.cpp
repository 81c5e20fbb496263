// The NIS map store of a zone: cn=NisMaps below the zone object, a container
// per map, a classStore object per entry. Entries are never deleted: a
// removed entry is renamed into a spare (cn starting with byte 0x01) and the
// next entry added to the map takes it over.
#include "zone/zone.h"
#include "zone/nis_maps.h"

#include "directory/ldap_lookup.h"
#include "directory/mybinding.h"
#include "mlk_user.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/guid.h"
#include "zel/ldapbinding.h"
#include "zel/vorn_exception.h"

#include <climits>
#include <ctime>
#include <map>
#include <mutex>
#include <random>

namespace {

constexpr int SCOPE_ONE = 1;
constexpr char NIS_CONTAINER[] = "NisMaps";
constexpr char ENTRY_CLASS[] = "classStore";
constexpr char AD_ADMIN_DESCRIPTION[] = "adminDescription";
constexpr char AD_WWW_HOME_PAGE[] = "wWWHomePage";
// Live entries only: every cn but those starting with the spare byte.
constexpr char SPARE_FILTER[] = "(cn=\\01*)";

struct MapRow {
    const char* name;
    const char* entryMarker;
    const char* guid;
};

const MapRow kMapRows[] = {
    {"netgroup", NETGROUP_VERSION, NETGROUP_VERSION_GUID},
    {"protocols", PROTOCOL_VERSION, PROTOCOL_VERSION_GUID},
    {"rpc", RPC_VERSION, RPC_VERSION_GUID},
    {"hosts", HOST_VERSION, HOST_VERSION_GUID},
    {"ethers", ETHER_VERSION, ETHER_VERSION_GUID},
    {"networks", NET_VERSION, NET_VERSION_GUID},
    {"netmasks", NETMASK_VERSION, NETMASK_VERSION_GUID},
    {"aliases", ALIAS_VERSION, ALIAS_VERSION_GUID},
    {"services", SERVICE_VERSION, SERVICE_VERSION_GUID},
    {"audit_user", AUUSER_VERSION, AUUSER_VERSION_GUID},
    {"prof_attr", PROFATTR_VERSION, PROFATTR_VERSION_GUID},
    {"exec_attr", EXECATTR_VERSION, EXECATTR_VERSION_GUID},
    {"auth_attr", AUTHATTR_VERSION, AUTHATTR_VERSION_GUID},
    {"user_attr", USERATTR_VERSION, USERATTR_VERSION_GUID},
    {"bootparams", BOOTPARAMS_VERSION, BOOTPARAMS_VERSION_GUID},
    {"printers", PRINTER_VERSION, PRINTER_VERSION_GUID},
    {"project", PROJECT_VERSION, PROJECT_VERSION_GUID},
    {"auto_master", AUTOMASTER_VERSION, AUTOMASTER_VERSION_GUID},
};

// The row of a map name, compared exactly; null for a map of no known kind.
const MapRow* RowOf(const std::string& name)
{
    for (const MapRow& r : kMapRows)
        if (name == r.name)
            return &r;
    return nullptr;
}

vorn::ADObject readByDn(MyBinding& b, const std::string& dn) { return b.fetch(dn, nullptr, AD_ALL_OBJECTS); }

bool isSpare(const vorn::ADObject& o)
{
    std::string cn = o.getString(AD_CN, EMPTY_STRING);
    return !cn.empty() && cn[0] == NIS_SPARE_MARK;
}

// Sets what an entry holds of its key, value and comment. An empty text
// leaves the attribute without values, which clears it on a reused spare.
void setEntryTexts(vorn::ADObject& entry, const std::string& key, const std::string& value,
                   const std::string& comment)
{
    entry[AD_DESCRIPTION] = key;
    entry[AD_ADMIN_DESCRIPTION] = value;
    entry[AD_WWW_HOME_PAGE] = comment;
}

} // namespace

bool IsAutomountMap(const std::string& mapName)
{
    return mapName == "automount" || mapName == "auto_home" || mapName.compare(0, 5, "auto.") == 0;
}

std::string GetMapSchema(const std::string& mapName)
{
    return IsAutomountMap(mapName) ? AUTOMOUNT_MAP_VERSION : EMPTY_STRING;
}

std::string GetMapEntrySchema(const std::string& mapName)
{
    if (IsAutomountMap(mapName))
        return AUTOMOUNT_VERSION;
    const MapRow* row = RowOf(mapName);
    return row ? std::string(row->entryMarker) : std::string(EMPTY_STRING);
}

std::string GetMapSchemaGuid(const std::string& mapName)
{
    if (IsAutomountMap(mapName))
        return AUTOMOUNT_VERSION_GUID;
    const MapRow* row = RowOf(mapName);
    return row ? std::string(row->guid) : std::string(GENERIC_VERSION_GUID);
}

int ParseNisMapIndexedKey(const std::string& indexedKey, std::string& key)
{
    size_t colon = indexedKey.rfind(':');
    if (colon == std::string::npos)
        THROW_BAD_DATA(0, "Bad indexed key format: no index");
    std::string digits = indexedKey.substr(colon + 1);
    if (digits.empty() || digits.find_first_not_of("1234567890") != std::string::npos)
        THROW_BAD_DATA(0, "Bad indexed key format: index is not number");
    key = indexedKey.substr(0, colon);
    long long n = 0;
    for (char c : digits) {
        n = n * 10 + (c - '0');
        if (n > INT_MAX)
            return INT_MAX;
    }
    return static_cast<int>(n);
}

std::string NisEntryName(const std::string& key)
{
    static std::mutex mutex;
    static std::mt19937 engine;
    static bool seeded = false;
    unsigned number;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!seeded) {
            // Time and device together: processes started in the same
            // second draw different names.
            std::random_device device;
            engine.seed(static_cast<unsigned>(time(nullptr)) ^ device());
            seeded = true;
        }
        number = engine() % 1000000000u;
    }
    std::string name = key + "_" + std::to_string(number);
    if (name[0] == NIS_SPARE_MARK)
        name.insert(0, "_");
    return name;
}

vorn::ADObject NssZoneSupportNisMaps::getNisContainer()
{
    vorn::ADObject container = LDAPBinding::createChild(zoneObject, NIS_CONTAINER, AD_CN);
    try {
        return readByDn(*binding, container.dn());
    } catch (const std::exception& e) {
        // Only a container that is not there is made; a directory that
        // cannot answer is reported.
        if (!IsAbsence(e))
            throw;
    }
    container[AD_OBJECT_CLASS] = "container";
    binding->add(container);
    return readByDn(*binding, container.dn());
}

vorn::ADObject NssZoneSupportNisMaps::getMapObject(const std::string& mapName)
{
    return LDAPBinding::createChild(getNisContainer(), mapName, AD_CN);
}

vorn::ADObjectList NssZoneSupportNisMaps::findMapEntry(const vorn::ADObject& map, const std::string& key)
{
    std::string filter = "(&(description=" + vorn::DN::escapeLDAPFilter(key) + ")(!" + SPARE_FILTER + "))";
    vorn::ADObjectList found = binding->search(filter, map.dn(), nullptr, SCOPE_ONE, 0);
    // The directory matches without case; NIS keys are case-sensitive.
    vorn::ADObjectList exact;
    for (const vorn::ADObject& o : found)
        if (o.getString(AD_DESCRIPTION, EMPTY_STRING) == key)
            exact.insert(o);
    return exact;
}

vorn::ADObject NssZoneSupportNisMaps::findSpareMapEntry(const vorn::ADObject& map)
{
    vorn::ADObjectList found = binding->search(SPARE_FILTER, map.dn(), nullptr, SCOPE_ONE, 0);
    for (const vorn::ADObject& o : found)
        if (isSpare(o))
            return o;
    return vorn::ADObject();
}

void NssZoneSupportNisMaps::getMaps(std::vector<std::string>& names)
{
    vorn::ADObject container = getNisContainer();
    for (const vorn::ADObject& child : binding->children(container, nullptr))
        if (!isSpare(child))
            names.push_back(child.getString(AD_CN, EMPTY_STRING));
}

void NssZoneSupportNisMaps::getMapEntries(const std::string& mapName, NisMapEntries& entries)
{
    vorn::ADObject map = getMapObject(mapName);
    std::map<std::string, unsigned> counts;
    for (const vorn::ADObject& child : binding->children(map, nullptr)) {
        if (isSpare(child))
            continue;
        std::string key = child.getString(AD_DESCRIPTION, EMPTY_STRING);
        unsigned n = ++counts[key];
        entries[key + ":" + std::to_string(n)] = {child.getString(AD_ADMIN_DESCRIPTION, EMPTY_STRING),
                                                  child.getString(AD_WWW_HOME_PAGE, EMPTY_STRING)};
    }
}

std::shared_ptr<NisMap> NssZoneSupportNisMaps::newMap(const std::string& name, bool automount)
{
    vorn::ADObject object = getMapObject(name);
    if (FindsObject([&] { readByDn(*binding, object.dn()); }))
        THROW_BAD_DATA(0, "NisMap already in zone");

    object[AD_OBJECT_CLASS] = "container";
    // An empty marker is left out of the add: the directory refuses empty
    // values.
    object[AD_DISPLAY_NAME] = automount ? std::string(AUTOMOUNT_MAP_VERSION) : GetMapSchema(name);
    object[AD_DESCRIPTION] = automount ? std::string(AUTOMOUNT_VERSION_GUID) : GetMapSchemaGuid(name);

    auto map = std::make_shared<NisMap>();
    map->object = object;
    map->name = name;
    map->isNew = true;
    return map;
}

void NssZoneSupportNisMaps::saveMap(std::shared_ptr<NisMap>& map)
{
    map->object[AD_WBEM_PATH] = map->wbemPath;
    if (map->isNew)
        binding->add(map->object);
    else
        binding->update(map->object, -1);
    map->isNew = false;
    try {
        map->object = readByDn(*binding, map->object.dn());
    } catch (const std::exception&) {
        // Written; the object in hand still says what was written.
    }
}

std::shared_ptr<NisMap> NssZoneSupportNisMaps::getMap(const std::string& name)
{
    auto map = std::make_shared<NisMap>();
    map->object = readByDn(*binding, getMapObject(name).dn());
    map->wbemPath = map->object.getString(AD_WBEM_PATH, EMPTY_STRING);
    // The directory finds the map without case; its entries take their
    // marker from the name as stored.
    map->name = map->object.getString(AD_CN, name);
    return map;
}

void NssZoneSupportNisMaps::deleteMap(const std::string& name)
{
    vorn::ADObject map = getMapObject(name);
    binding->remove(map, true);
}

void NssZoneSupportNisMaps::addMapEntry(const std::string& mapName, const std::string& key, const std::string& value,
                                        const std::string& comment)
{
    // No filter finds an entry without a key again, so it could never be
    // removed.
    if (key.empty())
        THROW_BAD_DATA(0, "Map entry key cannot be empty");
    // The NIS container is read (and made when missing) once for the three
    // steps.
    const vorn::ADObject map = getMapObject(mapName);
    if (!findMapEntry(map, key).empty())
        THROW_BAD_DATA(0, "Map entry already exists");
    vorn::ADObject spare = findSpareMapEntry(map);
    std::string name = NisEntryName(key);

    if (spare.isNull()) {
        vorn::ADObject entry = LDAPBinding::createChild(map, name, AD_CN);
        setEntryTexts(entry, key, value, comment);
        entry[AD_DISPLAY_NAME] = GetMapEntrySchema(mapName);
        entry[AD_OBJECT_CLASS] = ENTRY_CLASS;
        binding->add(entry);
        return;
    }

    // The texts go first, while the object is still a spare: a refused
    // value then leaves the map as it was, where a rename first would bring
    // the spare's old entry back to life.
    vorn::ADObject entry(spare.dn());
    setEntryTexts(entry, key, value, comment);
    binding->update(entry, -1);
    binding->rename(entry, name);
}

void NssZoneSupportNisMaps::removeMapEntry(const std::string& mapName, const std::string& indexedKey)
{
    std::string key;
    int n = ParseNisMapIndexedKey(indexedKey, key);
    vorn::ADObjectList found = findMapEntry(getMapObject(mapName), key);
    if (found.empty())
        THROW_NOT_FOUND(0, "entry not found");
    if (n <= 0 || static_cast<size_t>(n) > found.size())
        THROW_BAD_DATA(0, "key index out of bound");
    vorn::ADObject entry = *(found.begin() + (n - 1));
    entry = readByDn(*binding, entry.dn());
    vorn::Guid guid;
    guid.generate();
    binding->rename(entry, std::string(1, NIS_SPARE_MARK) + guid.toString());
}
