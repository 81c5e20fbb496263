// Hierarchical zones: tree zones and computer zones, and the walks over the
// hierarchy of tree zones.
#pragma once

#include "zone/zone.h"
#include "zone/zone_manage.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class NGZone : public virtual NssZone,
               public virtual AssignmentSupport,
               public IZoneHasParent,
               public IZoneSupportNssVars {
public:
    // The reading that tree and computer zones share: the zone object, its
    // schema strategy, the binding and (readParent) the parent object named
    // by the zone's parent link, when that link can be followed.
    static void CommonOpen(NGZone* zone, const std::shared_ptr<MyBinding>& binding, bool readParent,
                           const std::string& dn);
    // Writes a tree zone: zone object, containers, hierarchical store and,
    // when asked for, the NIS servers group; a zone that cannot hold the
    // group is refused before anything is written.
    static void Create(const std::shared_ptr<MyBinding>& binding, const std::string& dn, SchemaType schema, bool ou,
                       bool notDelegate, bool nisServersGroup);

    void getNssVars(std::map<std::string, std::string>& vars) override;
    // In memory; saveZone writes them.
    void setNssVars(const std::map<std::string, std::string>& vars) override;
    // The zone object with everything below it.
    void remove() override;

    // The parent tree zone's object; null without a parent or when the
    // stored link could not be followed.
    vorn::ADObject parent;
};

class TreeZone : public NGZone,
                 public NssZoneSupportZoneUserGroup,
                 public NssZoneSupportLocalUserGroup,
                 public NssZoneSupportComputer,
                 public NssZoneSupportNisMaps,
                 public IZoneHasComputerZone,
                 public IZoneHasSettableParent,
                 public IZoneHasSettableChildren,
                 public RoleManagement,
                 public RightsManagement,
                 public std::enable_shared_from_this<TreeZone> {
public:
    static std::shared_ptr<IZone> Open(const std::shared_ptr<MyBinding>& binding, const std::string& dn);
    static std::shared_ptr<IZone> Create(const std::shared_ptr<MyBinding>& binding, const std::string& dn,
                                         SchemaType schema, bool ou, bool notDelegate, bool nisServersGroup);

    // raw: the stored parent link as read or last saved; else the parent's
    // DN. Empty without a parent.
    std::string getParent(bool raw) override;
    // A tree zone's path; empty clears the parent. In memory.
    void setParent(const std::string& path) override;
    void getChildren(std::vector<IZonePtr>& children, bool tree, bool computerRole, bool computerZone) override;
    std::string getPath() override;
    std::string getZoneName() override;
    // Writes the zone object: properties, NSS variables and parent link.
    void saveZone() override;
    ZoneType getZoneType() override { return ZONE_TREE; }
    void delegateRight(const std::string& right, std::string principal) override;

    // "<GUID>@<domain>", the link by which children name this zone.
    std::string ownLink();

private:
    // setParent ran since the zone was read or saved; until then a stored
    // link that could not be followed is written back as it stands.
    bool parentSet = false;
};

class MachineZone : public NGZone, public NssZoneSupportZoneUserGroup, public NssZoneSupportLocalUserGroup {
public:
    // The computer zone of the computer in the tree zone parent.
    static std::shared_ptr<IZone> Open(const std::shared_ptr<IZone>& parent, const std::string& name);
    static std::shared_ptr<IZone> Create(const std::shared_ptr<IZone>& parent, const std::string& name,
                                         SchemaType schema);

    // The tree zone's DN, whatever raw says.
    std::string getParent(bool raw) override;
    // The container with its profiles, then the computer zone's scope.
    void remove() override;
    ZoneType getZoneType() override { return ZONE_COMPUTER; }
    // "<computer>:zone".
    std::string getZoneName() override;
    // "<computer>@<tree zone DN>".
    std::string getPath() override;
    void saveZone() override;
    void delegateRight(const std::string& right, std::string principal) override;

    // Lower-cased.
    std::string computerName;
};

// Appends every descendant of the zone, each before its own descendants;
// a zone met twice (a cycle of parent links) is listed once.
void GetAllChildren(std::vector<IZonePtr>& list, const IZonePtr& zone);
// Refuses to move the zone when an assignment or role in it or below it
// refers to a role or right of a zone outside that subtree.
void CheckForExternalRoles(const IZonePtr& zone);
