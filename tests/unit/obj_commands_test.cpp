// The directory object commands on an object held in memory: field edits,
// refusals that leave the object as it was, the field names and the dump.
#include "commands/obj_func.h"
#include "marlok.h"
#include "sddl/sddl.h"
#include "test_support.h"
#include "zel/adobject.h"
#include "zel/netbuf.h"
#include "zel/secdesc.h"
#include "zel/text.h"

#include <gtest/gtest.h>
#include <tcl.h>

#include <string>
#include <vector>

namespace {

// Runs the directory object commands as Tcl scripts against an object that exists only in memory,
// then checks the return code, the result text and the object itself. Interp puts a new object
// into the interpreter's context, where the scripts find it, and returns a reference to it, so a
// test can fill fields beforehand and read them afterwards through values. The dump is called
// directly on an object outside any interpreter. The last test sets no object and expects the
// commands to refuse.
struct Interp : LoadedInterp {
    // A new, unsaved object as new_object leaves it.
    vorn::ADObject& newObject(const std::string& dn)
    {
        // Assigned in place, so a reference from an earlier call on the same interpreter now shows
        // this new object.
        ctx().object = vorn::ADObject(dn);
        ctx().isNewObject = true;
        return ctx().object;
    }
};

std::vector<std::string> values(const vorn::ADObject& o, const std::string& name)
{
    // An absent field and a field held without values both give an empty vector; where the
    // difference matters, attributeExists has to be asked as well.
    if (!o.attributeExists(name, false))
        return {};
    return o[name].getValues();
}

TEST(ObjectFields, SetByValueCount)
{
    // No value at all and a single empty value both leave the field empty. Given order is kept: b
    // a c is not sorted. Tcl braces make one value of several words, so {with blank} second gives
    // two values.
    struct Case {
        const char* script;
        std::vector<std::string> expect;
    } cases[] = {
        {"set_object_field description one", {"one"}},
        {"set_object_field description b a c", {"b", "a", "c"}},
        {"set_object_field description", {}},
        {"set_object_field description {}", {}},
        {"sof description {with blank} second", {"with blank", "second"}},
    };
    for (const Case& c : cases) {
        Interp t;
        vorn::ADObject& o = t.newObject("CN=x,DC=example,DC=test");
        // Shows that setting replaces: if values were appended, the first case would hold old and
        // one.
        o["description"] = "old";
        ASSERT_EQ(TCL_OK, t.eval(c.script)) << c.script << ": " << t.result();
        EXPECT_EQ(c.expect, values(o, "description")) << c.script;
        EXPECT_TRUE(o["description"].isChanged()) << c.script;
    }
}

TEST(ObjectFields, RefusedFieldsLeaveTheObjectAsItWas)
{
    struct Case {
        const char* script;
        const char* message;
    } cases[] = {
        {"set_object_field sid S-1-5-21-1-2-3-500", "Cannot change SID"},
        {"set_object_field dn CN=y,DC=example,DC=test", "Cannot change dn"},
        {"set_object_field guid 01234567-89ab-cdef-0123-456789abcdef", "Cannot change GUID"},
        {"set_object_field sd", "Index out of range."},
        {"set_object_field sd {D:(A;;ZZ;;;WD)}", "Bad ACE right: ZZ"},
        // The descriptor parses, but no binding serves the object's domain.
        {"set_object_field sd {D:(A;;RP;;;DA)}", "No binding for domain"},
    };
    for (const Case& c : cases) {
        Interp t;
        vorn::ADObject& o = t.newObject("CN=x,DC=example,DC=test");
        o["description"] = "kept";
        EXPECT_EQ(TCL_ERROR, t.eval(c.script)) << c.script;
        // The binding's message goes on to name the domain.
        EXPECT_EQ(c.message, t.result().substr(0, std::string(c.message).size())) << c.script;
        EXPECT_EQ("CN=x,DC=example,DC=test", o.dn());
        EXPECT_EQ(std::vector<std::string>{"kept"}, values(o, "description"));
        // DA stands for a group relative to a domain, so that case fails after parsing; a
        // descriptor stored before the domain was resolved would show up here.
        EXPECT_FALSE(o.attributeExists("nTSecurityDescriptor", false)) << c.script;
    }
}

TEST(ObjectFields, GetOfANewObjectAnswersFromMemory)
{
    Interp t;
    vorn::ADObject& o = t.newObject("CN=x,OU=b,DC=example,DC=test");
    ASSERT_EQ(TCL_OK, t.eval("set_object_field objectClass top organizationalUnit"));
    ASSERT_EQ(TCL_OK, t.eval("get_object_field objectClass"));
    EXPECT_EQ("top organizationalUnit", t.result());
    ASSERT_EQ(TCL_OK, t.eval("get_object_field dn"));
    EXPECT_EQ("CN=x,OU=b,DC=example,DC=test", t.result());
    // Nothing to read from the directory yet: no value, and no error.
    ASSERT_EQ(TCL_OK, t.eval("get_object_field description")) << t.result();
    EXPECT_EQ("", t.result());
    // Asking did not add the name to the object.
    ASSERT_EQ(TCL_OK, t.eval("get_object_field_names"));
    std::string names = t.result();
    EXPECT_EQ(std::string::npos, names.find("description")) << names;
    EXPECT_NE(std::string::npos, names.find("objectClass")) << names;
    // Asks the object too, not just the list the names command makes of it.
    EXPECT_FALSE(o.attributeExists("description", false));
}

TEST(ObjectFields, CommandsOfASavedObjectRefuseANewOne)
{
    Interp t;
    t.newObject("CN=x,DC=example,DC=test");
    struct Case {
        const char* script;
        const char* message;
    } cases[] = {
        {"rename_object y", "Please save the new object first."},
        {"move_object OU=b,DC=example,DC=test", "Please save the new object first."},
        {"delete_object", "Object has not been created"},
    };
    // The cases share one interpreter, so each also runs on what the refusal before it left
    // behind.
    for (const Case& c : cases) {
        EXPECT_EQ(TCL_ERROR, t.eval(c.script)) << c.script;
        EXPECT_EQ(c.message, t.result()) << c.script;
        EXPECT_TRUE(t.ctx().isNewObject);
        EXPECT_EQ("CN=x,DC=example,DC=test", t.ctx().object.dn());
    }
}

TEST(ObjectFields, BinaryAttributesTakeAndGiveBytes)
{
    Interp t;
    vorn::ADObject& o = t.newObject("CN=x,DC=example,DC=test");
    // The length is needed because the first byte is zero. c3 a9 and e2 82 ac are also valid
    // UTF-8, so treating the value as text would turn five bytes into two characters and the
    // length would no longer be 9.
    const std::string logo("\x00\xff\x80\xc3\xa9\xe2\x82\xac\x41", 9);
    ASSERT_EQ(TCL_OK, t.eval("set_object_field thumbnailLogo [binary format H* 00ff80c3a9e282ac41]")) << t.result();
    EXPECT_EQ(std::vector<std::string>{logo}, values(o, "thumbnailLogo"));
    // The command answers with a list, so lindex takes the value out of its list quoting before
    // the bytes are counted.
    ASSERT_EQ(TCL_OK, t.eval("set v [lindex [get_object_field thumbnailLogo] 0]; "
                             "binary scan $v H* h; list [string length $v] $h"));
    EXPECT_EQ("9 00ff80c3a9e282ac41", t.result());
    // Text goes as UTF-8, and comes back as the same characters.
    ASSERT_EQ(TCL_OK, t.eval("set_object_field description \"Zo\u00eb \u00dcnal\""));
    EXPECT_EQ(std::vector<std::string>{"Zo\xc3\xab \xc3\x9cnal"}, values(o, "description"));
    ASSERT_EQ(TCL_OK, t.eval("string equal [lindex [get_object_field description] 0] \"Zo\u00eb \u00dcnal\""));
    EXPECT_EQ("1", t.result());
    // A character that is no byte is refused, the held value kept.
    EXPECT_EQ(TCL_ERROR, t.eval("set_object_field thumbnailLogo a\u20acb x"));
    EXPECT_EQ("Value of thumbnailLogo: character U+20AC at index 1 is not a byte", t.result());
    EXPECT_EQ(std::vector<std::string>{logo}, values(o, "thumbnailLogo"));
}

TEST(ObjectDump, LayoutValuesAndDescriptor)
{
    vorn::ADObject o("CN=x,DC=example,DC=test");
    o["description"].addVal("a", true, false);
    o["description"].addVal("b", true, false);
    o["info"].addVal(std::string("t\x01", 2), true, false);
    // Exactly 16 characters, the size of a binary GUID.
    o["objectGUID"] = std::string("printable bytes!");
    auto sd = ParseSddl("O:SYG:SYD:(A;;RP;;;WD)");
    vorn::NetBuf buf;
    sd->encode(buf);
    // Passes the size because a binary descriptor contains zero bytes, which would cut short a
    // string made from the pointer alone.
    o["nTSecurityDescriptor"] = std::string(reinterpret_cast<const char*>(buf.getBuf()), buf.getSize());
    o.setAcquired(0);

    std::string out = DumpADObject(o, true);
    // Stops after the label, so the text of the time itself is not compared.
    std::string head = "ADObject: " + o.guid().toDN() + "\nAcquired: ";
    ASSERT_EQ(head, out.substr(0, head.size()));
    size_t idx = out.find("IsIndexed: No\nDeserialized data:\n");
    ASSERT_NE(std::string::npos, idx) << out;
    std::string body = out.substr(idx + std::string("IsIndexed: No\nDeserialized data:\n").size());
    EXPECT_NE(std::string::npos, body.find("description:a,b,\n")) << body;
    EXPECT_NE(std::string::npos, body.find("info:" + printable(std::string("t\x01", 2)) + ",\n")) << body;
    // Binary values show as bytes even when they happen to be printable.
    EXPECT_NE(std::string::npos, body.find("objectGUID:" + escapedHex("printable bytes!") + ",\n")) << body;
    // Unlike the ordinary values above, the descriptor's text has no comma before the line end.
    EXPECT_NE(std::string::npos, body.find("nTSecurityDescriptor:O:SYG:SYD:(A;;RP;;;WD)\n")) << body;

    // Without the descriptor special case the bytes show in printable form.
    std::string raw = DumpADObject(o, false);
    EXPECT_EQ(std::string::npos, raw.find("nTSecurityDescriptor:O:SY")) << raw;

    EXPECT_EQ("null ADObject\n", DumpADObject(vorn::ADObject(), true));
}

TEST(ObjectCommands, NothingSelected)
{
    // newObject is not called here, so the context has no current object.
    Interp t;
    for (const char* script : {"set_object_field description x", "get_object_field description", "save_object",
                               "rename_object x", "move_object DC=example,DC=test", "get_object_field_names",
                               "dump_object", "delete_object", "gof sd"}) {
        EXPECT_EQ(TCL_ERROR, t.eval(script)) << script;
        EXPECT_EQ("Must set current object", t.result()) << script;
    }
}

} // namespace
