// The parentLink entries by which zones name what holds them: a tree zone
// its parent ("<GUID>@<domain>"), a zone computer's profile and a computer
// zone their computer (its SID).
#pragma once

#include "zel/adobject.h"

#include <string>

inline constexpr char PARENT_LINK[] = "parentLink";

// The link held in the zone object's crammed description; empty without one.
std::string StoredParentLink(const vorn::ADObject& zoneObject);
// "<GUID>@<lower-cased domain>" of a zone object.
std::string ZoneLink(const vorn::ADObject& zoneObject);
// The zone object the link names, read through the binding of its domain;
// a null object when the link cannot be followed.
vorn::ADObject FollowParentLink(const std::string& link);
