// How a zone keeps its UNIX profiles in the directory: the strategy
// IZoneSchema with its SFU, RFC 2307 and dynamic classes, the crammed
// attributes, the zone properties and markers, and the profile containers
// and look-ups.
#pragma once

#include "mlk_user.h"
#include "unix_enums.h"
#include "zel/adobject.h"
#include "zel/adobjectlist.h"
#include "zel/int64.h"
#include "zel/sid.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class MyBinding;
typedef std::shared_ptr<MyBinding> MyBindingPtr;

// Zone markers (the zone object's displayName) and profile markers (each
// profile's displayName; searches match them as prefixes).
inline constexpr char ZONE_VERSION_MARKER[] = "$VornZoneVersion";
inline constexpr char COMPUTER_ZONE_MARKER[] = "$VornComputerZoneVersion1";
inline constexpr char USER_VERSION_MARKER[] = "$VornUserVersion";
inline constexpr char GROUP_VERSION_MARKER[] = "$VornGroupVersion";
inline constexpr char COMPUTER_VERSION_MARKER[] = "$VornComputerVersion";
inline constexpr char PENDING_USER_VERSION_MARKER[] = "$VornPendingUserVersion";
inline constexpr char PENDING_GROUP_VERSION_MARKER[] = "$VornPendingGroupVersion";
inline constexpr char LOCAL_USER_VERSION_MARKER[] = "$VornLocalUserVersion";
inline constexpr char LOCAL_GROUP_VERSION_MARKER[] = "$VornLocalGroupVersion";
inline constexpr char LOCAL_USER_MARKER_RFC[] = "$VornLocalUserVersion2";
inline constexpr char LOCAL_USER_MARKER_DYNAMIC[] = "$VornLocalUserVersion1";
inline constexpr char LOCAL_GROUP_MARKER_RFC[] = "$VornLocalGroupVersion2";
inline constexpr char LOCAL_GROUP_MARKER_DYNAMIC[] = "$VornLocalGroupVersion1";

// The containers below a zone object, each cn=<name>,<zone DN>.
inline constexpr char USERS_CONTAINER[] = "Users";
inline constexpr char GROUPS_CONTAINER[] = "Groups";
inline constexpr char LOCAL_USERS_CONTAINER[] = "LocalUsers";
inline constexpr char LOCAL_GROUPS_CONTAINER[] = "LocalGroups";
inline constexpr char COMPUTERS_CONTAINER[] = "Computers";
inline constexpr char NISMAPS_CONTAINER[] = "NisMaps";

// The zone property "schema".
inline constexpr char SCHEMA_NAME_DYNAMIC[] = "Dynamic_Schema_2_0";
inline constexpr char SCHEMA_NAME_RFC[] = "KZV_RFC_2307";
inline constexpr char SCHEMA_NAME_SFU[] = "SFU_3_0";

// Profile versions per zone version 0..9, one table per schema.
struct VersionRow {
    int user;
    int group;
    int computer;
};
typedef VersionRow VersionTable[10];
extern const VersionTable gRfcVersionTable;
extern const VersionTable gDynamicVersionTable;
extern const VersionTable gSfuVersionTable;
// The row of a zone version; all 0 for a version the table has no row for.
VersionRow GetVersionRow(const VersionTable& table, int zoneVersion);

// Writes a profile field to one attribute: its value when it is set, else
// no values at all.
void SetAttrOrClear(vorn::ADObject& object, const char* attr, const NssUint& field);
void SetAttrOrClear(vorn::ADObject& object, const char* attr, const NssString& field);

// Makes a new group profile of the wanted kind for a listing.
typedef NssGroup* (*NssGroupFactory)();

class IZoneSchema {
public:
    virtual SchemaType getSchemaType() = 0;
    virtual int version() = 0;
    virtual void loadZUser(const std::string& name, std::shared_ptr<NssZoneUser> user, bool byUnixName) = 0;
    virtual void loadLocalUser(const std::string& name, std::shared_ptr<NssLocalUser> user) = 0;
    virtual void saveZUser(std::shared_ptr<NssZoneUser> user) = 0;
    virtual void saveLocalUser(std::shared_ptr<NssLocalUser> user) = 0;
    virtual void deleteUser(std::shared_ptr<NssUser>& user) = 0;
    virtual void getZoneUsers(const std::string& filter, std::vector<std::shared_ptr<NssZoneUser>>& list) = 0;
    virtual void getLocalUsers(const std::string& filter, std::vector<std::shared_ptr<NssLocalUser>>& list) = 0;
    virtual void loadGroup(const std::string& name, std::shared_ptr<NssGroup>& group, bool byUnixName) = 0;
    virtual void saveGroup(std::shared_ptr<NssGroup>& group) = 0;
    virtual void deleteGroup(std::shared_ptr<NssGroup>& group) = 0;
    virtual void getGroups(const std::string& filter, std::vector<std::shared_ptr<NssGroup>>& list,
                           NssGroupFactory factory, bool local) = 0;
    virtual void loadComputer(const std::string& name, std::shared_ptr<ZoneComputer>& computer) = 0;
    virtual void saveComputer(std::shared_ptr<ZoneComputer>& computer) = 0;
    virtual void deleteComputer(std::shared_ptr<ZoneComputer>& computer) = 0;
    virtual void getComputers(const std::string& filter, std::vector<std::shared_ptr<ZoneComputer>>& list) = 0;
    virtual vorn::ADObject findUnixUser(const std::string& unixName, bool local) = 0;
    virtual vorn::ADObject findUnixGroup(const std::string& unixName, bool local) = 0;
    // Tree zones and computer zones.
    virtual bool isTreeZone() = 0;
    virtual bool isMachineZone() = 0;
    // Marks a new zone object and gives it the default properties, in memory.
    virtual void setZoneData() = 0;
    virtual ~IZoneSchema() = default;
};

typedef std::shared_ptr<IZoneSchema> IZoneSchemaPtr;

// What every strategy shares: the zone object (a handle on the zone's own
// object, so a property set here is seen by the zone at once), the binding
// of the zone's domain and the zone version.
class SchemaBase : public IZoneSchema {
public:
    SchemaBase(vorn::ADObject zoneObject, MyBindingPtr binding, int zoneVersion);
    ~SchemaBase() override;

    int version() override { return zoneVersion; }
    void loadComputer(const std::string& name, std::shared_ptr<ZoneComputer>& computer) override;
    void saveComputer(std::shared_ptr<ZoneComputer>& computer) override;
    void deleteComputer(std::shared_ptr<ZoneComputer>& computer) override;
    void getComputers(const std::string& filter, std::vector<std::shared_ptr<ZoneComputer>>& list) override;
    bool isMachineZone() override { return false; }
    void setZoneData() override;

    // The computer-profile version of the zone version.
    virtual int getComputerVersion() = 0;
    // "$VornZoneVersion" and the version.
    virtual void setDisplayName();

    // Zone properties, crammed into the zone object's description; nothing
    // is read from or written to the directory.
    std::string getZoneProp(const std::string& key);
    // An empty value removes the property.
    void setZoneProp(const std::string& key, const std::string& value);
    std::string getNisDomain() { return getZoneProp("nisdomain"); }
    void setNisDomain(const std::string& value) { setZoneProp("nisdomain", value); }

    // Replaces map by the parsed attribute (null: an empty map); repeated
    // values of a multi-valued key are joined with commas, of any other key
    // the last wins.
    void CramDict(const vorn::ADAttribute* attribute, StringMap& map, const vorn::ADObject& object);
    // Replaces the attribute's values by the stored form of map, in key
    // order: one value per element of a multi-valued key, the local group
    // member list packed into values of at most 256 characters.
    static void CramAttrs(vorn::ADAttribute& attribute, const StringMap& map);
    // Refuses (BadDataException naming it) a member of a local group's
    // comma-separated list that no single value could hold.
    static void CheckPackedMembers(const std::string& members);
    // An empty value removes the key.
    static void CramSet(const std::string& key, const std::string& value, StringMap& map);
    // Reads, changes and writes back one key of one crammed attribute.
    void SetCramAttr(vorn::ADObject& object, const std::string& attributeName, const std::string& key,
                     const std::string& value);

    // The account a profile belongs to: the managedBy object (which zones
    // up to version 3 keep), else the principal of the parentLink SID; a
    // null object when neither is there. Only an answer that the object is
    // not there counts as absent; other failures reach the caller.
    vorn::ADObject findProfileOwner(const vorn::ADObject& profile, const std::string& parentLink);

    // The steps of loadComputer: name to profile, profile to computer.
    void loadComputerScp(const std::string& name, std::shared_ptr<ZoneComputer>& computer);
    void loadComputerData(vorn::ADObject& profile, std::shared_ptr<ZoneComputer>& computer);

    vorn::ADObject zoneObject;
    MyBindingPtr binding;
    int zoneVersion;
};

// The common code of the two layouts that keep one serviceConnectionPoint
// profile object per account.
class SchemaScp : public SchemaBase {
public:
    using SchemaBase::SchemaBase;

    void deleteUser(std::shared_ptr<NssUser>& user) override;
    void getZoneUsers(const std::string& filter, std::vector<std::shared_ptr<NssZoneUser>>& list) override;
    void getLocalUsers(const std::string& filter, std::vector<std::shared_ptr<NssLocalUser>>& list) override;
    void deleteGroup(std::shared_ptr<NssGroup>& group) override;
    void getGroups(const std::string& filter, std::vector<std::shared_ptr<NssGroup>>& list, NssGroupFactory factory,
                   bool local) override;
    vorn::ADObject findUnixGroup(const std::string& unixName, bool local) override;

    // The zone-user profile with that UNIX name; "could not find zone entry"
    // when there is none.
    virtual vorn::ADObject FindUserScpByUnixName(MyBindingPtr binding, vorn::ADObject zone, std::string name) = 0;
    virtual void loadUserData(vorn::ADObject& profile, std::shared_ptr<NssUser> user, StringMap& keys) = 0;
    virtual void loadZUserData(vorn::ADObject& profile, std::shared_ptr<NssZoneUser> user) = 0;
    virtual void loadLocalUserData(vorn::ADObject& profile, std::shared_ptr<NssLocalUser> user);
    virtual void loadGroupData(vorn::ADObject& profile, std::shared_ptr<NssGroup>& group) = 0;
    virtual void findParentUser(std::shared_ptr<NssZoneUser>& user, vorn::ADObject& profile);
    // The profile of that cn in the container; an empty object when there is
    // none. Other directory failures reach the caller.
    virtual vorn::ADObject findScpByCN(const std::string& cn, std::string container);

    // Adds cn=<name> (a container) directly below the zone unless it is there.
    void checkAndCreateContainer(std::string name);
    // Writes the time of now into the container's description, as
    // "lastupdatetime:<FILETIME>". A missing container is NotFound.
    void updateContainerTimestamp(const std::string& name);
    // A zone user's profile: by UNIX name; for "*<SID>" by the orphan's SID
    // (user then carries _SID and the DN "fake"); else by each SID of the
    // account (user, or the account of that name when user is null) with
    // the alias number. A null object when no SID finds one. resolved, when
    // given, receives the account that was looked at.
    vorn::ADObject findZUserScp(vorn::ADObject user, const std::string& name, int altIndex, bool byUnixName,
                                vorn::ADObject* resolved = nullptr);

    // Steps shared by both layouts.
    void loadZUserScp(const std::string& name, std::shared_ptr<NssZoneUser> user, bool byUnixName);
    void loadLocalUserScp(const std::string& name, std::shared_ptr<NssLocalUser> user);
    void loadGroupScp(const std::string& name, std::shared_ptr<NssGroup>& group, bool byUnixName);
    void loadZGroupScp(const std::string& name, std::shared_ptr<NssGroup>& group, bool byUnixName);
    void loadLocalGroupScp(const std::string& name, std::shared_ptr<NssGroup>& group);
    void commonZGroupLoad(vorn::ADObject& profile, std::shared_ptr<NssGroup>& group);
    void commonLocalGroupLoad(vorn::ADObject& profile, std::shared_ptr<NssGroup>& group);
    vorn::ADObject saveLocalGroup(std::shared_ptr<NssGroup>& group, StringMap& keys);
};

// RFC 2307 attributes on the profile objects; classic zones (versions 3, 5).
class SchemaScpRfc : public SchemaScp {
public:
    using SchemaScp::SchemaScp;

    SchemaType getSchemaType() override { return SCHEMA_RFC; }
    void loadZUser(const std::string& name, std::shared_ptr<NssZoneUser> user, bool byUnixName) override;
    void loadLocalUser(const std::string& name, std::shared_ptr<NssLocalUser> user) override;
    void saveZUser(std::shared_ptr<NssZoneUser> user) override;
    void saveLocalUser(std::shared_ptr<NssLocalUser> user) override;
    void loadGroup(const std::string& name, std::shared_ptr<NssGroup>& group, bool byUnixName) override;
    void saveGroup(std::shared_ptr<NssGroup>& group) override;
    vorn::ADObject findUnixUser(const std::string& unixName, bool local) override;
    bool isTreeZone() override { return false; }
    int getComputerVersion() override;
    // The profile whose uid is the name.
    vorn::ADObject FindUserScpByUnixName(MyBindingPtr binding, vorn::ADObject zone, std::string name) override;
    void loadUserData(vorn::ADObject& profile, std::shared_ptr<NssUser> user, StringMap& keys) override;
    void loadZUserData(vorn::ADObject& profile, std::shared_ptr<NssZoneUser> user) override;
    void loadGroupData(vorn::ADObject& profile, std::shared_ptr<NssGroup>& group) override;

    virtual void saveUser(std::shared_ptr<NssUser> user, StringMap& keys, vorn::ADObject& object);
    virtual vorn::ADObject saveZGroup(std::shared_ptr<NssGroup>& group, StringMap& keys);
};

// Every field a crammed keywords entry; classic zones (versions 2, 4).
class SchemaScpDynamic : public SchemaScp {
public:
    using SchemaScp::SchemaScp;

    SchemaType getSchemaType() override { return SCHEMA_DYNAMIC; }
    void loadZUser(const std::string& name, std::shared_ptr<NssZoneUser> user, bool byUnixName) override;
    void loadLocalUser(const std::string& name, std::shared_ptr<NssLocalUser> user) override;
    void saveZUser(std::shared_ptr<NssZoneUser> user) override;
    void saveLocalUser(std::shared_ptr<NssLocalUser> user) override;
    void loadGroup(const std::string& name, std::shared_ptr<NssGroup>& group, bool byUnixName) override;
    void saveGroup(std::shared_ptr<NssGroup>& group) override;
    vorn::ADObject findUnixUser(const std::string& unixName, bool local) override;
    bool isTreeZone() override { return false; }
    int getComputerVersion() override;
    // Hierarchical zones: the "login" keyword; classic zones: the name.
    vorn::ADObject FindUserScpByUnixName(MyBindingPtr binding, vorn::ADObject zone, std::string name) override;
    void loadUserData(vorn::ADObject& profile, std::shared_ptr<NssUser> user, StringMap& keys) override;
    void loadZUserData(vorn::ADObject& profile, std::shared_ptr<NssZoneUser> user) override;
    void loadGroupData(vorn::ADObject& profile, std::shared_ptr<NssGroup>& group) override;

    virtual void saveUser(std::shared_ptr<NssUser> user, StringMap& keys, vorn::ADObject& object);
    virtual vorn::ADObject saveZGroup(std::shared_ptr<NssGroup>& group, StringMap& keys);
};

// Tree zones (7, 6).
class NGSchemaScpRfc : public SchemaScpRfc {
public:
    using SchemaScpRfc::SchemaScpRfc;
    bool isTreeZone() override { return true; }
};

class NGSchemaScpDynamic : public SchemaScpDynamic {
public:
    using SchemaScpDynamic::SchemaScpDynamic;
    bool isTreeZone() override { return true; }
};

// Computer zones (8), which count as tree zones too.
class MachineRfc : public SchemaScpRfc {
public:
    using SchemaScpRfc::SchemaScpRfc;
    bool isTreeZone() override { return true; }
    bool isMachineZone() override { return true; }
    // "$VornComputerZoneVersion1", whatever the version.
    void setDisplayName() override;
};

class MachineDynamic : public SchemaScpDynamic {
public:
    using SchemaScpDynamic::SchemaScpDynamic;
    bool isTreeZone() override { return true; }
    bool isMachineZone() override { return true; }
    void setDisplayName() override;
};

// UNIX data on the directory's own user and group objects; classic zones
// (2) and tree zones (9).
class SchemaSfu : public SchemaBase {
public:
    // Takes the NIS domain from the zone's "nisdomain" property.
    SchemaSfu(vorn::ADObject zoneObject, MyBindingPtr binding, int zoneVersion);
    ~SchemaSfu() override;

    SchemaType getSchemaType() override { return SCHEMA_SFU; }
    void loadZUser(const std::string& name, std::shared_ptr<NssZoneUser> user, bool byUnixName) override;
    void loadLocalUser(const std::string& name, std::shared_ptr<NssLocalUser> user) override;
    void saveZUser(std::shared_ptr<NssZoneUser> user) override;
    void saveLocalUser(std::shared_ptr<NssLocalUser> user) override;
    void deleteUser(std::shared_ptr<NssUser>& user) override;
    void getZoneUsers(const std::string& filter, std::vector<std::shared_ptr<NssZoneUser>>& list) override;
    void getLocalUsers(const std::string& filter, std::vector<std::shared_ptr<NssLocalUser>>& list) override;
    void loadGroup(const std::string& name, std::shared_ptr<NssGroup>& group, bool byUnixName) override;
    void saveGroup(std::shared_ptr<NssGroup>& group) override;
    void deleteGroup(std::shared_ptr<NssGroup>& group) override;
    void getGroups(const std::string& filter, std::vector<std::shared_ptr<NssGroup>>& list, NssGroupFactory factory,
                   bool local) override;
    vorn::ADObject findUnixUser(const std::string& unixName, bool local) override;
    vorn::ADObject findUnixGroup(const std::string& unixName, bool local) override;
    bool isTreeZone() override { return zoneVersion == 9; }
    int getComputerVersion() override;

    void loadZUserData(vorn::ADObject& userObject, std::shared_ptr<NssZoneUser> user);
    void loadGroupData(vorn::ADObject& groupObject, std::shared_ptr<NssGroup>& group);
    // Refuses a name that is not "<name>@<the SFU domain>".
    void checkUserGroupName(const std::string& name);
    std::string getSfuDomain();
    void setSfuDomain(const std::string& domain);

    std::string nisDomain;
};

// Crammed attributes without a schema: every repeated key is joined, and the
// map is added to, not replaced (null: nothing added).
void SimpleCramDict(const vorn::ADAttribute* attribute, StringMap& map);
// A profile's keywords; null when it has none.
const vorn::ADAttribute* KeywordsOf(const vorn::ADObject& profile);
// The key's value; empty when absent.
std::string GetCramAttr(const std::string& key, const StringMap& map);
NssString GetStringAttr(const std::string& key, const StringMap& map);
// (true, value) when the object holds a value of the attribute.
NssString GetStringAttr(const std::string& name, const vorn::ADObject& object);

// The strategy of an existing zone, from its marker and "schema" property.
IZoneSchemaPtr GetSchema(vorn::ADObject zone);
// Whether the domain's forest has the RFC 2307 classes and a forest level
// above 1.
bool IsRfcSchemaThere(const std::string& domain);

// Profile look-ups below cn=<container>,<zone DN>, whole subtree: the first
// profile whose cn, name, "login" keyword or uid is the value;
// "could not find zone entry" when there is none.
vorn::ADObject FindScpByCN(MyBindingPtr binding, vorn::ADObject zone, std::string cn, const std::string& container);
vorn::ADObject FindScpByName(MyBindingPtr binding, vorn::ADObject zone, std::string name,
                             const std::string& container);
vorn::ADObject FindScpByLoginName(MyBindingPtr binding, vorn::ADObject zone, std::string name,
                                  const std::string& container);
vorn::ADObject FindScpByUid(MyBindingPtr binding, vorn::ADObject zone, std::string uid, const std::string& container);
// The profile with the alias number (0: none) that names the account by SID
// or by DN.
vorn::ADObject FindAltScpBySid(MyBindingPtr binding, vorn::ADObject zone, vorn::SID sid, const std::string& container,
                               const std::string& dn, int altIndex);

// The filters of the look-ups above; an empty dn leaves the alias filter's
// managedBy term out.
std::string ScpValueFilter(const std::string& attribute, const std::string& value);
std::string ScpLoginFilter(const std::string& name);
std::string AltScpBySidFilter(const vorn::SID& sid, const std::string& dn, int altIndex);
// The account SIDs that the profiles' parentLink keywords name, for a
// listing to read the accounts in a few searches (PrincipalsBySid). Profiles
// of zones of version 3 or below that name their owner by managedBy are
// read by that instead, and a link that is no SID is left to its profile.
std::vector<vorn::SID> ProfileOwnerSids(const vorn::ADObjectList& profiles, int zoneVersion);
// Runs load for one profile of a listing. A profile whose account is gone or
// whose own data cannot be decoded is left out with a warning naming it (the
// result is false); any other failure ends the listing, so that a directory
// gone away never passes for a short list.
bool LoadListedProfile(const char* kind, const vorn::ADObject& profile, const std::function<void()>& load);
