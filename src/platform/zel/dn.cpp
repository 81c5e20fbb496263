/*
 * Checks, splits, builds and escapes LDAP distinguished names. The functions that take a DN apart
 * first drop an extended prefix and let OpenLDAP's parser accept or refuse the rest. Values are
 * then read from the parsed tree, already unescaped, while RDN and parent cut the checked text
 * itself so that its spelling and escapes survive. Building goes the other way: raw names pass
 * through escape before they are joined with commas.
 */
#include "zel/dn.h"

#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <ldap.h>

#include <vector>

namespace vorn {
namespace DN {

const char* const RDN_SPECIALS = ",+\"\\<>;=";

namespace {

[[noreturn]] void refuse(const std::string& text)
{
    THROW_BAD_DATA(2, "Invalid DN: %s", printable(text).c_str());
}

// The parsed DN, freed with the holder.
struct ParsedDN {
    // Stays null after a successful parse of the empty DN, so readers test it before indexing.
    LDAPDN dn = nullptr;
    ~ParsedDN()
    {
        if (dn)
            ldap_dnfree(dn);
    }
};

bool parse(const std::string& text, ParsedDN& out)
{
    // c_str() ends at the first NUL, so without this test the parser would check only the part
    // before it and the rest would pass unseen.
    if (text.find('\0') != std::string::npos)
        return false;
    return ldap_str2dn(text.c_str(), &out.dn, LDAP_DN_FORMAT_LDAP) == LDAP_SUCCESS;
}

// The plain DN, checked; throws on malformed text.
std::string checked(const std::string& text, ParsedDN& out)
{
    // The prefix is dropped before parsing, but a refusal quotes the text as the caller gave it.
    std::string plain = dnFromExtendedDN(text);
    if (!parse(plain, out))
        refuse(text);
    return plain;
}

// Where the first RDN of a well-formed DN ends: the first separator that is
// neither escaped nor quoted, or the end.
size_t firstRdnEnd(const std::string& dn)
{
    bool quoted = false;
    for (size_t i = 0; i < dn.size(); ++i) {
        char c = dn[i];
        if (c == '\\') {
            // Skips the escaped character, so in "CN=a\,b,DC=x" the comma at 5 is passed over and
            // 7 is returned. For a hex pair such as "\2C" skipping one digit is enough, since the
            // other is no separator, quote or backslash.
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && (c == ',' || c == ';')) {
            return i;
        }
    }
    return dn.size();
}

// Blanks around an RDN are not part of it, but an escaped trailing blank
// ("a\ ") is part of the value.
std::string trimmed(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ')
        ++b;
    while (e > b && s[e - 1] == ' ') {
        size_t slashes = 0;
        while (e - 1 - slashes > b && s[e - 2 - slashes] == '\\')
            ++slashes;
        if (slashes % 2)
            break;
        --e;
    }
    return s.substr(b, e - b);
}

std::string hexByte(unsigned char c)
{
    return "\\" + Uint8ArrayToHex(&c, 1, false);
}

} // namespace

bool isDN(const std::string& text)
{
    ParsedDN p;
    return !text.empty() && parse(text, p) && p.dn && p.dn[0];
}

std::string dnFromExtendedDN(const std::string& text)
{
    size_t pos = 0;
    // Steps over leading "<...>" parts and the ";" after them: "<GUID=1>;<SID=2>;CN=a" gives
    // "CN=a", and a prefix with nothing behind it gives "". A "<" without its ">" is refused.
    while (pos < text.size() && text[pos] == '<') {
        size_t e = text.find('>', pos);
        if (e == std::string::npos)
            refuse(text);
        pos = e + 1;
        if (pos < text.size() && text[pos] == ';')
            ++pos;
    }
    return pos ? text.substr(pos) : text;
}

std::string RDN(const std::string& dn)
{
    ParsedDN p;
    std::string plain = checked(dn, p);
    return trimmed(plain.substr(0, firstRdnEnd(plain)));
}

std::string parent(const std::string& dn)
{
    ParsedDN p;
    std::string plain = checked(dn, p);
    size_t e = firstRdnEnd(plain);
    // The + 1 drops the separator, and trimming handles a blank after it: "CN=a, DC=x" gives
    // "DC=x".
    return e >= plain.size() ? std::string() : trimmed(plain.substr(e + 1));
}

std::string cnFromDn(const std::string& dn)
{
    ParsedDN p;
    checked(dn, p);
    // Takes the first pair of the first RDN whatever its attribute type: "OU=x,DC=y" gives "x",
    // and "CN=a+OU=b" gives "a".
    if (!p.dn || !p.dn[0] || !p.dn[0][0])
        return "";
    const berval& v = p.dn[0][0]->la_value;
    return std::string(v.bv_val, v.bv_len);
}

std::string domainFromDN(const std::string& dn)
{
    ParsedDN p;
    checked(dn, p);
    std::string r;
    for (int i = 0; p.dn && p.dn[i]; ++i) {
        for (int j = 0; p.dn[i][j]; ++j) {
            const LDAPAVA* ava = p.dn[i][j];
            std::string type(ava->la_attr.bv_val, ava->la_attr.bv_len);
            // Types compare without regard to case, but the values keep theirs:
            // "CN=a,dc=Example,DC=com" gives "Example.com".
            if (lower(type) != "dc")
                continue;
            if (!r.empty())
                r += '.';
            r.append(ava->la_value.bv_val, ava->la_value.bv_len);
        }
    }
    return r;
}

std::string dnFromDomain(const std::string& domain)
{
    std::string d = domain;
    // Only one final dot is dropped, so "." ends up empty and gives "".
    if (!d.empty() && d.back() == '.')
        d.pop_back();
    if (d.empty())
        return "";
    std::vector<std::string> labels;
    split(d, '.', labels);
    std::string r;
    for (const std::string& l : labels) {
        if (l.empty())
            THROW_BAD_DATA(2, "Invalid domain name: %s", printable(domain).c_str());
        if (!r.empty())
            r += ',';
        r += "DC=" + escape(l);
    }
    return r;
}

std::string escape(const std::string& value, const std::string& specials, const std::string& edgeChars,
                   bool hexNonAscii)
{
    // Checked apart from specials, so a caller passing an empty specials cannot switch off the
    // escaping the grammar needs.
    const std::string mandatory = RDN_SPECIALS;
    std::string r;
    for (size_t i = 0; i < value.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(value[i]);
        char ch = static_cast<char>(c);
        // A one-character value is both first and last, so a lone blank is escaped once.
        bool edge = i == 0 || i + 1 == value.size();
        if (c < 0x20 || c == 0x7f || (c >= 0x80 && hexNonAscii)) {
            r += hexByte(c);
        } else if (mandatory.find(ch) != std::string::npos || specials.find(ch) != std::string::npos ||
                   (ch == '#' && i == 0) || (edge && (ch == ' ' || edgeChars.find(ch) != std::string::npos))) {
            // A backslash may only precede the characters of the DN grammar;
            // anything else goes as a hex pair.
            if (std::string("\\\"+,;<> #=").find(ch) != std::string::npos) {
                r += '\\';
                r += ch;
            } else {
                // With "/" in specials, for example, the slash is written as the hex pair for
                // 0x2F, because a backslash before it would not be valid.
                r += hexByte(c);
            }
        } else {
            r += ch;
        }
    }
    return r;
}

std::string unescapeDNString(const std::string& text)
{
    std::string r;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            r += text[i];
            continue;
        }
        // A hex pair needs two characters after the backslash. For "\2C" hi is 2 and lo is 12,
        // giving 0x2C, a comma; if either is not a hex digit, the backslash is dropped and the
        // next character taken literally.
        int hi = i + 2 < text.size() ? hexDigitValue(text[i + 1]) : -1;
        int lo = i + 2 < text.size() ? hexDigitValue(text[i + 2]) : -1;
        if (hi >= 0 && lo >= 0) {
            r += char(hi << 4 | lo);
            i += 2;
        } else {
            r += text[++i];
        }
    }
    return r;
}

std::string escapeLDAPFilter(const std::string& value)
{
    std::string r;
    for (char c : value) {
        if (c == '*' || c == '(' || c == ')' || c == '\\' || c == '\0')
            r += hexByte(static_cast<unsigned char>(c));
        else
            r += c;
    }
    return r;
}

std::string childDN(const std::string& parentDn, const std::string& name, const std::string& attr)
{
    // Only name is escaped; attr and parentDn are copied as given, so parentDn must already be a
    // well-formed DN. Name "a,b" under "DC=x" gives "cn=a\,b,DC=x".
    std::string r = attr + "=" + escape(name);
    if (!parentDn.empty())
        r += "," + parentDn;
    return r;
}

} // namespace DN
} // namespace vorn
