// Text helpers of the directory library: splitting, prefixes and suffixes,
// number conversions, hex, printable forms and formatting.
#include "zel/int64.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Parts = std::vector<std::string>;

// Calls the text helpers with fixed inputs and compares exact results, mostly at the edges: empty
// text, integer limits, letter case, bytes outside ASCII and malformed input. The tests share no
// objects and can run in any order. Where a helper can refuse its input, the test also checks what
// the caller is left with, such as the exception's text or an untouched buffer.
TEST(Text, StringSplitKeepsEmptyPiecesCrackStringDropsThem)
{
    struct Case {
        std::string text;
        Parts split, cracked;
    };
    const Case cases[] = {
        {"A;;RP;;;WD", {"A", "", "RP", "", "", "WD"}, {"A", "RP", "WD"}},
        {"a", {"a"}, {"a"}},
        {";", {"", ""}, {}},
        {"", {}, {}},
        {";x;", {"", "x", ""}, {"x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Parts s, k{"kept"};
        // The returned count equals the number of pieces. Empty text gives none, while a lone
        // separator gives two empty ones.
        EXPECT_EQ(c.split.size(), StringSplit(';', c.text, s));
        EXPECT_EQ(c.split, s);
        EXPECT_EQ(c.cracked.size(), CrackString(";", c.text, k));
        Parts expect{"kept"};
        expect.insert(expect.end(), c.cracked.begin(), c.cracked.end());
        EXPECT_EQ(expect, k) << "appends to what is there";
    }
    Parts aces;
    // The first argument is a set of separator characters: the text is cut at either parenthesis,
    // and the empty piece between ")" and "(" is dropped.
    CrackString("()", "(A;;RP;;;WD)(D;;WP;;;BU)", aces);
    EXPECT_EQ((Parts{"A;;RP;;;WD", "D;;WP;;;BU"}), aces);
}

TEST(Text, PrefixesAndSuffixes)
{
    EXPECT_TRUE(startsWith("rs-env", "rs-"));
    EXPECT_FALSE(startsWith("RS-env", "rs-"));
    EXPECT_TRUE(startsWith("RS-env", "rs-", false));
    // The third argument asks for matching case and the fourth skips outer blanks, so "  /bin"
    // starts with "/" only when the fourth is true.
    EXPECT_TRUE(startsWith("  /bin", "/", true, true));
    EXPECT_FALSE(startsWith("  /bin", "/"));
    EXPECT_FALSE(startsWith("a", "ab"));
    EXPECT_TRUE(startsWith("x", ""));
    EXPECT_TRUE(endsWith("user@EXAMPLE.com", "@example.com", false));
    EXPECT_FALSE(endsWith("user@EXAMPLE.com", "@example.com"));
    EXPECT_TRUE(endsWith("a.b  ", ".b", true, true));
    EXPECT_FALSE(endsWith("b", "ab"));
    EXPECT_EQ("user", StripSuffix("user@example.com", "@example.com"));
    EXPECT_EQ("user@example.com", StripSuffix("user@example.com", "@other.com"));
    EXPECT_EQ("user", StripSuffix("user@EXAMPLE.COM", "@example.com", false));
    EXPECT_EQ("", StripSuffix("x", "x"));
}

TEST(Text, NumberConversions)
{
    EXPECT_EQ("0", itoa(0, 10));
    EXPECT_EQ("-2147483648", itoa(-2147483648LL, 10));
    // The lowest value is written as a subtraction because 9223372036854775808 does not fit a long
    // long literal. It has no positive counterpart, so a conversion cannot simply negate it.
    EXPECT_EQ("-9223372036854775808", itoa(static_cast<long long>(-9223372036854775807LL - 1), 10));
    EXPECT_EQ("ff", itoa(255, 16));
    // Negative numbers are a sign and a magnitude in every base tried here: -5 in base 2 is
    // "-101", not a two's complement pattern.
    EXPECT_EQ("-101", itoa(-5, 2));
    EXPECT_EQ("4294967295", uitoa(4294967295u, 10));
    EXPECT_EQ("777", uitoa(511, 8));
    EXPECT_EQ(4u, atoui("04"));
    // Leading blanks are skipped and reading stops at the first character that is no digit; text
    // without a leading number gives 0.
    EXPECT_EQ(12u, atoui(" 12abc"));
    EXPECT_EQ(0u, atoui("abc"));
    EXPECT_EQ(0u, atoui(""));
    EXPECT_EQ(4294967295u, atoui(std::string("4294967295")));
    // A bare literal would select the C library's atoi, so the std::string is needed to reach the
    // overload under test.
    EXPECT_EQ(-3, atoi(std::string("-3x")));
    EXPECT_EQ(0, atoi(std::string("")));

    for (const char* d : {"0", "123", "007"})
        EXPECT_TRUE(IsDigitStr(d)) << d;
    for (const char* d : {"", "-1", "+1", "1 ", "1a", " 1"})
        EXPECT_FALSE(IsDigitStr(d)) << d;
}

TEST(Text, Int64Text)
{
    EXPECT_EQ(9223372036854775807LL, Int64(std::string("9223372036854775807")).toLongLong());
    EXPECT_EQ(-42, Int64(std::string("-42")).toLongLong());
    EXPECT_EQ("-7", Int64(-7).toString());
    EXPECT_EQ(-1LL, Int64(-1).toLongLong()) << "int is sign-extended";
    // Unlike atoui, Int64 refuses blanks and trailing characters. The last text is one above the
    // largest signed 64-bit value.
    for (const char* bad : {"", "-", "1.5", "12x", " 1", "9223372036854775808"}) {
        try {
            Int64 v{std::string(bad)};
            ADD_FAILURE() << bad;
        } catch (const vorn::BadDataException& e) {
            // The message must quote the refused text. For "" find returns 0, so there only the
            // exception's type is really tested.
            EXPECT_NE(std::string::npos, std::string(e.what()).find(bad)) << e.what();
        }
    }
}

TEST(Text, HexConversions)
{
    // The 15 zero bytes between 0xff and 0xab become the 30 zeros in the expected text.
    const unsigned char box[21] = {0x00, 0x01, 0x7f, 0x80, 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xab};
    std::string hex = Uint8ArrayToHex(box, 21, false);
    EXPECT_EQ("00017f80ff" + std::string(30, '0') + "ab", hex);
    EXPECT_EQ("00017F80FF" + std::string(30, '0') + "AB", Uint8ArrayToHex(box, 21, true));
    unsigned char back[21];
    ASSERT_TRUE(HexToUint8Array(hex, back, 21, false));
    EXPECT_EQ(0, memcmp(box, back, 21));
    ASSERT_TRUE(HexToUint8Array(Uint8ArrayToHex(box, 21, true), back, 21, false));
    EXPECT_EQ(0, memcmp(box, back, 21));

    unsigned char keep[2] = {9, 9};
    // With false as the last argument the text must fill the buffer exactly: two bytes need four
    // hex digits, so shorter, longer, odd and non-hex texts fail.
    for (const char* bad : {"", "0", "000", "zz00", "000000"})
        EXPECT_FALSE(HexToUint8Array(bad, keep, 2, false)) << bad;
    EXPECT_EQ(9, keep[0]) << "a refused text leaves the buffer";
    // With true a shorter text is accepted and the rest of the buffer is zeroed.
    EXPECT_TRUE(HexToUint8Array("ab", keep, 2, true));
    EXPECT_EQ(0xab, keep[0]);
    EXPECT_EQ(0, keep[1]);
}

TEST(Text, PrintableForms)
{
    EXPECT_EQ("plain text", printable("plain text"));
    EXPECT_EQ("M\xc3\xbcller", printable("M\xc3\xbcller"));
    EXPECT_EQ("", printable(""));
    // One control character turns the whole string into hex, even the printable "A", which is
    // 0x41. The literal is split because "\x05A" would be read as a single escape.
    EXPECT_EQ("\\01\\05\\41", printable(std::string("\x01\x05" "A")));
    EXPECT_EQ("\\00", printable(std::string(1, '\0')));
}

TEST(Text, StrtimeAndVS)
{
    setenv("TZ", "UTC", 1);
    // The C library takes up the changed TZ here, so the local times below do not depend on the
    // machine.
    tzset();
    // One day plus 3661 seconds, which is 1 hour, 1 minute and 1 second, hence 01:01:01 on the
    // second of January.
    time_t t = 86400 + 3661;
    EXPECT_EQ("1970-01-02 01:01:01", strtime(&t));
    long long ll = 1700000000;
    EXPECT_EQ("2023-11-14 22:13:20", strtime(&ll));
    EXPECT_EQ("", strtime(static_cast<const time_t*>(nullptr)));

    EXPECT_EQ("cn=x-7", VS("cn=%s-%d", "x", 7));
    std::string longText(2000, 'a');
    EXPECT_EQ(longText + "!", VS("%s!", longText.c_str())) << "no length limit";
    EXPECT_EQ("", VS("%s", ""));
}

TEST(Text, LowerUpperKeepNonAscii)
{
    EXPECT_EQ("abc\xc3\x9c", lower("ABC\xc3\x9c"));
    EXPECT_EQ("ABC\xc3\xbc", upper("abc\xc3\xbc"));
}

} // namespace
