// The zone abstraction and its capability interfaces. A zone is held as a
// shared pointer to IZone; a command reaches a capability by a run-time cast,
// which yields nothing when the zone's class lacks it.
#pragma once

#include "zone/zone_enums.h"
#include "zel/adobject.h"
#include "zel/adobjectlist.h"

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

class MyBinding;
class IZoneSchema;
class QMStore;
class QMScope;

// The zone types set the schema before a zone is handed out; a zone without
// one is a fault of ours, reported instead of followed.
IZoneSchema& RequiredSchema(IZoneSchema* schema);

class NssUser;
class NssZoneUser;
class NssLocalUser;
class NssGroup;
class ZoneComputer;
class NisMap;
class QMRole;
class QMRight;
class PamApp;
class QMCommand;
class RSEnv;
class RestrictCommand;
class Assignment;

class IZone;
typedef std::shared_ptr<IZone> IZonePtr;

class IZone {
public:
    virtual ~IZone() = default;
    // Deletes the zone from the directory.
    virtual void remove() = 0;
    // A DN, "computer@DN" or "DN/role": what ParseZonePath reads back.
    virtual std::string getPath() = 0;
    // Writes the zone's changed properties.
    virtual void saveZone() = 0;
    virtual SchemaType getSchemaType() = 0;
    // Not owning; null for a zone without a schema strategy.
    virtual IZoneSchema* getSchema() { return nullptr; }
    virtual ZoneType getZoneType() = 0;
    virtual std::string getZoneName() = 0;
    virtual void delegateRight(const std::string& right, std::string principal) = 0;
};

// Zone-side capabilities.

class IZoneSupportNssZoneUser {
public:
    virtual std::shared_ptr<NssZoneUser> getNssZUser(const std::string& name, bool byUnixName) = 0;
    virtual void saveNssZUser(std::shared_ptr<NssZoneUser> user) = 0;
    virtual std::shared_ptr<NssZoneUser> newNssZUser(const std::string& name) = 0;
    virtual void getNssZUsers(const std::string& filter, std::vector<std::shared_ptr<NssZoneUser>>& list) = 0;
    virtual void deleteNssZUser(std::shared_ptr<NssUser> user) = 0;
    virtual vorn::ADObject getZUserContainer() = 0;
    virtual ~IZoneSupportNssZoneUser() = default;
};

// Called with each group found; returning true ends the listing.
typedef std::function<bool(std::shared_ptr<NssGroup>&)> GroupCallback;

// The profile factories of the group listings: a new, empty zone group or
// local group, owned by the caller.
NssGroup* NewZoneGroupProfile();
NssGroup* NewLocalGroupProfile();

// The group operations that zone groups and local groups share. Not a
// virtual base: a zone with both kinds holds two of these, and each answers
// its own getGroupType.
class IZoneSupportNssGroup {
public:
    virtual void saveGroup(std::shared_ptr<NssGroup>& group);
    virtual void getGroups(const std::string& filter, GroupCallback callback);
    virtual void deleteGroup(std::shared_ptr<NssGroup>& group);
    virtual IZoneSchema* getCurrentSchema() = 0;
    virtual GroupType getGroupType() = 0;
    virtual ~IZoneSupportNssGroup() = default;
};

class IZoneSupportNssZoneGroup : public IZoneSupportNssGroup {
public:
    GroupType getGroupType() override { return GROUP_ZONE; }
    virtual std::shared_ptr<NssGroup> getZGroup(const std::string& name, bool byUnixName) = 0;
    virtual std::shared_ptr<NssGroup> newZGroup(const std::string& name) = 0;
    virtual vorn::ADObject getZGroupContainer() = 0;
};

class IZoneSupportNssLocalGroup : public IZoneSupportNssGroup {
public:
    GroupType getGroupType() override { return GROUP_LOCAL; }
    virtual std::shared_ptr<NssGroup> getLocalGroup(const std::string& unixName) = 0;
    virtual std::shared_ptr<NssGroup> newLocalGroup(const std::string& unixName) = 0;
};

class IZoneSupportNssLocalUser {
public:
    virtual std::shared_ptr<NssLocalUser> getNssLocalUser(const std::string& unixName) = 0;
    virtual void saveNssLocalUser(std::shared_ptr<NssLocalUser> user) = 0;
    virtual std::shared_ptr<NssLocalUser> newNssLocalUser(const std::string& unixName) = 0;
    virtual void getNssLocalUsers(const std::string& filter, std::vector<std::shared_ptr<NssLocalUser>>& list) = 0;
    virtual void deleteNssLocalUser(std::shared_ptr<NssUser> user) = 0;
    virtual ~IZoneSupportNssLocalUser() = default;
};

class IZoneSupportComputer {
public:
    virtual std::shared_ptr<ZoneComputer> getZoneComputer(const std::string& name) = 0;
    virtual void saveZoneComputer(std::shared_ptr<ZoneComputer>& computer) = 0;
    virtual std::shared_ptr<ZoneComputer> newZoneComputer(const std::string& name) = 0;
    virtual void getZoneComputers(const std::string& filter, std::vector<std::shared_ptr<ZoneComputer>>& list) = 0;
    virtual void deleteZoneComputer(std::shared_ptr<ZoneComputer>& computer) = 0;
    virtual ~IZoneSupportComputer() = default;
};

// What joining a computer to the zone needs.
class IZoneJoinable {
public:
    virtual vorn::ADObject getComputerContainer() = 0;
    virtual void createNisServersGroup() = 0;
    virtual ~IZoneJoinable() = default;
};

// Indexed key ("key:n") -> (value, comment).
typedef std::map<std::string, std::pair<std::string, std::string>> NisMapEntries;

class IZoneSupportNisMaps {
public:
    virtual void getMaps(std::vector<std::string>& names) = 0;
    virtual void getMapEntries(const std::string& mapName, NisMapEntries& entries) = 0;
    virtual std::shared_ptr<NisMap> newMap(const std::string& name, bool automount) = 0;
    virtual void deleteMap(const std::string& name) = 0;
    virtual void addMapEntry(const std::string& mapName, const std::string& key, const std::string& value,
                             const std::string& comment) = 0;
    virtual void removeMapEntry(const std::string& mapName, const std::string& indexedKey) = 0;
    virtual void saveMap(std::shared_ptr<NisMap>& map) = 0;
    virtual std::shared_ptr<NisMap> getMap(const std::string& name) = 0;
    virtual vorn::ADObject getNisContainer() = 0;
    virtual ~IZoneSupportNisMaps() = default;
};

// NSS variables of tree and computer zones, by name.
class IZoneSupportNssVars {
public:
    virtual void getNssVars(std::map<std::string, std::string>& vars) = 0;
    virtual void setNssVars(const std::map<std::string, std::string>& vars) = 0;
    virtual ~IZoneSupportNssVars() = default;
};

class IZoneHasParent {
public:
    // raw: a tree zone's stored parent link as it stands, else the parent's DN.
    virtual std::string getParent(bool raw) = 0;
    virtual ~IZoneHasParent() = default;
};

class IZoneHasSettableParent {
public:
    // The path of the new parent zone; empty clears it.
    virtual void setParent(const std::string& path) = 0;
    virtual ~IZoneHasSettableParent() = default;
};

class IZoneHasChildren {
public:
    virtual void getChildren(std::vector<IZonePtr>& children, bool tree, bool computerRole, bool computerZone) = 0;
    virtual ~IZoneHasChildren() = default;
};

// A zone that may be made the parent of another zone.
class IZoneHasSettableChildren : public virtual IZoneHasChildren {};

class IZoneHasComputerZone {
public:
    virtual ~IZoneHasComputerZone() = default;
};

// Role-side capabilities share their look-ups through a virtual base. A role
// or right name may carry "/zone" naming the zone that defines it.
class IZoneSupportRoles {
public:
    virtual std::shared_ptr<QMRole> findRole(const std::string& name) = 0;
    virtual std::shared_ptr<QMRight> findRight(const std::string& name) = 0;
    virtual ~IZoneSupportRoles() = default;
};

class IZoneSupportAssignment : public virtual IZoneSupportRoles {
public:
    virtual std::shared_ptr<Assignment> getAssignment(const std::string& text) = 0;
    virtual void saveAssignment(std::shared_ptr<Assignment> assignment) = 0;
    virtual std::shared_ptr<Assignment> newAssignment(const std::string& text) = 0;
    virtual void getAssignments(const std::string& filter, std::vector<std::shared_ptr<Assignment>>& list) = 0;
    virtual void deleteAssignment(std::shared_ptr<Assignment> assignment) = 0;
};

class IZoneManageRoles : public virtual IZoneSupportRoles {
public:
    virtual std::shared_ptr<QMRole> getRole(const std::string& name) = 0;
    virtual void saveRole(std::shared_ptr<QMRole> role) = 0;
    virtual void deleteRole(std::shared_ptr<QMRole> role) = 0;
    virtual void getRoles(std::vector<std::shared_ptr<QMRole>>& list) = 0;
    virtual std::shared_ptr<QMRole> newRole(const std::string& name) = 0;
};

class IZoneManageRights : public virtual IZoneSupportRoles {
public:
    virtual void listPamApps(std::vector<std::shared_ptr<PamApp>>& list) = 0;
    virtual std::shared_ptr<PamApp> getPamApp(const std::string& name) = 0;
    virtual void deletePamApp(std::shared_ptr<PamApp> app) = 0;
    virtual void savePamApp(std::shared_ptr<PamApp> app) = 0;
    virtual std::shared_ptr<PamApp> newPamApp(const std::string& name) = 0;
    virtual void listQMCommands(std::vector<std::shared_ptr<QMCommand>>& list) = 0;
    virtual std::shared_ptr<QMCommand> getQMCommand(const std::string& name) = 0;
    virtual void deleteQMCommand(std::shared_ptr<QMCommand> command) = 0;
    virtual void saveQMCommand(std::shared_ptr<QMCommand> command) = 0;
    virtual std::shared_ptr<QMCommand> newQMCommand(const std::string& name) = 0;
};

class IZoneManageRS : public virtual IZoneSupportRoles {
public:
    virtual void saveRestrictEnv(std::shared_ptr<RSEnv> env) = 0;
    virtual void deleteRestrictEnv(std::shared_ptr<RSEnv> env) = 0;
    virtual void getRestrictEnvs(std::vector<std::shared_ptr<RSEnv>>& list) = 0;
    virtual std::shared_ptr<RSEnv> getRestrictEnv(const std::string& name) = 0;
    virtual std::shared_ptr<RSEnv> newRestrictEnv(const std::string& name) = 0;
    virtual void listRestrictCommands(std::vector<std::shared_ptr<RestrictCommand>>& list) = 0;
    virtual std::shared_ptr<RestrictCommand> getRestrictCommand(const std::string& name) = 0;
    virtual std::shared_ptr<RestrictCommand> newRestrictCommand(const std::string& name,
                                                                std::shared_ptr<RSEnv> env) = 0;
    virtual void saveRestrictCommand(std::shared_ptr<RestrictCommand> command) = 0;
    virtual void deleteRestrictCommand(std::shared_ptr<RestrictCommand> command) = 0;
};

// The base of every zone with a binding.
class ZoneSupport : public IZone {
public:
    ~ZoneSupport() override;

    // The binding of the zone's domain.
    std::shared_ptr<MyBinding> binding;
};

// The base of every zone with a zone object and a schema strategy. The zone
// types set the three fields while opening or creating a zone, before any
// capability runs.
class NssZone : public ZoneSupport {
public:
    NssZone();
    ~NssZone() override;

    SchemaType getSchemaType() override;
    IZoneSchema* getSchema() override { return schema.get(); }
    void delegateRight(const std::string& right, std::string principal) override;

    // Grants "zone_creator" on a new zone object to the account the binding
    // authenticated as, and writes the object.
    static void delegateInitRights(vorn::ADObject zoneObject, const std::shared_ptr<MyBinding>& binding);
    // Adds a new zone object, grants "zone_creator" on it when delegate is
    // set, then adds the containers of those names below it and runs more,
    // in that order. The zone's DN is read first: found free, it is the
    // command's own, and an add of unknown outcome is dropped again
    // (DropMaybeAdded); a DN that is taken is left to the directory to
    // refuse. When a later step fails, the unfinished zone is removed again
    // and the step's error passes on, naming the zone's DN when it could not
    // be removed (see CompleteNewObject): a half-made zone would open as a
    // zone and block a retry.
    static void addZoneObjects(vorn::ADObject& zone, const std::shared_ptr<MyBinding>& binding,
                               std::span<const char* const> containers, bool delegate,
                               const std::function<void()>& more = {});
    // open, the read of a zone this command has just written in full: its
    // failure says that the zone at dn was created.
    static std::shared_ptr<IZone> openCreated(const std::string& dn,
                                              const std::function<std::shared_ptr<IZone>()>& open);
    // The scope of that name (and display name, unless empty) in the store,
    // as the directory holds it now, or null.
    static std::shared_ptr<QMScope> findMachineScope(QMStore& store, const std::string& name,
                                                     const std::string& displayName);

    // The zone container, or for a computer zone its container object.
    vorn::ADObject zoneObject;
    std::shared_ptr<IZoneSchema> schema;
};

// The mixins over the schema strategy. NssZone is virtual so that a zone
// class that combines several holds one binding, zone object and schema.

class NssZoneSupportZoneUserGroup : public virtual NssZone,
                                    public IZoneSupportNssZoneUser,
                                    public IZoneSupportNssZoneGroup {
public:
    std::shared_ptr<NssZoneUser> getNssZUser(const std::string& name, bool byUnixName) override;
    void saveNssZUser(std::shared_ptr<NssZoneUser> user) override;
    std::shared_ptr<NssZoneUser> newNssZUser(const std::string& name) override;
    void getNssZUsers(const std::string& filter, std::vector<std::shared_ptr<NssZoneUser>>& list) override;
    void deleteNssZUser(std::shared_ptr<NssUser> user) override;
    vorn::ADObject getZUserContainer() override;

    std::shared_ptr<NssGroup> getZGroup(const std::string& name, bool byUnixName) override;
    std::shared_ptr<NssGroup> newZGroup(const std::string& name) override;
    vorn::ADObject getZGroupContainer() override;
    IZoneSchema* getCurrentSchema() override { return schema.get(); }
};

class NssZoneSupportLocalUserGroup : public virtual NssZone,
                                     public IZoneSupportNssLocalUser,
                                     public IZoneSupportNssLocalGroup {
public:
    std::shared_ptr<NssLocalUser> getNssLocalUser(const std::string& unixName) override;
    void saveNssLocalUser(std::shared_ptr<NssLocalUser> user) override;
    std::shared_ptr<NssLocalUser> newNssLocalUser(const std::string& unixName) override;
    void getNssLocalUsers(const std::string& filter, std::vector<std::shared_ptr<NssLocalUser>>& list) override;
    void deleteNssLocalUser(std::shared_ptr<NssUser> user) override;

    std::shared_ptr<NssGroup> getLocalGroup(const std::string& unixName) override;
    std::shared_ptr<NssGroup> newLocalGroup(const std::string& unixName) override;
    IZoneSchema* getCurrentSchema() override { return schema.get(); }
};

class NssZoneSupportComputer : public virtual NssZone, public IZoneSupportComputer, public IZoneJoinable {
public:
    std::shared_ptr<ZoneComputer> getZoneComputer(const std::string& name) override;
    void saveZoneComputer(std::shared_ptr<ZoneComputer>& computer) override;
    std::shared_ptr<ZoneComputer> newZoneComputer(const std::string& name) override;
    void getZoneComputers(const std::string& filter, std::vector<std::shared_ptr<ZoneComputer>>& list) override;
    void deleteZoneComputer(std::shared_ptr<ZoneComputer>& computer) override;

    vorn::ADObject getComputerContainer() override;
    void createNisServersGroup() override;

    // The two halves of createNisServersGroup, for the creation of a zone,
    // which refuses a zone that cannot hold the group before it writes
    // anything and makes the group as one of the zone's own steps: the
    // refusal of a zone in or below the domain's System container, and the
    // group's add in the zone's Computers container.
    static void RefuseNisServersInSystem(MyBinding& binding, const std::string& zoneDn);
    static void AddNisServersGroup(MyBinding& binding, const std::string& computersDn);
};

class NssZoneSupportNisMaps : public virtual NssZone, public IZoneSupportNisMaps {
public:
    void getMaps(std::vector<std::string>& names) override;
    void getMapEntries(const std::string& mapName, NisMapEntries& entries) override;
    std::shared_ptr<NisMap> newMap(const std::string& name, bool automount) override;
    void deleteMap(const std::string& name) override;
    void addMapEntry(const std::string& mapName, const std::string& key, const std::string& value,
                     const std::string& comment) override;
    void removeMapEntry(const std::string& mapName, const std::string& indexedKey) override;
    void saveMap(std::shared_ptr<NisMap>& map) override;
    std::shared_ptr<NisMap> getMap(const std::string& name) override;
    vorn::ADObject getNisContainer() override;

    // The map's object below the NIS container, unread.
    vorn::ADObject getMapObject(const std::string& mapName);
    // The live entries of the map object whose key is exactly key, in the
    // directory's order.
    vorn::ADObjectList findMapEntry(const vorn::ADObject& map, const std::string& key);
    // A spare entry of the map object, or a null object.
    vorn::ADObject findSpareMapEntry(const vorn::ADObject& map);
};

// Refuses, with the reason, a zone or local user profile that may not be
// saved into the zone of the strategy: fields missing for the zone version,
// a UNIX name another profile has, an "@" in a zone user's UNIX name, a
// UNIX name that is another account's name in the user's domain. A UNIX name
// that is an account's name in the zone's other domain is only warned of.
void CheckUserProfile(std::shared_ptr<NssUser> user, std::shared_ptr<IZoneSchema> schema);

// Splits a zone path: "name@DN" sets name and dn (an "@" after the first "="
// belongs to the DN), "DN/role" sets dn and role, anything else is the DN.
// Outputs of other forms are left as passed. A DN part that is no DN fails
// with "Bad zone name format".
void ParseZonePath(const std::string& path, std::string& name, std::string& dn, std::string& role);
