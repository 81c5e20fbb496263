// Commands whose write was done and whose later step failed, on the
// in-memory directory: the read again after a rename or move, a store's or
// a container's change time. The error says what was written, what is in
// memory follows the directory, and the next command goes on from there
// instead of meeting "Already exists" or "No such object".
#include "authz/qm.h"
#include "directory/after_write.h"
#include "fake_directory.h"
#include "zel/text.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using V = std::vector<std::string>;

const std::string A = "OU=a,DC=example,DC=test";
const std::string B = "OU=b,DC=example,DC=test";
const std::string X = "CN=x," + A;

// A later step's failure keeps its kind under the text that says what was
// written; a failure from outside the family becomes the base kind.
TEST(AfterWrite, AStepsFailureKeepsItsKind)
{
    try {
        AfterWrite("Saved x", "write the change time",
                   [] { throw OutcomeUnknownException(85, "late; it may have been applied", "f.cpp", 1); });
        ADD_FAILURE() << "no error";
    } catch (const OutcomeUnknownException& e) {
        EXPECT_STREQ("Saved x, but could not write the change time: late; it may have been applied", e.what());
        EXPECT_EQ(85, e.rc());
    }
    try {
        AfterWrite("Saved x", "read it again", [] { throw std::runtime_error("odd"); });
        ADD_FAILURE() << "no error";
    } catch (const BaseException& e) {
        EXPECT_STREQ("Saved x, but could not read it again: odd", e.what());
    }
}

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

// A tree zone, and a classic one with a store (as manage_qm writes it, less
// the delegation, which needs the binding's account).
struct Zones : FakeShell {
    std::string tree = "CN=t,DC=example,DC=test";
    std::string classic = "CN=c,DC=example,DC=test";

    Zones()
    {
        d.dir->seedUser("alice");
        run("create_zone -nonisserversgroup -notdelegateanyright tree " + tree + " std");
        run("create_zone -nonisserversgroup -notdelegateanyright classic " + classic + " std");
        QMStore::Create(d.binding, d.dir->get(classic), 1, true);
    }
};

TEST(AfterWrite, AChangeTimeThatCannotBeWrittenSaysTheObjectWasWritten)
{
    struct Case {
        const char* what;
        bool classic;
        const char* before; // up to the write
        const char* write;  // the command whose change time fails
        int updatesFirst;   // updates it sends before the change time
        const char* dn;     // gives the object's DN
        const char* again;  // the next command, which writes the change time
        const char* verb = "Saved";
        int againAdds = 0;  // none: a saved object is not added again
        const char* times = "Authorization"; // the cn below the zone that holds the time
    };
    const Case cases[] = {
        {"a new role", false, "newr r1", "svr", 0, "grf dn", "svr"},
        {"a changed role", false, "newr r2; svr; srf description d", "svr", 1, "grf dn", "svr"},
        {"a new role assignment", false, "newr r3; svr; newra alice@example.test; sraf role r3", "svra", 0,
         "graf dn", "svra"},
        {"a new PAM right", false, "newpam web; spf application httpd", "svpam", 0, "gpf dn", "svpam"},
        {"a new local user", false, "newlup lu1; slupf uid 3001", "svlup", 0, "glupf dn", "svlup", "Saved", 0,
         "LocalUsers"},
        {"a new restricted environment", true, "newrse sh1", "svrse", 0, "grsef dn", "svrse"},
        // The environment's update that lists it comes first.
        {"a new restricted command", true, "newrse sh2; svrse; newrsc run; srscf cmd /bin/run", "svrsc", 1,
         "grscf dn", "svrsc"},
        {"a deleted role", false, "newr r4; svr; slr r4", "dlr", 0, "grf dn", "newr r5; svr", "Deleted", 1},
        {"a deleted restricted environment", true, "newrse sh3; svrse; slrse sh3", "dlrse", 0, "grsef dn",
         "newrse sh4; svrse", "Deleted", 1},
        {"a deleted local user", false, "newlup lu2; slupf uid 3002; svlup; sllup lu2", "dllup", 0, "glupf dn",
         "newlup lu3; slupf uid 3003; svlup", "Deleted", 1, "LocalUsers"},
        {"a deleted local group", false, "newlgp lg2; slgpf gid 3004; svlgp; sllgp lg2", "dllgp", 0, "glgpf dn",
         "newlgp lg3; slgpf gid 3005; svlgp", "Deleted", 1, "LocalGroups"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Zones t;
        const std::string& zone = c.classic ? t.classic : t.tree;
        const std::string timesDn = "CN=" + std::string(c.times) + "," + zone;
        t.run("select_zone " + zone + "; " + c.before);
        const bool deletes = std::string(c.verb) == "Deleted";
        std::string dn = deletes ? t.run(c.dn) : "";
        t.d.dir->failAfter(c.updatesFirst, FakeOp::Update, 1, 50, "Insufficient access");
        const std::string error = t.errorOf(c.write);
        if (!deletes)
            dn = t.run(c.dn);
        ASSERT_NE("", dn);
        EXPECT_EQ(std::string(c.verb) + " " + dn + ", but could not write the change time: Insufficient access",
                  error);
        EXPECT_EQ(!deletes, t.d.dir->exists(dn));

        t.d.dir->clearRequests();
        t.run(c.again);
        EXPECT_EQ(c.againAdds, t.d.dir->count(FakeOp::Add));
        bool timeWritten = false;
        for (const FakeRequest& r : t.d.dir->requests)
            timeWritten |= r.op == FakeOp::Update && lower(r.dn) == lower(timesDn);
        EXPECT_TRUE(timeWritten);
    }
}

// The time write late and unseen keeps its own kind and ending: the store
// object may hold it.
TEST(AfterWrite, AChangeTimeOfUnknownOutcomeSaysSo)
{
    Zones t;
    t.run("select_zone " + t.tree + "; newr late");
    const std::string dn = t.run("grf dn");
    t.d.dir->answerLate(FakeOp::Update, 1, t.d.dir->lateCode);
    const std::string error = t.errorOf("svr");
    EXPECT_EQ(0u, error.find("Saved " + dn + ", but could not write the change time: LDAP server ")) << error;
    EXPECT_NE(std::string::npos, error.find("; it may have been applied")) << error;
    t.d.dir->clearFailures();
    t.d.dir->clearRequests();
    t.run("srf description d; svr");
    EXPECT_EQ(0, t.d.dir->count(FakeOp::Add));
    EXPECT_EQ(V{"d"}, t.d.dir->values(dn, "description"));
}

} // namespace
