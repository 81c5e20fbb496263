// The zone abstraction and its capability interfaces. A zone is held as a
// shared pointer to IZone; a command reaches a capability by a run-time cast,
// which yields nothing when the zone's class lacks it.
#pragma once

#include <string>

class IZone {
public:
    virtual ~IZone() = default;
    virtual std::string getPath() = 0;
    virtual std::string getZoneName() = 0;
};

// Role-side capabilities share their look-ups through a virtual base.
class IZoneSupportRoles {
public:
    virtual ~IZoneSupportRoles() = default;
};

class IZoneSupportAssignment : public virtual IZoneSupportRoles {};
class IZoneManageRoles : public virtual IZoneSupportRoles {};
class IZoneManageRights : public virtual IZoneSupportRoles {};
class IZoneManageRS : public virtual IZoneSupportRoles {};

class IZoneSupportNssZoneUser {
public:
    virtual ~IZoneSupportNssZoneUser() = default;
};

class IZoneSupportNssLocalUser {
public:
    virtual ~IZoneSupportNssLocalUser() = default;
};

class IZoneSupportNssGroup {
public:
    virtual ~IZoneSupportNssGroup() = default;
};

class IZoneSupportNssZoneGroup : public virtual IZoneSupportNssGroup {};
class IZoneSupportNssLocalGroup : public virtual IZoneSupportNssGroup {};

class IZoneSupportComputer {
public:
    virtual ~IZoneSupportComputer() = default;
};

class IZoneSupportNisMaps {
public:
    virtual ~IZoneSupportNisMaps() = default;
};

class IZoneSupportNssVars {
public:
    virtual ~IZoneSupportNssVars() = default;
};

class IZoneHasParent {
public:
    virtual ~IZoneHasParent() = default;
};

class IZoneHasSettableParent {
public:
    virtual ~IZoneHasSettableParent() = default;
};

class IZoneHasChildren {
public:
    virtual ~IZoneHasChildren() = default;
};

class IZoneHasSettableChildren : public virtual IZoneHasChildren {};

class IZoneHasComputerZone {
public:
    virtual ~IZoneHasComputerZone() = default;
};

class IZoneJoinable {
public:
    virtual ~IZoneJoinable() = default;
};

// The base of every zone with a zone object and a schema strategy.
class ZoneSupport : public IZone {};
class NssZone : public ZoneSupport {};

// Mixins over the schema strategy; NssZone is virtual so a zone class that
// combines several holds one zone object and one schema.
class NssZoneSupportZoneUserGroup : public IZoneSupportNssZoneUser,
                                    public IZoneSupportNssZoneGroup,
                                    public virtual NssZone {};
class NssZoneSupportLocalUserGroup : public IZoneSupportNssLocalUser,
                                     public IZoneSupportNssLocalGroup,
                                     public virtual NssZone {};
class NssZoneSupportComputer : public IZoneSupportComputer, public IZoneJoinable, public virtual NssZone {};
class NssZoneSupportNisMaps : public IZoneSupportNisMaps, public virtual NssZone {};
