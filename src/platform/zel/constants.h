// Named constants of the directory library: attribute names, filters,
// markers. Values are fixed once data is written with them.
#pragma once

#include <string>

// The empty text.
inline const std::string EMPTY_STRING;

// Pseudo-attributes kept on objects but never written to the directory.
inline constexpr char AD_DN[] = "distinguishedName";
inline constexpr char VORN_SID[] = "_SID";
inline constexpr char VORN_OBJECT_CATEGORY[] = "_objectCategory";

// Attributes.
inline constexpr char AD_OBJECT_GUID[] = "objectGUID";
inline constexpr char AD_OBJECT_SID[] = "objectSid";
inline constexpr char AD_OBJECT_CATEGORY[] = "objectCategory";
