// The NIS map store's free functions: the markers a map's name gives its
// objects, the names of entry objects, and indexed keys.
#pragma once

#include <string>

// The first byte of a spare entry's cn.
inline constexpr char NIS_SPARE_MARK = '\x01';

// "automount", "auto_home" and every name starting with "auto.".
bool IsAutomountMap(const std::string& mapName);
// The map object's displayName: AUTOMOUNT_MAP_VERSION for the automount
// family, else empty.
std::string GetMapSchema(const std::string& mapName);
// The entries' displayName; empty for a map of no known type.
std::string GetMapEntrySchema(const std::string& mapName);
// The map object's description; GENERIC_VERSION_GUID for no known type.
std::string GetMapSchemaGuid(const std::string& mapName);

// Splits "key:n" at its last colon into the key and n. No colon: "Bad
// indexed key format: no index"; n empty or not all digits: "Bad indexed key
// format: index is not number". An n too large for an int gives INT_MAX,
// which no map's entry count reaches, so it can never wrap to a small index.
int ParseNisMapIndexedKey(const std::string& indexedKey, std::string& key);

// The raw cn of a new entry: the key, "_" and a number below 1000000000
// drawn at random. Never begins with the spare byte, so that an entry whose
// key does is not taken for a spare.
std::string NisEntryName(const std::string& key);
