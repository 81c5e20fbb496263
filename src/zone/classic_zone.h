// Classic zones (version 3 and 4) and classic computer zones.
#pragma once

#include "zone/zone.h"
#include "zone/zone_manage.h"

class ClassicZone : public NssZoneSupportZoneUserGroup,
                    public NssZoneSupportComputer,
                    public NssZoneSupportNisMaps,
                    public RoleManagement,
                    public RightsManagement,
                    public RSManagement,
                    public IZoneHasChildren,
                    public virtual AssignmentSupport {};

class ClassicMachineZone : public virtual AssignmentSupport, public virtual NssZone, public IZoneHasParent {};
