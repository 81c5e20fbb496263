// The numbers that name schemas, zone kinds and group kinds. Subsystems pass
// and compare them as numbers, so the values never change.
#pragma once

#include <string>

enum SchemaType { SCHEMA_NONE = 0, SCHEMA_SFU = 1, SCHEMA_RFC = 2, SCHEMA_DYNAMIC = 3 };

enum ZoneType {
    ZONE_CLASSIC3 = 0, // classic zone of zone version 3 or below
    ZONE_CLASSIC4 = 1, // classic zone of zone version 4 or above
    ZONE_TREE = 2,
    ZONE_ACCESS = 3, // computer role
    ZONE_COMPUTER = 4,
    ZONE_CLASSIC_COMPUTER = 5
};

enum GroupType { GROUP_ZONE = 0, GROUP_LOCAL = 1 };

// The words the commands show: "NA", "sfu", "rfc", "std"; "classic3",
// "classic4", "tree", "access", "computer", "classic-computer". A number
// outside the enum gives the empty text.
std::string SchemaTypeName(SchemaType type);
std::string ZoneTypeName(ZoneType type);
