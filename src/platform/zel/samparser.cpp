// The key=value text of authorization data.
#include "zel/samparser.h"

#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace sam {

namespace {

// Both timeboxHex and timeboxBytes test against this size, so the writer and the parser agree on
// the only non-empty length.
constexpr size_t TIMEBOX_BYTES = 21;
const char HEX[] = "0123456789ABCDEF";

// Shared by escape and unescape: what one leaves bare is exactly what the other accepts bare. "%"
// has to be excluded along with the separators, or a literal percent sign would be read back as
// the start of an escape. A space counts as plain.
bool plain(unsigned char c) { return c >= 0x20 && c <= 0x7e && c != '%' && c != ';' && c != '='; }

// Turns a value into text that holds no bare separator. For example "50%;x" becomes "50%25%3Bx",
// which unescape turns back into the same bytes.
std::string escape(const std::string &v)
{
    std::string out;
    out.reserve(v.size());
    // The bytes are taken as unsigned char so that c >> 4 stays within 0 to 15. With a signed
    // char, a byte such as 0xE9 could be negative and index HEX out of range.
    for (unsigned char c : v) {
        if (plain(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 0xf];
        }
    }
    return out;
}

// Reports failure by exception and never returns, so callers need no branch after it. The
// offending text goes through printable() before it enters the message.
[[noreturn]] void malformed(const char *kind, const char *what, const std::string &detail)
{
    THROW_BAD_DATA(0, "Malformed %s data: %s \"%s\"", kind, what, printable(detail).c_str());
}

// Strict inverse of escape: it refuses characters that escape would have encoded instead of
// passing them through, so a damaged or hand-made value is rejected.
std::string unescape(const char *kind, const std::string &v)
{
    std::string out;
    out.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(v[i]);
        if (c == '%') {
            // Both digits must lie inside the value. With "ab%4" the "%" is at 2 and the size is
            // 4, so 2 + 2 >= 4 and the value is refused.
            if (i + 2 >= v.size())
                malformed(kind, "bad escape in", v);
            int h = hexDigitValue(v[i + 1]), l = hexDigitValue(v[i + 2]);
            if (h < 0 || l < 0)
                malformed(kind, "bad escape in", v);
            // "%3B" gives 3 * 16 + 11 = 59, the semicolon. The two digits are skipped here and the
            // "%" itself by the loop's own increment.
            out += static_cast<char>(h * 16 + l);
            i += 2;
        } else if (plain(c)) {
            out += static_cast<char>(c);
        } else {
            malformed(kind, "unescaped character in", v);
        }
    }
    return out;
}

using Pairs = std::initializer_list<std::pair<const char *, std::string>>;

// Writes the pairs in the order given, empty values included: group "a;b" with an empty customattr
// gives "group=a%3Bb;customattr=". Only values are escaped, so keys must be literals free of "%",
// ";" and "=".
std::string encode(Pairs pairs)
{
    std::string out;
    for (const auto &[key, value] : pairs) {
        if (!out.empty())
            out += ';';
        out += key;
        out += '=';
        out += escape(value);
    }
    return out;
}

// The decoded value of each key, in the order of keys; nullopt when absent.
std::vector<std::optional<std::string>> decode(const char *kind, const std::string &text,
                                               std::initializer_list<const char *> keys)
{
    std::vector<std::optional<std::string>> out(keys.size());
    // Empty text means that all keys are absent. It returns before the split, because an empty
    // pair would fail for want of "=".
    if (text.empty())
        return out;
    std::vector<std::string> pairs;
    // Splitting comes before unescaping. A ";" that belongs to a value is still "%3B" at this
    // point, so each one found here is a real separator.
    split(text, ';', pairs);
    for (const std::string &pair : pairs) {
        // The first "=" ends the key. A second one stays in the value, where unescape refuses it
        // as an unescaped character.
        size_t eq = pair.find('=');
        if (eq == std::string::npos)
            malformed(kind, "no \"=\" in", pair);
        std::string key = pair.substr(0, eq);
        // The index found here is also the result slot. It reaches keys.size() only when no key
        // matched, which the next test treats as unknown.
        size_t index = 0;
        for (const char *k : keys) {
            if (key == k)
                break;
            ++index;
        }
        if (index == keys.size())
            malformed(kind, "unknown key", key);
        // A slot is filled once its key has been seen, even with an empty value, so "app=;app=x"
        // is refused as a repeat instead of the last one winning.
        if (out[index])
            malformed(kind, "repeated key", key);
        out[index] = unescape(kind, pair.substr(eq + 1));
    }
    return out;
}

// Decimal text within [lo, hi]: an optional "-" and digits only.
long long number(const char *kind, const char *key, const std::optional<std::string> &v, long long lo, long long hi)
{
    // An absent key gives 0 without being tested against lo and hi. A key present with an empty
    // value is different: it has no digits and is refused below.
    if (!v)
        return 0;
    const std::string &s = *v;
    // The digits are checked by hand because strtoll alone would also take leading blanks, a "+"
    // or trailing text. A lone "-" fails too: its size 1 is not greater than start 1.
    size_t start = !s.empty() && s[0] == '-' ? 1 : 0;
    bool digits = s.size() > start;
    for (size_t i = start; i < s.size(); ++i)
        digits = digits && s[i] >= '0' && s[i] <= '9';
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good number look bad.
    errno = 0;
    long long n = digits ? strtoll(s.c_str(), nullptr, 10) : 0;
    // ERANGE is needed besides the bounds: 9223372036854775808 is clamped to LLONG_MAX, which
    // passes when hi is LLONG_MAX itself.
    if (!digits || errno == ERANGE || n < lo || n > hi)
        malformed(kind, key, s);
    return n;
}

int integer(const char *kind, const char *key, const std::optional<std::string> &v)
{
    // The bounds passed to number make the narrowing cast exact; 2147483648 throws instead of
    // wrapping to a negative int.
    return static_cast<int>(number(kind, key, v, INT_MIN, INT_MAX));
}

uint32_t unsigned32(const char *kind, const char *key, const std::optional<std::string> &v)
{
    // The lower bound of 0 would stop "-1" but let "-0" through, so any leading minus is refused
    // before the number is read.
    if (v && !v->empty() && (*v)[0] == '-')
        malformed(kind, key, *v);
    return static_cast<uint32_t>(number(kind, key, v, 0, UINT32_MAX));
}

bool boolean(const char *kind, const char *key, const std::optional<std::string> &v, bool dflt)
{
    // The default applies only when the key is absent. An empty value, as in "visible=", is
    // neither "0" nor "1" and throws.
    if (!v)
        return dflt;
    if (*v != "0" && *v != "1")
        malformed(kind, key, *v);
    return *v == "1";
}

// Makes an absent key and an empty value look the same to the caller, which suits text fields
// because both mean empty text.
std::string text(const std::optional<std::string> &v) { return v ? *v : std::string(); }

std::string num(long long n) { return std::to_string(n); }
std::string flag(bool b) { return b ? "1" : "0"; }

// Writes two upper-case digits per byte, so 21 bytes give 42 characters. An empty timebox is
// allowed and gives empty text; other lengths throw before anything is encoded.
std::string timeboxHex(const std::string &timebox)
{
    if (!timebox.empty() && timebox.size() != TIMEBOX_BYTES)
        THROW_BAD_DATA(0, "Timebox must be %zu bytes, not %zu", TIMEBOX_BYTES, timebox.size());
    std::string out;
    for (unsigned char c : timebox) {
        out += HEX[c >> 4];
        out += HEX[c & 0xf];
    }
    return out;
}

std::string timeboxBytes(const char *kind, const std::optional<std::string> &v)
{
    if (!v || v->empty())
        return std::string();
    // With the length fixed at 42, which is even, reading i and i + 1 in the loop below cannot run
    // past the end.
    if (v->size() != 2 * TIMEBOX_BYTES)
        malformed(kind, "timebox", *v);
    std::string out;
    for (size_t i = 0; i < v->size(); i += 2) {
        int h = hexDigitValue((*v)[i]), l = hexDigitValue((*v)[i + 1]);
        if (h < 0 || l < 0)
            malformed(kind, "timebox", *v);
        out += static_cast<char>(h * 16 + l);
    }
    return out;
}

} // namespace

std::string SamParser::WriteV1RoleData(const std::string &timebox)
{
    return encode({{"timebox", timeboxHex(timebox)}});
}

// Accepts sysrights although WriteV1RoleData leaves it out; text from that encoder therefore gives
// 0 here.
void SamParser::ParseV1RoleData(const std::string &data, std::string &timebox, uint32_t &sysrights)
{
    auto v = decode("role", data, {"timebox", "sysrights"});
    // The timebox is held back until sysrights has been read as well, so an exception from either
    // field leaves both arguments unchanged.
    std::string tb = timeboxBytes("role", v[0]);
    sysrights = unsigned32("role", "sysrights", v[1]);
    timebox = tb;
}

std::string SamParser::WriteV2RoleData(const std::string &timebox, uint32_t sysrights, bool allowLocalUser,
                                       bool visible, const std::string &customAttr)
{
    // The key names must match the list in ParseV2RoleData, since decode refuses a name it does
    // not know. Adding a key here without adding it there makes the new text unreadable.
    return encode({{"timebox", timeboxHex(timebox)},
                   {"sysrights", num(sysrights)},
                   {"allowlocal", flag(allowLocalUser)},
                   {"visible", flag(visible)},
                   {"customattr", customAttr}});
}

void SamParser::ParseV2RoleData(const std::string &data, std::string &timebox, uint32_t &sysrights,
                                bool &allowLocalUser, bool &visible, std::string &customAttr)
{
    const char *k = "role";
    auto v = decode(k, data, {"timebox", "sysrights", "allowlocal", "visible", "customattr"});
    // Every field is checked before any is set, so a failure changes nothing.
    std::string tb = timeboxBytes(k, v[0]);
    uint32_t bits = unsigned32(k, "sysrights", v[1]);
    bool local = boolean(k, "allowlocal", v[2], false);
    // The one boolean whose default is true: "sysrights=0" alone yields a visible role, while
    // "visible=0" has to be written out to hide it.
    bool vis = boolean(k, "visible", v[3], true);
    timebox = tb;
    sysrights = bits;
    allowLocalUser = local;
    visible = vis;
    customAttr = text(v[4]);
}

std::string SamParser::WriteV1PamData(const std::string &application) { return encode({{"app", application}}); }

void SamParser::ParseV1PamData(const std::string &data, std::string &application)
{
    application = text(decode("PAM", data, {"app"})[0]);
}

// Both generations share one PAM text, so a change to the V1 pair changes V2 as well.
std::string SamParser::WriteV2PamData(const std::string &application) { return WriteV1PamData(application); }

void SamParser::ParseV2PamData(const std::string &data, std::string &application) { ParseV1PamData(data, application); }

std::string SamParser::WriteV1CommandData(const std::string &command, int form, const std::string &runAs, int priority,
                                          int umask, const std::string &keep, const std::string &del,
                                          const std::string &path, const std::string &add, int flags)
{
    return encode({{"cmd", command},
                   {"form", num(form)},
                   {"runas", runAs},
                   {"priority", num(priority)},
                   {"umask", num(umask)},
                   {"keep", keep},
                   {"del", del},
                   {"path", path},
                   {"add", add},
                   {"flags", num(flags)}});
}

void SamParser::ParseV1CommandData(const std::string &data, std::string &command, int &form, std::string &runAs,
                                   int &priority, int &umask, std::string &keep, std::string &del, std::string &path,
                                   std::string &add, int &flags)
{
    const char *k = "command";
    // The indices into v below follow this list, not the order of the pairs in the text. Inserting
    // a key in the middle shifts each later index.
    auto v = decode(k, data, {"cmd", "form", "runas", "priority", "umask", "keep", "del", "path", "add", "flags"});
    // The four numbers are parsed before any argument is set, because they can still throw on a
    // bad value. The text fields were already unescaped by decode and need no further check.
    int f = integer(k, "form", v[1]), p = integer(k, "priority", v[3]), u = integer(k, "umask", v[4]),
        fl = integer(k, "flags", v[9]);
    command = text(v[0]);
    form = f;
    runAs = text(v[2]);
    priority = p;
    umask = u;
    keep = text(v[5]);
    del = text(v[6]);
    path = text(v[7]);
    add = text(v[8]);
    flags = fl;
}

std::string SamParser::WriteV2CommandData(const std::string &command, int form, const std::string &qmdoRunAs,
                                          const std::string &qmshRunAs, int priority, int umask,
                                          const std::string &keep, const std::string &del, const std::string &path,
                                          const std::string &add, int flags, const std::string &selinuxRole,
                                          const std::string &selinuxType, const std::string &digest)
{
    return encode({{"cmd", command},
                   {"form", num(form)},
                   {"qmdorunas", qmdoRunAs},
                   {"qmshrunas", qmshRunAs},
                   {"priority", num(priority)},
                   {"umask", num(umask)},
                   {"keep", keep},
                   {"del", del},
                   {"path", path},
                   {"add", add},
                   {"flags", num(flags)},
                   {"selinuxrole", selinuxRole},
                   {"selinuxtype", selinuxType},
                   {"digest", digest}});
}

void SamParser::ParseV2CommandData(const std::string &data, std::string &command, int &form, std::string &qmdoRunAs,
                                   std::string &qmshRunAs, int &priority, int &umask, std::string &keep,
                                   std::string &del, std::string &path, std::string &add, int &flags,
                                   std::string &selinuxRole, std::string &selinuxType, std::string &digest)
{
    const char *k = "command";
    // Two run-as keys replace the single one of V1, so the indices after them are one higher:
    // priority is v[4] here and v[3] in ParseV1CommandData.
    auto v = decode(k, data,
                    {"cmd", "form", "qmdorunas", "qmshrunas", "priority", "umask", "keep", "del", "path", "add",
                     "flags", "selinuxrole", "selinuxtype", "digest"});
    int f = integer(k, "form", v[1]), p = integer(k, "priority", v[4]), u = integer(k, "umask", v[5]),
        fl = integer(k, "flags", v[10]);
    command = text(v[0]);
    form = f;
    qmdoRunAs = text(v[2]);
    qmshRunAs = text(v[3]);
    priority = p;
    umask = u;
    keep = text(v[6]);
    del = text(v[7]);
    path = text(v[8]);
    add = text(v[9]);
    flags = fl;
    selinuxRole = text(v[11]);
    selinuxType = text(v[12]);
    digest = text(v[13]);
}

std::string SamParser::WriteV1AssignmentData(int64_t from, int64_t to)
{
    return encode({{"from", num(from)}, {"to", num(to)}});
}

void SamParser::ParseV1AssignmentData(const std::string &data, int64_t &from, int64_t &to)
{
    const char *k = "assignment";
    auto v = decode(k, data, {"from", "to"});
    int64_t f = number(k, "from", v[0], LLONG_MIN, LLONG_MAX);
    // Assigned directly because it is the last step that can throw; from is already checked and
    // waits in f, so a failure leaves both unchanged.
    to = number(k, "to", v[1], LLONG_MIN, LLONG_MAX);
    from = f;
}

std::string SamParser::WriteV2AssignmentData(int64_t from, int64_t to, const std::string &ptype,
                                             const std::string &customAttr)
{
    return encode({{"from", num(from)}, {"to", num(to)}, {"ptype", ptype}, {"customattr", customAttr}});
}

void SamParser::ParseV2AssignmentData(const std::string &data, int64_t &from, int64_t &to, std::string &ptype,
                                      std::string &customAttr)
{
    const char *k = "assignment";
    auto v = decode(k, data, {"from", "to", "ptype", "customattr"});
    int64_t f = number(k, "from", v[0], LLONG_MIN, LLONG_MAX);
    // As in V1, both times are checked before either argument changes, and the text fields follow
    // once nothing more can be refused.
    to = number(k, "to", v[1], LLONG_MIN, LLONG_MAX);
    from = f;
    ptype = text(v[2]);
    customAttr = text(v[3]);
}

std::string SamParser::WriteV2ScopeData(const std::string &group, const std::string &customAttr)
{
    return encode({{"group", group}, {"customattr", customAttr}});
}

void SamParser::ParseV2ScopeData(const std::string &data, std::string &group, std::string &customAttr)
{
    auto v = decode("scope", data, {"group", "customattr"});
    group = text(v[0]);
    customAttr = text(v[1]);
}

std::string SamParser::WriteV2StoreData(const Int64 &assignments, const Int64 &roles, const Int64 &rights)
{
    return encode(
        {{"assignments", assignments.toString()}, {"roles", roles.toString()}, {"rights", rights.toString()}});
}

void SamParser::ParseV2StoreData(const std::string &data, Int64 &assignments, Int64 &roles, Int64 &rights)
{
    const char *k = "store";
    auto v = decode(k, data, {"assignments", "roles", "rights"});
    // The three counts are read as signed 64-bit decimals and kept in locals, so a bad third value
    // does not leave the first two already replaced.
    long long a = number(k, "assignments", v[0], LLONG_MIN, LLONG_MAX);
    long long ro = number(k, "roles", v[1], LLONG_MIN, LLONG_MAX);
    long long ri = number(k, "rights", v[2], LLONG_MIN, LLONG_MAX);
    assignments = Int64(a);
    roles = Int64(ro);
    rights = Int64(ri);
}

std::string SamParser::WriteV1ApplicationData(bool qmEnabled) { return encode({{"qmenabled", flag(qmEnabled)}}); }

void SamParser::ParseV1ApplicationData(const std::string &data, bool &qmEnabled)
{
    // The value is unpacked in one expression; if decode or boolean throws, the assignment never
    // happens and qmEnabled keeps its value.
    qmEnabled = boolean("application", "qmenabled", decode("application", data, {"qmenabled"})[0], false);
}

AuditLevel GetAuditLevelFromSysRights(uint32_t sysrights)
{
    // The shift moves the two mask bits down to 0 to 3, the values of AuditLevel: 0x60 & 0x30 is
    // 0x20, and 0x20 >> 4 is 2, AUDIT_REQUIRED. Changing the mask means changing the shift too.
    return static_cast<AuditLevel>((sysrights & SYSRIGHTS_AUDIT_MASK) >> 4);
}

std::string AuditLevelToString(AuditLevel level)
{
    switch (level) {
    case AUDIT_IF_POSSIBLE:
        return "AuditIfPossible";
    case AUDIT_NOT_REQUESTED:
        return "AuditNotRequested";
    case AUDIT_REQUIRED:
        return "AuditRequired";
    // Covers AUDIT_UNDEFINED, which results from both audit bits being set, and any other value
    // cast to the enum.
    default:
        return "AuditUndefined";
    }
}

bool IsAlwaysPermitLogin(uint32_t sysrights) { return (sysrights & SYSRIGHTS_ALWAYS_PERMIT_LOGIN) != 0; }

} // namespace sam
