/*
 * Answers the calls of a directory binding from a map in memory, so that tests can exercise
 * searches, writes, refusals, lost connections and late answers without a server. An operation
 * first goes through begin(), which opens the connection if needed, records the request and throws
 * when a failure is due; after that it reads or changes entries_. Writes end in answer(), so a
 * late or lost answer is reported after the change has been stored. Entries are found by a key of
 * folded RDNs, and spelled() brings written values into the form in which the server keeps them.
 * The seeding and inspecting methods at the end work on the same entries without recording
 * requests.
 */
#include "fake_directory.h"

#include "directory/schema_syntax.h"
#include "directory/value_forms.h"
#include "sddl/sddl.h"
#include "zel/netbuf.h"
#include "zel/ldap_codes.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/guid.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>
#include <stdexcept>

namespace {

// strcasecmp stops at the first NUL byte, so this is for names and text. Binary values are
// compared with == instead.
bool ieq(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// The structural classes the fake knows: what the server stores as the
// object's objectClass chain, its objectCategory and the RDN type it needs.
struct ClassRow {
    // chain is a list separated by blanks that runs from top down to the class itself. The order
    // matters: the constructor takes a class's left neighbour as its superclass, and classChain()
    // judges by the length of the text. category is the CN of the category object, not a class
    // name.
    const char* name;
    const char* chain;
    const char* category;
    const char* rdn;
    bool principal; // gets an objectSid
};

// A class that is not listed can still be stored. insert() then gives it the chain "top" and its
// own name, cn as its RDN type, its own name as category and no SID of its own making.
const ClassRow kClasses[] = {
    {"user", "top person organizationalPerson user", "Person", "cn", true},
    {"inetOrgPerson", "top person organizationalPerson user inetOrgPerson", "Person", "cn", true},
    {"computer", "top person organizationalPerson user computer", "Computer", "cn", true},
    {"group", "top group", "Group", "cn", true},
    {"contact", "top person organizationalPerson contact", "Person", "cn", false},
    {"organizationalUnit", "top organizationalUnit", "Organizational-Unit", "ou", false},
    {"container", "top container", "Container", "cn", false},
    {"serviceConnectionPoint", "top leaf connectionPoint serviceConnectionPoint", "Service-Connection-Point", "cn",
     false},
    {"foreignSecurityPrincipal", "top foreignSecurityPrincipal", "Foreign-Security-Principal", "cn", false},
    {"domainDNS", "top domain domainDNS", "Domain-DNS", "dc", false},
    {"configuration", "top configuration", "Configuration", "cn", false},
    {"dMD", "top dMD", "DMD", "cn", false},
    {"classSchema", "top classSchema", "Class-Schema", "cn", false},
    {"attributeSchema", "top attributeSchema", "Attribute-Schema", "cn", false},
    {"controlAccessRight", "top controlAccessRight", "Control-Access-Right", "cn", false},
    {"nisMap", "top nisMap", "NisMap", "cn", false},
    {"nisObject", "top nisObject", "NisObject", "cn", false},
    {"classStore", "top classStore", "Class-Store", "cn", false},
    {"msDS-AzAdminManager", "top msDS-AzAdminManager", "ms-DS-Az-Admin-Manager", "cn", false},
    {"msDS-AzApplication", "top msDS-AzApplication", "ms-DS-Az-Application", "cn", false},
    {"msDS-AzScope", "top msDS-AzScope", "ms-DS-Az-Scope", "cn", false},
    {"msDS-AzRole", "top msDS-AzRole", "ms-DS-Az-Role", "cn", false},
    {"msDS-AzTask", "top msDS-AzTask", "ms-DS-Az-Task", "cn", false},
    {"msDS-AzOperation", "top msDS-AzOperation", "ms-DS-Az-Operation", "cn", false},
};

// The attribute syntaxes of the schema the fake holds, as the test DC gives
// them: Unicode and case-ignore text kept as written, IA5 text, integers,
// DNs, DNs with binary, times, booleans, OIDs, octets, SIDs, descriptors.
const std::pair<const char*, const char*> kAttributeSyntaxes[] = {
    {"cn", "2.5.5.12"}, {"name", "2.5.5.12"}, {"description", "2.5.5.12"}, {"displayName", "2.5.5.12"},
    {"keywords", "2.5.5.12"}, {"url", "2.5.5.12"}, {"uid", "2.5.5.12"}, {"sAMAccountName", "2.5.5.12"},
    {"userPrincipalName", "2.5.5.12"}, {"dNSHostName", "2.5.5.12"}, {"wbemPath", "2.5.5.12"},
    {"msDS-AzApplicationData", "2.5.5.12"}, {"msDS-AzApplicationName", "2.5.5.12"}, {"msDS-AzScopeName", "2.5.5.12"},
    {"lDAPDisplayName", "2.5.5.12"}, {"comment", "2.5.5.12"}, {"loginShell", "2.5.5.5"},
    {"unixHomeDirectory", "2.5.5.5"}, {"gecos", "2.5.5.5"}, {"msSFU30Name", "2.5.5.5"},
    {"msSFU30NisDomain", "2.5.5.5"}, {"nisMapName", "2.5.5.5"}, {"nisMapEntry", "2.5.5.5"},
    {"uidNumber", "2.5.5.9"}, {"gidNumber", "2.5.5.9"}, {"instanceType", "2.5.5.9"},
    {"userAccountControl", "2.5.5.9"}, {"uSNChanged", "2.5.5.16"}, {"uSNCreated", "2.5.5.16"},
    {"member", "2.5.5.1"}, {"managedBy", "2.5.5.1"}, {"msDS-MembersForAzRole", "2.5.5.1"},
    {"msDS-OperationsForAzTask", "2.5.5.1"}, {"msDS-TasksForAzTask", "2.5.5.1"},
    {"msDS-OperationsForAzRole", "2.5.5.1"}, {"msDS-TasksForAzRole", "2.5.5.1"}, {"wellKnownObjects", "2.5.5.7"},
    {"whenChanged", "2.5.5.11"}, {"whenCreated", "2.5.5.11"}, {"msTSExpireDate", "2.5.5.11"},
    {"showInAdvancedViewOnly", "2.5.5.8"},
    {"isCriticalSystemObject", "2.5.5.8"}, {"attributeSyntax", "2.5.5.2"}, {"subClassOf", "2.5.5.2"},
    {"objectGUID", "2.5.5.10"}, {"objectSid", "2.5.5.17"}, {"nTSecurityDescriptor", "2.5.5.15"},
    {"groupType", "2.5.5.9"}, {"pwdLastSet", "2.5.5.16"}, {"accountExpires", "2.5.5.16"},
    {"unicodePwd", "2.5.5.10"}, {"userPassword", "2.5.5.10"}, {"unixUserPassword", "2.5.5.10"},
    {"transportAddressAttribute", "2.5.5.2"}, {"governsID", "2.5.5.2"}, {"attributeID", "2.5.5.2"},
    {"searchFlags", "2.5.5.9"}, {"schemaIDGUID", "2.5.5.10"},
};

// The OIDs of the classes and attributes the fake's schema names by OID.
const std::pair<const char*, const char*> kSchemaOids[] = {
    {"top", "2.5.6.0"}, {"posixAccount", "1.3.6.1.1.1.2.0"}, {"shadowAccount", "1.3.6.1.1.1.2.1"},
    {"serviceConnectionPoint", "1.2.840.113556.1.5.126"}, {"user", "1.2.840.113556.1.5.9"},
    {"uidNumber", "1.3.6.1.1.1.1.0"}, {"description", "2.5.4.13"},
};

// Confidential attributes (searchFlags 0x80), as in the test DC's schema.
const char* const kConfidential[] = {"unixUserPassword"};
// Attributes the server takes in writes and never returns to a reader.
const char* const kWriteOnly[] = {"unicodePwd", "clearTextPassword", "dBCSPwd", "supplementalCredentials"};

// Declared ahead because the DN comparisons below need them before the section that defines them.
std::vector<std::string> rdnTexts(const std::string& dn);
std::string rdnType(const std::string& rdn);
std::string rdnValue(const std::string& rdn);

// ---- values as the test DC keeps and matches them, as measured there ----

// Text as the DC matches case-ignore strings: letters folded as it was
// measured to fold them (the letters not measured stay as they are),
// leading and trailing spaces dropped, runs of spaces taken as one. Bytes
// that are no UTF-8 stay as they are.
std::string dcFold(const std::string& s) {
    // FoldCase reports through this flag that it met a letter without a measurement. The result is
    // usable either way, so the flag is not looked at.
    bool unmeasured = false;
    const std::string folded = vorn::FoldCase(s, unmeasured);
    std::string out;
    // A leading blank is dropped because out is still empty, a repeated one because out already
    // ends in a blank. That leaves at most one trailing blank for the loop below.
    for (char c : folded) {
        if (c == ' ' && (out.empty() || out.back() == ' '))
            continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// A number as the DC reads a written integer: blanks, a sign, decimal
// digits, or octal ones after a leading zero ("0042" is 34); at most 11
// characters after the blanks, and nothing after the digits. False for
// anything else (the DC refuses it).
bool dcInteger(const std::string& v, long long& out) {
    // Traced for " -0042": the blank is skipped, five characters remain, the sign is noted, the
    // leading zero selects base 8, and 4 * 8 + 2 gives 34, so the result is -34. "089" is refused,
    // as 8 is no octal digit, and a sign alone is refused too. Eleven characters cannot overflow a
    // long long; bringing the number into 32 bits is left to spelled().
    size_t i = v.find_first_not_of(' ');
    if (i == std::string::npos || v.size() - i > 11)
        return false;
    const bool negative = v[i] == '-';
    if (v[i] == '-' || v[i] == '+')
        ++i;
    if (i == v.size())
        return false;
    const int base = v[i] == '0' ? 8 : 10;
    long long n = 0;
    for (; i < v.size(); ++i) {
        if (v[i] < '0' || v[i] >= '0' + base)
            return false;
        n = n * base + (v[i] - '0');
    }
    out = negative ? -n : n;
    return true;
}

// The 64-bit counterpart of dcInteger: the same blanks and leading zero, but no limit on the
// length. Overflow is caught through errno instead, which has to be cleared first because strtoll
// sets it on failure and does not reset it. 9223372036854775808 is refused as out of range, and
// "0x10" because base 8 stops at the x.
bool dcLargeInteger(const std::string& v, long long& out) {
    size_t i = v.find_first_not_of(' ');
    if (i == std::string::npos)
        return false;
    errno = 0;
    char* end = nullptr;
    const bool octal = v[i + (v[i] == '-' || v[i] == '+')] == '0';
    out = std::strtoll(v.c_str() + i, &end, octal ? 8 : 10);
    return errno == 0 && end && *end == '\0' && end != v.c_str() + i;
}

// Null means that the fake has no syntax for the attribute. spelled() then keeps the value as
// given, and sameValue() compares it as case-ignore text. The map is built once, on the first
// call, and ignores case in the names.
const char* syntaxOf(const std::string& attr) {
    static const std::map<std::string, const char*, vorn::NoCaseLess> syntaxes(std::begin(kAttributeSyntaxes),
                                                                               std::end(kAttributeSyntaxes));
    auto it = syntaxes.find(attr);
    return it == syntaxes.end() ? nullptr : it->second;
}

// Decides which requests count as a write sent, and which time-outs become an
// UnansweredWriteException: after those the caller cannot know whether the change was made.
bool isWrite(FakeOp op) {
    return op == FakeOp::Add || op == FakeOp::Update || op == FakeOp::Rename || op == FakeOp::Move ||
           op == FakeOp::Remove;
}

const ClassRow* classRow(const std::string& name) {
    for (const auto& r : kClasses)
        if (ieq(r.name, name))
            return &r;
    return nullptr;
}

// Values compared byte for byte; every other attribute compares as a
// case-insensitive string, as AD's string and DN syntaxes do.
bool isBinary(const std::string& attr) {
    // Being on this list also lets an attribute take an empty value, which insert() and
    // applyUpdate() refuse for others.
    for (const char* b : {"objectGUID", "objectSid", "sidHistory", "nTSecurityDescriptor", "schemaIDGUID",
                          "attributeSecurityGUID", "userCertificate", "thumbnailPhoto", "unicodePwd",
                          "userPassword", "unixUserPassword", "tokenGroups"})
        if (ieq(attr, b))
            return true;
    return false;
}

// The classes an object holds once the server completed those named with
// their superclasses; row is the structural class's, when known. The
// structural class: the known one with the longest chain, else the last one
// named.
std::vector<std::string> classChain(const std::vector<std::string>& classes, const ClassRow*& row) {
    // classes must not be empty, as back() is read when no class is known. {"user", "computer"}
    // gives the computer chain, the longer of the two. {"user", "posixAccount"} gives the user
    // chain with posixAccount appended, because that one has no row. Classes already in the chain
    // are not added again.
    row = nullptr;
    for (const auto& c : classes) {
        const ClassRow* r = classRow(c);
        if (r && (!row || strlen(r->chain) > strlen(row->chain)))
            row = r;
    }
    std::string structural = row ? row->name : classes.back();
    std::vector<std::string> chain;
    split(row ? std::string(row->chain) : "top " + structural, ' ', chain);
    for (const auto& c : classes)
        if (std::none_of(chain.begin(), chain.end(), [&](const std::string& x) { return ieq(x, c); }))
            chain.push_back(c);
    return chain;
}

// The DN as the DC matches it: RDN types without case, values folded as
// case-ignore text; text that is no DN folded whole.
std::string dcDnForm(const std::string& dn) {
    // Each RDN is rebuilt from its parts, so blanks around the equals sign do not count, and
    // values are compared after unescaping. Text that has an RDN without an equals sign, or that
    // the DN functions throw on, falls back to the fold of the whole text.
    try {
        std::string out;
        for (const std::string& rdn : rdnTexts(dn)) {
            const size_t eq = rdn.find('=');
            if (eq == std::string::npos)
                return dcFold(dn);
            out += lower(rdnType(rdn)) + "=" + dcFold(rdnValue(rdn)) + ",";
        }
        return out;
    } catch (const std::exception&) {
        return dcFold(dn);
    }
}

// Text the DC takes for a DN: RDNs of a type and a value each.
bool dnTheDcTakes(const std::string& dn) {
    try {
        const std::vector<std::string> rdns = rdnTexts(dn);
        return !rdns.empty() && std::all_of(rdns.begin(), rdns.end(), [](const std::string& rdn) {
            return rdn.find('=') != std::string::npos && !rdnType(rdn).empty() && !rdnValue(rdn).empty();
        });
    } catch (const std::exception&) {
        return false;
    }
}

// Whether the DC takes a and b for one value of attr: bytes, IA5 and
// numeric text exactly; names of classes and OIDs without ASCII case; DNs
// RDN by RDN; every other text (and an attribute the fake has no syntax
// for) as case-ignore text.
bool sameValue(const std::string& attr, const std::string& a, const std::string& b) {
    // The order of the tests matters: binary attributes must be caught before any folding, and
    // objectClass, objectCategory and distinguishedName have no row in the syntax table and are
    // recognised by name.
    if (isBinary(attr))
        return a == b;
    const char* syntax = syntaxOf(attr);
    const std::string sx = syntax ? syntax : "";
    if (sx == "2.5.5.5" || sx == "2.5.5.6")
        return a == b;
    if (ieq(attr, "objectClass") || sx == "2.5.5.2" || sx == "2.5.5.8")
        return ieq(a, b);
    if (sx == "2.5.5.1" || ieq(attr, "objectCategory") || ieq(attr, "distinguishedName"))
        return dcDnForm(a) == dcDnForm(b);
    return dcFold(a) == dcFold(b);
}

// begin() uses this as the whole message of a lasting failure, fail() as the last part of its own.
// Codes without a case here share the default text.
const char* ldapText(int code) {
    switch (code) {
    case ldap_code::SIZE_LIMIT_EXCEEDED: return "Size limit exceeded";
    case ldap_code::NO_SUCH_ATTRIBUTE: return "No such attribute";
    case ldap_code::TYPE_OR_VALUE_EXISTS: return "Type or value exists";
    case ldap_code::INVALID_SYNTAX: return "Invalid syntax";
    case ldap_code::NO_SUCH_OBJECT: return "No such object";
    case ldap_code::INVALID_DN_SYNTAX: return "Invalid DN syntax";
    case ldap_code::UNWILLING_TO_PERFORM: return "Server is unwilling to perform";
    case ldap_code::NAMING_VIOLATION: return "Naming violation";
    case ldap_code::OBJECT_CLASS_VIOLATION: return "Object class violation";
    case ldap_code::NOT_ALLOWED_ON_NONLEAF: return "Operation not allowed on non-leaf";
    case ldap_code::NOT_ALLOWED_ON_RDN: return "Operation not allowed on RDN";
    case ldap_code::ALREADY_EXISTS: return "Already exists";
    case ldap_code::SERVER_DOWN: return "Can't contact LDAP server";
    case ldap_code::LIBLDAP_FILTER_ERROR: return "Bad search filter";
    default: return "Other (e.g., implementation specific) error";
    }
}

// UTC to the second, in the same ".0Z" form that spelled() keeps for times. Two changes within one
// second get equal times; the change number in touch() still tells them apart.
std::string generalizedTime() {
    time_t now = time(nullptr);
    struct tm tm;
    gmtime_r(&now, &tm);
    char buf[32];
    strftime(buf, sizeof buf, "%Y%m%d%H%M%S.0Z", &tm);
    return buf;
}

// The RDNs of a DN as written, first RDN first.
std::vector<std::string> rdnTexts(const std::string& dn) {
    // DN::parent gives the rest after the first RDN, and an empty rest ends the loop. An empty DN
    // yields no RDNs.
    std::vector<std::string> out;
    std::string d = dn;
    while (!d.empty()) {
        out.push_back(vorn::DN::RDN(d));
        d = vorn::DN::parent(d);
    }
    return out;
}

std::string rdnType(const std::string& rdn) { return trimWhiteSpace(rdn.substr(0, rdn.find('='))); }

// An RDN as the server spells it in the DNs it returns: the common types in
// capitals.
std::string storedRdn(const std::string& rdn) {
    // "cn=web" becomes "CN=web", while a type not listed, such as uid, stays as written. The RDN
    // needs an equals sign, because the text from there on is kept; insert() and relocate() run
    // keyOf() first, which refuses an RDN without one.
    std::string type = rdnType(rdn);
    for (const char* t : {"CN", "OU", "DC", "O", "C", "L"})
        if (ieq(type, t))
            return t + rdn.substr(rdn.find('='));
    return rdn;
}

// The value without blanks around it and with its escapes undone; an RDN without an equals sign
// gives an empty value.
std::string rdnValue(const std::string& rdn) {
    size_t eq = rdn.find('=');
    return eq == std::string::npos ? std::string() : vorn::DN::unescapeDNString(trimWhiteSpace(rdn.substr(eq + 1)));
}

// ---- filters ----

struct BadFilter {};

// A parsed filter as a tree. & and | hold their operands in subs, and ! holds exactly one there;
// the other kinds name an attribute and carry either value or parts, with presence needing
// neither.
struct Filter {
    char kind = '='; // & | ! = (equality) p (presence) s (substrings) > (>=) < (<=)
    std::vector<Filter> subs;
    std::string attr;
    std::string value;
    std::vector<std::string> parts; // substrings: initial, any..., final
};

// A recursive descent over s_, with i_ as the read position. parse() rewrites s_ and moves i_ to
// the end, so one parser serves for one filter.
class FilterParser {
public:
    explicit FilterParser(const std::string& text) : s_(text) {}

    Filter parse() {
        // "cn=web" becomes "(cn=web)" first. After the outer item nothing may follow: "(a=1)(b=2)"
        // is refused, since i_ then stops before the end.
        std::string t = trimWhiteSpace(s_);
        if (t.empty() || t[0] != '(')
            t = "(" + t + ")"; // libldap takes a bare item too
        s_ = t;
        Filter f = one();
        if (i_ != s_.size())
            throw BadFilter();
        return f;
    }

private:
    // The NUL returned at the end equals none of the expected characters, so a filter that is cut
    // short ends in BadFilter and not in a read past the text.
    char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
    void expect(char c) {
        if (peek() != c)
            throw BadFilter();
        ++i_;
    }

    Filter one() {
        expect('(');
        Filter f;
        char c = peek();
        if (c == '&' || c == '|') {
            f.kind = c;
            ++i_;
            // Operands follow each other without blanks: on a blank the loop ends, and the closing
            // parenthesis is then missed. No operand at all is accepted, as in "(&)".
            while (peek() == '(')
                f.subs.push_back(one());
        } else if (c == '!') {
            f.kind = '!';
            ++i_;
            f.subs.push_back(one());
        } else {
            item(f);
        }
        expect(')');
        return f;
    }

    void item(Filter& f) {
        size_t start = i_;
        // Besides letters and digits an attribute may have a hyphen, a semicolon for options and
        // dots for an OID. A blank ends the name, and the operator is then missing.
        while (i_ < s_.size() && (isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '-' || s_[i_] == ';' ||
                                  s_[i_] == '.'))
            ++i_;
        f.attr = s_.substr(start, i_ - start);
        if (f.attr.empty())
            throw BadFilter();
        char c = peek();
        // A logic_error and not BadFilter: the callers turn BadFilter into the directory's filter
        // error, while this one passes them by and stops the test that needs such a filter.
        if (c == ':')
            throw std::logic_error("the fake directory does not evaluate extensible-match filters");
        if (c == '>' || c == '<' || c == '~') {
            ++i_;
            expect('=');
            // An approximate match, ~=, is evaluated as plain equality.
            f.kind = c == '~' ? '=' : c;
        } else {
            expect('=');
            f.kind = '=';
        }
        // The stars decide the kind. "web" is one piece and an equality; "*" gives two empty
        // pieces and means presence; "a*b" gives "a" and "b", a substring match. With >= or <= a
        // star is refused.
        std::vector<std::string> pieces = valuePieces();
        if (f.kind != '=' && pieces.size() > 1)
            throw BadFilter();
        if (pieces.size() == 1) {
            f.value = pieces[0];
        } else if (pieces.size() == 2 && pieces[0].empty() && pieces[1].empty()) {
            f.kind = 'p';
        } else {
            f.kind = 's';
            f.parts = pieces;
        }
    }

    // The assertion value up to its closing parenthesis, split at unescaped
    // stars, every escape decoded.
    std::vector<std::string> valuePieces() {
        // The list starts with one piece, so the result is not empty even for "(cn=)". The closing
        // parenthesis is left for one() to take.
        std::vector<std::string> pieces(1);
        while (i_ < s_.size() && s_[i_] != ')') {
            char c = s_[i_++];
            if (c == '(')
                throw BadFilter();
            if (c == '*') {
                pieces.emplace_back();
            } else if (c == '\\') {
                // A backslash and two hex digits stand for one byte: \2a adds a star to the
                // current piece, where a bare star would open a new piece. At the end of the text
                // both values stay at -1, which leads to the older escape or to BadFilter.
                int hi = i_ + 1 < s_.size() ? hexDigitValue(s_[i_]) : -1;
                int lo = i_ + 1 < s_.size() ? hexDigitValue(s_[i_ + 1]) : -1;
                if (hi >= 0 && lo >= 0) {
                    pieces.back() += static_cast<char>(hi << 4 | lo);
                    i_ += 2;
                } else if (i_ < s_.size() && std::string("*()\\").find(s_[i_]) != std::string::npos) {
                    pieces.back() += s_[i_++]; // the older escape of RFC 1960
                } else {
                    throw BadFilter();
                }
            } else {
                pieces.back() += c;
            }
        }
        return pieces;
    }

    std::string s_;
    size_t i_ = 0;
};

// A minus sign is accepted, a plus sign is not, and a sign needs digits after it.
bool isInteger(const std::string& s) {
    size_t b = !s.empty() && s[0] == '-' ? 1 : 0;
    return s.size() > b && std::all_of(s.begin() + b, s.end(), ::isdigit);
}

// <0, 0, >0 as a is below, equal to or above b: integers by value, else
// case-insensitive text.
int compareValues(const std::string& a, const std::string& b) {
    // Compared by value, 9 is below 10; as text it would be above. Numbers too large for a long
    // long fall through to the text comparison.
    if (isInteger(a) && isInteger(b)) {
        try {
            long long x = std::stoll(a), y = std::stoll(b);
            return x < y ? -1 : x > y ? 1 : 0;
        } catch (const std::out_of_range&) {
        }
    }
    return strcasecmp(a.c_str(), b.c_str());
}

bool substringMatch(const std::string& value, const std::vector<std::string>& parts) {
    // The first piece must begin the value and the last must end it; those between are found from
    // left to right, each after the one before. pos keeps pieces from sharing characters: "a*a"
    // does not match "a", because 1 is less than 1 + 1. An empty first or last piece matches
    // anywhere at its end.
    std::string v = lower(value);
    const std::string first = lower(parts.front()), last = lower(parts.back());
    if (v.compare(0, first.size(), first) != 0 || v.size() < first.size())
        return false;
    size_t pos = first.size();
    for (size_t i = 1; i + 1 < parts.size(); ++i) {
        std::string any = lower(parts[i]);
        if (any.empty())
            continue;
        size_t at = v.find(any, pos);
        if (at == std::string::npos)
            return false;
        pos = at + any.size();
    }
    return v.size() >= pos + last.size() && v.compare(v.size() - last.size(), last.size(), last) == 0;
}

using AttrMap = std::map<std::string, std::vector<std::string>, vorn::NoCaseLess>;

const std::vector<std::string>* valuesOf(const AttrMap& attrs, const std::string& name) {
    // An attribute without values counts as absent, so a pointer that is not null has a front().
    // It points into the entry and is good only as long as the entry's values stay as they are.
    auto it = attrs.find(name);
    return it == attrs.end() || it->second.empty() ? nullptr : &it->second;
}

bool equalityMatch(const AttrMap& attrs, const std::string& attr, const std::string& value) {
    const auto* vals = valuesOf(attrs, attr);
    if (!vals)
        return false;
    if (ieq(attr, "objectCategory") && value.find('=') == std::string::npos) {
        // A class name stands for the class's category, as AD reads it.
        const ClassRow* row = classRow(value);
        // objectCategory=user looks for the category Person and so also finds contacts and
        // inetOrgPerson objects. A value with an equals sign is taken as a DN and goes on to
        // sameValue().
        std::string cat = row ? row->category : value;
        return ieq(vorn::DN::cnFromDn(vals->front()), cat);
    }
    // SIDs are stored in binary, so one written as S-1-... is converted before it is compared.
    // Text that does not parse as a SID is compared as given.
    std::string want = value;
    if ((ieq(attr, "objectSid") || ieq(attr, "sidHistory")) && (value.rfind("S-", 0) == 0 || value.rfind("s-", 0) == 0)) {
        try {
            want = vorn::SID(value).value();
        } catch (const std::exception&) {
        }
    }
    for (const auto& v : *vals)
        if (sameValue(attr, v, want))
            return true;
    return false;
}

bool matches(const Filter& f, const AttrMap& attrs) {
    switch (f.kind) {
    case '&':
        // With no operands all_of is true and any_of false, so "(&)" matches every entry and "(|)"
        // none.
        return std::all_of(f.subs.begin(), f.subs.end(), [&](const Filter& s) { return matches(s, attrs); });
    case '|':
        return std::any_of(f.subs.begin(), f.subs.end(), [&](const Filter& s) { return matches(s, attrs); });
    case '!':
        // A test on an absent attribute is plain false here, so its negation is true: "(!(cn=x))"
        // also matches an entry without a cn.
        return !matches(f.subs.front(), attrs);
    case 'p':
        return ieq(f.attr, "objectClass") || valuesOf(attrs, f.attr) != nullptr;
    case '=':
        return equalityMatch(attrs, f.attr, f.value);
    default:
        break;
    }
    // For the substring and order kinds an absent attribute does not match, and of several values
    // one that fits is enough.
    const auto* vals = valuesOf(attrs, f.attr);
    if (!vals)
        return false;
    for (const auto& v : *vals) {
        if (f.kind == 's' && substringMatch(v, f.parts))
            return true;
        if (f.kind == '>' && compareValues(v, f.value) >= 0)
            return true;
        if (f.kind == '<' && compareValues(v, f.value) <= 0)
            return true;
    }
    return false;
}

// toObject() considers these wanted even when a read names other attributes.
const char* const kAlwaysRead[] = {"objectGUID", "objectSid", "objectCategory"};

// The SIDs of the caller's token, as the root DSE gives them: the domain's
// Administrator with its groups.
std::vector<std::string> callerToken(const std::string& domainSid) {
    // The SIDs are in binary. The one that ends in 512 is what toObject() looks for before it
    // shows confidential attributes; a test that replaces tokenGroups on the root DSE can take
    // that right away.
    std::vector<std::string> out;
    for (const char* rid : {"500", "512", "513", "520"})
        out.push_back(vorn::SID(domainSid + "-" + rid).value());
    for (const char* sid : {"S-1-1-0", "S-1-5-11", "S-1-5-32-544", "S-1-5-32-545"})
        out.push_back(vorn::SID(sid).value());
    return out;
}

} // namespace

const char* fakeOpName(FakeOp op) {
    // Indexed by the enumerator's value, so the order here has to follow the order of FakeOp.
    static const char* const names[] = {"fetch", "search", "add", "update", "rename",
                                        "move",  "remove", "values", "connect", "any"};
    return names[static_cast<int>(op)];
}

FakeDirectory::FakeDirectory(const std::string& domain, const std::string& domainSid, bool gc)
    : ADBinding(domain.c_str(), "MEMORY:fake-directory", gc, ("dc1." + lower(domain)).c_str(), "", nullptr),
      domainDn_(vorn::DN::dnFromDomain(domain)), forestDn_(domainDn_), domainSid_(domainSid) {
    const std::string config = "CN=Configuration," + domainDn_;
    const std::string schema = "CN=Schema," + config;
    // The root DSE is the entry with the empty key. It is no part of the tree: inOrder() passes
    // over it, and an insert does not accept it as a parent.
    Entry root;
    root.attrs = {{"objectClass", {"top"}},
                  {"defaultNamingContext", {domainDn_}},
                  {"rootDomainNamingContext", {forestDn_}},
                  {"configurationNamingContext", {config}},
                  {"schemaNamingContext", {schema}},
                  {"dnsHostName", {server_}},
                  {"isGlobalCatalogReady", {"TRUE"}},
                  {"tokenGroups", callerToken(domainSid)}};
    entries_[Key()] = root;
    // The binding's own copy of the same facts. Both have to agree, as some callers read the root
    // DSE entry and others rootDSE().
    root_.dnsHostName = server_;
    root_.defaultNamingContext = domainDn_;
    root_.rootDomainNamingContext = forestDn_;
    root_.configurationNamingContext = config;
    root_.schemaNamingContext = schema;
    setLevels(4, 4);

    // Parents come before children, since insert() needs the parent to exist: the domain, its
    // containers, the configuration, then the schema below it. A head is marked right after its
    // insertion, because contextOf() relies on the mark to keep searches inside one naming
    // context.
    insert(domainDn_, {{"objectClass", {"domainDNS"}}, {"objectSid", {domainSid}}}, false, "Add of");
    entries_[keyOf(domainDn_, "Add of")].ncHead = true;
    seedContainer("CN=Users," + domainDn_);
    seedContainer("CN=Computers," + domainDn_);
    seedContainer("OU=Domain Controllers," + domainDn_);
    // The System container, named also by its well-known GUID.
    seedContainer("CN=System," + domainDn_);
    // The form is B:32:, the GUID, a colon and the target DN; locate() takes it apart for names of
    // the form <WKGUID=guid,dn>. It is put straight into the entry and so passes by spelled().
    entries_[keyOf(domainDn_, "Add of")].attrs["wellKnownObjects"] = {
        std::string("B:32:") + AD_GUID_SYSTEM_CONTAINER + ":CN=System," + domainDn_};
    insert(config, {{"objectClass", {"configuration"}}}, false, "Add of");
    entries_[keyOf(config, "Add of")].ncHead = true;
    insert(schema, {{"objectClass", {"dMD"}}}, false, "Add of");
    entries_[keyOf(schema, "Add of")].ncHead = true;
    // The schema: the syntax of each attribute above, each class's
    // superclass as its chain gives it, and the auxiliary posixAccount.
    for (const auto& [name, syntax] : kAttributeSyntaxes) {
        // The GUIDs are made anew for each directory, so a test has to read schemaIDGUID rather
        // than expect a value. defaultDescriptor() names a denied attribute by it.
        vorn::Guid id;
        id.generate();
        const bool confidential = std::any_of(std::begin(kConfidential), std::end(kConfidential),
                                              [&](const char* c) { return ieq(c, name); });
        // 128 is the 0x80 bit that marks a confidential attribute.
        Attrs facts = {{"objectClass", {"attributeSchema"}}, {"lDAPDisplayName", {name}},
                       {"attributeSyntax", {syntax}}, {"schemaIDGUID", {id.toBinary()}},
                       {"searchFlags", {confidential ? "128" : "0"}}};
        for (const auto& [n, oid] : kSchemaOids)
            if (ieq(n, name))
                facts.push_back({"attributeID", {oid}});
        insert("CN=" + std::string(name) + "," + schema, facts, false, "Add of");
    }
    std::map<std::string, std::string, vorn::NoCaseLess> superclass = {{"posixAccount", "top"},
                                                                       {"shadowAccount", "top"}};
    for (const ClassRow& row : kClasses) {
        std::vector<std::string> chain;
        split(row.chain, ' ', chain);
        // "top group" yields top with itself as superclass and group with top. emplace leaves a
        // name that is already there, so classes shared by several chains, such as person, get one
        // entry.
        for (size_t i = 0; i < chain.size(); ++i)
            superclass.emplace(chain[i], chain[i == 0 ? 0 : i - 1]);
    }
    for (const auto& [name, super] : superclass) {
        Attrs facts = {{"objectClass", {"classSchema"}}, {"lDAPDisplayName", {name}}, {"subClassOf", {super}}};
        for (const auto& [n, oid] : kSchemaOids)
            if (ieq(n, name))
                facts.push_back({"governsID", {oid}});
        insert("CN=" + name + "," + schema, facts, false, "Add of");
    }
}

void FakeDirectory::setLevels(int domainLevel, int forestLevel) {
    // The levels are kept in the root DSE entry and in root_, and both are set here so that they
    // do not drift apart. The controller's own level follows the domain's.
    Entry& root = entries_[Key()];
    root.attrs["domainFunctionality"] = {std::to_string(domainLevel)};
    root.attrs["forestFunctionality"] = {std::to_string(forestLevel)};
    root.attrs["domainControllerFunctionality"] = {std::to_string(domainLevel)};
    root_.domainLevel = root_.dcLevel = domainLevel;
    root_.forestLevel = forestLevel;
}

// ---- requests, failures, the record ----

void FakeDirectory::begin(FakeOp op, const std::string& dn, const std::string& detail) {
    // after is tested and then lowered. With 2, the next two requests run without the held write,
    // and it lands before the third; with 0 it lands before the next request. Connects do not
    // count.
    if (deferred_.pending && op != FakeOp::Connect && deferred_.after-- <= 0) {
        // The kept-back write lands now; a refusal of it goes unseen.
        deferred_.pending = false;
        try {
            applyUpdate(deferred_.dn, deferred_.op, deferred_.mods);
            faults.push_back("deferred update applied");
        } catch (const std::exception&) {
            faults.push_back("deferred update refused");
        }
    }
    // The connect is recorded ahead of the request that needed it. If it fails, its exception
    // leaves from here, and the request itself is not recorded.
    if (op != FakeOp::Connect && !connected_)
        connect("", "", 0); // as LDAPBinding::handle() does
    requests.push_back({op, dn, detail});
    // A write goes out unless the connection refuses it (down, or not to
    // be opened); once out it counts, answered or not.
    auto sent = [&](int code) {
        if (isWrite(op) && code != ldap_code::SERVER_DOWN && code != ldap_code::CONNECT_ERROR)
            noteWriteSent();
    };
    // A late answer belongs to one request, so what an earlier one left behind is dropped.
    due_ = -1;
    // The lasting failure that answer() switches on. A positive failLeft_ counts down to 0 and
    // then lets requests pass; a negative one is not counted and fails them for good. Requests
    // that fail here throw before the late and planned failures below are counted.
    if (failAll_ != 0 && failLeft_ != 0 && (op != FakeOp::Connect || failConnects_)) {
        if (failLeft_ > 0)
            --failLeft_;
        // A connection that timed out is not used again, as in the real
        // binding.
        const bool late = failAll_ == ldap_code::TIMEOUT || failAll_ == ldap_code::LIBLDAP_TIMEOUT;
        connected_ = false;
        sent(failAll_);
        faults.push_back(std::string(late ? "timeout " : "fail ") + fakeOpName(op));
        if (late && isWrite(op))
            throw UnansweredWriteException(failAll_, lateText().c_str(), __FILE__, __LINE__);
        throw LDAPException(failAll_, late ? lateText().c_str() : ldapText(failAll_), __FILE__, __LINE__);
    }
    // Every matching plan counts down, and the one that reaches 0 makes this request's answer due
    // late; nth 1 therefore means the next request of that kind. The request still runs, and
    // answer() reports the delay afterwards.
    for (size_t i = 0; i < lates_.size(); ++i)
        if (lates_[i].op == op && lates_[i].left > 0 && --lates_[i].left == 0)
            due_ = static_cast<int>(i);
    // The first plan that fits and has nothing left to let pass decides. With passed at 2 and
    // times at 1, two requests go through, the third fails, and the fourth goes through again.
    // FakeOp::Any leaves connects out.
    for (auto& f : failures_) {
        if (f.times <= 0 || !(f.op == op || (f.op == FakeOp::Any && op != FakeOp::Connect)))
            continue;
        if (f.passed > 0) {
            --f.passed;
            continue;
        }
        --f.times;
        // These codes, or a plan that asks for it, also cost the connection, so that the next
        // request has to connect again.
        if (f.down || f.code == ldap_code::SERVER_DOWN || f.code == ldap_code::CONNECT_ERROR ||
            f.code == ldap_code::UNAVAILABLE || f.code == ldap_code::TIMEOUT || f.code == ldap_code::LIBLDAP_TIMEOUT)
            connected_ = false;
        faults.push_back("fail " + std::string(fakeOpName(op)) + " " + std::to_string(f.code));
        sent(f.code);
        // A write that reached the server and got no answer in time.
        if ((f.code == ldap_code::TIMEOUT || f.code == ldap_code::LIBLDAP_TIMEOUT) && isWrite(op))
            throw UnansweredWriteException(f.code, f.text.c_str(), __FILE__, __LINE__);
        throw LDAPException(f.code, f.text.c_str(), __FILE__, __LINE__);
    }
    sent(ldap_code::SUCCESS);
}

// The message reads like "Update of DN on server: No such object". answer() changes state, hence
// the cast in this const method; when an answer is due it throws, and the refusal below is not
// reached.
void FakeDirectory::fail(const char* what, const std::string& target, int code) const {
    // A refusal whose answer is due late reaches the caller as the time-out.
    if (due_ >= 0)
        const_cast<FakeDirectory*>(this)->answer();
    std::string msg = vorn::formatMessage("%s %s on %s: %s", what, target.c_str(), server_.c_str(), ldapText(code));
    throw LDAPException(code, msg.c_str(), __FILE__, __LINE__);
}

// The nth request of this kind from now on is performed, and its answer then comes as a time-out.
// After that, times further requests fail with thenFail: 0 as thenFail means none do, and a
// negative times means no end. connectsToo extends this to connects.
void FakeDirectory::answerLate(FakeOp op, int nth, int thenFail, int times, bool connectsToo) {
    lates_.push_back({op, nth, thenFail, times, false, connectsToo});
}

// Like answerLate, but the caller is told that the server cannot be reached instead of that it was
// too slow. The change has been made in both cases.
void FakeDirectory::answerLost(FakeOp op, int nth, int thenFail, int times, bool connectsToo) {
    lates_.push_back({op, nth, thenFail, times, true, connectsToo});
}

// The nth update from now on is held back and reported as unanswered; begin() performs it once
// after more requests have gone by. Calling this again replaces the plan, including a write that
// is still held.
void FakeDirectory::applyLater(int nth, int after) {
    deferred_ = Deferred();
    deferred_.left = nth;
    deferred_.after = after;
}

void FakeDirectory::answer() {
    if (due_ < 0)
        return;
    // The follow-up failure has to be set before the throw, as the caller may retry at once and
    // meet it.
    const Late l = lates_[due_];
    failAll_ = l.thenFail;
    failLeft_ = l.times;
    failConnects_ = l.connectsToo;
    due_ = -1;
    // Neither a late connection nor a lost one is used again.
    connected_ = false;
    const std::string op = fakeOpName(requests.empty() ? l.op : requests.back().op);
    if (l.lost) {
        faults.push_back("lost " + op);
        throw UnansweredWriteException(ldap_code::SERVER_DOWN, ("Request failed on " + server_ + ": Can't contact LDAP server").c_str(), __FILE__,
                                  __LINE__);
    }
    faults.push_back("late " + op);
    throw UnansweredWriteException(lateCode, lateText().c_str(), __FILE__, __LINE__);
}

std::string FakeDirectory::lateText() const {
    return vorn::formatMessage("LDAP server %s did not answer within %d seconds", server_.c_str(), getTimeout2());
}

void FakeDirectory::failNext(FakeOp op, int times, int code, const std::string& text, bool connectionDown) {
    failures_.push_back({op, times, code, text, connectionDown});
}

// passed is how many matching requests go through before the failures start; failNext leaves it
// out.
void FakeDirectory::failAfter(int passed, FakeOp op, int times, int code, const std::string& text,
                              bool connectionDown) {
    failures_.push_back({op, times, code, text, connectionDown, passed});
}

// Any means everything but connects. Further pages of a search and further ranges of an attribute
// are recorded as requests of their own and count too.
int FakeDirectory::count(FakeOp op) const {
    return static_cast<int>(std::count_if(requests.begin(), requests.end(), [&](const FakeRequest& r) {
        return r.op == op || (op == FakeOp::Any && r.op != FakeOp::Connect);
    }));
}

// The credentials are not looked at. A failure is noted and passed on unchanged, and the
// connection counts as open only once begin() has let the request through.
void FakeDirectory::connect(const std::string&, const std::string&, int) {
    try {
        begin(FakeOp::Connect, server_, "");
    } catch (...) {
        noteConnectFailed();
        throw;
    }
    connected_ = true;
}

// ---- keys and look-ups ----

FakeDirectory::Key FakeDirectory::keyOf(const std::string& dn, const char* what) const {
    // The key lists the RDNs from the object up, types in lower case and values folded, so
    // spellings that differ in case or in runs of blanks lead to one entry. An empty DN gives the
    // empty key, that of the root DSE. what goes into the message when the text is no DN.
    Key k;
    try {
        for (const std::string& rdn : rdnTexts(dn)) {
            if (rdn.find('=') == std::string::npos)
                fail(what, dn, ldap_code::INVALID_DN_SYNTAX);
            k.push_back(lower(rdnType(rdn)) + "=" + dcFold(rdnValue(rdn)));
        }
    } catch (const vorn::BadDataException&) {
        fail(what, dn, ldap_code::INVALID_DN_SYNTAX);
    }
    return k;
}

// Finds an object by DN or by a name in angle brackets. end() means that there is no such object,
// while a malformed name throws; need() is the variant that throws for both.
FakeDirectory::Iter FakeDirectory::locate(const std::string& dn, const char* what) {
    if (!dn.empty() && dn[0] == '<') {
        // <GUID=...> and <SID=...> name an object by its identity.
        std::string low = lower(dn);
        if (low.rfind("<wkguid=", 0) == 0) {
            // <WKGUID=guid,dn>: the object that dn lists under guid in its
            // wellKnownObjects ("B:32:<guid>:<target DN>").
            size_t comma = dn.find(',');
            // 8 is the length of "<wkguid=", so the GUID is the text from there to the comma, and
            // the DN runs from the comma to the last closing bracket.
            size_t close = dn.rfind('>');
            if (comma == std::string::npos || close == std::string::npos || close < comma)
                fail(what, dn, ldap_code::INVALID_DN_SYNTAX);
            const std::string guid = lower(dn.substr(8, comma - 8));
            Iter owner = locate(dn.substr(comma + 1, close - comma - 1), what);
            if (owner == entries_.end())
                return owner;
            // A matching value begins with b:32:, the GUID and a colon; 5 + guid.size() + 1
            // characters are skipped, and what remains is the target DN. No match gives end(),
            // like any missing object.
            if (const auto* known = valuesOf(owner->second.attrs, "wellKnownObjects"))
                for (const std::string& v : *known)
                    if (lower(v).rfind("b:32:" + guid + ":", 0) == 0)
                        return locate(v.substr(5 + guid.size() + 1), what);
            return entries_.end();
        }
        std::string attr, want;
        const vorn::Reference r = vorn::ParseReference(dn);
        try {
            if (r.kind == vorn::Reference::Sid || r.kind == vorn::Reference::Guid) {
                attr = r.kind == vorn::Reference::Sid ? "objectSid" : "objectGUID";
                want = r.bytes;
            } else if (low.find("<guid=") != std::string::npos) {
                attr = "objectGUID";
                want = vorn::Guid(dn).toBinary();
            } else if (size_t p = low.find("<sid="); p != std::string::npos) {
                attr = "objectSid";
                want = vorn::SID(dn.substr(p + 5, dn.find('>', p) - p - 5)).value();
            }
        } catch (const std::exception&) {
            fail(what, dn, ldap_code::INVALID_DN_SYNTAX);
        }
        // Angle brackets with neither a GUID nor a SID: the plain DN is taken out of the text and
        // looked up.
        if (attr.empty())
            return locate(vorn::DN::dnFromExtendedDN(dn), what);
        // Identities have no index, so the entries are walked through. Both sides are binary here.
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            const auto* v = valuesOf(it->second.attrs, attr);
            if (v && v->front() == want)
                return it;
        }
        return entries_.end();
    }
    return entries_.find(keyOf(dn, what));
}

FakeDirectory::Iter FakeDirectory::need(const std::string& dn, const char* what) {
    Iter it = locate(dn, what);
    if (it == entries_.end())
        fail(what, dn, ldap_code::NO_SUCH_OBJECT);
    return it;
}

namespace {

// Keys run from the object up, so a base is the tail of the keys below it, and the comparison goes
// from the back. {cn=a, dc=test} lies under {dc=test}; a key also lies under itself, and every key
// under the empty one.
bool under(const std::vector<std::string>& key, const std::vector<std::string>& base) {
    return key.size() >= base.size() && std::equal(base.rbegin(), base.rend(), key.rbegin());
}

} // namespace

bool FakeDirectory::hasChildren(const Key& key) const {
    for (const auto& [k, e] : entries_)
        if (k.size() == key.size() + 1 && under(k, key))
            return true;
    return false;
}

// The object itself and what lies below it, in the order of creation rather than of keys, which
// keeps results steady for tests. Erasing one map entry leaves iterators to the others valid, so
// callers may erase while they walk the list.
std::vector<FakeDirectory::Iter> FakeDirectory::inOrder(const Key& base) {
    std::vector<Iter> out;
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (!it->first.empty() && under(it->first, base))
            out.push_back(it);
    std::sort(out.begin(), out.end(), [](Iter a, Iter b) { return a->second.seq < b->second.seq; });
    return out;
}

// The naming context an object lies in: its nearest head.
FakeDirectory::Key FakeDirectory::contextOf(const Key& key) const {
    // Starting with the key itself, one RDN after another is dropped from the front until a head
    // is found. A class in the schema thus belongs to the schema and not to the configuration or
    // the domain above it; a head belongs to itself.
    for (size_t drop = 0; drop < key.size(); ++drop) {
        Key k(key.begin() + drop, key.end());
        auto it = entries_.find(k);
        if (it != entries_.end() && it->second.ncHead)
            return k;
    }
    return Key();
}

// ---- storing ----

std::string FakeDirectory::spelled(const std::string& attr, const std::string& v, const char* what,
                                   const std::string& dn, const Values* classes) {
    // Returns the value as the server would keep it, or refuses it through fail(). classes are
    // those of the object being written; null means that the measured write rules are skipped, as
    // for seeded objects and for values to delete.
    if (ieq(attr, "objectClass")) {
        // A class given by OID is kept by its name, every class in the
        // schema's spelling.
        std::string name = v;
        for (const auto& [n, oid] : kSchemaOids)
            if (v == oid)
                name = n;
        // The name goes into a DN unescaped, so one with special characters is not looked up. A
        // class missing in the schema keeps the name it was given, as happens while the
        // constructor is still filling the schema.
        if (name.find_first_of(",=+\\\"<>;") == std::string::npos) {
            auto it = entries_.find(keyOf("CN=" + name + ",CN=Schema,CN=Configuration," + forestDn_, what));
            if (it != entries_.end())
                if (const auto* ldap = valuesOf(it->second.attrs, "lDAPDisplayName"))
                    return ldap->front();
        }
        return name;
    }
    if (classes) {
        // What the DC was measured to rewrite or refuse on such an object.
        const vorn::DcWrite w = vorn::MeasuredWrite(*classes, attr, v);
        if (w.outcome == vorn::DcWrite::Refused)
            fail(what, dn, w.code);
        if (w.outcome == vorn::DcWrite::Rewritten && !w.kept.empty())
            return w.kept;
        // 11644473600 is the number of seconds from 1601 to 1970, and 10000000 the number of 100
        // ns steps in a second.
        if (w.outcome == vorn::DcWrite::Rewritten) // the time of the write, in 100 ns since 1601
            return std::to_string((static_cast<long long>(time(nullptr)) + 11644473600LL) * 10000000LL);
    }
    const char* syntax = syntaxOf(attr);
    if (!syntax)
        return v;
    const std::string sx = syntax;
    long long n = 0;
    if (sx == "2.5.5.9") {
        // Kept wrapped to 32 bits, signed.
        if (!dcInteger(v, n))
            fail(what, dn, ldap_code::INVALID_SYNTAX);
        // 4294967295 passes dcInteger and is kept as -1, 2147483648 as -2147483648; "0042" is kept
        // as 34.
        return std::to_string(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(n))));
    }
    if (sx == "2.5.5.16") {
        if (!dcLargeInteger(v, n))
            fail(what, dn, ldap_code::INVALID_SYNTAX);
        return std::to_string(n);
    }
    if (sx == "2.5.5.8") {
        if (v != "TRUE" && v != "FALSE")
            fail(what, dn, ldap_code::INVALID_SYNTAX);
        return v;
    }
    if (sx == "2.5.5.11") {
        // Whole seconds: the fraction the DC requires is kept as ".0".
        const size_t dot = v.find('.');
        // "20240102030405.123Z" has its dot at 14, digits up to the Z, and is kept as
        // "20240102030405.0Z". Without a fraction there is no dot, and the value is refused. The
        // dot is checked first, so the ranges after it lie inside the text.
        if (dot != 14 || v.size() < 17 || v.back() != 'Z' || !std::all_of(v.begin(), v.begin() + 14, ::isdigit) ||
            !std::all_of(v.begin() + 15, v.end() - 1, ::isdigit))
            fail(what, dn, ldap_code::INVALID_SYNTAX);
        return v.substr(0, 14) + ".0Z";
    }
    if (sx == "2.5.5.1") {
        // A reference as the DC takes one: by what it names, a SID of
        // another domain by a foreign principal made for it; other text in
        // angle brackets is refused.
        const vorn::Reference r = vorn::ParseReference(v);
        if (r.kind == vorn::Reference::Refused)
            fail(what, dn, ldap_code::INVALID_DN_SYNTAX);
        if (r.kind != vorn::Reference::None) {
            Iter it = locate(v, what);
            if (it != entries_.end() && !it->first.empty())
                return it->second.dn;
            // A SID of another domain becomes a foreign principal on first use. An unknown SID of
            // this domain and an unknown GUID are refused, with different codes.
            if (r.kind == vorn::Reference::Sid && !ofDomain(vorn::SID(r.bytes)))
                return foreignPrincipal(vorn::SID(r.bytes)).dn();
            fail(what, dn, r.kind == vorn::Reference::Sid ? ldap_code::UNWILLING_TO_PERFORM : ldap_code::NO_SUCH_OBJECT);
        }
        if (classes && !dnTheDcTakes(v))
            fail(what, dn, ldap_code::INVALID_DN_SYNTAX);
        // A DN that names an existing object is kept in that object's own spelling; one that names
        // none stays as written.
        if (vorn::DN::isDN(v)) {
            Iter it = locate(v, what);
            if (it != entries_.end() && !it->first.empty())
                return it->second.dn;
        }
    }
    return v;
}

// A SID belongs to the domain if one more number follows the domain's SID. The hyphen added to the
// prefix keeps a domain that ends in -3 from claiming SIDs of one that ends in -35.
bool FakeDirectory::ofDomain(const vorn::SID& sid) const {
    const std::string text = sid.toMSString(), domain = domainSid_.toMSString() + "-";
    return text.rfind(domain, 0) == 0 && text.find('-', domain.size()) == std::string::npos;
}

// The caller has already looked for the SID and found nothing, so this makes the object, and on
// first use its container. Neither shows up as a request.
vorn::ADObject FakeDirectory::foreignPrincipal(const vorn::SID& sid) {
    const std::string container = "CN=ForeignSecurityPrincipals," + domainDn_;
    if (!exists(container))
        seedContainer(container);
    return seed("CN=" + sid.toMSString() + "," + container,
                {{"objectClass", {"foreignSecurityPrincipal"}}, {"objectSid", {sid.value()}}});
}

// The change number rises with each call, so it orders changes that fall in the same second.
void FakeDirectory::touch(Entry& e) {
    e.attrs["whenChanged"] = {generalizedTime()};
    e.attrs["uSNChanged"] = {std::to_string(++usn_)};
}

// Stores a new object for add(), with asServer true, and for seeding, with it false. Seeding skips
// the measured write rules and may start a tree without a parent. Nothing is stored until all
// checks have passed.
vorn::ADObject FakeDirectory::insert(const std::string& dn, const Attrs& given, bool asServer, const char* what) {
    if (dn.empty())
        fail(what, dn, ldap_code::INVALID_DN_SYNTAX);
    Key key = keyOf(dn, what);
    if (entries_.count(key))
        fail(what, dn, ldap_code::ALREADY_EXISTS);
    Key parentKey(key.begin() + 1, key.end());
    std::vector<std::string> rdns = rdnTexts(dn);
    auto parent = entries_.find(parentKey);
    // A DN made of dc RDNs alone may be seeded without a parent entry: that is how the domain
    // itself comes into being.
    bool namingContext = std::all_of(rdns.begin(), rdns.end(), [](const std::string& r) { return ieq(rdnType(r), "dc"); });
    if ((parent == entries_.end() || parentKey.empty()) && !(namingContext && !asServer))
        fail(what, dn, ldap_code::NO_SUCH_OBJECT);

    Entry e;
    // The classes are looked up before the values, because spelled() needs them whatever place
    // objectClass has in the list.
    const Values* givenClasses = nullptr;
    for (const auto& [name, vals] : given)
        if (ieq(name, "objectClass"))
            givenClasses = &vals;
    for (const auto& [name, vals] : given) {
        auto& into = e.attrs[name];
        for (const auto& v : vals) {
            if (v.empty() && !isBinary(name))
                fail(what, dn, ldap_code::INVALID_SYNTAX);
            const std::string kept = spelled(name, v, what, dn, asServer ? givenClasses : nullptr);
            // The DC refuses a value held already, as it keeps it.
            if (std::find(into.begin(), into.end(), kept) != into.end())
                fail(what, dn, ldap_code::TYPE_OR_VALUE_EXISTS);
            into.push_back(kept);
        }
    }
    const auto* classes = valuesOf(e.attrs, "objectClass");
    if (!classes)
        fail(what, dn, ldap_code::OBJECT_CLASS_VIOLATION);
    const ClassRow* row = nullptr;
    std::vector<std::string> chain = classChain(*classes, row);
    const std::string structural = row ? row->name : classes->back();
    const std::string namingAttr = row ? row->rdn : "cn";
    const std::string name = rdnValue(rdns.front());
    if (!ieq(rdnType(rdns.front()), namingAttr))
        fail(what, dn, ldap_code::NAMING_VIOLATION);
    // The naming attribute may be given as well, but then with one value that equals the RDN's
    // apart from case.
    if (const auto* named = valuesOf(e.attrs, namingAttr); named && (named->size() != 1 || !ieq(named->front(), name)))
        fail(what, dn, ldap_code::NAMING_VIOLATION);

    // The new DN takes the parent's stored spelling: "cn=x,dc=TEST" added below DC=test is kept as
    // CN=x,DC=test. Without a stored parent the given RDNs are used.
    e.dn = storedRdn(rdns.front());
    if (parent != entries_.end() && !parentKey.empty())
        e.dn += "," + parent->second.dn;
    else
        for (size_t i = 1; i < rdns.size(); ++i)
            e.dn += "," + storedRdn(rdns[i]);
    e.attrs["objectClass"] = chain;
    // Assigning to an existing key would keep the caller's spelling of the name, since the map
    // ignores case; erasing it first puts the class's own spelling in place.
    e.attrs.erase(namingAttr);
    e.attrs[namingAttr] = {name};
    e.attrs["name"] = {name};
    e.attrs["distinguishedName"] = {e.dn};
    e.attrs["objectCategory"] = {"CN=" + std::string(row ? row->category : structural) + ",CN=Schema,CN=Configuration," +
                                 forestDn_};
    vorn::Guid g;
    g.generate();
    // The attributes set from here on belong to the server and replace what the caller gave for
    // them.
    e.attrs["objectGUID"] = {g.toBinary()};
    e.attrs["instanceType"] = {"4"};
    e.attrs["whenCreated"] = {generalizedTime()};
    e.attrs["uSNCreated"] = {std::to_string(++usn_)};
    touch(e);
    // A SID given as text is brought into binary, one given in binary stays. Without one, classes
    // marked as principals get the domain's SID with the next free number.
    if (auto* sid = valuesOf(e.attrs, "objectSid")) {
        std::string v = sid->front();
        e.attrs["objectSid"] = {v.rfind("S-", 0) == 0 ? vorn::SID(v).value() : v};
    } else if (row && row->principal) {
        e.attrs["objectSid"] = {vorn::SID(domainSid_.toMSString() + "-" + std::to_string(nextRid_++)).value()};
    }
    e.seq = ++seq_;
    auto at = entries_.emplace(key, std::move(e)).first;
    return toObject(at->second, nullptr, false);
}

// Builds the object that a reader sees. attrs is a list ended by null, or null itself for
// everything; cut applies the server's limit on values per attribute.
vorn::ADObject FakeDirectory::toObject(const Entry& e, const char** attrs, bool cut) const {
    vorn::ADObject o(e.dn);
    bool all = attrs == nullptr;
    auto wanted = [&](const std::string& name) {
        if (all)
            return true;
        for (const char* a : kAlwaysRead)
            if (ieq(a, name))
                return true;
        for (const char** a = attrs; *a; ++a)
            if (ieq(*a, name) || std::string(*a) == "*")
                return true;
        return false;
    };
    // Confidential attributes only for Domain Admins, who hold the
    // control-access right on them.
    const Values* token = valuesOf(entries_.at(Key()).attrs, "tokenGroups");
    // The root DSE's tokenGroups stand for the caller's rights, so a test changes what it may read
    // by changing that attribute.
    const std::string admins = vorn::SID(domainSid_.toMSString() + "-512").value();
    const bool admin = token && std::find(token->begin(), token->end(), admins) != token->end();
    // A hidden attribute is simply missing from the result, without an error. values() reads the
    // entry directly and still shows it to a test.
    auto hidden = [&](const std::string& name) {
        return unreadable.count(name) != 0 || (!descriptorsReadable && ieq(name, "nTSecurityDescriptor")) ||
               (!admin && std::any_of(std::begin(kConfidential), std::end(kConfidential),
                                      [&](const char* c) { return ieq(c, name); })) ||
               std::any_of(std::begin(kWriteOnly), std::end(kWriteOnly), [&](const char* w) { return ieq(w, name); });
    };
    for (const auto& [name, vals] : e.attrs) {
        if (vals.empty() || !wanted(name) || hidden(name))
            continue;
        // With a rangeLimit of 2 and five values, the first two are loaded and marked as partial;
        // getAttributeValues() then brings the rest. A rangeLimit of 0 sets no limit.
        bool part = cut && rangeLimit > 0 && vals.size() > rangeLimit;
        o[name].load(part ? Values(vals.begin(), vals.begin() + rangeLimit) : vals, part);
    }
    // A descriptor named in the read: the one stored, else the DC's default
    // for a domain object (full control for Domain Admins, reading for
    // Authenticated Users) with a deny of reading each unreadable attribute.
    bool named = false;
    // The default descriptor is supplied only when the list names the attribute itself; "*" or a
    // null list shows a stored one but does not make one.
    for (const char** a = attrs; !all && *a; ++a)
        named = named || ieq(*a, "nTSecurityDescriptor");
    if (named && descriptorsReadable && !e.attrs.count("nTSecurityDescriptor"))
        o["nTSecurityDescriptor"].load({defaultDescriptor()}, false);
    // The backlink the server keeps of every managedBy that names the object.
    if (wanted("managedObjects")) {
        // Worked out anew on each read from the managedBy values of all entries. It is not stored,
        // and so needs no upkeep when objects change.
        Values managed;
        for (const auto& [key, other] : entries_) {
            auto it = other.attrs.find("managedBy");
            if (it == other.attrs.end())
                continue;
            for (const std::string& v : it->second)
                if (ieq(v, e.dn))
                    managed.push_back(other.dn);
        }
        if (!managed.empty())
            o["managedObjects"].load(managed, false);
    }
    return o;
}

// Written as SDDL and then encoded. An unreadable attribute gets an object deny for reading, keyed
// by its schemaIDGUID; a name without a schema entry is left out.
std::string FakeDirectory::defaultDescriptor() const {
    const std::string da = domainSid_.toMSString() + "-512";
    std::string sddl = "O:" + da + "G:" + da + "D:(A;;RPWPCRCCDCLCLORCWOWDSDDTSW;;;" + da + ")(A;;RPLCLORC;;;S-1-5-11)";
    for (const std::string& name : unreadable) {
        auto it = entries_.find(keyOf("CN=" + name + "," + rootDSE().schemaNamingContext, "Search of"));
        if (it == entries_.end())
            continue;
        if (const auto* id = valuesOf(it->second.attrs, "schemaIDGUID"))
            sddl += "(OD;;RP;" + vorn::Guid(reinterpret_cast<const unsigned char*>(id->front().data())).toRealMSString() +
                    ";;S-1-5-11)";
    }
    vorn::SDPtr sd = ParseSddl(sddl);
    vorn::NetBuf buf;
    sd->encode(buf);
    return std::string(reinterpret_cast<const char*>(buf.getBuf()), buf.getSize());
}

// Moves the object at `from` and its subtree to newDn.
void FakeDirectory::relocate(Iter from, const std::string& newDn, const char* what) {
    // Copies, because the entry behind the iterator is erased further down.
    const Key oldKey = from->first;
    const std::string oldDn = from->second.dn;
    Key newKey = keyOf(newDn, what);
    // An unchanged key is allowed, so that a rename can alter just the case of a name.
    if (newKey != oldKey && entries_.count(newKey))
        fail(what, oldDn, ldap_code::ALREADY_EXISTS);
    Key newParent(newKey.begin() + 1, newKey.end());
    if (!entries_.count(newParent))
        fail(what, oldDn, ldap_code::NO_SUCH_OBJECT);
    // An object cannot go below itself, as its subtree would lose its connection to the tree.
    if (newKey != oldKey && under(newKey, oldKey))
        fail(what, oldDn, ldap_code::UNWILLING_TO_PERFORM);
    std::vector<Iter> moving = inOrder(oldKey);
    std::vector<std::pair<Key, Entry>> moved;
    for (Iter it : moving) {
        // rel is how many RDNs the entry lies below the moved object. When OU=a,DC=test becomes
        // OU=b,DC=test, CN=x,OU=a,DC=test has rel 1: it keeps its first RDN and takes the new DN
        // behind it. The key is put together in the same way.
        size_t rel = it->first.size() - oldKey.size();
        std::vector<std::string> rdns = rdnTexts(it->second.dn);
        std::string dn = storedRdn(vorn::DN::RDN(newDn));
        if (std::string rest = vorn::DN::parent(newDn); !rest.empty())
            dn += "," + rest;
        for (size_t i = rel; i-- > 0;)
            dn = rdns[i] + "," + dn;
        Key k(it->first.begin(), it->first.begin() + rel);
        k.insert(k.end(), newKey.begin(), newKey.end());
        // The copy keeps GUID, SID and place in the order of creation: a moved object stays the
        // same object.
        Entry e = it->second;
        e.dn = dn;
        e.attrs["distinguishedName"] = {dn};
        // The naming attribute, name and the change marks belong to the moved object alone; for
        // those below it the DN is what changes.
        if (rel == 0) {
            std::string rdn = vorn::DN::RDN(newDn);
            e.attrs[rdnType(rdn)] = {rdnValue(rdn)};
            e.attrs["name"] = {rdnValue(rdn)};
            touch(e);
        }
        moved.emplace_back(std::move(k), std::move(e));
    }
    // The old entries go after the new ones have been built, since that step still reads them; old
    // and new keys may also coincide.
    for (Iter it : moving)
        entries_.erase(it);
    for (auto& [k, e] : moved)
        entries_[k] = std::move(e);
}

// ---- the binding ----

vorn::ADObject FakeDirectory::fetch(const std::string& dn, const char** attrs, const std::string& filter, int) {
    begin(FakeOp::Fetch, dn, filter);
    // begin() records this request after any connect it makes, so back() is this request.
    requests.back().sdControl = sdControlFor(0, attrs);
    Iter it = need(dn, "Search of");
    Filter f;
    try {
        f = FilterParser(filter.empty() ? AD_ALL_OBJECTS : filter).parse();
    } catch (const BadFilter&) {
        fail("Search of", dn, ldap_code::LIBLDAP_FILTER_ERROR);
    }
    // A filter that does not match gives a null object, while a missing object has already raised
    // an error in need().
    if (!matches(f, it->second.attrs))
        return vorn::ADObject(static_cast<vorn::ADObjectImpl*>(nullptr));
    return toObject(it->second, attrs, true);
}

PagedObjectList FakeDirectory::pagedSearch(int pageSize, const std::string& filter, const std::string& base,
                                           const char** attrs, int scope, int limit, int) {
    // An empty base means the domain, except on a global catalog, where it stands for the whole
    // forest.
    const std::string b = base.empty() && !gc_ ? domainDn_ : base;
    begin(FakeOp::Search, b, filter);
    const bool unpaged = pageSize < 0;
    requests.back().unpaged = unpaged;
    requests.back().sdControl = sdControlFor(scope, attrs);
    Filter f;
    try {
        f = FilterParser(filter.empty() ? AD_ALL_OBJECTS : filter).parse();
    } catch (const BadFilter&) {
        fail("Search of", b, ldap_code::LIBLDAP_FILTER_ERROR);
    }
    Key baseKey;
    if (!b.empty())
        baseKey = need(b, "Search of")->first;
    const Key context = contextOf(baseKey);
    vorn::ADObjectList found;
    std::vector<vorn::ADObjectList> pages;
    // Objects per page: a negative pageSize asks for one unlimited answer, 0 gives 100, and more
    // than 1000 is cut to 1000. maxPageSize can lower this further, so 500 asked for with a
    // maximum of 2 gives pages of 2.
    int per = unpaged ? std::numeric_limits<int>::max() : pageSize > 0 ? std::min(pageSize, 1000) : 100;
    if (maxPageSize > 0 && !unpaged)
        per = std::min(per, maxPageSize);
    size_t n = 0;
    pages.emplace_back();
    for (Iter it : inOrder(baseKey)) {
        size_t depth = it->first.size() - baseKey.size();
        // Scope 0 is the base alone, 1 its direct children; other values take the whole subtree.
        if ((scope == 0 && depth != 0) || (scope == 1 && depth != 1))
            continue;
        // A search below the forest root ("" on a global catalog) crosses
        // naming contexts; any other stays in its own.
        if (!b.empty() && contextOf(it->first) != context)
            continue;
        if (!matches(f, it->second.attrs))
            continue;
        // A page is opened when a match finds the last one full, so four matches at two per page
        // make two pages and one further request, with no empty page at the end. That request is
        // recorded directly and meets no planned failure.
        if (pages.back().size() == static_cast<size_t>(per)) {
            pages.emplace_back();
            requests.push_back({FakeOp::Search, b, "next page"});
        }
        pages.back().insert(toObject(it->second, attrs, true));
        // The caller's limit ends the search quietly, without an error; 0 means none.
        if (limit > 0 && ++n == static_cast<size_t>(limit))
            break;
    }
    // Unpaged, the server's page size cap is its size limit.
    if (unpaged && maxPageSize > 0 && limit <= 0 && pages.back().size() > static_cast<size_t>(maxPageSize))
        fail("Search of", b, ldap_code::SIZE_LIMIT_EXCEEDED);
    return PagedObjectList::fromPages(pages);
}

void FakeDirectory::add(vorn::ADObject& obj) {
    std::string dn = obj.dn();
    Attrs attrs;
    // What is sent is taken from the object before begin(), so it does not depend on how the
    // request fares.
    for (auto& a : LDAPBinding::sends(obj, true, 0))
        attrs.emplace_back(a.name, a.values);
    begin(FakeOp::Add, dn, "");
    insert(dn, attrs, true, "Add of");
    // When the answer is late this throws before clearChanged(): the entry is stored, but the
    // object still carries its changes, and a second attempt meets the stored entry.
    answer();
    obj.clearChanged();
}

void FakeDirectory::update(vorn::ADObject& obj, int flags) {
    // flags 0 adds values, 1 deletes them, and other values replace them.
    std::string dn = obj.dn();
    // The modifications LDAPBinding::update sends.
    const int op = flags == 0 ? 0 : flags == 1 ? 1 : 2;
    Attrs mods;
    for (auto& a : LDAPBinding::sends(obj, false, flags))
        mods.emplace_back(a.name, a.values);
    // Without changes nothing goes out: no request is recorded and no planned failure used up.
    if (mods.empty())
        return;
    begin(FakeOp::Update, dn, op == 0 ? "add" : op == 1 ? "delete" : "replace");
    for (const auto& m : mods)
        if (ieq(m.first, "nTSecurityDescriptor"))
            requests.back().sdControl = getSDFlag();
    // Counts the updates that begin() let through. The chosen one is stored with all it needs to
    // run later, and the caller sees a time-out while the entry is still unchanged.
    if (deferred_.left > 0 && --deferred_.left == 0) {
        // Kept back: performed only after the requests that follow.
        deferred_.dn = dn;
        deferred_.op = op;
        deferred_.mods = mods;
        deferred_.pending = true;
        connected_ = false;
        faults.push_back("deferred update");
        throw UnansweredWriteException(lateCode, lateText().c_str(), __FILE__, __LINE__);
    }
    applyUpdate(dn, op, mods);
    answer();
    obj.clearChanged();
}

void FakeDirectory::applyUpdate(const std::string& dn, int op, const Attrs& mods) {
    enum { ADD, DEL, REPLACE };
    Iter it = need(dn, "Update of");
    // The changes are made on a copy that replaces the entry at the end. A refusal in the middle
    // therefore leaves the entry as it was, including the modifications that had already
    // succeeded.
    Entry e = it->second;
    const std::string rdn = vorn::DN::RDN(e.dn);
    const Values classes = e.attrs["objectClass"];
    for (const auto& [name, vals] : mods) {
        // This creates an empty list for an attribute the entry lacks; the erase at the end of the
        // loop body takes it out again if nothing was added.
        auto& have = e.attrs[name];
        if (op == ADD) {
            for (const auto& v : vals) {
                if (v.empty() && !isBinary(name))
                    fail("Update of", dn, ldap_code::INVALID_SYNTAX);
                const std::string kept = spelled(name, v, "Update of", dn, &classes);
                if (std::find(have.begin(), have.end(), kept) != have.end())
                    fail("Update of", dn, ldap_code::TYPE_OR_VALUE_EXISTS);
                have.push_back(kept);
            }
        } else if (op == DEL) {
            // Deleting without values removes the whole attribute; with values each one has to be
            // there. Either way an absent attribute is an error.
            if (have.empty())
                fail("Update of", dn, ldap_code::NO_SUCH_ATTRIBUTE);
            if (vals.empty())
                have.clear();
            for (const auto& given : vals) {
                // The value is brought into its kept form first, so deleting "0042" finds the
                // stored 34. The measured write rules do not apply to a value that goes away.
                const std::string v = spelled(name, given, "Update of", dn, nullptr);
                auto at = std::find_if(have.begin(), have.end(), [&](const std::string& x) { return sameValue(name, x, v); });
                if (at == have.end())
                    fail("Update of", dn, ldap_code::NO_SUCH_ATTRIBUTE);
                have.erase(at);
            }
        } else {
            for (const auto& v : vals)
                if (v.empty() && !isBinary(name))
                    fail("Update of", dn, ldap_code::INVALID_SYNTAX);
            // Replacing with no values leaves the list empty and so removes the attribute, without
            // an error when there was none.
            have.clear();
            for (const auto& v : vals)
                have.push_back(spelled(name, v, "Update of", dn, &classes));
            // A server that keeps descriptors in a form of its own.
            if (rewritesDescriptors && ieq(name, "nTSecurityDescriptor"))
                for (auto& v : have)
                    v += '\x00';
            // Classes come back completed with their superclasses.
            if (ieq(name, "objectClass") && !have.empty()) {
                const ClassRow* row = nullptr;
                have = classChain(have, row);
            }
        }
        // The naming attribute has to keep exactly the value of the RDN; changing it is left to
        // rename().
        if (ieq(name, rdnType(rdn)) && !(have.size() == 1 && have.front() == rdnValue(rdn)))
            fail("Update of", dn, ldap_code::NOT_ALLOWED_ON_RDN);
        if (ieq(name, "objectClass") && have.empty())
            fail("Update of", dn, ldap_code::OBJECT_CLASS_VIOLATION);
        if (have.empty())
            e.attrs.erase(name);
    }
    touch(e);
    it->second = std::move(e);
}

void FakeDirectory::rename(vorn::ADObject& obj, const std::string& newName) {
    std::string dn = obj.dn();
    std::string rdn = vorn::DN::RDN(dn);
    size_t eq = rdn.find('=');
    std::string type = eq == std::string::npos ? std::string("CN") : rdn.substr(0, eq);
    // The type is kept and the new name escaped, so a comma in the name stays part of the value.
    std::string newRdn = type + "=" + LDAPBinding::escapeRDNValue(newName);
    begin(FakeOp::Rename, dn, newName);
    Iter it = need(dn, "Rename of");
    // The new DN is built on the stored parent, while the caller's object further down keeps the
    // spelling of its own parent.
    std::string storedParent = vorn::DN::parent(it->second.dn);
    relocate(it, storedParent.empty() ? newRdn : newRdn + "," + storedParent, "Rename of");
    answer();
    // Reached only when the answer came: after a late one the entry has its new name, but the
    // object still has the old DN.
    std::string par = vorn::DN::parent(dn);
    obj.dn(par.empty() ? newRdn : newRdn + "," + par);
}

void FakeDirectory::move(vorn::ADObject& obj, const std::string& newParent) {
    std::string dn = obj.dn();
    std::string rdn = vorn::DN::RDN(dn);
    begin(FakeOp::Move, dn, newParent);
    Iter it = need(dn, "Move of");
    // The target is looked up after the object itself, and a missing target is reported with the
    // DN of the object to be moved.
    Iter to = locate(newParent, "Move of");
    if (to == entries_.end())
        fail("Move of", dn, ldap_code::NO_SUCH_OBJECT);
    relocate(it, rdn + "," + to->second.dn, "Move of");
    answer();
    obj.dn(rdn + "," + newParent);
}

void FakeDirectory::remove(vorn::ADObject& obj, bool recursive) {
    std::string dn = obj.dn();
    begin(FakeOp::Remove, dn, recursive ? "recursive" : "");
    Iter it = need(dn, "Delete of");
    // Without recursive an object that has children stays, and the refusal comes before anything
    // is erased.
    if (!recursive && hasChildren(it->first))
        fail("Delete of", dn, ldap_code::NOT_ALLOWED_ON_NONLEAF);
    for (Iter gone : inOrder(Key(it->first)))
        entries_.erase(gone);
    answer();
}

void FakeDirectory::getAttributeValues(vorn::ADObject& obj, const std::string& attr, int) {
    std::string dn = obj.dn();
    begin(FakeOp::Values, dn, attr);
    // The list for a read of one attribute, ended by null as sdControlFor is given it elsewhere.
    const char* named[] = {attr.c_str(), nullptr};
    requests.back().sdControl = sdControlFor(0, named);
    Iter it = need(dn, "Read of");
    const auto* vals = valuesOf(it->second.attrs, attr);
    Values all = vals ? *vals : Values();
    // One request per range the server hands out.
    for (size_t got = rangeLimit; rangeLimit > 0 && got < all.size(); got += rangeLimit)
        begin(FakeOp::Values, dn, attr);
    obj[attr].load(all, false);
}

// ---- state without requests ----

vorn::ADObject FakeDirectory::seed(const std::string& dn, const Attrs& attrs) { return insert(dn, attrs, false, "Add of"); }

// The RDN type decides the class: an ou becomes an organizationalUnit, others a container, which
// needs cn.
vorn::ADObject FakeDirectory::seedContainer(const std::string& dn) {
    bool ou = ieq(rdnType(vorn::DN::RDN(dn)), "ou");
    return seed(dn, {{"objectClass", {ou ? "organizationalUnit" : "container"}}});
}

// Adds the account names that go with the class. A computer web1 gets WEB1$ as sAMAccountName and
// web1 with the domain as its DNS name; a user also gets name@domain, a group does not. With an
// empty sid, insert() gives out the next one.
vorn::ADObject FakeDirectory::seedAccount(const std::string& name, const std::string& parentDn, const char* cls,
                                          const std::string& defaultParent, const std::string& sid) {
    std::string parent = parentDn.empty() ? defaultParent : parentDn;
    Attrs attrs = {{"objectClass", {cls}}};
    if (!sid.empty())
        attrs.push_back({"objectSid", {sid}});
    if (ieq(cls, "computer")) {
        attrs.push_back({"sAMAccountName", {upper(name) + "$"}});
        attrs.push_back({"dNSHostName", {lower(name) + "." + getDomain()}});
    } else {
        attrs.push_back({"sAMAccountName", {name}});
        if (ieq(cls, "user"))
            attrs.push_back({"userPrincipalName", {name + "@" + getDomain()}});
    }
    return seed(vorn::DN::childDN(parent, name), attrs);
}

vorn::ADObject FakeDirectory::seedUser(const std::string& name, const std::string& parentDn, const std::string& sid) {
    return seedAccount(name, parentDn, "user", "CN=Users," + domainDn_, sid);
}

vorn::ADObject FakeDirectory::seedGroup(const std::string& name, const std::string& parentDn, const std::string& sid) {
    return seedAccount(name, parentDn, "group", "CN=Users," + domainDn_, sid);
}

vorn::ADObject FakeDirectory::seedComputer(const std::string& name, const std::string& parentDn, const std::string& sid) {
    return seedAccount(name, parentDn, "computer", "CN=Computers," + domainDn_, sid);
}

bool FakeDirectory::exists(const std::string& dn) const {
    // locate() is not const because it hands out iterators for changing entries; here the result
    // is only compared.
    return const_cast<FakeDirectory*>(this)->locate(dn, "Read of") != entries_.end();
}

// A null object if there is none. Values are not cut to rangeLimit, but attributes hidden from a
// reader are left out here too.
vorn::ADObject FakeDirectory::get(const std::string& dn) const {
    auto* self = const_cast<FakeDirectory*>(this);
    Iter it = self->locate(dn, "Read of");
    if (it == self->entries_.end())
        return vorn::ADObject(static_cast<vorn::ADObjectImpl*>(nullptr));
    return toObject(it->second, nullptr, false);
}

// The stored values as they are, with nothing hidden or cut. A missing object throws, a missing
// attribute gives an empty list.
FakeDirectory::Values FakeDirectory::values(const std::string& dn, const std::string& attr) const {
    auto* self = const_cast<FakeDirectory*>(this);
    Iter it = self->need(dn, "Read of");
    const auto* v = valuesOf(it->second.attrs, attr);
    return v ? *v : Values();
}

// The values go in as given, without spelled() or touch(): SIDs have to be binary already, and the
// change number stays. No values removes the attribute.
void FakeDirectory::set(const std::string& dn, const std::string& attr, const Values& vals) {
    if (dn.empty() && !entries_.count(Key()))
        entries_[Key()].attrs["objectClass"] = {"top"}; // a root DSE erased before
    Iter it = need(dn, "Update of");
    if (vals.empty())
        it->second.attrs.erase(attr);
    else
        it->second.attrs[attr] = vals;
    // The forest root is also held in root_, so a change on the root DSE is carried over there.
    if (it->first.empty() && ieq(attr, "rootDomainNamingContext"))
        root_.rootDomainNamingContext = vals.empty() ? "" : vals.front();
}

void FakeDirectory::erase(const std::string& dn) {
    Iter it = need(dn, "Delete of");
    if (it->first.empty()) {
        entries_.erase(it); // the root DSE alone
        return;
    }
    // Takes the whole subtree without asking, unlike remove(), and records no request.
    for (Iter gone : inOrder(Key(it->first)))
        entries_.erase(gone);
}

// DNs in the order of creation, the base included. An empty base gives all entries but the root
// DSE.
std::vector<std::string> FakeDirectory::subtree(const std::string& base) const {
    auto* self = const_cast<FakeDirectory*>(this);
    Key k = base.empty() ? Key() : self->need(base, "Search of")->first;
    std::vector<std::string> out;
    for (Iter it : self->inOrder(k))
        out.push_back(it->second.dn);
    return out;
}
