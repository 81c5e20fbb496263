// Classic zones (versions 2 to 5) and classic computer zones.
#pragma once

#include "zone/zone.h"
#include "zone/zone_manage.h"

#include <memory>
#include <string>
#include <vector>

class ClassicZone : public NssZoneSupportZoneUserGroup,
                    public NssZoneSupportComputer,
                    public NssZoneSupportNisMaps,
                    public RoleManagement,
                    public RightsManagement,
                    public RSManagement,
                    public IZoneHasChildren,
                    public virtual AssignmentSupport {
public:
    static std::shared_ptr<IZone> Open(const std::shared_ptr<MyBinding>& binding, const std::string& dn);
    // Fills a constructed zone; a zone without store opens without QM.
    static void OpenZone(const std::shared_ptr<MyBinding>& binding, const std::string& dn, ClassicZone* zone);
    // version 3 asks for a zone of type 0, anything else for type 1. The
    // NIS servers group, when asked for, is one of the zone's own steps; a
    // zone that cannot hold it is refused before anything is written.
    static std::shared_ptr<IZone> Create(const std::shared_ptr<MyBinding>& binding, const std::string& dn,
                                         SchemaType schema, int version, bool ou, bool notDelegate,
                                         bool nisServersGroup);

    ZoneType getZoneType() override;
    void remove() override;
    std::string getPath() override;
    std::string getZoneName() override;
    // Makes the store when there is none, and sets the QM flag.
    void enableQM();
    // Clears the flag; the store stays.
    void disableQM();
    bool isQMEnabled();
    void saveZone() override;
    // The classic computer zones (computer true); a classic zone has no
    // child zones or computer roles.
    void getChildren(std::vector<IZonePtr>& children, bool tree, bool computerRole, bool computerZone) override;

    // The zone version, 2 to 5.
    int version = 0;
};

class ClassicMachineZone : public virtual AssignmentSupport, public virtual NssZone, public IZoneHasParent {
public:
    // The classic computer zone of computer name in the classic zone at dn.
    static std::shared_ptr<IZone> Open(const std::shared_ptr<MyBinding>& binding, const std::string& dn,
                                       const std::string& name);
    // Writes the computer's scope in the classic zone parent.
    static std::shared_ptr<IZone> Create(const std::shared_ptr<IZone>& parent, const std::string& name);

    // The classic zone's DN, whatever raw says.
    std::string getParent(bool raw) override;
    // The computer's scope with its assignments; the classic zone stays.
    void remove() override;
    // "<computer>@<classic zone DN>", the name as given.
    std::string getPath() override;
    // The classic zone's name.
    std::string getZoneName() override;
    ZoneType getZoneType() override { return ZONE_CLASSIC_COMPUTER; }
    // Nothing of its own to write.
    void saveZone() override {}
    void setMachineScope();

    int version = 0;
    std::shared_ptr<QMScope> machineScope;
    std::shared_ptr<QMScope> nullScope;
    std::string computerName;

private:
    // The computer's SID from its profile's parentLink; refuses a profile
    // without one.
    std::string readComputerLink();
};
