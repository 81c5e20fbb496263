// SDDL text of owner, group and DACL: parsing, composing and the edits of
// one part of a descriptor. Every refusal is a vorn::BadDataException with
// result code 0, thrown before the descriptor is changed.
#pragma once

#include "zel/secdesc.h"

#include <string>

vorn::SDPtr ParseSddl(const std::string& text);
// Reads a "D:" section (marker included) into the descriptor's DACL and
// control word.
void ParseDacl(const std::string& text, vorn::SDPtr& sd);
// One ACE without parentheses.
vorn::ACEntry ParseAce(const std::string& text);

// Owner, group and DACL (whenever the descriptor has one, also an empty
// one); never a SACL. Domain-relative aliases are used for SIDs of the
// placeholder domain and of the descriptor's own domain (when known).
std::string SDToString(const vorn::SDPtr& sd);
std::string ConvertAces(const vorn::ACEList& list, const vorn::SID& domainSid = vorn::SID());
// The rights field of an ACE: letter codes, or the mask in hex when some of
// its bits have no code.
std::string RightsToString(uint32_t mask);

void SetOwnerInSD(vorn::SDPtr& sd, const std::string& sidText);
void SetGroupInSD(vorn::SDPtr& sd, const std::string& sidText);
// Replaces the DACL by the ACEs of a text of parenthesised ACEs.
void SetDaclInSD(vorn::SDPtr& sd, const std::string& aclText);
void AddAceToSD(vorn::SDPtr& sd, const std::string& aceText);
// Removes the direct allow or deny ACEs equal to the given one.
void RemoveAceFromSD(vorn::SDPtr& sd, const std::string& aceText);
