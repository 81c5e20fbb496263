// The numbers that name zone kinds, beside those of schemas and group kinds.
// Subsystems pass and compare them as numbers, so the values never change.
#pragma once

#include "unix_enums.h"

#include <string>

enum ZoneType {
    ZONE_CLASSIC3 = 0, // classic zone of zone version 3 or below
    ZONE_CLASSIC4 = 1, // classic zone of zone version 4 or above
    ZONE_TREE = 2,
    ZONE_ACCESS = 3, // computer role
    ZONE_COMPUTER = 4,
    ZONE_CLASSIC_COMPUTER = 5
};

// The words the commands show: "NA", "sfu", "rfc", "std"; "classic3",
// "classic4", "tree", "access", "computer", "classic-computer". A number
// outside the enum gives the empty text.
std::string SchemaTypeName(SchemaType type);
std::string ZoneTypeName(ZoneType type);
