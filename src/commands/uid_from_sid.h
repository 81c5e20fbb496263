// UNIX ids derived from SIDs, and the zone's domain-id map.
#pragma once

#include <string>

// The id of a SID given in S-1- text, as unsigned decimal text.
std::string GenerateUidFromSid(const std::string& sidText);
// The same with domainId in place of the SID's own domain part.
std::string GenerateUidFromSidAndDomainID(const std::string& sidText, unsigned domainId);
// Validates a "domain=id,domain=id" map (ids 0 to 511, no domain or id twice).
void CheckDomainIdMap(const std::string& map);
