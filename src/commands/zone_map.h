// The Context's zone map: opened zones by lower-cased path.
#pragma once

#include "zone/zone.h"

#include <string>

// Drops what a removed zone leaves in the zone map: the zone itself under
// any spelling of its path and, for a classic or tree zone, every zone whose
// DN lies in the removed subtree, its computer zones, classic computer zones
// and computer roles among them, so that no select_zone finds them there.
void ForgetRemovedZone(const IZonePtr& zone, const std::string& path);
