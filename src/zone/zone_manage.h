// The mixins that tie a zone to its authorization store.
#pragma once

#include "zone/zone.h"

class AssignmentSupport : public IZoneSupportAssignment {};
class RoleManagement : public IZoneManageRoles {};
class RightsManagement : public IZoneManageRights {};
class RSManagement : public IZoneManageRS {};
