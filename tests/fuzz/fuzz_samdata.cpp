// Authorization data of every record kind; the first byte picks the kind
// and the direction.
// Text to record: text of any shape is refused only with a
// vorn::BadDataException that leaves every output as it was, or decoded;
// what decodes had only the kind's keys, each once, and encodes to text of
// the kind's keys in their fixed order that decodes to the same record and
// encodes again to the same text.
// Record to text: a record built from the input's bytes, free text of any
// bytes included, encodes to printable text of exactly the kind's keys and
// decodes back unchanged.
#include "fuzz_check.h"
#include "zel/samparser.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using sam::SamParser;

namespace {

// The outputs of every kind; a kind uses the first few of each array, in
// the order of its encoder's arguments.
struct Record {
    std::string s[10];
    int i[4];
    uint32_t u;
    bool b[2];
    int64_t t[2];
    Int64 n[3];
    bool operator==(const Record&) const = default;
};

// Values no decoder gives for an absent key, so that a change is seen.
Record sentinel()
{
    Record r;
    for (std::string& s : r.s)
        s = "\x01keep";
    std::fill(std::begin(r.i), std::end(r.i), 77);
    r.u = 77;
    r.b[0] = true; // both opposite to their defaults
    r.b[1] = false;
    std::fill(std::begin(r.t), std::end(r.t), 77);
    std::fill(std::begin(r.n), std::end(r.n), Int64(77));
    return r;
}

struct Kind {
    const char* name;
    std::vector<std::string> keys;  // as written, in order
    std::vector<std::string> extra; // also read
    int ns, ni, nu, nb, nt, nn;     // fields used of each array
    bool timebox;                   // s[0] is a timebox
    bool sysrightsWritten;
    void (*parse)(const std::string&, Record&);
    std::string (*write)(const Record&);
};

const Kind KINDS[] = {
    {"V1 role", {"timebox"}, {"sysrights"}, 1, 0, 1, 0, 0, 0, true, false,
     [](const std::string& t, Record& r) { SamParser::ParseV1RoleData(t, r.s[0], r.u); },
     [](const Record& r) { return SamParser::WriteV1RoleData(r.s[0]); }},
    {"V2 role", {"timebox", "sysrights", "allowlocal", "visible", "customattr"}, {}, 2, 0, 1, 2, 0, 0, true, true,
     [](const std::string& t, Record& r) { SamParser::ParseV2RoleData(t, r.s[0], r.u, r.b[0], r.b[1], r.s[1]); },
     [](const Record& r) { return SamParser::WriteV2RoleData(r.s[0], r.u, r.b[0], r.b[1], r.s[1]); }},
    {"V1 PAM", {"app"}, {}, 1, 0, 0, 0, 0, 0, false, true,
     [](const std::string& t, Record& r) { SamParser::ParseV1PamData(t, r.s[0]); },
     [](const Record& r) { return SamParser::WriteV1PamData(r.s[0]); }},
    {"V2 PAM", {"app"}, {}, 1, 0, 0, 0, 0, 0, false, true,
     [](const std::string& t, Record& r) { SamParser::ParseV2PamData(t, r.s[0]); },
     [](const Record& r) { return SamParser::WriteV2PamData(r.s[0]); }},
    {"V1 command",
     {"cmd", "form", "runas", "priority", "umask", "keep", "del", "path", "add", "flags"},
     {},
     6, 4, 0, 0, 0, 0, false, true,
     [](const std::string& t, Record& r) {
         SamParser::ParseV1CommandData(t, r.s[0], r.i[0], r.s[1], r.i[1], r.i[2], r.s[2], r.s[3], r.s[4], r.s[5],
                                       r.i[3]);
     },
     [](const Record& r) {
         return SamParser::WriteV1CommandData(r.s[0], r.i[0], r.s[1], r.i[1], r.i[2], r.s[2], r.s[3], r.s[4], r.s[5],
                                              r.i[3]);
     }},
    {"V2 command",
     {"cmd", "form", "qmdorunas", "qmshrunas", "priority", "umask", "keep", "del", "path", "add", "flags",
      "selinuxrole", "selinuxtype", "digest"},
     {},
     10, 4, 0, 0, 0, 0, false, true,
     [](const std::string& t, Record& r) {
         SamParser::ParseV2CommandData(t, r.s[0], r.i[0], r.s[1], r.s[2], r.i[1], r.i[2], r.s[3], r.s[4], r.s[5],
                                       r.s[6], r.i[3], r.s[7], r.s[8], r.s[9]);
     },
     [](const Record& r) {
         return SamParser::WriteV2CommandData(r.s[0], r.i[0], r.s[1], r.s[2], r.i[1], r.i[2], r.s[3], r.s[4], r.s[5],
                                              r.s[6], r.i[3], r.s[7], r.s[8], r.s[9]);
     }},
    {"V1 assignment", {"from", "to"}, {}, 0, 0, 0, 0, 2, 0, false, true,
     [](const std::string& t, Record& r) { SamParser::ParseV1AssignmentData(t, r.t[0], r.t[1]); },
     [](const Record& r) { return SamParser::WriteV1AssignmentData(r.t[0], r.t[1]); }},
    {"V2 assignment", {"from", "to", "ptype", "customattr"}, {}, 2, 0, 0, 0, 2, 0, false, true,
     [](const std::string& t, Record& r) { SamParser::ParseV2AssignmentData(t, r.t[0], r.t[1], r.s[0], r.s[1]); },
     [](const Record& r) { return SamParser::WriteV2AssignmentData(r.t[0], r.t[1], r.s[0], r.s[1]); }},
    {"V2 scope", {"group", "customattr"}, {}, 2, 0, 0, 0, 0, 0, false, true,
     [](const std::string& t, Record& r) { SamParser::ParseV2ScopeData(t, r.s[0], r.s[1]); },
     [](const Record& r) { return SamParser::WriteV2ScopeData(r.s[0], r.s[1]); }},
    {"V2 store", {"assignments", "roles", "rights"}, {}, 0, 0, 0, 0, 0, 3, false, true,
     [](const std::string& t, Record& r) { SamParser::ParseV2StoreData(t, r.n[0], r.n[1], r.n[2]); },
     [](const Record& r) { return SamParser::WriteV2StoreData(r.n[0], r.n[1], r.n[2]); }},
    {"V1 application", {"qmenabled"}, {}, 0, 0, 0, 1, 0, 0, false, true,
     [](const std::string& t, Record& r) { SamParser::ParseV1ApplicationData(t, r.b[0]); },
     [](const Record& r) { return SamParser::WriteV1ApplicationData(r.b[0]); }},
};
constexpr size_t NKINDS = sizeof(KINDS) / sizeof(KINDS[0]);

// The input's bytes, taken from the front; zeros once they run out.
struct Bytes {
    const uint8_t* p;
    size_t n;
    uint8_t byte()
    {
        if (!n)
            return 0;
        --n;
        return *p++;
    }
    std::string text(size_t len)
    {
        len = std::min(len, n);
        std::string s(reinterpret_cast<const char*>(p), len);
        p += len;
        n -= len;
        return s;
    }
    template <class T> T number()
    {
        T v{};
        size_t len = std::min(sizeof v, n);
        std::memcpy(&v, p, len);
        p += len;
        n -= len;
        return v;
    }
};

Record generate(const Kind& k, Bytes& in)
{
    Record r = sentinel();
    for (int j = 0; j < k.ns; ++j)
        r.s[j] = in.text(in.byte());
    if (k.timebox && r.s[0].size() != 21)
        r.s[0] = r.s[0].empty() ? std::string() : (r.s[0] + std::string(21, '\0')).substr(0, 21);
    for (int j = 0; j < k.ni; ++j)
        r.i[j] = in.number<int>();
    if (k.nu)
        r.u = in.number<uint32_t>();
    for (int j = 0; j < k.nb; ++j)
        r.b[j] = in.byte() & 1;
    for (int j = 0; j < k.nt; ++j)
        r.t[j] = in.number<int64_t>();
    for (int j = 0; j < k.nn; ++j)
        r.n[j] = Int64(in.number<long long>());
    return r;
}

// The keys of an encoded text, in order; aborts unless it is printable
// ASCII made of key=value pairs.
std::vector<std::string> keysOf(const std::string& text)
{
    std::vector<std::string> pairs, keys;
    if (text.empty())
        return keys;
    for (unsigned char c : text)
        FUZZ_CHECK(c >= 0x20 && c <= 0x7e);
    split(text, ';', pairs);
    for (const std::string& p : pairs) {
        size_t eq = p.find('=');
        FUZZ_CHECK(eq != std::string::npos && p.find('=', eq + 1) == std::string::npos);
        keys.push_back(p.substr(0, eq));
    }
    return keys;
}

// Encodes, checks the stored form and decodes again: the record that the
// text stands for.
Record writeAndRead(const Kind& k, const Record& r, std::string& text)
{
    text = k.write(r);
    FUZZ_CHECK(keysOf(text) == k.keys);
    Record back = sentinel();
    k.parse(text, back); // must not throw
    return back;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const Kind& kind = KINDS[(data[0] & 0x7f) % NKINDS];
    Bytes in{data + 1, size - 1};

    if (data[0] & 0x80) {
        Record r = generate(kind, in);
        std::string text;
        Record back = writeAndRead(kind, r, text);
        if (!kind.sysrightsWritten)
            r.u = 0;
        FUZZ_CHECK(back == r);
        return 0;
    }

    const std::string text = in.text(in.n);
    Record r = sentinel();
    try {
        kind.parse(text, r);
    } catch (const vorn::BadDataException&) {
        FUZZ_CHECK(r == sentinel());
        return 0;
    }
    // Only the kind's keys, each once, every pair with exactly one "=".
    std::set<std::string> seen;
    for (const std::string& key : keysOf(text)) {
        FUZZ_CHECK(std::count(kind.keys.begin(), kind.keys.end(), key) ||
                   std::count(kind.extra.begin(), kind.extra.end(), key));
        FUZZ_CHECK(seen.insert(key).second);
    }

    std::string written, again;
    Record back = writeAndRead(kind, r, written);
    if (!kind.sysrightsWritten)
        r.u = 0;
    FUZZ_CHECK(back == r);
    writeAndRead(kind, back, again);
    FUZZ_CHECK(again == written);
    return 0;
}
