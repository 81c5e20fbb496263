#include "zel/value_forms.h"

#include "zel/dn.h"
#include "zel/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <map>
#include <set>

namespace vorn {

namespace {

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
        {"2.5.5.1", ValueMatching::DN},          {"2.5.5.2", ValueMatching::Oid},
        {"2.5.5.4", ValueMatching::CaseIgnore},  {"2.5.5.7", ValueMatching::DN},
        {"2.5.5.8", ValueMatching::Boolean},     {"2.5.5.9", ValueMatching::Integer},
        {"2.5.5.11", ValueMatching::Time},       {"2.5.5.12", ValueMatching::CaseIgnore},
        {"2.5.5.13", ValueMatching::CaseIgnore}, {"2.5.5.14", ValueMatching::DN},
        {"2.5.5.15", ValueMatching::Descriptor}, {"2.5.5.16", ValueMatching::LargeInteger},
    };
    auto it = bySyntax.find(syntax);
    return it == bySyntax.end() ? ValueMatching::Exact : it->second;
}

bool WellKnownMatching(const std::string& name, ValueMatching& out)
{
    const std::string n = lower(AttributeTypeName(name));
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

// Upper-case letters beyond ASCII and their lower-case partners, as the test
// DC matches them (each pair written to a value and deleted in the other
// case). In an alternating range upper and lower alternate, the upper
// first; in the others the lower letter is the upper one plus delta. Pairs
// the DC does not fold (0400/0450, Latin Extended-B, the compatibility
// forms) and letters it folds with more than one other (final sigma) are
// not here: a value holding one is doubtful.
struct CaseRange {
    char32_t first, last;
    int delta;
    bool alternating;
};
const CaseRange kCaseRanges[] = {
    {0x00C0, 0x00D6, 0x20, false}, {0x00D8, 0x00DE, 0x20, false}, {0x0100, 0x012F, 1, true},
    {0x0132, 0x0137, 1, true},     {0x0139, 0x0148, 1, true},     {0x014A, 0x0177, 1, true},
    {0x0178, 0x0178, -0x79, false}, {0x0179, 0x017E, 1, true},    {0x0386, 0x0386, 0x26, false},
    {0x0388, 0x038A, 0x25, false}, {0x038C, 0x038C, 0x40, false}, {0x038E, 0x038F, 0x3F, false},
    {0x0391, 0x03A1, 0x20, false}, {0x03A3, 0x03AB, 0x20, false}, {0x03E2, 0x03EF, 1, true},
    {0x0401, 0x040C, 0x50, false}, {0x040E, 0x040F, 0x50, false}, {0x0410, 0x042F, 0x20, false},
    {0x0460, 0x0481, 1, true},     {0x0490, 0x04BF, 1, true},     {0x04C1, 0x04C4, 1, true},
    {0x04C7, 0x04C8, 1, true},     {0x04CB, 0x04CC, 1, true},     {0x04D0, 0x04EB, 1, true},
    {0x04EE, 0x04F5, 1, true},     {0x04F8, 0x04F9, 1, true},     {0x0531, 0x0556, 0x30, false},
    {0x1E00, 0x1E95, 1, true},     {0x1EA0, 0x1EF9, 1, true},
};

// Characters beyond ASCII without case, width or compatibility forms:
// nothing else matches them. Everything beyond ASCII that is in neither
// table may be matched with another character by some directory (width and
// kana forms, compatibility letters, combining sequences, sharp s).
const std::pair<char32_t, char32_t> kCaseless[] = {
    {0x00A7, 0x00A7}, {0x00A9, 0x00A9}, {0x00AB, 0x00AB}, {0x00AE, 0x00AE}, {0x00B0, 0x00B1},
    {0x00B6, 0x00B7}, {0x00BB, 0x00BB}, {0x00D7, 0x00D7}, {0x00F7, 0x00F7}, {0x05D0, 0x05EA},
    {0x0621, 0x063A}, {0x0641, 0x064A}, {0x2013, 0x2014}, {0x2018, 0x2019}, {0x201C, 0x201D},
    {0x20AC, 0x20AC}, {0x4E00, 0x9FFF}, {0xAC00, 0xD7A3},
};

// The lower-case letter of c when the table knows c, else 0.
char32_t foldedLetter(char32_t c)
{
    for (const CaseRange& r : kCaseRanges) {
        if (r.alternating) {
            if (c >= r.first && c <= r.last)
                return (c - r.first) % 2 == 0 ? c + 1 : c;
            continue;
        }
        if (c >= r.first && c <= r.last)
            return static_cast<char32_t>(static_cast<int>(c) + r.delta);
        const char32_t lo = static_cast<char32_t>(static_cast<int>(r.first) + r.delta);
        if (c >= lo && c <= lo + (r.last - r.first))
            return c;
    }
    return 0;
}

bool caseless(char32_t c)
{
    return std::any_of(std::begin(kCaseless), std::end(kCaseless),
                       [c](const std::pair<char32_t, char32_t>& r) { return c >= r.first && c <= r.second; });
}

// One UTF-8 sequence at s[i]: its code point and length; 0 for a byte that
// starts no valid sequence.
size_t decode(const std::string& s, size_t i, char32_t& c)
{
    const unsigned char b = static_cast<unsigned char>(s[i]);
    const size_t n = b < 0xC2 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 0;
    if (n == 0 || i + n > s.size() || !isValidUTF8(s.data() + i, n))
        return 0;
    c = n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
    for (size_t k = 1; k < n; ++k)
        c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return n;
}

void encode(char32_t c, std::string& out)
{
    if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (c & 0x3F));
}

// Spaces a directory may drop or collapse when it matches text: leading,
// trailing, or more than one in a row.
bool looseSpaces(const std::string& s)
{
    return !s.empty() && (s.front() == ' ' || s.back() == ' ' || s.find("  ") != std::string::npos);
}

// Text of a form the directory may read its own way: equal only to itself.
ValueForm odd(const std::string& v) { return ValueForm{std::string("\x01") + v, true}; }

std::string trimmed(const std::string& s)
{
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos)
        return std::string();
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// RDN by RDN, types without case, values folded as the DC folds them and
// without escapes; text that is no DN only folded.
ValueForm dnForm(const std::string& dn)
{
    ValueForm f;
    try {
        std::string rest = dn;
        while (!rest.empty()) {
            const std::string rdn = DN::RDN(rest);
            const size_t eq = rdn.find('=');
            if (eq == std::string::npos)
                return ValueForm{FoldCase(dn, f.doubtful), f.doubtful};
            if (!f.key.empty())
                f.key += ',';
            const std::string value = DN::unescapeDNString(trimmed(rdn.substr(eq + 1)));
            f.doubtful = f.doubtful || looseSpaces(value);
            f.key += lower(trimmed(rdn.substr(0, eq))) + '=' + FoldCase(value, f.doubtful);
            rest = DN::parent(rest);
        }
        return f;
    } catch (const std::exception&) {
        bool doubtful = false;
        return ValueForm{FoldCase(dn, doubtful), doubtful};
    }
}

// "B:<n>:<hex>:<DN>" (DN with binary) and "S:<n>:<text>:<DN>" (DN with
// string): the part kept (hex without case), then the DN.
ValueForm dnValueForm(const std::string& v)
{
    if (v.size() > 4 && (v[0] == 'B' || v[0] == 'b' || v[0] == 'S' || v[0] == 's') && v[1] == ':') {
        size_t colon = v.find(':', 2);
        if (colon != std::string::npos && colon > 2 &&
            std::all_of(v.begin() + 2, v.begin() + colon, [](char c) { return c >= '0' && c <= '9'; })) {
            const size_t n = std::strtoul(v.c_str() + 2, nullptr, 10);
            const size_t end = colon + 1 + n;
            if (end < v.size() && v[end] == ':') {
                const bool binary = v[0] == 'B' || v[0] == 'b';
                std::string part = v.substr(colon + 1, n);
                ValueForm f = dnForm(v.substr(end + 1));
                f.key = std::string(binary ? "B:" : "S:") + std::to_string(n) + ":" + (binary ? lower(part) : part) +
                        ":" + f.key;
                return f;
            }
        }
    }
    return dnForm(v);
}

// Decimal, blanks and a sign before it allowed: the DC reads a leading zero
// as octal ("0042" is kept as 34), so such a number is doubtful, and so is
// a 32-bit one out of the range the DC wraps (-2^31 to 2^32-1) and a 64-bit
// one out of range.
ValueForm integerForm(const std::string& v, bool bits32)
{
    size_t i = v.find_first_not_of(' ');
    if (i == std::string::npos)
        return odd(v);
    const size_t sign = i;
    if (v[i] == '-' || v[i] == '+')
        ++i;
    const std::string digits = v.substr(i);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), ::isdigit) ||
        (digits.size() > 1 && digits[0] == '0'))
        return odd(v);
    errno = 0;
    long long n = std::strtoll((v[sign] == '-' ? "-" + digits : digits).c_str(), nullptr, 10);
    if (errno != 0)
        return odd(v);
    if (bits32) {
        if (n < -2147483648LL || n > 4294967295LL)
            return odd(v);
        n = static_cast<int32_t>(static_cast<uint32_t>(n));
    }
    return ValueForm{std::to_string(n), false};
}

// YYYYMMDDHHMMSS[.fraction](Z|+hhmm|-hhmm): in UTC, in whole seconds. The
// shorter forms (UTC time's two-digit year, no seconds) the DC reads its
// own way (the test DC takes "202612271015Z" for 2022-02-13): doubtful.
ValueForm timeForm(const std::string& v)
{
    size_t i = 0;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9')
        ++i;
    if (i != 14)
        return odd(v);
    const std::string digits = v.substr(0, 14);
    if (i < v.size() && (v[i] == '.' || v[i] == ',')) {
        ++i;
        const size_t from = i;
        while (i < v.size() && v[i] >= '0' && v[i] <= '9')
            ++i;
        if (i == from)
            return odd(v);
    }
    long offset = 0; // seconds east of UTC
    if (i < v.size() && (v[i] == 'Z' || v[i] == 'z')) {
        ++i;
    } else if (i + 5 == v.size() && (v[i] == '+' || v[i] == '-') &&
               std::all_of(v.begin() + i + 1, v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        offset = (std::atoi(v.substr(i + 1, 2).c_str()) * 60 + std::atoi(v.substr(i + 3, 2).c_str())) * 60;
        if (v[i] == '-')
            offset = -offset;
        i = v.size();
    }
    if (i != v.size())
        return odd(v);
    struct tm tm = {};
    tm.tm_year = std::atoi(digits.substr(0, 4).c_str()) - 1900;
    tm.tm_mon = std::atoi(digits.substr(4, 2).c_str()) - 1;
    tm.tm_mday = std::atoi(digits.substr(6, 2).c_str());
    tm.tm_hour = std::atoi(digits.substr(8, 2).c_str());
    tm.tm_min = std::atoi(digits.substr(10, 2).c_str());
    tm.tm_sec = std::atoi(digits.substr(12, 2).c_str());
    time_t t = timegm(&tm) - offset;
    struct tm utc;
    char buf[32];
    if (!gmtime_r(&t, &utc) || !strftime(buf, sizeof buf, "%Y%m%d%H%M%SZ", &utc))
        return odd(v);
    return ValueForm{buf, false};
}

// A name in the schema's spelling without case; one given by OID is kept
// as the name of what it names, which only the schema knows.
ValueForm nameForm(const std::string& v)
{
    return IsObjectIdentifier(v) ? odd(v) : ValueForm{lower(v), false};
}

} // namespace

std::string FoldCase(const std::string& text, bool& doubtful)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out += static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
            ++i;
            continue;
        }
        char32_t c = 0;
        const size_t n = decode(text, i, c);
        if (n == 0) {
            doubtful = true;
            out += text[i++];
            continue;
        }
        const char32_t f = foldedLetter(c);
        if (f == 0 && !caseless(c))
            doubtful = true;
        encode(f == 0 ? c : f, out);
        i += n;
    }
    return out;
}

bool IsObjectIdentifier(const std::string& v)
{
    if (v.empty() || v.front() == '.' || v.back() == '.' || v.find("..") != std::string::npos ||
        v.find('.') == std::string::npos)
        return false;
    return std::all_of(v.begin(), v.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

ValueForm KeptForm(ValueMatching m, const std::string& v)
{
    switch (m) {
    case ValueMatching::Oid:
    case ValueMatching::Classes: return nameForm(v);
    case ValueMatching::Boolean: return ValueForm{upper(v), false};
    case ValueMatching::DN: return dnValueForm(v);
    case ValueMatching::Integer: return integerForm(v, true);
    case ValueMatching::LargeInteger: return integerForm(v, false);
    case ValueMatching::Time: return timeForm(v);
    case ValueMatching::Exact:
    case ValueMatching::CaseIgnore:
    case ValueMatching::Descriptor: break;
    }
    return ValueForm{v, false};
}

ValueForm EqualityForm(ValueMatching m, const std::string& v)
{
    if (m != ValueMatching::CaseIgnore)
        return KeptForm(m, v);
    ValueForm f;
    f.doubtful = looseSpaces(v);
    f.key = FoldCase(v, f.doubtful);
    return f;
}

std::string BinarySyntaxFilter()
{
    std::string f = "(&(objectClass=attributeSchema)(|";
    for (const char* s : kBinarySyntaxes)
        f += std::string("(attributeSyntax=") + s + ")";
    return f + "))";
}

} // namespace vorn
