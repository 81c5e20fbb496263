// Words reach the directory as the text or bytes they hold, whatever the
// command's argument policy (fixed parameters or the argument list): a NUL
// as a NUL byte, never Tcl's inner C0 80, a character beyond U+FFFF as its
// four bytes, a byte array as its bytes. What the directory holds comes back
// as the same characters, so that a name a listing returns is found again.
#include "fake_directory.h"
#include "test_support.h"
#include "zel/dn.h"
#include "zel/text.h"
#include "zone_fixtures.h"

#include <gtest/gtest.h>
#include <tcl.h>

#include <string>
#include <vector>

namespace {

using V = std::vector<std::string>;

std::string hex(const std::string& bytes)
{
    return Uint8ArrayToHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Scripts that make a word in $v, each in a form Tcl keeps apart, and the
// bytes the directory must get for it as text. Each begins with "/", which
// path fields want.
struct Word {
    const char* script;
    std::string bytes;
};
const Word kTextWords[] = {
    {"set v /a\\0b", std::string("/a\0b", 4)},
    {"set v /\\0lead\\u00e9\\0", std::string("/\0lead\xc3\xa9\0", 9)},
    {"set v [encoding convertfrom utf-8 [binary format H* 2f47f09d849e00]]", std::string("/G\xf0\x9d\x84\x9e\0", 7)},
};
// A byte array never used as a string came as bytes: kept as they are.
const Word kByteArray = {"set v [binary format H* 2f61c3a962]", "/a\xc3\xa9" "b"};

struct Shell : FakeShell {
    std::string zoneDn = "CN=z1,DC=example,DC=test";
    Shell()
    {
        run("create_zone -nonisserversgroup -notdelegateanyright tree " + zoneDn + " std");
        run("select_zone " + zoneDn);
    }
    // The bytes of a result that is text: its UTF-8 form.
    std::string utf8Of(const std::string& script)
    {
        return run("binary scan [encoding convertto utf-8 [" + script + "]] H* h; set h");
    }
    std::string keyword(const std::string& dn, const std::string& key)
    {
        for (const std::string& k : d.dir->values(dn, "keywords"))
            if (k.rfind(key + ":", 0) == 0)
                return k.substr(key.size() + 1);
        return "(none)";
    }
};

TEST(CommandWords, ZoneUserFieldsThroughFixedAndListCommands)
{
    std::vector<Word> words(std::begin(kTextWords), std::end(kTextWords));
    words.push_back(kByteArray);
    for (const Word& w : words) {
        SCOPED_TRACE(w.script);
        Shell t;
        t.d.dir->seedUser("ann");
        t.run(w.script + std::string("; list")); // $v is never used as a string
        // new_zone_user and set_zone_user_field take fixed parameters.
        t.run("new_zone_user ann@example.test; set_zone_user_field uid 10; "
              "set_zone_user_field gecos $v; set_zone_user_field shell $v; save_zone_user");
        const std::string dn = zoneChildDN(zoneChildDN(t.zoneDn, "Users"), "ann@example.test");
        EXPECT_EQ(hex(w.bytes), hex(t.keyword(dn, "gecos")));
        EXPECT_EQ(hex(w.bytes), hex(t.keyword(dn, "shell")));
        // select_zone_user takes the argument list; the fields come back
        // as the characters of the stored text.
        t.run("select_zone_user ann@example.test");
        EXPECT_EQ(hex(w.bytes), t.utf8Of("get_zone_user_field gecos"));
        EXPECT_EQ(hex(w.bytes), t.utf8Of("get_zone_user_field shell"));
    }
}

TEST(CommandWords, NisMapsNamedWithNulAreFoundByTheirListedName)
{
    std::vector<Word> words(std::begin(kTextWords), std::end(kTextWords));
    words.push_back(kByteArray);
    for (const Word& w : words) {
        SCOPED_TRACE(w.script);
        Shell t;
        t.run(w.script + std::string("; list"));
        // new_nis_map takes the argument list, select_nis_map and the entry
        // commands fixed parameters.
        t.run("new_nis_map $v; save_nis_map; new_nis_map plain; save_nis_map");
        const std::string dn = vorn::DN::childDN(zoneChildDN(t.zoneDn, "NisMaps"), w.bytes);
        EXPECT_TRUE(t.d.dir->exists(dn)) << hex(w.bytes);
        EXPECT_EQ(hex(w.bytes), t.utf8Of("lindex [get_nis_maps] 0"));
        t.run("select_nis_map [lindex [get_nis_maps] 0]");
        EXPECT_EQ("Current NIS map:\n\t" + w.bytes + "\n", t.printed("show nismap"));
        t.run("select_nis_map plain; select_nis_map $v; add_map_entry $v $v");
        EXPECT_EQ(hex(w.bytes + ":1"), t.utf8Of("lindex [get_nis_map] 0 0"));
        EXPECT_EQ(hex(w.bytes), t.utf8Of("lindex [get_nis_map] 0 1"));
        t.run("delete_map_entry [lindex [get_nis_map] 0 0]");
        EXPECT_EQ("", t.run("get_nis_map"));
        t.run("delete_nis_map");
        EXPECT_FALSE(t.d.dir->exists(dn));
        EXPECT_EQ("plain", t.run("get_nis_maps"));
    }
}

// Binary attributes take a byte array's bytes, text attributes the word's
// text, through the fixed add_object_value and remove_object_value and the
// listed set_object_field alike.
TEST(CommandWords, ObjectValuesThroughFixedAndListCommands)
{
    struct Case {
        const char* attr;
        const char* script;
        std::string bytes;
    } cases[] = {
        {"thumbnailLogo", "set v [binary format H* 00c080ff41]", std::string("\0\xc0\x80\xff" "A", 5)},
        {"thumbnailLogo", "set v [binary format H* 00]", std::string(1, '\0')},
        {"description", "set v a\\0b", std::string("a\0b", 3)},
        {"description", "set v [encoding convertfrom utf-8 [binary format H* f09d849e]]", "\xf0\x9d\x84\x9e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Shell t;
        const std::string dn = t.d.dir->seedUser("ann").dn();
        t.interp.setVar("dn", dn);
        t.interp.setVar("a", c.attr);
        t.run(c.script);
        t.run("add_object_value $dn $a $v");
        EXPECT_EQ(V{c.bytes}, t.d.dir->values(dn, c.attr));
        t.run("remove_object_value $dn $a $v");
        EXPECT_EQ(V{}, t.d.dir->values(dn, c.attr));

        t.run("select_object $dn; set_object_field $a $v; save_object");
        EXPECT_EQ(V{c.bytes}, t.d.dir->values(dn, c.attr));
        t.run("select_object $dn; set got [lindex [get_object_field $a] 0]");
        EXPECT_EQ("1", t.run("string equal $got $v"));
    }
}

// A message that quotes a word keeps the whole word, a NUL included.
TEST(CommandWords, MessagesQuoteWordsWhole)
{
    struct Case {
        const char* script; // sets $m to the message
        const char* want;   // the message wanted, a Tcl expression of $v
    } cases[] = {
        {"catch {principal_to_dn $v} m", "\"Principal not found: $v\""},
        {"catch {principal_to_dn ann$v@example.test} m", "\"Principal not found: ann$v@example.test\""},
        {"catch {get_group_members $v@example.test} m", "\"could not find $v@example.test\""},
    };
    for (const Word& w : kTextWords) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(w.script) + ": " + c.script);
            Shell t;
            t.d.dir->seedUser("ann");
            t.run(w.script);
            t.run(c.script);
            EXPECT_EQ("1", t.run(std::string("string equal $m ") + c.want)) << t.run("set m");
        }
    }
}

} // namespace
