// Commands whose write was done and whose later step failed, on the
// in-memory directory: the read again after a rename or move. The error
// says what was written, what is in memory follows the directory, and the
// next command goes on from there instead of meeting "No such object".
#include "fake_directory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using V = std::vector<std::string>;

const std::string A = "OU=a,DC=example,DC=test";
const std::string B = "OU=b,DC=example,DC=test";
const std::string X = "CN=x," + A;

TEST(AfterWrite, ARenameOrMoveWhoseReadAgainFailsNamesTheNewDN)
{
    struct Fault {
        const char* name;
        int code;
        int times; // a time-out is not tried again; a lost connection is, once
        const char* text;
    };
    const Fault faults[] = {{"read late", 85, 1, "LDAP server dc.example.test did not answer within 30 seconds"},
                            {"server gone", 81, 2, "Can't contact LDAP server"}};
    struct Case {
        const char* verb;
        FakeOp op;
        std::string script;
        std::string newDn;
    };
    const Case cases[] = {{"Renamed", FakeOp::Rename, "rename_object y", "CN=y," + A},
                          {"Moved", FakeOp::Move, "move_object " + B, "CN=x," + B}};
    for (const Fault& f : faults) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.verb) + ", " + f.name);
            FakeShell t;
            t.d.dir->seedContainer(A);
            t.d.dir->seedContainer(B);
            t.d.dir->seed(X, {{"objectClass", {"container"}}, {"description", {"before"}}});
            t.run("select_object " + X);
            t.d.dir->clearRequests();
            t.d.dir->failNext(FakeOp::Fetch, f.times, f.code, f.text);
            EXPECT_EQ(std::string(c.verb) + " " + X + " to " + c.newDn + ", but could not read it again: " + f.text,
                      t.errorOf(c.script));
            EXPECT_EQ(1, t.d.dir->count(c.op));
            EXPECT_FALSE(t.d.dir->exists(X));
            EXPECT_TRUE(t.d.dir->exists(c.newDn));
            // The current object is the one renamed: the next change lands
            // at the new DN, written as a change of an object there.
            EXPECT_EQ(c.newDn, t.run("get_object_field dn"));
            t.run("set_object_field description after; save_object");
            EXPECT_EQ(V{"after"}, t.d.dir->values(c.newDn, "description"));
            EXPECT_EQ(0, t.d.dir->count(FakeOp::Add));
            EXPECT_EQ(c.newDn, t.run("select_object " + c.newDn + "; get_object_field dn"));
        }
    }
}

} // namespace
