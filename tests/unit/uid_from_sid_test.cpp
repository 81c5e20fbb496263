// UNIX ids packed from SIDs and the domain-id map check.
#include "commands/uid_from_sid.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// An id has 31 bits: the low 22 are the rid, the 9 above them come from the fourth sub-authority.
// Higher bits are cut off without an error, so different SIDs can share an id: domain 512 with rid
// 4194304 gives 0.
TEST(UidFromSid, PacksDomainBitsAboveTheRid)
{
    struct Case {
        const char* sid;
        const char* id;
    } cases[] = {
        {"S-1-5-21-1-2-3-500", "12583412"},              // (3 << 22) | 500
        {"S-1-5-21-1-2-0-1000", "1000"},
        {"S-1-5-21-1-2-511-4194303", "2147483647"},       // every bit of both masks
        {"S-1-5-21-1-2-512-4194304", "0"},                // bits above the masks dropped
        {"S-1-5-21-3623811015-3361044348-30300820-1013", "620758005"}, // (148 << 22) | 1013,
        {"s-1-5-21-1-2-3-500", "12583412"},
        {"S-1-5-32-544", "544"},                          // no fourth sub-authority: domain part 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.id, GenerateUidFromSid(c.sid)) << c.sid;
    // The same domain, two rids: the ids differ in the rid bits only.
    unsigned long a = std::stoul(GenerateUidFromSid("S-1-5-21-9-9-77-1"));
    // 4000000 still fits below 4194304 (2 to the 22nd), so it cannot spill into the domain bits;
    // both ids keep 77 << 22, or 322961408, above the rid.
    unsigned long b = std::stoul(GenerateUidFromSid("S-1-5-21-9-9-77-4000000"));
    EXPECT_EQ(a & ~0x3FFFFFul, b & ~0x3FFFFFul);
}

TEST(UidFromSid, GivenDomainIdReplacesTheSidsOwn)
{
    // The SID's own 3 is ignored: (1 << 22) | 1500 is 4195804. The given number is cut to 9 bits
    // too, so 512 becomes 0 and leaves the bare rid.
    EXPECT_EQ("4195804", GenerateUidFromSidAndDomainID("S-1-5-21-1-2-3-1500", 1));
    EXPECT_EQ("1500", GenerateUidFromSidAndDomainID("S-1-5-21-1-2-3-1500", 512));
    EXPECT_EQ("2143289844", GenerateUidFromSidAndDomainID("S-1-5-21-1-2-3-500", 511));
}

// Both functions must refuse the same texts. 4294967296 is one more than a 32-bit sub-authority
// can hold, and a trailing blank or an empty part between two dashes is enough to refuse.
TEST(UidFromSid, TextThatIsNoSidIsRefused)
{
    for (const char* bad : {"", "S-1-5-21-x-2", "S-1-", "1-5-21-1", "S-2-5-21-1-2-3-4", "S-1-5-21-1-2-3-4294967296",
                            "S-1-5-21-1-2-3-500 ", "S-1-5-21--500"}) {
        EXPECT_THROW(GenerateUidFromSid(bad), vorn::BadDataException) << bad;
        EXPECT_THROW(GenerateUidFromSidAndDomainID(bad, 1), vorn::BadDataException) << bad;
    }
}

// Ids from 0 to 511 are accepted, the range that fits the 9 domain bits of an id. The message
// quotes the offending entry alone; for a duplicate that is the later of the two. An empty map is
// valid, but an empty entry between two commas is not.
TEST(UidFromSid, DomainIdMap)
{
    struct Case {
        const char* map;
        const char* error; // "" when the map is valid
    } cases[] = {
        {"a=1,b=2", ""},
        {"a=1,b=01", ""}, // ids compare as text
        {"a=0,b=511", ""},
        {"", ""},
        {"a=1,b=1", "Duplicate domain id entry: b=1"},
        {"a=1,a=2", "Duplicate domain id entry: a=2"},
        {"a=1,A=2", ""}, // domains compare exactly
        {"a=512", "Wrong domain id entry: a=512"},
        {"a=", "Wrong domain id entry: a="},
        {"=5", "Wrong domain id entry: =5"},
        {"a5", "Wrong domain id entry: a5"},
        {"a=x1", "Wrong domain id entry: a=x1"},
        {"a=-1", "Wrong domain id entry: a=-1"},
        {"a= 1", "Wrong domain id entry: a= 1"},
        {"a=4294967297", "Wrong domain id entry: a=4294967297"}, // would wrap into range
        {"a=1,,b=2", "Wrong domain id entry: "},
        {"a=b=1", "Wrong domain id entry: a=b=1"},
    };
    for (const Case& c : cases) {
        // Stays empty when the check returns, which is what the valid maps expect.
        std::string got;
        try {
            CheckDomainIdMap(c.map);
        } catch (const vorn::BadDataException& e) {
            got = e.what();
        }
        EXPECT_EQ(c.error, got) << c.map;
    }
}

} // namespace
