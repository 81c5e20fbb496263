// What the zone-user and local-user profiles of the SCP layouts share.
#pragma once

#include "schema/zschema.h"

#include <functional>
#include <memory>

// Writes a zone or local user profile the layout's way (rfc: RFC 2307
// attributes, else keywords entries) into object, adding it when the user
// is new and replacing what it sets otherwise, then reads it back. The user
// in memory changes only once the write succeeded. With undoFirst the
// replace is the second write of a save (MyBinding::updateFollowing), and
// undoFirst takes the first back when it is refused.
void WriteUserProfile(SchemaScp& s, bool rfc, std::shared_ptr<NssUser> user, StringMap& keys,
                      vorn::ADObject& object, const std::function<void()>& undoFirst = {});
