// SIDs given to commands as words.
#pragma once

#include "tcl/cpptcl.h"
#include "zel/sid.h"

// The word's S-1- text or binary form. Read as the word's bytes, so that a
// binary SID from get_object_field arrives whole; the empty word and
// anything that is not a SID are "Invalid SID: ..." (vorn::BadDataException).
vorn::SID SidFromWord(const Tcl::object& word);
