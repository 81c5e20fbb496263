#include "directory/value_forms.h"

#include "directory/dc_measured.h"
#include "zel/dn.h"
#include "zel/guid.h"
#include "zel/sid.h"
#include "zel/text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <map>

namespace vorn {

std::string AttributeTypeName(const std::string& description)
{
    return description.substr(0, description.find(';'));
}

namespace {

// ---- letters ----

// The letter c's class is known by, when c was measured; else 0.
char32_t foldedLetter(char32_t c)
{
    const auto* end = std::end(dc_measured::kLetters);
    const auto* it = std::lower_bound(std::begin(dc_measured::kLetters), end, c,
                                      [](const dc_measured::Letter& l, char32_t x) { return l.letter < x; });
    return it != end && it->letter == c ? it->folded : 0;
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
    if (c < 0x80) {
        out += static_cast<char>(c);
        return;
    }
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

// ---- the forms ----

// Spaces a directory may drop or collapse when it matches text: leading,
// trailing, or more than one in a row.
bool looseSpaces(const std::string& s)
{
    return !s.empty() && (s.front() == ' ' || s.back() == ' ' || s.find("  ") != std::string::npos);
}

// Text of a form the directory may read its own way, or refuses: equal
// only to itself.
ValueForm odd(const std::string& v) { return ValueForm{std::string("\x01") + v, true}; }

std::string trimmed(const std::string& s)
{
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos)
        return std::string();
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

ValueForm asWritten(const std::string& v) { return ValueForm{v, false}; }

ValueForm withoutCase(const std::string& v)
{
    ValueForm f;
    f.doubtful = looseSpaces(v);
    f.key = FoldCase(v, f.doubtful);
    return f;
}

// An attribute type as a DN names it: a name or an OID.
bool isAttributeType(const std::string& t)
{
    if (t.empty())
        return false;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (digit(t[0]))
        return IsObjectIdentifier(t) || std::all_of(t.begin(), t.end(), digit);
    return std::all_of(t.begin(), t.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; });
}

// RDN by RDN, types without case, values folded as the DC folds them and
// without escapes. Text that is no DN (the DC refuses it) is doubtful.
ValueForm dnForm(const std::string& dn)
{
    // DN::RDN takes extended forms, which the caller resolves; it refuses
    // text that is no DN.
    if (dn.empty() || dn[0] == '<')
        return odd(dn);
    ValueForm f;
    try {
        std::string rest = dn;
        while (!rest.empty()) {
            const std::string rdn = DN::RDN(rest);
            const size_t eq = rdn.find('=');
            if (eq == std::string::npos)
                return odd(dn);
            const std::string type = trimmed(rdn.substr(0, eq));
            const std::string value = DN::unescapeDNString(trimmed(rdn.substr(eq + 1)));
            if (!isAttributeType(type) || value.empty())
                return odd(dn);
            if (!f.key.empty())
                f.key += ',';
            f.doubtful = f.doubtful || looseSpaces(value);
            f.key += lower(type) + '=' + FoldCase(value, f.doubtful);
            rest = DN::parent(rest);
        }
        return f;
    } catch (const std::exception&) {
        return odd(dn);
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
bool integerOf(const std::string& v, long long& n)
{
    size_t i = v.find_first_not_of(' ');
    if (i == std::string::npos)
        return false;
    const bool negative = v[i] == '-';
    if (v[i] == '-' || v[i] == '+')
        ++i;
    const std::string digits = v.substr(i);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), ::isdigit) ||
        (digits.size() > 1 && digits[0] == '0'))
        return false;
    errno = 0;
    n = std::strtoll((negative ? "-" + digits : digits).c_str(), nullptr, 10);
    return errno == 0;
}

ValueForm integerForm(const std::string& v, bool bits32)
{
    long long n = 0;
    if (!integerOf(v, n))
        return odd(v);
    if (bits32) {
        if (n < -2147483648LL || n > 4294967295LL)
            return odd(v);
        n = static_cast<int32_t>(static_cast<uint32_t>(n));
    }
    return ValueForm{std::to_string(n), false};
}

ValueForm integer32(const std::string& v) { return integerForm(v, true); }
ValueForm integer64(const std::string& v) { return integerForm(v, false); }

// YYYYMMDDHHMMSS.<fraction>Z, kept in whole seconds. The DC refuses a time
// without a fraction, with an offset or a comma, and reads the shorter
// forms (two-digit years, no seconds) its own way: all doubtful.
ValueForm timeForm(const std::string& v)
{
    if (v.size() < 17 || v[14] != '.' || v.back() != 'Z' ||
        !std::all_of(v.begin(), v.begin() + 14, ::isdigit) || !std::all_of(v.begin() + 15, v.end() - 1, ::isdigit))
        return odd(v);
    struct tm tm = {};
    tm.tm_year = std::atoi(v.substr(0, 4).c_str()) - 1900;
    tm.tm_mon = std::atoi(v.substr(4, 2).c_str()) - 1;
    tm.tm_mday = std::atoi(v.substr(6, 2).c_str());
    tm.tm_hour = std::atoi(v.substr(8, 2).c_str());
    tm.tm_min = std::atoi(v.substr(10, 2).c_str());
    tm.tm_sec = std::atoi(v.substr(12, 2).c_str());
    const time_t t = timegm(&tm);
    struct tm utc;
    char buf[32];
    // A date the calendar lacks (month 13, February 30) is no time.
    if (!gmtime_r(&t, &utc) || !strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &utc) || v.compare(0, 14, buf) != 0)
        return odd(v);
    return ValueForm{std::string(buf) + ".0Z", false};
}

// Only TRUE and FALSE: the DC refuses every other spelling.
ValueForm booleanForm(const std::string& v)
{
    return v == "TRUE" || v == "FALSE" ? ValueForm{v, false} : odd(v);
}

// A name in the schema's spelling without case; one given by OID is kept
// as the name of what it names, which only the schema knows.
ValueForm nameForm(const std::string& v)
{
    return IsObjectIdentifier(v) ? odd(v) : ValueForm{lower(v), false};
}

// The rows: name, how the DC holds a value, its kept form, its equality
// form (null: as kept), references, OID names, superclasses. What the DC
// rewrites or refuses of a whole syntax is in its forms (a time's fraction
// dropped, integers wrapped; a boolean but TRUE or FALSE, a time without a
// fraction, text that is no DN refused: doubtful); what it rewrites of
// single attributes is in the measured rows below.
const SyntaxForms kExact{"kept as written", Keeping::AsWritten, asWritten, nullptr, false, false, false};
const SyntaxForms kCaseIgnore{"case-ignore text", Keeping::AsWritten, asWritten, withoutCase, false, false, false};
const SyntaxForms kOid{"object identifier", Keeping::OwnSpelling, nameForm, nullptr, false, true, false};
const SyntaxForms kBoolean{"boolean", Keeping::OwnSpelling, booleanForm, nullptr, false, false, false};
const SyntaxForms kClasses{"object classes", Keeping::OwnSpelling, nameForm, nullptr, false, true, true};
const SyntaxForms kDn{"distinguished name", Keeping::OwnSpelling, dnValueForm, nullptr, true, false, false};
const SyntaxForms kInteger{"32-bit integer", Keeping::OwnSpelling, integer32, nullptr, false, false, false};
const SyntaxForms kLargeInteger{"64-bit integer", Keeping::OwnSpelling, integer64, nullptr, false, false, false};
const SyntaxForms kTime{"time", Keeping::OwnSpelling, timeForm, nullptr, false, false, false};
const SyntaxForms kDescriptor{"security descriptor", Keeping::OwnForm, asWritten, nullptr, false, false, false};

const std::pair<const char*, const SyntaxForms*> kBySyntax[] = {
    {"2.5.5.1", &kDn},          {"2.5.5.2", &kOid},         {"2.5.5.4", &kCaseIgnore},
    {"2.5.5.7", &kDn},          {"2.5.5.8", &kBoolean},     {"2.5.5.9", &kInteger},
    {"2.5.5.11", &kTime},       {"2.5.5.12", &kCaseIgnore}, {"2.5.5.13", &kCaseIgnore},
    {"2.5.5.14", &kDn},         {"2.5.5.15", &kDescriptor}, {"2.5.5.16", &kLargeInteger},
};

// ---- what the DC rewrites ----

std::string lowerType(const std::string& attribute) { return lower(AttributeTypeName(attribute)); }

// The measured rows of one attribute, by class (lower case).
struct Measured {
    std::map<std::string, std::vector<const dc_measured::AttributeValue*>> values;
    std::map<std::string, std::vector<const dc_measured::Bits*>> bits;
    bool rewrites = false;
};

const Measured* measuredOf(const std::string& attr)
{
    static const std::map<std::string, Measured> byAttribute = [] {
        std::map<std::string, Measured> m;
        for (const auto& r : dc_measured::kAttributeValues)
            m[lower(r.attribute)].values[lower(r.objectClass)].push_back(&r);
        for (const auto& r : dc_measured::kBits)
            m[lower(r.attribute)].bits[lower(r.objectClass)].push_back(&r);
        for (const char* a : dc_measured::kRewritten)
            m[lower(a)].rewrites = true;
        return m;
    }();
    auto it = byAttribute.find(attr);
    return it == byAttribute.end() ? nullptr : &it->second;
}

// The class the rows were measured on that stands for the object: the
// most specific of its classes they name.
std::string measuredClass(const Measured& m, const std::vector<std::string>& classes)
{
    for (auto c = classes.rbegin(); c != classes.rend(); ++c) {
        const std::string cls = lower(*c);
        if (m.values.count(cls) || m.bits.count(cls))
            return cls;
    }
    return std::string();
}

// A measured row's outcome for the value written: a number kept as it
// was, or wrapped to 32 bits, is kept as its syntax keeps it.
DcWrite outcomeOf(const std::string& kept, const std::string& written)
{
    DcWrite w;
    long long n = 0, k = 0;
    if (kept.rfind('!', 0) == 0) {
        w.outcome = DcWrite::Refused;
        w.code = std::atoi(kept.c_str() + 1);
    } else if (integerOf(written, n) && integerOf(kept, k)) {
        if (k != n && k != static_cast<int32_t>(static_cast<uint32_t>(n))) {
            w.outcome = DcWrite::Rewritten;
            w.kept = kept;
        }
    } else if (kept != written) {
        w.outcome = DcWrite::Rewritten;
        w.kept = kept == "(now)" ? std::string() : kept;
    }
    return w;
}

// What the DC makes of v over a base of the rows; false when v does not
// hold the base's bits.
bool overBase(const dc_measured::Bits& r, long long v, DcWrite& w)
{
    const bool bits32 = ((r.kept | r.dropped | r.refused | r.other) >> 32) == 0;
    const unsigned long long width = bits32 ? 0xFFFFFFFFULL : ~0ULL;
    long long b = 0;
    if (!integerOf(r.base, b))
        return false;
    const unsigned long long base = static_cast<unsigned long long>(b) & width;
    const unsigned long long u = static_cast<unsigned long long>(v) & width;
    if ((u & base) != base)
        return false;
    const unsigned long long rest = u & ~base;
    w = DcWrite();
    if (rest & r.other) {
        w.outcome = DcWrite::NotMeasured;
    } else if (rest & r.dropped) {
        const unsigned long long kept = base | (rest & r.kept);
        w.outcome = DcWrite::Rewritten;
        w.kept = bits32 ? std::to_string(static_cast<int32_t>(static_cast<uint32_t>(kept)))
                        : std::to_string(static_cast<long long>(kept));
    } else if (rest & r.refused) {
        // The rows keep no code for a bit: the DC's own varies.
        w.outcome = DcWrite::Refused;
        w.code = 53;
    }
    return true;
}

} // namespace

const SyntaxForms& FormsOfSyntax(const std::string& syntax)
{
    for (const auto& [oid, forms] : kBySyntax)
        if (syntax == oid)
            return *forms;
    return kExact;
}

const SyntaxForms& DnForms() { return kDn; }

const SyntaxForms& ClassForms() { return kClasses; }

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
        if (f == 0)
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

Reference ParseReference(const std::string& v)
{
    Reference r;
    if (v.empty() || v[0] != '<')
        return r;
    r.kind = Reference::Refused;
    const size_t eq = v.find('=');
    if (v.back() != '>' || eq == std::string::npos || v.find('>') != v.size() - 1)
        return r;
    const std::string word = lower(v.substr(1, eq - 1));
    const std::string text = v.substr(eq + 1, v.size() - eq - 2);
    auto hexBytes = [](const std::string& h, std::string& out) {
        auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
        if (h.empty() || h.size() % 2 || !std::all_of(h.begin(), h.end(), hex))
            return false;
        out.clear();
        for (size_t i = 0; i < h.size(); i += 2)
            out += static_cast<char>(std::strtoul(h.substr(i, 2).c_str(), nullptr, 16));
        return true;
    };
    try {
        if (word == "sid") {
            // The DC takes "S-1-..." (not "s-1-...") or the hex of the bytes.
            if (text.rfind("S-", 0) == 0)
                r.bytes = SID(text).value();
            else if (!hexBytes(text, r.bytes) || SID(r.bytes).value() != r.bytes)
                return r;
            r.kind = Reference::Sid;
        } else if (word == "guid") {
            if (text.size() == 32 && hexBytes(text, r.bytes))
                r.kind = Reference::Guid;
            else if (Guid::isValidGuidStringFormat(text)) {
                Guid g;
                g.fromRealMSString(text);
                r.bytes = g.toBinary();
                r.kind = Reference::Guid;
            }
        } else if (word == "wkguid") {
            const size_t comma = text.find(',');
            std::string guid;
            if (comma == 32 && hexBytes(text.substr(0, 32), guid) && DN::isDN(text.substr(33)))
                r.kind = Reference::WellKnown;
        }
    } catch (const std::exception&) {
        r.kind = Reference::Refused;
    }
    return r;
}

DcWrite MeasuredWrite(const std::vector<std::string>& classes, const std::string& attribute, const std::string& value)
{
    DcWrite w;
    const Measured* m = measuredOf(lowerType(attribute));
    if (!m)
        return w;
    const std::string cls = measuredClass(*m, classes);
    if (m->rewrites)
        w.outcome = DcWrite::NotMeasured;
    long long n = 0;
    const bool number = integerOf(value, n);
    auto values = m->values.find(cls);
    if (values != m->values.end()) {
        for (const dc_measured::AttributeValue* r : values->second) {
            long long written = 0;
            if (value == r->written || (number && integerOf(r->written, written) && written == n))
                return outcomeOf(r->kept, value);
        }
    }
    auto bits = m->bits.find(cls);
    if (!number || bits == m->bits.end())
        return w;
    // Every base it holds must tell the same.
    bool fits = false;
    for (const dc_measured::Bits* r : bits->second) {
        DcWrite over;
        if (!overBase(*r, n, over))
            continue;
        if (fits && (over.outcome != w.outcome || over.kept != w.kept))
            return DcWrite{DcWrite::NotMeasured, "", 0};
        w = over;
        fits = true;
    }
    return w;
}

bool RewritesValues(const std::string& attribute)
{
    const Measured* m = measuredOf(lowerType(attribute));
    return m && m->rewrites;
}

} // namespace vorn
