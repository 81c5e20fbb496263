// Opening and creating zones by path. The zone version of the DN decides
// the class; the path form decides which zone of that DN is meant.
#pragma once

#include "zone/zone.h"

#include <string>

// A DN (classic or tree zone), "computer@DN" (computer zone of a tree zone,
// classic computer zone of a classic zone) or "DN/role" (computer role).
// The path is used as given.
IZonePtr OpenZone(const std::string& path);
// Writes a new zone; callers that want it open it with OpenZone.
// noNisServersGroup and notDelegate concern classic and tree zones only;
// ou asks for an organizational unit as their zone object; roleGroup, a
// computer role's computers group, is written with the role.
void CreateZone(const std::string& path, SchemaType schema, ZoneType type, bool ou, bool noNisServersGroup,
                bool notDelegate, const std::string& roleGroup = "");
