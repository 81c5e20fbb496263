// Conversion commands that need no directory: DN parts, domain names, SID
// text forms, GUID-based ids, and the host's join settings.
#include "directory_funcs.h"

#include "directory/sid_word.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/guid.h"
#include "zel/settings.h"
#include "zel/sid.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <cstdint>

std::string GetRdn(const std::string& dn) { return vorn::DN::RDN(dn); }

std::string GetParentDn(const std::string& dn) { return vorn::DN::parent(dn); }

// Lower case here and in DomainFromDN gives one spelling whatever the case of the input.
std::string DNFromDomain(const std::string& domain) { return lower(vorn::DN::dnFromDomain(domain)); }

std::string DomainFromDN(const std::string& dn) { return lower(vorn::DN::domainFromDN(dn)); }

std::string EscapeSid(const Tcl::object& sid) { return SidFromWord(sid).toEscapedString(); }

// Takes a list and keeps its order; an empty list gives an empty result, and a word that
// SidFromWord refuses by throwing ends the whole conversion.
Tcl::object MSSid(const Tcl::object& sids)
{
    Tcl::object result;
    size_t n = sids.length();
    for (size_t i = 0; i < n; ++i)
        result.append(Tcl::object(SidFromWord(sids.at(i)).toMSString()));
    return result;
}

std::string GuidToID(const std::string& guid)
{
    if (!vorn::Guid::isValidGuidStringFormat(guid))
        THROW_BAD_DATA(2, "The given GUID is not in a valid GUID string format.");
    // Only the first eight hex digits count, so GUIDs that share them get the same id.
    uint64_t v = std::stoull(guid.substr(0, 8), nullptr, 16);
    // The remainder drops the top bit, keeping ids within 0 to 2147483647: 80000001 in hex is
    // 2147483649 and gives 1.
    return std::to_string(v % 2147483648ull);
}

std::string Adinfo(const std::string& what)
{
    std::string key;
    if (what == "domain")
        key = SETTING_DOMAIN_NAME;
    else if (what == "zone")
        key = SETTING_ZONE_REALNAME;
    else if (what == "host")
        key = SETTING_HOST_NAME;
    else
        THROW_BAD_DATA(0, "Unknown info value");
    // An unset zone or host name also ends in the not-joined error below.
    std::string value = vorn::GetSetting(key, EMPTY_STRING, false);
    if (value.empty())
        THROW_NOT_FOUND(0, "Not joined to any domain");
    return value;
}
