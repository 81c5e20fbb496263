// The authorization data texts: round trips of every record kind, the fixed
// points other code relies on, the defaults and malformed input.
#include "zel/samparser.h"

#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using sam::SamParser;

namespace {

// Free text that must come back unchanged and never forge a key or a
// separator.
const std::vector<std::string> TEXTS = {
    "",
    "plain text",
    "a;b=c%d",
    "ptype=a;visible=0;sysrights=4294967295",
    "%25%3B",
    "\xc3\xa9t\xc3\xa9 \xe2\x82\xac",
    std::string("\x01\x7f\xff\x80\x1b[0m", 8),
    "=;=;;==",
    "tab\there\nnewline\r",
};

// Gives 21 bytes, the only length a timebox may have besides zero. The step of 13 wraps past 255,
// so the values are spread over the byte range: a start of 40 runs 40, 53, 66 and ends at 300 -
// 256 = 44.
std::string timebox(unsigned char start)
{
    std::string t;
    for (unsigned char i = 0; i < 21; ++i)
        t += static_cast<char>(start + i * 13);
    return t;
}

// The keys of an encoded text, in order; checks it is printable ASCII.
std::vector<std::string> keysOf(const std::string &text)
{
    for (unsigned char c : text)
        EXPECT_TRUE(c >= 0x20 && c <= 0x7e) << "byte " << int(c) << " in " << text;
    std::vector<std::string> pairs, keys;
    split(text, ';', pairs);
    for (const std::string &p : pairs) {
        // A pair must hold exactly one "=", so one inside a value has to be escaped. If there is
        // none, eq is npos, eq + 1 wraps to 0 and substr returns the whole pair, so a bad text is
        // reported without an exception.
        size_t eq = p.find('=');
        EXPECT_NE(std::string::npos, eq) << p;
        EXPECT_EQ(std::string::npos, p.find('=', eq + 1)) << p;
        keys.push_back(p.substr(0, eq));
    }
    return keys;
}

// Lets an expected list be written inline. With more than one key it needs its own parentheses
// inside EXPECT_EQ, because the preprocessor would split the macro arguments at the commas between
// braces.
typedef std::vector<std::string> Keys;

TEST(SamParser, RoleDataRoundTrips)
{
    const uint32_t bits[] = {0, 1, 0x40, 0x80000000u, UINT32_MAX};
    for (size_t i = 0; i < TEXTS.size(); ++i) {
        SCOPED_TRACE(printable(TEXTS[i]));
        // Every third text goes with an empty timebox, the others with a filled one, so both
        // permitted lengths are covered alongside the various texts.
        std::string tb = i % 3 == 0 ? std::string() : timebox(static_cast<unsigned char>(i * 40));
        uint32_t s = bits[i % 5];
        bool local = i % 2, vis = i % 3 != 1;
        std::string text = SamParser::WriteV2RoleData(tb, s, local, vis, TEXTS[i]);
        EXPECT_EQ((Keys{"timebox", "sysrights", "allowlocal", "visible", "customattr"}), keysOf(text));
        // All outputs start at values that differ from the expected ones, the flags as the
        // negation of what was written. A parser that forgets to set a field therefore fails the
        // comparison.
        std::string tb2 = "x", ca = "x";
        uint32_t s2 = 7;
        bool local2 = !local, vis2 = !vis;
        SamParser::ParseV2RoleData(text, tb2, s2, local2, vis2, ca);
        EXPECT_EQ(tb, tb2);
        EXPECT_EQ(s, s2);
        EXPECT_EQ(local, local2);
        EXPECT_EQ(vis, vis2);
        EXPECT_EQ(TEXTS[i], ca);

        text = SamParser::WriteV1RoleData(tb);
        EXPECT_EQ(Keys{"timebox"}, keysOf(text));
        SamParser::ParseV1RoleData(text, tb2, s2);
        EXPECT_EQ(tb, tb2);
        // The V1 text has no rights in it, yet the parser has an output for them. It must be reset
        // to 0, not left at the value from the V2 parse above.
        EXPECT_EQ(0u, s2);
    }
}

TEST(SamParser, CommandDataRoundTrips)
{
    const int ints[] = {0, -1, INT_MAX, INT_MIN, 18, 511};
    const size_t n = TEXTS.size();
    for (size_t i = 0; i < n; ++i) {
        // Both helpers rotate through their lists, so neighbouring fields of one record get
        // different values and swapped fields are noticed. As i runs over all the texts, each text
        // passes through each text field. There are nine texts, so t(9) is t(0) again.
        auto t = [&](size_t k) { return TEXTS[(i + k) % n]; };
        auto v = [&](size_t k) { return ints[(i + k) % 6]; };
        SCOPED_TRACE(printable(t(0)));
        std::string text = SamParser::WriteV1CommandData(t(0), v(0), t(1), v(1), v(2), t(2), t(3), t(4), t(5), v(3));
        EXPECT_EQ((Keys{"cmd", "form", "runas", "priority", "umask", "keep", "del", "path", "add", "flags"}),
                  keysOf(text));
        std::string c, ra, ke, de, pa, ad;
        // 99 is not among the tested numbers, so a field that is not assigned cannot pass by
        // chance.
        int fo = 99, pr = 99, um = 99, fl = 99;
        SamParser::ParseV1CommandData(text, c, fo, ra, pr, um, ke, de, pa, ad, fl);
        EXPECT_EQ((std::vector<std::string>{t(0), t(1), t(2), t(3), t(4), t(5)}),
                  (std::vector<std::string>{c, ra, ke, de, pa, ad}));
        EXPECT_EQ((std::vector<int>{v(0), v(1), v(2), v(3)}), (std::vector<int>{fo, pr, um, fl}));

        // V2 replaces the single runas by qmdorunas and qmshrunas and adds three fields at the
        // end. The parse below receives qmdorunas in ra, the variable that held runas for V1.
        text = SamParser::WriteV2CommandData(t(0), v(0), t(1), t(2), v(1), v(2), t(3), t(4), t(5), t(6), v(3), t(7),
                                             t(8), t(9));
        EXPECT_EQ((Keys{"cmd", "form", "qmdorunas", "qmshrunas", "priority", "umask", "keep", "del", "path", "add",
                        "flags", "selinuxrole", "selinuxtype", "digest"}),
                  keysOf(text));
        std::string qs, sr, st, dg;
        SamParser::ParseV2CommandData(text, c, fo, ra, qs, pr, um, ke, de, pa, ad, fl, sr, st, dg);
        EXPECT_EQ((std::vector<std::string>{t(0), t(1), t(2), t(3), t(4), t(5), t(6), t(7), t(8), t(9)}),
                  (std::vector<std::string>{c, ra, qs, ke, de, pa, ad, sr, st, dg}));
        EXPECT_EQ((std::vector<int>{v(0), v(1), v(2), v(3)}), (std::vector<int>{fo, pr, um, fl}));
    }
}

TEST(SamParser, OtherRecordsRoundTrip)
{
    // Covers both ends of the 64-bit range, a negative time, and 4102444800, which no longer fits
    // a signed 32-bit integer.
    const int64_t times[] = {0, 1, -1, 1700000000, INT64_MAX, INT64_MIN, 4102444800LL};
    const std::string ptypes[] = {"u", "g", "a", "x", "%", "#", ""};
    const size_t n = TEXTS.size();
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(printable(TEXTS[i]));
        // The two indexes are three apart in a list of seven distinct times, so from and to are
        // never equal and an exchange of the two shows.
        int64_t from = times[i % 7], to = times[(i + 3) % 7];
        // Includes "%", which has to be escaped like free text, and the empty type.
        const std::string &pt = ptypes[i % 7];
        std::string text = SamParser::WriteV2AssignmentData(from, to, pt, TEXTS[i]);
        EXPECT_EQ((Keys{"from", "to", "ptype", "customattr"}), keysOf(text));
        int64_t f = 5, t = 5;
        std::string p = "q", ca = "q";
        SamParser::ParseV2AssignmentData(text, f, t, p, ca);
        EXPECT_EQ(from, f);
        EXPECT_EQ(to, t);
        EXPECT_EQ(pt, p);
        EXPECT_EQ(TEXTS[i], ca);
        text = SamParser::WriteV1AssignmentData(from, to);
        EXPECT_EQ((Keys{"from", "to"}), keysOf(text));
        SamParser::ParseV1AssignmentData(text, f, t);
        EXPECT_EQ(from, f);
        EXPECT_EQ(to, t);

        text = SamParser::WriteV2ScopeData(TEXTS[i], TEXTS[(i + 1) % n]);
        EXPECT_EQ((Keys{"group", "customattr"}), keysOf(text));
        std::string g;
        SamParser::ParseV2ScopeData(text, g, ca);
        EXPECT_EQ(TEXTS[i], g);
        EXPECT_EQ(TEXTS[(i + 1) % n], ca);

        // Runs all four pairings, so text written by either version must be readable by the other.
        // The braced lists compile only while both functions in each have the same signature.
        for (auto write : {SamParser::WriteV1PamData, SamParser::WriteV2PamData}) {
            for (auto parse : {SamParser::ParseV1PamData, SamParser::ParseV2PamData}) {
                std::string app = "q";
                parse(write(TEXTS[i]), app);
                EXPECT_EQ(TEXTS[i], app);
            }
        }

        // The three counters reuse the extreme times, at offsets 0, 3 and 5, so they differ within
        // a round and cover negative and 64-bit values.
        Int64 a(static_cast<long long>(from)), r(static_cast<long long>(to)),
            ri(static_cast<long long>(times[(i + 5) % 7])), a2, r2, ri2(3);
        text = SamParser::WriteV2StoreData(a, r, ri);
        EXPECT_EQ((Keys{"assignments", "roles", "rights"}), keysOf(text));
        SamParser::ParseV2StoreData(text, a2, r2, ri2);
        EXPECT_EQ((std::vector<long long>{a.toLongLong(), r.toLongLong(), ri.toLongLong()}),
                  (std::vector<long long>{a2.toLongLong(), r2.toLongLong(), ri2.toLongLong()}));
    }
    for (bool on : {true, false}) {
        // Starts as the opposite of what was written, so the parser has to assign it in both
        // rounds.
        bool got = !on;
        SamParser::ParseV1ApplicationData(SamParser::WriteV1ApplicationData(on), got);
        EXPECT_EQ(on, got);
    }
}

TEST(SamParser, FixedPointsHold)
{
    // PAM data is "app=" and the pattern; the default rights are written raw.
    EXPECT_EQ("app=qmssh-*", SamParser::WriteV2PamData("qmssh-*"));
    // The asterisk and the hyphen need no escaping, so these patterns can be appended to "app=" by
    // plain concatenation and still parse to themselves.
    for (const char *p : {"*", "ssh", "sshd", "qmssh-*", "qmssh-shell", "qmssh-exec", "qmssh-scp", "qmssh-sftp"}) {
        std::string app;
        SamParser::ParseV2PamData(std::string("app=") + p, app);
        EXPECT_EQ(p, app);
    }
    // The assignments to everyone are found by "ptype=<code>" in the data,
    // and free text cannot pretend to be one.
    for (const char *code : {"a", "x"}) {
        EXPECT_NE(std::string::npos,
                  SamParser::WriteV2AssignmentData(0, 0, code, "").find(std::string("ptype=") + code));
        // The "=" in the free text is stored as %3D, giving "ptype%3Da" for the code a. The only
        // real "ptype=" in this text is followed by u, so a search for the code finds nothing.
        std::string forged = SamParser::WriteV2AssignmentData(0, 0, "u", std::string("ptype=") + code);
        EXPECT_EQ(std::string::npos, forged.find(std::string("ptype=") + code)) << forged;
    }
    // The stored form, byte for byte.
    std::string tb;
    // Bytes 0x00 to 0x13 and then 0xff: this covers the zero byte, values that need a leading zero
    // in hexadecimal, and the highest byte.
    for (int i = 0; i < 21; ++i)
        tb += static_cast<char>(i == 20 ? 0xff : i);
    // Hexadecimal is written in upper case and flags as 1 or 0. In free text ";" becomes %3B, "="
    // becomes %3D, "%" becomes %25, and each byte of a non-ASCII character is escaped by itself,
    // so c3 a9 gives %C3%A9. Changing any of this changes the stored form.
    EXPECT_EQ("timebox=000102030405060708090A0B0C0D0E0F10111213FF;sysrights=4294967295;allowlocal=1;visible=0;"
              "customattr=a%3Bb%3Dc%25d%C3%A9",
              SamParser::WriteV2RoleData(tb, UINT32_MAX, true, false, "a;b=c%d\xc3\xa9"));
    // An empty value still gets its key, so the set of keys in a written record does not depend on
    // the data.
    EXPECT_EQ("from=-5;to=9223372036854775807;ptype=%25;customattr=",
              SamParser::WriteV2AssignmentData(-5, INT64_MAX, "%", ""));
    EXPECT_EQ("qmenabled=1", SamParser::WriteV1ApplicationData(true));
    // Hexadecimal digits of either case are read.
    std::string back;
    uint32_t s = 0;
    SamParser::ParseV1RoleData("timebox=000102030405060708090a0b0c0d0e0f10111213ff", back, s);
    EXPECT_EQ(tb, back);
    // A timebox is empty or 21 bytes.
    EXPECT_THROW(SamParser::WriteV2RoleData(std::string(5, 'x'), 0, false, true, ""), vorn::BadDataException);
}

TEST(SamParser, EmptyTextGivesTheDefaults)
{
    // Each output starts away from its default. Visible is the one flag here whose default is
    // true, so it starts as false.
    std::string tb = "x", ca = "x";
    uint32_t s = 9;
    bool local = true, vis = false;
    SamParser::ParseV2RoleData("", tb, s, local, vis, ca);
    EXPECT_EQ("", tb);
    EXPECT_EQ(0u, s);
    EXPECT_FALSE(local);
    EXPECT_TRUE(vis);
    EXPECT_EQ("", ca);

    std::string c = "x", ra = "x", qs = "x", ke = "x", de = "x", pa = "x", ad = "x", sr = "x", st = "x", dg = "x";
    int fo = 9, pr = 9, um = 9, fl = 9;
    SamParser::ParseV2CommandData("", c, fo, ra, qs, pr, um, ke, de, pa, ad, fl, sr, st, dg);
    // The concatenation is empty only if every one of the ten strings is, so one comparison covers
    // them all.
    EXPECT_EQ(std::string(), c + ra + qs + ke + de + pa + ad + sr + st + dg);
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), (std::vector<int>{fo, pr, um, fl}));

    int64_t f = 9, t = 9;
    std::string p = "x";
    SamParser::ParseV2AssignmentData("", f, t, p, ca);
    EXPECT_EQ((std::vector<int64_t>{0, 0}), (std::vector<int64_t>{f, t}));
    EXPECT_EQ("", p + ca);

    Int64 a(9), r(9), ri(9);
    SamParser::ParseV2StoreData("", a, r, ri);
    // The bitwise OR is zero only when all three counters are zero.
    EXPECT_EQ(0, a.toLongLong() | r.toLongLong() | ri.toLongLong());

    bool qm = true;
    SamParser::ParseV1ApplicationData("", qm);
    EXPECT_FALSE(qm);
    std::string app = "x", g = "x";
    SamParser::ParseV2PamData("", app);
    SamParser::ParseV2ScopeData("", g, ca);
    EXPECT_EQ("", app + g + ca);

    // Keys that are absent default too; the order they come in is free.
    SamParser::ParseV2RoleData("visible=0;sysrights=3", tb, s, local, vis, ca);
    // The text named visible before sysrights, the reverse of the written order, and left out the
    // other three keys.
    EXPECT_EQ(3u, s);
    EXPECT_FALSE(vis);
}

TEST(SamParser, MalformedTextIsRefusedAndChangesNothing)
{
    // Each text is wrong in one way. The numeric limits are missed by one: 4294967296 is
    // UINT32_MAX + 1. Of the timeboxes, one is too short, one has the right 42 digits but no
    // hexadecimal ones, and one has 44 digits, which is 22 bytes.
    const std::vector<std::string> roles = {
        "visible",             // no "="
        "=1",                  // empty key
        "colour=blue",         // unknown key
        "Visible=1",           // keys are exact
        "visible=1;visible=1", // repeated
        "visible=1;",          // empty pair
        ";visible=1",
        "visible=2",
        "visible=",
        "sysrights=-1",
        "sysrights=4294967296",
        "sysrights=12a",
        "sysrights= 1",
        "sysrights=+1",
        "customattr=a=b", // unescaped "="
        "customattr=%4",  // short escape
        "customattr=%",
        "customattr=%zz",
        "customattr=\xc3\xa9", // raw non-ASCII
        std::string("customattr=a\nb"),
        "timebox=00",
        "timebox=" + std::string(42, 'g'),
        "timebox=" + std::string(44, '0'),
    };
    for (const std::string &text : roles) {
        SCOPED_TRACE(printable(text));
        // These are the values a refused parse must leave alone. In "visible=1;visible=1" the
        // first pair is valid by itself, so a parser that assigned while reading would turn vis to
        // true before it met the repeated key. Nothing may be assigned until the whole text has
        // been accepted.
        std::string tb = "keep", ca = "keep";
        uint32_t s = 42;
        bool local = true, vis = false;
        EXPECT_THROW(SamParser::ParseV2RoleData(text, tb, s, local, vis, ca), vorn::BadDataException);
        EXPECT_EQ("keep", tb);
        EXPECT_EQ(42u, s);
        EXPECT_TRUE(local);
        EXPECT_FALSE(vis);
    }

    struct Case {
        const char *what;
        std::string text;
        // The parsers take different outputs, so each row wraps its call in a lambda and the loop
        // can treat all rows alike.
        std::function<void(const std::string &)> parse;
    };
    // Shared outputs for the lambdas, which capture them by reference. The plain numbers and the
    // flag are left unset because they only serve as targets and are not read here.
    std::string s1, s2, s3, s4, s5, s6, s7, s8, s9, s10;
    int i1, i2, i3, i4;
    int64_t t1, t2;
    Int64 n1, n2, n3;
    bool b;
    uint32_t u;
    // The range rows are one past the limit: 2147483648 is INT_MAX + 1 and 9223372036854775808 is
    // INT64_MAX + 1. The V1 rows with qmdorunas and ptype use keys that V2 accepts, so each
    // version must keep its own list of keys.
    const Case cases[] = {
        {"form out of int", "form=2147483648",
         [&](const std::string &t) { SamParser::ParseV1CommandData(t, s1, i1, s2, i2, i3, s3, s4, s5, s6, i4); }},
        {"umask not decimal", "umask=0x1f",
         [&](const std::string &t) {
             SamParser::ParseV2CommandData(t, s1, i1, s2, s3, i2, i3, s4, s5, s6, s7, i4, s8, s9, s10);
         }},
        {"V1 command has no qmdorunas", "qmdorunas=root",
         [&](const std::string &t) { SamParser::ParseV1CommandData(t, s1, i1, s2, i2, i3, s3, s4, s5, s6, i4); }},
        {"time beyond 64 bits", "from=9223372036854775808",
         [&](const std::string &t) { SamParser::ParseV1AssignmentData(t, t1, t2); }},
        {"ptype in V1 assignment", "ptype=a",
         [&](const std::string &t) { SamParser::ParseV1AssignmentData(t, t1, t2); }},
        {"store count not a number", "roles=abc",
         [&](const std::string &t) { SamParser::ParseV2StoreData(t, n1, n2, n3); }},
        {"flag word", "qmenabled=yes", [&](const std::string &t) { SamParser::ParseV1ApplicationData(t, b); }},
        {"PAM pattern with raw separator", "app=a;b", [&](const std::string &t) { SamParser::ParseV2PamData(t, s1); }},
        {"scope key typo", "groups=g", [&](const std::string &t) { SamParser::ParseV2ScopeData(t, s1, s2); }},
        {"V1 role sysrights", "sysrights=x", [&](const std::string &t) { SamParser::ParseV1RoleData(t, s1, u); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(c.parse(c.text), vorn::BadDataException);
    }
}

} // namespace
