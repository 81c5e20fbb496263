// The NIS map commands in an interpreter whose current zone lives in the
// in-memory directory: the current map, listings as printed and returned,
// what is written, and the refusals.
#include "fake_directory.h"
#include "test_support.h"
#include "zone_fixtures.h"
#include "zel/dn.h"

#include <gtest/gtest.h>
#include <tcl.h>

#include <string>
#include <vector>

namespace {

using V = std::vector<std::string>;

// Runs the NIS map commands as Tcl scripts against an in-memory directory and checks their output,
// results, error texts and the objects they store. Shell adds a zone to that directory and makes
// it current in the interpreter's context, so a script can start with a map command. The context
// also holds the current map: newnm and slnm set it, and the listing, adding and deleting commands
// work on it. The order of the scripts within a test therefore matters.
struct Shell : FakeShell {
    std::string zoneDn = "CN=z1,DC=example,DC=test";

    explicit Shell(const char* kind = "classic-dynamic")
    {
        addZone(*d.binding, zoneKind(kind), zoneDn);
        interp.ctx().zone = openTestZone(d.binding, zoneDn);
    }
    // For netgroup this gives CN=netgroup,CN=NisMaps,CN=z1,DC=example,DC=test.
    std::string mapDn(const std::string& name) const
    {
        return vorn::DN::childDN(zoneChildDN(zoneDn, "NisMaps"), name);
    }
};

TEST(NisCommands, AMapFromNewToDeleted)
{
    Shell t;
    t.run("newnm netgroup");
    EXPECT_FALSE(t.d.dir->exists(t.mapDn("netgroup")));
    // Not saved yet: empty listings, no error.
    EXPECT_EQ("", t.printed("list_nis_map"));
    EXPECT_EQ("", t.run("get_nis_map_with_comment"));
    EXPECT_EQ("Current NIS map:\n\tnetgroup\n", t.printed("show nismap"));

    t.run("save_nis_map");
    EXPECT_TRUE(t.d.dir->exists(t.mapDn("netgroup")));
    EXPECT_EQ("CN=netgroup,CN=NisMaps," + t.zoneDn, t.run("gnmf dn"));
    EXPECT_NE("", t.run("gnmf createTime"));
    EXPECT_NE("", t.run("gnmf modifyTime"));
    // Field names are matched with case, so createTime is answered and CreateTime is not.
    EXPECT_EQ("Unknown field", t.errorOf("gnmf CreateTime"));

    t.run("add_map_entry ops {(,carol,)}");
    t.run("amewc admins {(host1,alice,)} {two admins}");
    EXPECT_EQ("Map entry already exists", t.errorOf("ame ops x"));
    // Listings are ordered by key: admins comes first although ops was added before it.
    EXPECT_EQ("admins:1: (host1,alice,)\nops:1: (,carol,)\n", t.printed("lsnm"));
    // An empty comment still gets its separator, which leaves a trailing space on the ops line.
    EXPECT_EQ("admins:1: (host1,alice,): two admins\nops:1: (,carol,): \n", t.printed("lsnmwc"));
    EXPECT_EQ("{admins:1 (host1,alice,)} {ops:1 (,carol,)}", t.run("gnm"));
    EXPECT_EQ("{admins:1 (host1,alice,) {two admins}} {ops:1 (,carol,) {}}", t.run("gnmwc"));

    t.run("newnm -automount auto_direct");
    t.run("svnm");
    // Map names come in the order they were saved, not sorted.
    EXPECT_EQ("netgroup\nauto_direct\n", t.printed("list_nis_maps"));
    EXPECT_EQ("netgroup auto_direct", t.run("gnms"));
    EXPECT_EQ("NisMap already in zone", t.errorOf("newnm netgroup"));
    // The refused newnm did not change the selection.
    EXPECT_EQ("Current NIS map:\n\tauto_direct\n", t.printed("show nismap"));

    // Selected under another case, the map keeps its stored name.
    t.run("slnm NETGROUP");
    EXPECT_EQ("Current NIS map:\n\tnetgroup\n", t.printed("show nismap"));
    // The key is compared with case, the index must lie within that key's entries, and it must
    // consist of digits, so -1 fails as a format error and not as a range error.
    EXPECT_EQ("entry not found", t.errorOf("dlme Ops:1"));
    EXPECT_EQ("key index out of bound", t.errorOf("dlme ops:2"));
    EXPECT_EQ("Bad indexed key format: no index", t.errorOf("dlme ops"));
    EXPECT_EQ("Bad indexed key format: index is not number", t.errorOf("dlme ops:-1"));
    t.run("delete_map_entry ops:1");
    EXPECT_EQ("{admins:1 (host1,alice,)}", t.run("gnm"));

    t.run("delete_nis_map");
    EXPECT_FALSE(t.d.dir->exists(t.mapDn("netgroup")));
    EXPECT_EQ("", t.printed("show nismap"));
    EXPECT_EQ("Must set current map", t.errorOf("lsnm"));
    EXPECT_EQ("auto_direct", t.run("gnms"));
    // errorOf starts its answer with these ten characters when the script succeeds, so this asks
    // for a failure without fixing its text.
    EXPECT_NE("no error: ", t.errorOf("slnm netgroup").substr(0, 10));
}

TEST(NisCommands, WhatMustBeSelected)
{
    const char* mapCommands[] = {"lsnm", "lsnmwc", "gnm", "gnmwc", "dlnm", "ame k v", "amewc k v c", "dlme k:1",
                                 "svnm"};
    {
        Shell t;
        t.interp.ctx().zone.reset();
        // The zone is asked for first.
        for (const char* c : mapCommands)
            EXPECT_EQ("Must set current zone", t.errorOf(c)) << c;
        EXPECT_EQ("Must set current zone", t.errorOf("lsnms"));
        EXPECT_EQ("Must set current zone", t.errorOf("newnm m"));
        // gnmf works on the current map alone, so it complains about the map even with no zone
        // set.
        EXPECT_EQ("Must set current map", t.errorOf("gnmf dn"));
    }
    {
        Shell t;
        for (const char* c : mapCommands)
            EXPECT_EQ("Must set current map", t.errorOf(c)) << c;
        EXPECT_EQ("Must set current map", t.errorOf("get_nis_map_field dn"));
        // No map name: the usage, and the current map stays as it was.
        t.run("newnm hosts");
        EXPECT_EQ("wrong # args: should be [-automount] <map>", t.errorOf("new_nis_map -automount"));
        EXPECT_EQ("wrong # args: should be [-automount] <map>", t.errorOf("newnm"));
        EXPECT_EQ("Current NIS map:\n\thosts\n", t.printed("show nismap"));
    }
    {
        // A computer zone has no NIS maps; the field command asks no zone.
        Shell t("tree-dynamic");
        std::string cz = computerZoneDN(t.zoneDn, "host1");
        addZone(*t.d.binding, zoneKind("computer-dynamic"), cz);
        t.interp.ctx().zone = openTestComputerZone(t.d.binding, cz);
        for (const char* c : mapCommands)
            EXPECT_EQ("Wrong zone type", t.errorOf(c)) << c;
        for (const char* c : {"lsnms", "gnms", "newnm m", "slnm m"})
            EXPECT_EQ("Wrong zone type", t.errorOf(c)) << c;
        EXPECT_EQ("Must set current map", t.errorOf("gnmf dn"));
    }
}

TEST(NisCommands, ListingsReportWhatIsNotAbsence)
{
    Shell t;
    // The map stays selected in the context after its object is erased below, so the listings meet
    // a current map that the directory no longer has.
    t.run("newnm hosts; svnm; ame web 10.0.0.1");
    // A map removed meanwhile lists as empty.
    t.d.dir->erase(t.mapDn("hosts"));
    EXPECT_EQ("", t.printed("lsnm"));
    EXPECT_EQ("", t.run("gnmwc"));

    t.run("newnm hosts; svnm; ame web 10.0.0.1");
    struct Case {
        FakeOp op;
        const char* script;
    } cases[] = {
        {FakeOp::Fetch, "lsnm"},  {FakeOp::Fetch, "gnm"}, {FakeOp::Search, "lsnmwc"},
        {FakeOp::Search, "gnmwc"}, {FakeOp::Search, "lsnms"},
    };
    for (const Case& c : cases) {
        // The next operation of that kind fails once. Only a missing map may list as empty; a
        // refused fetch or search has to show as an error.
        t.d.dir->failNext(c.op, 1, 50, "Insufficient access");
        std::string error = t.errorOf(c.script);
        EXPECT_NE(std::string::npos, error.find("Insufficient access")) << c.script << ": " << error;
    }
    // Each injected failure is used up by its script, and the map is still selected and intact.
    EXPECT_EQ("{web:1 10.0.0.1}", t.run("gnm"));
}

TEST(NisCommands, WordsReachTheDirectoryAsTyped)
{
    const std::string keys[] = {"a,b+c", "#x=y\\z", " blank ", "{brace} [bracket] $dollar", "tab\there",
                                "\xc3\xa4\xe2\x82\xac", "semi;<q\">"};
    Shell t;
    t.run("newnm services; svnm");
    for (const std::string& key : keys) {
        // Passing the words through variables keeps Tcl from substituting their brackets and
        // dollars.
        t.interp.setVar("k", key);
        t.interp.setVar("v", key + " value");
        t.run("amewc $k $v $k");
        // A single colon ends a Tcl variable name, so $k:1 is the key followed by ":1". lsearch
        // compares it exactly with the first element of each entry.
        t.run("set e [lindex [gnmwc] [lsearch -exact -index 0 [gnmwc] $k:1]]");
        EXPECT_EQ(key + ":1", t.run("lindex $e 0"));
        EXPECT_EQ(key + " value", t.run("lindex $e 1"));
        EXPECT_EQ(key, t.run("lindex $e 2"));
    }
    std::string listed = t.printed("lsnmwc");
    for (const std::string& key : keys)
        EXPECT_NE(std::string::npos, listed.find(key + ":1: " + key + " value: " + key + "\n")) << key;
    for (const std::string& key : keys) {
        t.interp.setVar("k", key + ":1");
        t.run("dlme $k");
    }
    EXPECT_EQ("", t.run("gnm"));
}

} // namespace
