// The serialised form of objects: byte-exact round trips (binary values,
// empty values, odd names) and refusal of corrupt bytes.
#include "zel/adobject.h"
#include "zel/constants.h"
#include "zel/serialize.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vorn::ADObject;

// Every byte value once, including zero, so a value handled as a C string would be cut at its
// first byte. The counter is an int because an unsigned char could never reach 256 and the loop
// would not end.
std::string allBytes()
{
    std::string b;
    for (int i = 0; i < 256; ++i)
        b += static_cast<char>(i);
    return b;
}

// One object with the shapes that are easy to lose in encoding: an escaped comma in the DN, binary
// values, a truncated list, an attribute without values, and values that are empty or consist of
// zero bytes.
ADObject sample()
{
    ADObject o("CN=Smith\\, John,OU=Users,DC=example,DC=com");
    const unsigned char g[16] = {0xba, 0x7a, 0x96, 0xbf, 0xe6, 0x0d, 0xd0, 0x11, 0xa2, 0x85, 0, 0xaa, 0, 0x30, 0x49, 0xe2};
    o.setGuid(vorn::Guid(g));
    o.setSid(vorn::SID(std::string("S-1-5-21-1-2-3-1105")));
    o.setAcquired(1700000000);
    o.setIndexed(true);
    // The GUID contains zero bytes, so the string is built with an explicit length of 16.
    o[AD_OBJECT_GUID].addVal(std::string(reinterpret_cast<const char*>(g), 16), false, false);
    o[AD_NT_SECDESC].addVal(allBytes(), false, false);
    // The second argument marks the list as truncated, and the round trip must bring that mark
    // back.
    o["member"].load({"CN=a,DC=x", "CN=b,DC=x"}, true);
    o["description"].addVal("M\xc3\xbcller \"quoted\"\n", false, false);
    o["empty"].clear();
    // The length is given because a string built from the bare literal would stop at the first
    // zero byte and be empty.
    o["nul"].addVal(std::string("\0\0", 2), false, false);
    o["nul"].addVal("", false, false);
    return o;
}

// Holds plain copies of what an object exposes, so two objects can be compared in one step. The
// defaulted comparison goes member by member and is sensitive to the order of attributes and of
// values.
struct Snapshot {
    std::string guid, sid;
    time_t acquired;
    bool indexed;
    std::vector<std::pair<std::string, std::vector<std::string>>> attrs;
    std::vector<bool> truncated;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snap(const ADObject& o)
{
    Snapshot s{o.guid().toString(), o.sid().toMSString(), o.getAcquired(), o.isIndexed(), {}, {}};
    for (auto& [name, a] : o) {
        // The two vectors grow together, so entry i of truncated belongs to entry i of attrs.
        s.attrs.push_back({name, a.getValues()});
        s.truncated.push_back(a.truncated());
    }
    return s;
}

TEST(Serialize, RoundTripIsByteExact)
{
    ADObject o = sample();
    vorn::ADSerializer ser = o.getSerialized();
    std::string bytes(reinterpret_cast<const char*>(ser.get()), ser.len());

    // With false as the last argument the bytes are only held, and decoding is left to deSerialize
    // or to the first access.
    ADObject back(ser.get(), ser.len(), false);
    EXPECT_FALSE(back.isNull()) << "a pending serialised form is not null";
    back.deSerialize(false);
    EXPECT_TRUE(snap(o) == snap(back));
    EXPECT_EQ(allBytes(), back[AD_NT_SECDESC].toString());
    EXPECT_TRUE(back["member"].truncated());
    EXPECT_FALSE(back["description"].isChanged()) << "a decoded object is as read";
    EXPECT_EQ(2u, back["nul"].size());

    // Encoding the decoded object again must give identical bytes, which also requires that the
    // order of attributes survives decoding.
    vorn::ADSerializer again = back.getSerialized();
    EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(again.get()), again.len()));
}

TEST(Serialize, DecodesLazilyOnFirstUse)
{
    vorn::ADSerializer ser = sample().getSerialized();
    ADObject lazy(ser.get(), ser.len(), false);
    EXPECT_EQ("CN=Smith\\, John,OU=Users,DC=example,DC=com", lazy.dn());
    // A fresh object is needed for each accessor: the first access decodes the whole object, after
    // which the next accessor would prove nothing.
    ADObject lazy2(ser.get(), ser.len(), false);
    EXPECT_EQ("S-1-5-21-1-2-3-1105", lazy2.sid().toMSString());
    ADObject lazy3(ser.get(), ser.len(), false);
    lazy3["description"] = "edited";
    EXPECT_EQ("edited", ADObject(lazy3.getSerialized().get(), lazy3.getSerialized().len(), true).getString("description", ""))
        << "edits after decoding are in the next serialised form";
}

TEST(Serialize, EmptyObjectRoundTrips)
{
    ADObject o;
    // An acquired time alone does not make an object non-null, and a negative one must survive the
    // trip.
    o.setAcquired(-1);
    vorn::ADSerializer ser = o.getSerialized();
    ADObject back(ser.get(), ser.len(), true);
    EXPECT_TRUE(back.isNull());
    EXPECT_EQ(-1, back.getAcquired());
    EXPECT_TRUE(back.sid().isNull());
}

TEST(Serialize, CorruptBytesAreRefused)
{
    vorn::ADSerializer ser = sample().getSerialized();
    std::string good = ser.bytes();
    std::vector<std::string> bad;
    bad.push_back("");
    bad.push_back("XOB1" + good.substr(4));          // wrong magic
    bad.push_back(good + "x");                       // trailing byte
    // The form starts with a 4-byte magic and 16 bytes of GUID. So 3 cuts inside the magic, 19 one
    // byte before the end of the GUID, and 30 after the start of the SID part. The last cut lacks
    // a single byte.
    for (size_t cut : {size_t(3), size_t(19), size_t(30), good.size() / 2, good.size() - 1})
        bad.push_back(good.substr(0, cut));          // cut short anywhere
    std::string hugeCount = good;
    hugeCount[4 + 16] = '\xff';                      // SID length far past the end
    bad.push_back(hugeCount);
    for (const std::string& b : bad) {
        SCOPED_TRACE(b.size());
        EXPECT_THROW(ADObject(reinterpret_cast<const unsigned char*>(b.data()), b.size(), true), vorn::BadDataException);
        // The constructor must accept corrupt bytes when decoding is deferred, and the error then
        // comes from the first access.
        ADObject lazy(reinterpret_cast<const unsigned char*>(b.data()), b.size(), false);
        EXPECT_THROW(lazy.dn(), vorn::BadDataException) << "a corrupt pending form never reads as empty";
    }
}

} // namespace
