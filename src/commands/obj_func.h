// Helpers of the directory object commands that other command families share.
#pragma once

#include "zel/adobject.h"

#include <string>

// The diagnostic layout of dump_object: a header, then one line per
// attribute with every value in printable form followed by ",". With
// sdAsText a security descriptor value shows as SDDL text instead.
std::string DumpADObject(const vorn::ADObject& obj, bool sdAsText);
