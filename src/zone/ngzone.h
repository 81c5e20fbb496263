// Hierarchical zones: tree zones and computer zones.
#pragma once

#include "zone/zone.h"
#include "zone/zone_manage.h"

class NGZone : public virtual NssZone,
               public virtual AssignmentSupport,
               public IZoneHasParent,
               public IZoneSupportNssVars {};

class TreeZone : public NGZone,
                 public NssZoneSupportZoneUserGroup,
                 public NssZoneSupportLocalUserGroup,
                 public NssZoneSupportComputer,
                 public NssZoneSupportNisMaps,
                 public IZoneHasComputerZone,
                 public IZoneHasSettableParent,
                 public IZoneHasSettableChildren,
                 public RoleManagement,
                 public RightsManagement {};

class MachineZone : public NGZone, public NssZoneSupportZoneUserGroup, public NssZoneSupportLocalUserGroup {};
