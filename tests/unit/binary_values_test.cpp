// How directory values cross into Tcl and back: binary values as byte arrays
// of exactly their bytes, text as strings when it is UTF-8 and as byte arrays
// when it is not, and the words of a script back to the same bytes. Then
// which attributes count as binary without a directory.
#include "directory/schema_syntax.h"
#include "tcl/cpptcl.h"
#include "test_support.h"
#include "tcl_help.h"
#include "zel/text.h"

#include <gtest/gtest.h>
#include <tcl.h>

#include <string>

namespace {

std::string highBytes()
{
    std::string s;
    for (int c = 0x80; c <= 0xFF; ++c)
        s += static_cast<char>(c);
    return s;
}

std::string hex(const std::string& bytes)
{
    return Uint8ArrayToHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

bool isByteArray(Tcl_Obj* o) { return o->typePtr && std::string(o->typePtr->name) == "bytearray" && !o->bytes; }

struct Interp : CurrentInterp {
    // Evaluates script with $v set to o; the result as text.
    std::string with(const Tcl::object& o, const std::string& script)
    {
        Tcl_SetVar2Ex(ip, "v", nullptr, o.get_object(), 0);
        EXPECT_EQ(TCL_OK, eval(script)) << script << ": " << result();
        return result();
    }
    // The result object of script as Tcl left it (Tcl_Eval would turn it
    // into a string).
    Tcl::object word(const std::string& script)
    {
        EXPECT_EQ(TCL_OK, Tcl_EvalEx(ip, script.c_str(), -1, 0)) << script << ": " << result();
        return Tcl::object(Tcl_GetObjResult(ip));
    }
};

TEST(ValueRule, DirectoryValuesReachTclWhole)
{
    const std::string kTextLength = "string length $v";
    struct Case {
        const char* what;
        std::string bytes;
        bool binary;
        bool byteArray; // else a string object
        int length;     // Tcl's string length; -1: not checked
    } cases[] = {
        {"binary that happens to be UTF-8", "\xc3\xa9\xe2\x82\xac", true, true, 5},
        {"binary with NUL", std::string("\0\x01\0A", 4), true, true, 4},
        {"binary, every byte 0x80-0xFF", highBytes(), true, true, 128},
        {"a SID", std::string("\x01\x05\0\0\0\0\0\x05\x15\0\0\0\xb6\xef\xd7\xe3\x69\x6e\xa5\x9b\x75\x7a\x86\x68\xf4\x01\0\0", 28),
         true, true, 28},
        {"ASCII text", "plain", false, false, 5},
        {"2-byte forms", "Zo\xc3\xab \xc3\x9cnal", false, false, 8},
        {"3-byte forms", "\xe2\x82\xac\xe2\x82\xa4", false, false, 2},
        // Tcl 8.6 counts a character beyond U+FFFF as two.
        {"4-byte form", "G\xf0\x9d\x84\x9e", false, false, -1},
        {"text with NUL", std::string("a\0b", 3), false, false, 3},
        {"text that is not UTF-8", "\xe9" "ab\xff", false, true, 4},
        {"overlong NUL", "\xc0\x80", false, true, 2},
        {"encoded surrogate", "\xed\xa0\x80", false, true, 3},
        {"text, every byte 0x80-0xFF", highBytes(), false, true, 128},
    };
    for (const Case& c : cases) {
        Interp t;
        Tcl::object o = Tcl::value_object(c.bytes, c.binary);
        EXPECT_EQ(c.byteArray, isByteArray(o.get_object())) << c.what;
        if (c.length >= 0) {
            EXPECT_EQ(std::to_string(c.length), t.with(o, kTextLength)) << c.what;
        }
        // The bytes as a script sees them: a byte array's own, a string's
        // UTF-8 form.
        std::string seen = c.byteArray ? t.with(o, "binary scan $v H* h; set h")
                                       : t.with(o, "binary scan [encoding convertto utf-8 $v] H* h; set h");
        EXPECT_EQ(hex(c.bytes), seen) << c.what;
        EXPECT_EQ(hex(c.bytes), hex(Tcl::value_of(o, c.binary, "x"))) << c.what;
        // Used as a string in between, binary values and UTF-8 text still go
        // back as they came.
        if (c.binary || !c.byteArray) {
            Tcl::object copy(Tcl_NewStringObj(Tcl_GetString(o.get_object()), -1));
            EXPECT_EQ(hex(c.bytes), hex(Tcl::value_of(copy, c.binary, "x"))) << c.what << " (as a string)";
        }
    }
}

TEST(ValueRule, WordsReachTheDirectoryAsTheirBytesOrTheirUtf8)
{
    struct Case {
        const char* script;
        bool binary;
        std::string hexBytes; // "" with an error
        const char* error;
    } cases[] = {
        {"binary format H* 00ff80c3a9e282ac41", true, "00ff80c3a9e282ac41", nullptr},
        // A byte array given for text came as bytes: kept as they are.
        {"binary format H* 00ff80c3a9e282ac41", false, "00ff80c3a9e282ac41", nullptr},
        {"encoding convertto utf-8 Zo\\u00eb", false, "5a6fc3ab", nullptr},
        {"set s Zo\\u00eb", false, "5a6fc3ab", nullptr},
        // A string's characters as bytes, as binary format a* takes them.
        {"set s Zo\\u00eb", true, "5a6feb", nullptr},
        {"set s a\\0b", false, "610062", nullptr},
        {"set s a\\0b", true, "610062", nullptr},
        // Tcl 8.6 keeps a character beyond U+FFFF as two surrogates.
        {"encoding convertfrom utf-8 [binary format H* 47f09d849e]", false, "47f09d849e", nullptr},
        {"set s \\u20ac", true, "", "Value of x: character U+20AC at index 0 is not a byte"},
        {"encoding convertfrom utf-8 [binary format H* 6162f09d849e]", true, "",
         "Value of x: character U+D834 at index 2 is not a byte"},
    };
    for (const Case& c : cases) {
        Interp t;
        Tcl::object w = t.word(c.script);
        if (c.error) {
            try {
                Tcl::value_of(w, c.binary, "x");
                ADD_FAILURE() << c.script << ": no error";
            } catch (const Tcl::tcl_error& e) {
                EXPECT_EQ(c.error, std::string(e.what())) << c.script;
            }
            continue;
        }
        EXPECT_EQ(c.hexBytes, hex(Tcl::value_of(w, c.binary, "x"))) << c.script << (c.binary ? " (binary)" : "");
    }
}

TEST(ValueRule, StringResultsThatAreNotUtf8BecomeByteArrays)
{
    Interp t;
    // The binding layer's text results (std::string results, list elements)
    // follow the same rule.
    Tcl::object bad(std::string("\xe9t\xe9"));
    EXPECT_TRUE(isByteArray(bad.get_object()));
    Tcl::object good(std::string("\xc3\xa9t\xc3\xa9"));
    EXPECT_FALSE(isByteArray(good.get_object()));
    EXPECT_EQ("3", t.with(good, "string length $v"));
}

// What the handlers read of their words (switch values, names) is the text a
// word was made from, whatever form Tcl keeps it in.
TEST(ValueRule, TextWordsGiveBackWhatTheyWereMadeFrom)
{
    Interp t;
    const std::string cases[] = {
        "plain", std::string("a\0b", 3), "G\xf0\x9d\x84\x9e", "\xf1\xb9\xb9\xb9\x01", "\xe9" "ab\xff", highBytes(),
    };
    for (const std::string& c : cases) {
        Tcl::object list;
        list.append(Tcl::object(c));
        EXPECT_EQ(hex(c), hex(GetArgString(list, 0)));
        EXPECT_EQ(hex(c), hex(Tcl::object(c).get()));
    }
    EXPECT_EQ("47f09d849e", hex(t.word("encoding convertfrom utf-8 [binary format H* 47f09d849e]").get()));

    // Secrets go into their holder as the same text, by the same rule.
    struct Case {
        const char* script;
        const char* hexBytes;
    } secrets[] = {
        {"set s p\\0w", "700077"},
        {"encoding convertfrom utf-8 [binary format H* 47f09d849e]", "47f09d849e"},
        {"set s Zo\\u00eb", "5a6fc3ab"},
        {"binary format H* 00ff", "00ff"},
    };
    for (const Case& c : secrets) {
        std::string held;
        t.word(c.script).get_into(held);
        EXPECT_EQ(c.hexBytes, hex(held)) << c.script;
    }
}

TEST(AttributeSyntax, BinaryByNameAndSyntax)
{
    for (const char* s : {"2.5.5.10", "2.5.5.15", "2.5.5.17"})
        EXPECT_TRUE(vorn::IsBinarySyntax(s)) << s;
    for (const char* s : {"2.5.5.12", "2.5.5.1", "2.5.5.7", "2.5.5.9", "2.5.5.1O", ""})
        EXPECT_FALSE(vorn::IsBinarySyntax(s)) << s;

    struct Case {
        const char* name;
        bool binary;
    } cases[] = {
        {"objectSid", true},       {"OBJECTGUID", true},       {"sIDHistory", true},
        {"nTSecurityDescriptor", true}, {"userCertificate;binary", true}, {"tokenGroups", true},
        {"thumbnailLogo", true},   {"description", false},     {"member", false},
        {"objectSidX", false},     {"", false},
        // Binary in the schema, but known only by reading it.
        {"userSMIMECertificate", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.binary, vorn::IsWellKnownBinaryAttribute(c.name)) << c.name;
        EXPECT_EQ(c.binary, IsBinaryAttribute(nullptr, c.name)) << c.name << " without a binding";
    }
    EXPECT_EQ("userCertificate", vorn::AttributeTypeName("userCertificate;binary"));
}

TEST(Utf8, Validity)
{
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain", true},
        {std::string("\0", 1), true},
        {"\xc3\xa9", true},
        {"\xe2\x82\xac", true},
        {"\xf0\x9d\x84\x9e", true},
        {"\xf4\x8f\xbf\xbf", true},  // U+10FFFF
        {"\xc3", false},             // cut short
        {"\xc3\x28", false},         // no continuation
        {"\xc0\x80", false},         // overlong
        {"\xe0\x80\xaf", false},     // overlong
        {"\xed\xa0\x80", false},     // surrogate
        {"\xf4\x90\x80\x80", false}, // above U+10FFFF
        {"\xff", false},
        {"\x80", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.valid, isValidUTF8(c.bytes)) << hex(c.bytes);
    // Messages never carry bytes that are not text.
    EXPECT_EQ("\\e9\\74", printable("\xe9t"));
    EXPECT_EQ("Zo\xc3\xab", printable("Zo\xc3\xab"));
}

} // namespace
