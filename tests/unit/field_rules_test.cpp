// The strict number rule of the field commands.
#include "commands/field_rules.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// The base is given by the caller and never guessed from the text: "08" is 8 in base 10. The
// maximum itself is allowed, as 7 with a limit of 7 shows, right up to the largest 64-bit value.
TEST(FieldRules, NumbersAreDigitsWithinTheirRange)
{
    struct Case {
        const char* value;
        uint64_t max;
        int base;
        uint64_t want;
    } ok[] = {
        {"0", UINT32_MAX, 10, 0},
        {"08", UINT32_MAX, 10, 8},
        {"4294967295", UINT32_MAX, 10, 4294967295u},
        {"0777", 0777, 8, 0777},
        {"18446744073709551615", UINT64_MAX, 10, UINT64_MAX},
        {"7", 7, 10, 7},
    };
    for (const Case& c : ok)
        EXPECT_EQ(c.want, ParseNumberField("f", c.value, c.max, c.base)) << c.value;
}

// Signs, blanks, prefixes and exponents are refused rather than skipped or cut off. In base 8,
// "1000" is 512 and exceeds 0777, which is 511, and "08" contains a digit that the base does not
// have. Values too big for 64 bits must not wrap round into the range.
TEST(FieldRules, AnythingElseIsRefusedNamingFieldAndValue)
{
    struct Case {
        const char* value;
        uint64_t max;
        int base;
    } bad[] = {
        {"", UINT32_MAX, 10},          {"-1", UINT32_MAX, 10},        {"+1", UINT32_MAX, 10},
        {" 1", UINT32_MAX, 10},        {"1 ", UINT32_MAX, 10},        {"0x10", UINT32_MAX, 10},
        {"1e3", UINT32_MAX, 10},       {"4294967296", UINT32_MAX, 10}, {"99999999999999999999", UINT32_MAX, 10},
        {"18446744073709551616", UINT64_MAX, 10},                     {"8", 7, 10},
        {"1000", 0777, 8},             {"08", 0777, 8},               {"\xd9\xa1", UINT32_MAX, 10},
        {"5", 0, 10},
    };
    for (const Case& c : bad) {
        try {
            ParseNumberField("uid", c.value, c.max, c.base);
            ADD_FAILURE() << "accepted " << c.value;
        } catch (const vorn::BadDataException& e) {
            EXPECT_EQ(2, e.rc()) << c.value;
            EXPECT_EQ("Invalid value for uid: " + std::string(c.value), e.what()) << c.value;
        }
    }
    // A value that cannot be shown as it stands is shown escaped.
    try {
        // One newline makes the whole value unshowable, so the harmless 1 is escaped as well,
        // giving \31\0a.
        ParseNumberField("gid", std::string("1\n", 2));
        ADD_FAILURE();
    } catch (const vorn::BadDataException& e) {
        EXPECT_EQ(std::string("Invalid value for gid: \\31\\0a"), e.what());
    }
}

} // namespace
