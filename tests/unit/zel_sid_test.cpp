// SIDs of every shape: text and binary forms, the parts the id mapping and
// the SDDL code read, and text that must be refused.
#include "zel/sid.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Appends byte by byte so that zero bytes survive; building the string from a char pointer would
// stop at the first one. Taking ints lets values such as 0xdc be listed without a narrowing error.
std::string bytes(std::initializer_list<int> b)
{
    std::string r;
    for (int c : b)
        r += static_cast<char>(c);
    return r;
}

// One SID in each form. escaped writes every binary byte as a backslash and two lower-case hex
// digits. rid is the last sub-authority, or 0 when there is none, and domain is the text without
// that last part.
struct SidCase {
    const char* text;
    std::string binary;
    const char* escaped;
    unsigned count;
    uint32_t rid;
    const char* domain;
};

// The binary form is a revision byte, a count byte, six authority bytes with the highest first,
// then four bytes per sub-authority with the lowest first. For S-1-5-32-544 the count is 2, so the
// length is 8 + 2 * 4 = 16, and 544 (0x220) is stored as 0x20, 2, 0, 0.
const SidCase kSids[] = {
    {"S-1-0-0", bytes({1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "\\01\\01\\00\\00\\00\\00\\00\\00\\00\\00\\00\\00", 1, 0,
     "S-1-0"},
    {"S-1-1-0", bytes({1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}), "\\01\\01\\00\\00\\00\\00\\00\\01\\00\\00\\00\\00", 1, 0,
     "S-1-1"},
    {"S-1-5-18", bytes({1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0}), "\\01\\01\\00\\00\\00\\00\\00\\05\\12\\00\\00\\00", 1, 18,
     "S-1-5"},
    {"S-1-5-32-544", bytes({1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0}),
     "\\01\\02\\00\\00\\00\\00\\00\\05\\20\\00\\00\\00\\20\\02\\00\\00", 2, 544, "S-1-5-32"},
    {"S-1-5", bytes({1, 0, 0, 0, 0, 0, 0, 5}), "\\01\\00\\00\\00\\00\\00\\00\\05", 0, 0, ""},
    {"S-1-5-21-1004336348-1177238915-682003330-512",
     bytes({1, 5, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 0xdc, 0xf4, 0xdc, 0x3b, 0x83, 0x3d, 0x2b, 0x46, 0x82, 0x8b, 0xa6,
            0x28, 0x00, 0x02, 0x00, 0x00}),
     "\\01\\05\\00\\00\\00\\00\\00\\05\\15\\00\\00\\00\\dc\\f4\\dc\\3b\\83\\3d\\2b\\46\\82\\8b\\a6\\28\\00\\02\\00"
     "\\00",
     5, 512, "S-1-5-21-1004336348-1177238915-682003330"},
    {"S-1-5-21-4294967295-0-1-4294967295",
     bytes({1, 5, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 1, 0, 0, 0, 0xff, 0xff, 0xff,
            0xff}),
     "\\01\\05\\00\\00\\00\\00\\00\\05\\15\\00\\00\\00\\ff\\ff\\ff\\ff\\00\\00\\00\\00\\01\\00\\00\\00\\ff\\ff\\ff"
     "\\ff",
     5, 4294967295u, "S-1-5-21-4294967295-0-1"},
    // an authority of 2^32 and above is printed in hex, as Windows does
    {"S-1-0x010000000000-7", bytes({1, 1, 1, 0, 0, 0, 0, 0, 7, 0, 0, 0}),
     "\\01\\01\\01\\00\\00\\00\\00\\00\\07\\00\\00\\00", 1, 7, "S-1-0x010000000000"},
};

TEST(Sid, TextAndBinaryFormsAgree)
{
    for (const SidCase& c : kSids) {
        SCOPED_TRACE(c.text);
        // Text and binary both arrive as a std::string, so the argument's type does not tell the
        // two forms apart.
        vorn::SID fromText{std::string(c.text)};
        vorn::SID fromBin{c.binary};
        EXPECT_EQ(c.binary, fromText.value());
        EXPECT_EQ(fromText, fromBin);
        EXPECT_EQ(c.text, fromText.toMSString());
        EXPECT_EQ(c.text, fromBin.toMSString());
        EXPECT_EQ(c.escaped, fromText.toEscapedString());
        EXPECT_EQ(c.count, fromText.getSubAuthorityCount());
        EXPECT_EQ(c.rid, fromText.getObjectRid());
        // S-1-5 has no sub-authority to drop, so its domain is the null SID, whose text is empty.
        EXPECT_EQ(c.domain, fromText.domainSID().toMSString());
        EXPECT_FALSE(fromText.isNull());
    }
}

TEST(Sid, LowerCaseSAndHexAuthorityAreReadToo)
{
    EXPECT_EQ("S-1-5-18", vorn::SID(std::string("s-1-5-18")).toMSString());
    // The hex authority equals 5, below 2^32, so it is printed back in decimal.
    EXPECT_EQ("S-1-5-18", vorn::SID(std::string("S-1-0x000000000005-18")).toMSString());
}

TEST(Sid, SubAuthoritiesAndRid)
{
    vorn::SID s{std::string("S-1-5-21-111-222-333-1105")};
    EXPECT_EQ(21u, s.getSubAuthority(0));
    // The sub-authorities are 21, 111, 222, 333 and 1105 at indexes 0 to 4, so this holds only
    // while DOMAIN_INDEX is 3.
    EXPECT_EQ(333u, s.getSubAuthority(vorn::WELL_KNOWN_RID::DOMAIN_INDEX));
    EXPECT_EQ(1105u, s.getSubAuthority(4));
    // The result is 0 rather than an exception, so a caller that must tell this from a real 0 has
    // to check the count.
    EXPECT_EQ(0u, s.getSubAuthority(5)) << "past the end";
    EXPECT_EQ(5u, s.getIdentifierAuthority());

    s.setObjectRid(512);
    EXPECT_EQ("S-1-5-21-111-222-333-512", s.toMSString());
    vorn::SID noRid{std::string("S-1-5")};
    // Setting a RID replaces the last sub-authority and never adds one, so a SID without any
    // throws. Reading the RID of such a SID gives 0 instead.
    EXPECT_THROW(noRid.setObjectRid(1), vorn::BadDataException);
    EXPECT_TRUE(noRid.domainSID().isNull());
}

TEST(Sid, NullSidAndAssignment)
{
    vorn::SID n;
    EXPECT_TRUE(n.isNull());
    EXPECT_EQ("", n.toMSString());
    // Empty input is the exception to the refusal of malformed text: it makes a null SID.
    EXPECT_TRUE(vorn::SID(std::string()).isNull());

    vorn::SID a{std::string("S-1-5-32-544")}, b{std::string("S-1-5-18")};
    b = a;
    EXPECT_EQ(a.value(), b.value());
    EXPECT_EQ(a, b);
    // Assigning a null SID must clear the earlier value, not leave it in place.
    b = n;
    EXPECT_TRUE(b.isNull());
    EXPECT_NE(a, b);
}

TEST(Sid, MalformedTextIsRefusedNamingIt)
{
    // The numeric limits are tested at the first value that no longer fits: 4294967296 is 2^32,
    // and 281474976710656 and 0x1000000000000 are both 2^48.
    const char* bad[] = {
        "S-1",                    // no authority
        "S-1-",                   // empty authority
        "S-1-5-",                 // trailing dash
        "S-1-5--18",              // empty sub-authority
        "S-2-5-18",               // revision other than 1
        "S-1-5-18x",              // junk
        "S-1-5- 18",              // blank
        "S-1-5-+18",              // sign
        "S-1-5--1",               // negative
        "S-1-5-4294967296",       // sub-authority above 32 bits
        "S-1-281474976710656-1",  // authority above 48 bits
        "S-1-0x1000000000000-1",  // hex authority above 48 bits
        "S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16", // 16 sub-authorities
        "S-1-0xZZ-1",
        "SID-1-5-18",
        "nonsense",
        "1-5-18",
    };
    for (const char* t : bad) {
        SCOPED_TRACE(t);
        try {
            // The braces matter: with parentheses this line would declare a function named s, and
            // nothing would be parsed.
            vorn::SID s{std::string(t)};
            ADD_FAILURE() << "accepted as " << s.toMSString();
        } catch (const vorn::BadDataException& e) {
            // The message must quote the refused text in full, so that a user can find the bad
            // entry.
            EXPECT_NE(std::string::npos, std::string(e.what()).find(t)) << e.what();
            EXPECT_EQ(2, e.rc());
        }
    }
    EXPECT_NO_THROW(vorn::SID(std::string("S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15"))) << "15 is the maximum";
}

TEST(Sid, MalformedBinaryIsRefused)
{
    // The length must be exactly 8 + 4 * count. A count of 1 needs 12 bytes, so the first two
    // entries, with 11 and 13, fail on either side. The last is shorter than the 8-byte header
    // itself.
    const std::string bad[] = {
        bytes({1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0}),    // short by one byte
        bytes({1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0, 0}), // one byte too many
        bytes({2, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0}), // revision 2
        bytes({1, 16, 0, 0, 0, 0, 0, 5}),             // 16 sub-authorities claimed
        bytes({1, 0, 0}),
    };
    // Braces again: vorn::SID(b) as a statement would declare a new null SID named b and never
    // throw.
    for (const std::string& b : bad)
        EXPECT_THROW(vorn::SID{b}, vorn::BadDataException);
}

} // namespace
