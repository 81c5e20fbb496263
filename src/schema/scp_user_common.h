// What the zone-user and local-user profiles of the SCP layouts share.
#pragma once

#include "schema/zschema.h"

#include <memory>

struct FirstWrite;

// Writes a zone or local user profile the layout's way (rfc: RFC 2307
// attributes, else keywords entries) into object, adding it when the user
// is new and replacing what it sets otherwise, then reads it back. The user
// in memory changes only once the write succeeded. With first the replace
// is the second write of a save (WriteSaveStep), whose refusal takes first
// back.
void WriteUserProfile(SchemaScp& s, bool rfc, std::shared_ptr<NssUser> user, StringMap& keys,
                      vorn::ADObject& object, const FirstWrite* first = nullptr);
