// The SDDL vocabulary (ACE types, flags, rights, SID aliases) and the text
// forms of SIDs built on it.
#pragma once

#include "zel/secdesc.h"
#include "zel/sid.h"

#include <cstdint>
#include <string>

// One row of an ACE code table: the meaning, the SDDL code, the word used in
// explanations (may be empty).
struct AceCodeRow {
    uint32_t value;
    const char* code;
    const char* text;
};

struct SidAliasRow {
    const char* value; // the SID's S-1-... text
    const char* code;
    const char* text;
};

struct RidAliasRow {
    uint32_t value; // relative identifier within a domain
    const char* code;
    const char* text;
};

// Searched from the first row on; the order decides which row wins and
// the order of codes in composed text.
extern const AceCodeRow gAceTypes[];
extern const uint32_t gAceTypesCount;
extern const AceCodeRow gAceFlags[];
extern const uint32_t gAceFlagsCount;
extern const AceCodeRow gAceRights[];
extern const uint32_t gAceRightsCount;
extern const SidAliasRow gWellKnownSids[];
extern const uint32_t gWellKnownSidsCount;
extern const RidAliasRow gWellKnownRids[];
extern const uint32_t gWellKnownRidsCount;

// The domain in which domain-relative aliases live until a descriptor is
// stored on an object.
extern const char* const PLACEHOLDER_DOMAIN_SID; // "S-1-5-21-0-0-0"
// The Owner Rights SID.
extern const char* const OWNER_RIGHTS_SID;       // "S-1-3-4"

bool InPlaceholderDomain(const vorn::SID& sid);

// The alias of a well-known SID, else the alias of a domain-relative SID
// when the SID lies in the placeholder domain or in `domainSid` (the
// domain of the object the text is for; null when not known), else the
// S-1-... text. Verbose mode gives the alias's words instead and, for other
// SIDs, the account name found in the directory.
std::string SidToString(const vorn::SID& sid, bool verbose, const vorn::SID& domainSid = vorn::SID());

// An alias (case matters) or an S-1-... text; anything else is refused
// with vorn::BadDataException "Bad SID: %s".
vorn::SID SidFromString(const std::string& text);

vorn::SID FixSid(const vorn::SID& sid, const vorn::SID& domainSid);
void FixAces(vorn::ACEList& list, const vorn::SID& domainSid);
void FixSD(vorn::SDPtr& sd, const vorn::SID& domainSid);
