// GUID text forms against pairs as Windows shows them: objectGUID / schema
// GUID bytes on the wire and the dashed text Windows prints for them.
#include "zel/guid.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The two forms order the bytes differently. The first three groups of the text are reversed on
// the wire: bf967aba is stored as ba7a96bf, 0de6 as e60d and 11d0 as d011. The last eight bytes
// keep their order.
struct KnownGuid {
    const char* wireHex;  // the attribute value bytes, in order
    const char* msString; // what Windows prints
};

const KnownGuid kKnown[] = {
    // schemaIDGUID of the class user
    {"ba7a96bfe60dd011a28500aa003049e2", "bf967aba-0de6-11d0-a285-00aa003049e2"},
    // schemaIDGUID of the attribute member
    {"c07996bfe60dd011a28500aa003049e2", "bf9679c0-0de6-11d0-a285-00aa003049e2"},
    // the extended right User-Force-Change-Password
    {"709529006d24d011a76800aa006e0529", "00299570-246d-11d0-a768-00aa006e0529"},
    {"00000000000000000000000000000000", "00000000-0000-0000-0000-000000000000"},
    {"ffffffffffffffffffffffffffffffff", "ffffffff-ffff-ffff-ffff-ffffffffffff"},
};

// Takes two hex digits for each byte, so the text needs at least 32; byte 1 comes from characters
// 2 and 3.
vorn::Guid fromWire(const std::string& hex)
{
    unsigned char b[16];
    for (int i = 0; i < 16; ++i)
        b[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return vorn::Guid(b);
}

// One pair drives every text form: each output is compared with the expected text, and each
// accepted input must give an equal GUID.
TEST(Guid, TextFormsOfKnownWindowsPairs)
{
    for (const KnownGuid& k : kKnown) {
        SCOPED_TRACE(k.msString);
        vorn::Guid g = fromWire(k.wireHex);
        EXPECT_EQ(k.msString, g.toRealMSString());
        EXPECT_EQ(k.wireHex, g.toString());

        // Builds a backslash before each byte, as in \ba\7a\96, in wire order.
        std::string escaped;
        for (int i = 0; i < 16; ++i)
            escaped += "\\" + std::string(k.wireHex).substr(2 * i, 2);
        EXPECT_EQ(escaped, g.toEscapedString());

        vorn::Guid back;
        back.fromRealMSString(k.msString);
        EXPECT_EQ(g, back);
        // Reading ignores the case of the digits and accepts a pair of braces around the text.
        vorn::Guid upperBraced;
        std::string up = k.msString;
        for (char& c : up)
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        upperBraced.fromRealMSString("{" + up + "}");
        EXPECT_EQ(g, upperBraced);

        EXPECT_EQ(g, vorn::Guid(std::string(k.wireHex)));           // 32 characters: plain hex
        EXPECT_EQ(g, vorn::Guid(std::string(k.msString)));          // 36: read like an extended DN
        EXPECT_EQ(g, vorn::Guid(g.toDN()));                         // "<GUID=...>"
        // Text after the closing bracket is ignored, so a whole extended DN can be given.
        EXPECT_EQ(g, vorn::Guid("<GUID=" + std::string(k.msString) + ">;<SID=S-1-5-18>;CN=x,DC=y"));
        vorn::Guid hv;
        hv.fromHexValue(escaped);
        EXPECT_EQ(g, hv);
        // Only the row of 32 zeros may count as null.
        EXPECT_EQ(std::string(k.wireHex) == std::string(32, '0'), g.isNull());
    }
}

// Each text must be refused by the constructor and by fromRealMSString, and
// isValidGuidStringFormat must answer false for it.
TEST(Guid, MalformedTextIsRefusedNamingIt)
{
    const char* bad[] = {
        "",
        "bf967aba-0de6-11d0-a285-00aa003049e",   // one digit short
        "bf967aba-0de6-11d0-a285-00aa003049e2x", // one too many
        "bf967abaX0de6-11d0-a285-00aa003049e2",  // wrong separator
        "bf967aba-0de6-11d0-a285-00aa003049eg",  // not hex
        "{bf967aba-0de6-11d0-a285-00aa003049e2", // unbalanced brace
        "<GUID=1234>;CN=x",
        "<GUID=ba7a96bfe60dd011a28500aa003049e2",
        "CN=x,DC=y",
    };
    for (const char* t : bad) {
        SCOPED_TRACE(t);
        try {
            // Braces are needed: with parentheses this line would declare a function and construct
            // nothing.
            vorn::Guid g{std::string(t)};
            ADD_FAILURE() << "accepted";
        } catch (const vorn::BadDataException& e) {
            // The error has to quote the refused text; for the empty one this check is met by any
            // message.
            EXPECT_NE(std::string::npos, std::string(e.what()).find(t)) << e.what();
            EXPECT_EQ(2, e.rc());
        }
        vorn::Guid g;
        EXPECT_THROW(g.fromRealMSString(t), vorn::BadDataException);
        EXPECT_FALSE(vorn::Guid::isValidGuidStringFormat(t));
    }
    vorn::Guid g;
    // The length is right and only the last two characters are not hex, so the fault shows up
    // late. The next call gives 2 pairs where 16 are needed.
    EXPECT_THROW(g.fromString("ba7a96bfe60dd011a28500aa003049zz"), vorn::BadDataException);
    EXPECT_THROW(g.fromHexValue("\\ba\\7a"), vorn::BadDataException);
    // The same object went through both refused calls. Bytes stored before the fault was found
    // would make it non-null.
    EXPECT_TRUE(g.isNull()) << "a refused text must leave the GUID unchanged";
}

// This check is narrower than reading: fromRealMSString takes braces and the constructor takes
// plain hex, but both are rejected here. Upper case is allowed.
TEST(Guid, ValidStringFormatIsTheDashedFormOnly)
{
    EXPECT_TRUE(vorn::Guid::isValidGuidStringFormat("bf967aba-0de6-11d0-a285-00aa003049e2"));
    EXPECT_TRUE(vorn::Guid::isValidGuidStringFormat("BF967ABA-0DE6-11D0-A285-00AA003049E2"));
    EXPECT_FALSE(vorn::Guid::isValidGuidStringFormat("{bf967aba-0de6-11d0-a285-00aa003049e2}"));
    EXPECT_FALSE(vorn::Guid::isValidGuidStringFormat("ba7a96bfe60dd011a28500aa003049e2"));
}

// The set drops repeats, so a size of 100 means that no two were equal.
TEST(Guid, GenerateGivesDistinctNonNullGuids)
{
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        vorn::Guid g;
        g.generate();
        EXPECT_FALSE(g.isNull());
        seen.insert(g.toString());
    }
    EXPECT_EQ(100u, seen.size());
}

TEST(Guid, EqualityIsByteWise)
{
    vorn::Guid a = fromWire(kKnown[0].wireHex), b = fromWire(kKnown[1].wireHex);
    EXPECT_NE(a, b);
    // Two different GUIDs must be ordered one way or the other; which comes first is left open.
    EXPECT_TRUE(a < b || b < a);
    EXPECT_EQ(vorn::Guid(), vorn::Guid());
}

} // namespace
