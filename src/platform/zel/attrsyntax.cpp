/*
 * Maps attributes to the way their values are compared, and turns values into normal forms so that
 * plain string equality can stand in for the directory's matching. A caller gets a ValueMatching
 * from the schema syntax or, without a schema, from the attribute name, and passes it with each
 * value to KeptForm or EqualityForm. These pick a helper for DNs, integers or times, or just lower
 * the case. A helper that cannot parse its input falls back to the text itself, so odd values
 * still compare with themselves.
 */
#include "zel/attrsyntax.h"

#include "zel/dn.h"
#include "zel/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <map>
#include <set>

namespace vorn {

namespace {

// Both IsBinarySyntax() and BinarySyntaxFilter() read this list, so an entry added here reaches
// the test and the search together.
const char* const kBinarySyntaxes[] = {"2.5.5.10", "2.5.5.15", "2.5.5.17"};

const char* const kWellKnownBinary[] = {
    "objectSid", "objectGUID", "sIDHistory", "nTSecurityDescriptor", "tokenGroups", "tokenGroupsGlobalAndUniversal",
    "tokenGroupsNoGCAcceptable", "securityIdentifier", "msDS-AllowedToActOnBehalfOfOtherIdentity", "schemaIDGUID",
    "attributeSecurityGUID", "parentGUID", "invocationId", "mS-DS-ConsistencyGuid", "msDS-GenerationId",
    "thumbnailPhoto", "thumbnailLogo", "jpegPhoto", "userCertificate", "cACertificate", "logonHours", "repsFrom",
    "repsTo",
};

} // namespace

bool IsBinarySyntax(const std::string& attributeSyntax)
{
    return std::find(std::begin(kBinarySyntaxes), std::end(kBinarySyntaxes), attributeSyntax) !=
           std::end(kBinarySyntaxes);
}

std::string AttributeTypeName(const std::string& description)
{
    return description.substr(0, description.find(';'));
}

bool IsWellKnownBinaryAttribute(const std::string& name)
{
    // Built once, on first use. Names are stored in lower case because the lookup lowers its
    // argument too, so the spelling in the table does not matter.
    static const std::set<std::string> names = [] {
        std::set<std::string> s;
        for (const char* n : kWellKnownBinary)
            s.insert(lower(n));
        return s;
    }();
    return names.count(lower(AttributeTypeName(name))) != 0;
}

ValueMatching MatchingOfSyntax(const std::string& syntax)
{
    static const std::map<std::string, ValueMatching> bySyntax = {
        {"2.5.5.1", ValueMatching::DN},           {"2.5.5.2", ValueMatching::OwnSpelling},
        {"2.5.5.4", ValueMatching::CaseIgnore},   {"2.5.5.7", ValueMatching::DN},
        {"2.5.5.8", ValueMatching::OwnSpelling},  {"2.5.5.9", ValueMatching::Integer},
        {"2.5.5.11", ValueMatching::Time},        {"2.5.5.12", ValueMatching::CaseIgnore},
        {"2.5.5.13", ValueMatching::CaseIgnore},  {"2.5.5.14", ValueMatching::DN},
        {"2.5.5.15", ValueMatching::Descriptor},  {"2.5.5.16", ValueMatching::Integer},
    };
    auto it = bySyntax.find(syntax);
    return it == bySyntax.end() ? ValueMatching::Exact : it->second;
}

bool WellKnownMatching(const std::string& name, ValueMatching& out)
{
    const std::string n = lower(AttributeTypeName(name));
    // Must be tested before the binary names: nTSecurityDescriptor is in that list as well and
    // would otherwise come out as Exact. For an unknown name, out is left untouched.
    if (n == "ntsecuritydescriptor")
        out = ValueMatching::Descriptor;
    else if (n == "objectclass")
        out = ValueMatching::Classes;
    else if (n == "objectcategory" || n == "distinguishedname")
        out = ValueMatching::DN;
    else if (IsWellKnownBinaryAttribute(n))
        out = ValueMatching::Exact;
    else
        return false;
    return true;
}

namespace {

std::string trimmed(const std::string& s)
{
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos)
        return std::string();
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// RDN by RDN, types and values without case or escapes; text that is no DN
// only without case.
std::string dnForm(const std::string& dn)
{
    try {
        std::string out, rest = dn;
        while (!rest.empty()) {
            const std::string rdn = DN::RDN(rest);
            const size_t eq = rdn.find('=');
            // One part without "=" means the text is no DN, so what was built so far is dropped
            // and the whole input is lowered instead.
            if (eq == std::string::npos)
                return lower(dn);
            if (!out.empty())
                out += ',';
            // Spaces around the type and the value are trimmed, so "CN = Bob" and "cn=bob" both
            // give "cn=bob".
            out += lower(trimmed(rdn.substr(0, eq))) + '=' + lower(DN::unescapeDNString(trimmed(rdn.substr(eq + 1))));
            rest = DN::parent(rest);
        }
        return out;
    } catch (const std::exception&) {
        return lower(dn);
    }
}

// "B:<n>:<hex>:<DN>" (DN with binary) and "S:<n>:<text>:<DN>" (DN with
// string): the part kept (hex without case), then the DN.
std::string dnValueForm(const std::string& v)
{
    if (v.size() > 4 && (v[0] == 'B' || v[0] == 'b' || v[0] == 'S' || v[0] == 's') && v[1] == ':') {
        size_t colon = v.find(':', 2);
        if (colon != std::string::npos && colon > 2 &&
            std::all_of(v.begin() + 2, v.begin() + colon, [](char c) { return c >= '0' && c <= '9'; })) {
            const size_t n = std::strtoul(v.c_str() + 2, nullptr, 10);
            // The stated length, not a search for the next colon, finds the end of the part, so
            // the text may hold colons itself. In "S:3:a:b:CN=A" the second colon is at 3, n is 3
            // and end is 7, which leaves "a:b" as the part and "CN=A" as the DN.
            const size_t end = colon + 1 + n;
            if (end < v.size() && v[end] == ':') {
                const bool binary = v[0] == 'B' || v[0] == 'b';
                std::string part = v.substr(colon + 1, n);
                return std::string(binary ? "B:" : "S:") + std::to_string(n) + ":" + (binary ? lower(part) : part) +
                       ":" + dnForm(v.substr(end + 1));
            }
        }
    }
    return dnForm(v);
}

std::string integerForm(const std::string& v)
{
    // strtoll would read empty text as 0, which would make "" equal to "0".
    if (v.empty())
        return v;
    errno = 0;
    char* end = nullptr;
    const long long n = std::strtoll(v.c_str(), &end, 10);
    // Trailing text or a number outside the range of long long is returned as written; otherwise
    // "007" becomes "7".
    if (errno != 0 || !end || *end != '\0')
        return v;
    return std::to_string(n);
}

// YYYYMMDDHHMMSS[.fraction](Z|+hhmm|-hhmm), or the UTC time's two-digit
// year: in UTC, with the fraction's trailing zeros dropped.
std::string timeForm(const std::string& v)
{
    size_t i = 0;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9')
        ++i;
    std::string digits = v.substr(0, i);
    if (digits.size() == 10 || digits.size() == 12) { // UTC time, seconds optional
        const int yy = std::atoi(digits.substr(0, 2).c_str());
        // Two-digit years below 50 fall in the 2000s, the rest in the 1900s: "49" gives 2049 and
        // "50" gives 1950.
        digits = (yy < 50 ? "20" : "19") + digits;
    }
    // Fills in missing seconds: "9901021530Z" has become "199901021530" by now and ends as
    // "19990102153000Z".
    if (digits.size() == 12)
        digits += "00";
    if (digits.size() != 14)
        return v;
    std::string fraction;
    if (i < v.size() && (v[i] == '.' || v[i] == ',')) {
        ++i;
        while (i < v.size() && v[i] >= '0' && v[i] <= '9')
            fraction += v[i++];
        // A fraction of zeros only becomes empty and loses its dot at the end, so
        // "20240102030405.0Z" equals "20240102030405Z".
        while (!fraction.empty() && fraction.back() == '0')
            fraction.pop_back();
    }
    long offset = 0; // seconds east of UTC
    if (i < v.size() && (v[i] == 'Z' || v[i] == 'z')) {
        ++i;
    } else if (i + 5 == v.size() && (v[i] == '+' || v[i] == '-') &&
               std::all_of(v.begin() + i + 1, v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // "+0130" gives (1 * 60 + 30) * 60 = 5400 seconds.
        offset = (std::atoi(v.substr(i + 1, 2).c_str()) * 60 + std::atoi(v.substr(i + 3, 2).c_str())) * 60;
        if (v[i] == '-')
            offset = -offset;
        i = v.size();
    }
    if (i != v.size())
        return v;
    struct tm tm = {};
    tm.tm_year = std::atoi(digits.substr(0, 4).c_str()) - 1900;
    tm.tm_mon = std::atoi(digits.substr(4, 2).c_str()) - 1;
    tm.tm_mday = std::atoi(digits.substr(6, 2).c_str());
    tm.tm_hour = std::atoi(digits.substr(8, 2).c_str());
    tm.tm_min = std::atoi(digits.substr(10, 2).c_str());
    tm.tm_sec = std::atoi(digits.substr(12, 2).c_str());
    // timegm reads the fields as UTC whatever the process's time zone. Local time east of UTC is
    // ahead, so the offset is subtracted: "20240101003000+0130" becomes "20231231230000Z".
    time_t t = timegm(&tm) - offset;
    struct tm utc;
    char buf[32];
    if (!gmtime_r(&t, &utc) || !strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &utc))
        return v;
    return std::string(buf) + (fraction.empty() ? "" : "." + fraction) + "Z";
}

} // namespace

std::string KeptForm(ValueMatching m, const std::string& v)
{
    switch (m) {
    case ValueMatching::OwnSpelling:
    case ValueMatching::Classes: return lower(v);
    case ValueMatching::DN: return dnValueForm(v);
    case ValueMatching::Integer: return integerForm(v);
    case ValueMatching::Time: return timeForm(v);
    case ValueMatching::Exact:
    case ValueMatching::CaseIgnore:
    case ValueMatching::Descriptor: break;
    }
    // Case-ignore text is kept with its case, so it passes unchanged here, as do exact values and
    // descriptors.
    return v;
}

std::string EqualityForm(ValueMatching m, const std::string& v)
{
    // "Alice" and "alice" therefore share an equality form but have different kept forms.
    return m == ValueMatching::CaseIgnore ? lower(v) : KeptForm(m, v);
}

std::string BinarySyntaxFilter()
{
    std::string f = "(&(objectClass=attributeSchema)(|";
    for (const char* s : kBinarySyntaxes)
        f += std::string("(attributeSyntax=") + s + ")";
    return f + "))";
}

} // namespace vorn
