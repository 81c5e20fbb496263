/*
 * Derives UNIX ids from SIDs and checks the map that gives domains their ids. An id packs a domain
 * part above the low bits of the SID's RID; the domain part comes from the SID itself or from the
 * caller. The map check throws on the first entry it refuses and returns nothing.
 */
#include "commands/uid_from_sid.h"

#include "zel/sid.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <cstdint>
#include <set>
#include <vector>

namespace {

const unsigned MAX_DOMAIN_ID = 511;

vorn::SID ParseSidText(const std::string& text)
{
    vorn::SID sid;
    sid.fromMSString(text); // refuses anything but S-1- text
    return sid;
}

// Both parts are masked first, so neither can spill into the other's bits.
uint32_t Pack(uint32_t domainPart, const vorn::SID& sid)
{
    uint32_t d = domainPart & vorn::DOMAIN_MASK;
    // Shifting a 32-bit value by 32 or more is undefined, so the domain part is then dropped.
    uint32_t high = vorn::RID_BITS >= 32 ? 0 : d << vorn::RID_BITS;
    return high | (sid.getObjectRid() & vorn::RID_MASK);
}

// Digits only, and no larger than MAX_DOMAIN_ID; leading zeros are allowed.
bool ParseDomainId(const std::string& text, unsigned& out)
{
    if (!isNumeric(text))
        return false;
    unsigned long v = 0;
    for (char c : text) {
        v = v * 10 + static_cast<unsigned>(c - '0');
        // Testing at each digit stops long text before v can overflow: "5119" passes 5, 51 and
        // 511, then fails.
        if (v > MAX_DOMAIN_ID)
            return false;
    }
    out = static_cast<unsigned>(v);
    return true;
}

} // namespace

std::string GenerateUidFromSid(const std::string& sidText)
{
    vorn::SID sid = ParseSidText(sidText);
    return std::to_string(Pack(sid.getSubAuthority(vorn::WELL_KNOWN_RID::DOMAIN_INDEX), sid));
}

std::string GenerateUidFromSidAndDomainID(const std::string& sidText, unsigned domainId)
{
    vorn::SID sid = ParseSidText(sidText);
    return std::to_string(Pack(domainId, sid));
}

void CheckDomainIdMap(const std::string& map)
{
    if (map.empty())
        return;
    std::vector<std::string> entries;
    split(map, ',', entries);
    std::set<std::string> domains;
    std::set<std::string> ids;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string& entry = entries[i];
        size_t eq = entry.find('=');
        unsigned id = 0;
        // The same shape tests choose the error code: "=5" gives 0, "a=512" gives 2.
        if (eq == std::string::npos || eq == 0 || eq + 1 == entry.size() || !ParseDomainId(entry.substr(eq + 1), id))
            THROW_BAD_DATA(eq == std::string::npos || eq == 0 || eq + 1 == entry.size() ? 0 : 2,
                           "Wrong domain id entry: %s", entry.c_str());
        domains.insert(entry.substr(0, eq));
        ids.insert(entry.substr(eq + 1));
        // After entry i each set must hold i + 1 texts: in "a=1,b=1" ids still has one at the
        // second entry.
        if (domains.size() < i + 1 || ids.size() < i + 1)
            THROW_BAD_DATA(0, "Duplicate domain id entry: %s", entry.c_str());
    }
}
