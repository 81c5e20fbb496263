// Computer roles: a role scope inside a tree zone.
#pragma once

#include "zone/zone.h"
#include "zone/zone_manage.h"

class AccessZone : public IZone, public AssignmentSupport, public IZoneHasParent {};
