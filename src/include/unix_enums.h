// The numbers that name schemas and group kinds, used by the identity objects
// and the schema strategies as well as the zones. Subsystems pass and compare
// them as numbers, so the values never change.
#pragma once

enum SchemaType { SCHEMA_NONE = 0, SCHEMA_SFU = 1, SCHEMA_RFC = 2, SCHEMA_DYNAMIC = 3 };

enum GroupType { GROUP_ZONE = 0, GROUP_LOCAL = 1 };
