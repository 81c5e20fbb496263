// Requests the write and listing commands send, counted on the in-memory
// directory beyond the first command of their kind (zone, store and
// schema are read by then): each command asks the directory once for what
// it needs. A count that rises past its bound is a fault; what the
// commands write, print and refuse stays as it was.
#include "authz/qm.h"
#include "directory/ldap_lookup.h"
#include "fake_directory.h"
#include "test_support.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/text.h"
#include "zone/zone.h"

#include <gtest/gtest.h>
#include <tcl.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using V = std::vector<std::string>;

const char ZONE[] = "CN=z,DC=example,DC=test";

// A shell with the zone of that kind ("tree std", "classic4 rfc", ...)
// current.
struct Shell : FakeShell {
    explicit Shell(const std::string& kind)
    {
        const size_t blank = kind.find(' ');
        run("create_zone -nonisserversgroup -notdelegateanyright " + kind.substr(0, blank) + " " + ZONE + " " +
            kind.substr(blank + 1));
        run("select_zone " + std::string(ZONE));
    }
    // The requests of a script that must succeed.
    int requests(const std::string& script)
    {
        d.dir->clearRequests();
        run(script);
        return static_cast<int>(d.dir->requests.size());
    }
    std::string requestLog() const
    {
        std::string log;
        for (const FakeRequest& r : d.dir->requests)
            log += std::string(fakeOpName(r.op)) + " " + r.dn + " " + r.detail + "\n";
        return log;
    }
};

std::string NewZoneUser(const std::string& name, int uid)
{
    return "new_zone_user " + name + "@example.test; set_zone_user_field uid " + std::to_string(uid) +
           "; set_zone_user_field gid 100; set_zone_user_field uname " + name + "; set_zone_user_field home /home/" +
           name + "; set_zone_user_field shell /bin/sh; save_zone_user";
}

TEST(RequestCounts, AZoneUserMadeWithNewSetSave)
{
    // The account by name, the profile it may have, the two duplicate
    // checks, the add and the profile read after it.
    const int bound = 6;
    for (const char* kind : {"tree std", "tree rfc", "classic4 std", "classic4 rfc", "classic3 std"}) {
        SCOPED_TRACE(kind);
        Shell t(kind);
        for (const char* name : {"first", "second", "third", "fourth"})
            t.d.dir->seedUser(name);
        t.run(NewZoneUser("first", 1000));
        const int n = t.requests(NewZoneUser("second", 1001));
        EXPECT_LE(n, bound) << t.requestLog();

        // Written and held as before.
        EXPECT_EQ("second", t.run("get_zone_user_field uname"));
        EXPECT_EQ("1001", t.run("get_zone_user_field uid"));
        const std::string dn = t.run("get_zone_user_field dn");
        ASSERT_TRUE(t.d.dir->exists(dn));
        EXPECT_EQ(t.d.dir->get(dn).getString(AD_WHEN_CREATED, ""), t.run("get_zone_user_field createTime"));
        EXPECT_EQ(t.d.dir->get("CN=second,CN=Users,DC=example,DC=test").dn(), t.run("get_zone_user_field addn"));

        // The checks still refuse, with their messages.
        EXPECT_EQ("User already exists", t.errorOf("new_zone_user second@example.test"));
        EXPECT_EQ("Duplicate Unix name", t.errorOf("new_zone_user third@example.test; set_zone_user_field uid 1002; "
                                                   "set_zone_user_field gid 100; set_zone_user_field uname first; "
                                                   "set_zone_user_field home /h; set_zone_user_field shell /s; "
                                                   "save_zone_user"));
        EXPECT_EQ("Duplicate uname with AD user name in the same domain",
                  t.errorOf("set_zone_user_field uname fourth; save_zone_user"));
    }
}

// Sixty assignments of three roles, one of them hidden: users and groups of
// the domain, all directory users, a local user.
struct Assigned : Shell {
    V names, visibleNames; // as get_role_assignments gives them, in order
    Assigned() : Shell("tree std")
    {
        auto* roles = dynamic_cast<IZoneManageRoles*>(interp.ctx().zone.get());
        for (const char* name : {"ops", "web", "hidden"}) {
            QMRolePtr r = roles->newRole(name);
            r->setAllowLocalUser(true);
            r->setVisible(std::string(name) != "hidden");
            roles->saveRole(r);
        }
        const char* const roleNames[] = {"ops", "web", "hidden"};
        auto assign = [&](const std::string& principal, const std::string& shown, int i) {
            const std::string role = roleNames[i % 3];
            run("newra {" + principal + "}; sraf role " + role + "; svra");
            names.push_back(shown + "/" + role + "/z");
            if (role != "hidden")
                visibleNames.push_back(names.back());
        };
        // The directory holds the principals in the reverse order of their
        // assignments: a listing that follows the batch's order shows.
        for (int i = 12; i >= 0; --i)
            d.dir->set(d.dir->seedGroup("group" + std::to_string(i)).dn(), "groupType", {"-2147483646"});
        for (int i = 44; i >= 0; --i)
            d.dir->seedUser("user" + std::to_string(i));
        for (int i = 0; i < 45; ++i) {
            const std::string user = "user" + std::to_string(i);
            assign(user + "@example.test", user + "@example.test", i);
        }
        for (int i = 0; i < 13; ++i) {
            const std::string group = "group" + std::to_string(i);
            assign(group + "@example.test", group + "@example.test", i);
        }
        assign("all ad users", "all ad users", 0);
        assign("joe@localhost", "joe@localhost", 1);
    }
    V listed(const std::string& script)
    {
        V out;
        Tcl_Obj* list = Tcl_NewStringObj(run(script).c_str(), -1);
        Tcl_IncrRefCount(list);
        int n = 0;
        Tcl_Obj** items = nullptr;
        EXPECT_EQ(TCL_OK, Tcl_ListObjGetElements(interp.ip, list, &n, &items));
        for (int i = 0; i < n; ++i)
            out.push_back(Tcl_GetString(items[i]));
        Tcl_DecrRefCount(list);
        return out;
    }
    // The printed lines as names: "name: role" turned into "name/role".
    V printedNames(const std::string& script)
    {
        d.dir->clearRequests();
        const std::string out = printed(script);
        V lines;
        for (size_t from = 0, nl; (nl = out.find('\n', from)) != std::string::npos; from = nl + 1) {
            std::string line = out.substr(from, nl - from);
            const size_t colon = line.find(": ");
            lines.push_back(colon == std::string::npos ? line : line.substr(0, colon) + "/" + line.substr(colon + 2));
        }
        return lines;
    }
};

TEST(RequestCounts, RoleAssignmentListingsReadTheirPrincipalsInBatches)
{
    Assigned t;
    ASSERT_EQ(60u, t.names.size());
    // The zone's assignments, then the principals 50 at a time; with
    // -visible each role once as well.
    struct Case {
        const char* script;
        bool visible;
        int bound;
    } cases[] = {
        {"get_role_assignments", false, 8},
        {"get_role_assignments -visible", true, 10},
        {"list_role_assignments", false, 8},
        {"list_role_assignments -visible", true, 10},
    };
    t.run("get_role_assignments"); // the first of its kind
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const bool listing = std::string(c.script).find("list_") == 0;
        const V got = listing ? t.printedNames(c.script) : t.listed(c.script);
        EXPECT_EQ(c.visible ? t.visibleNames : t.names, got);
        if (!listing)
            t.requests(c.script);
        EXPECT_LE(static_cast<int>(t.d.dir->requests.size()), c.bound) << t.requestLog();
        EXPECT_EQ(0, t.d.dir->count(FakeOp::Fetch) - (c.visible ? 3 : 0)) << "a principal read alone";
    }
}

TEST(RequestCounts, APrincipalBatchTooLargeForOneReplyReadsEachPrincipalAlone)
{
    Assigned t;
    t.run("get_role_assignments");
    // The zone's assignments are one paged search; the principals' reply is
    // then too large for one answer, with -visible too, and each principal
    // reads alone.
    t.d.dir->maxPageSize = 30;
    for (const char* script : {"get_role_assignments", "get_role_assignments -visible", "list_role_assignments",
                               "list_role_assignments -visible"}) {
        SCOPED_TRACE(script);
        const bool visible = std::string(script).find("-visible") != std::string::npos;
        const V got = std::string(script).find("list_") == 0 ? t.printedNames(script) : t.listed(script);
        EXPECT_EQ(visible ? t.visibleNames : t.names, got);
        if (std::string(script).find("list_") != 0)
            t.requests(script);
        // All but "all ad users" and the local user are in the directory.
        EXPECT_LE(static_cast<int>(got.size()) - 2, t.d.dir->count(FakeOp::Fetch)) << t.requestLog();
    }
}

TEST(RequestCounts, APrincipalBatchTheDirectoryCannotAnswerFailsTheListing)
{
    Assigned t;
    t.run("get_role_assignments");
    struct Case {
        int code;
        const char* text;
    } cases[] = {{85, "Timed out"}, {81, "Server down"}, {50, "Insufficient access"}};
    for (const char* script : {"get_role_assignments", "list_role_assignments"}) {
        // The searches sent before the principals' batch.
        t.d.dir->clearRequests();
        t.printed(script);
        int before = 0;
        for (const FakeRequest& r : t.d.dir->requests) {
            if (r.op != FakeOp::Search || r.detail == "next page")
                continue;
            if (r.detail.find("(distinguishedName=") != std::string::npos)
                break;
            ++before;
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(script) + " " + std::to_string(c.code));
            t.d.dir->clearFailures();
            // The server stays away, a new connection or not.
            t.d.dir->failAfter(before, FakeOp::Search, 1000, c.code, c.text);
            testing::internal::CaptureStdout();
            const std::string error = t.errorOf(script);
            EXPECT_EQ("", testing::internal::GetCapturedStdout()) << "no listing from part of the principals";
            EXPECT_NE(std::string::npos, error.find(c.text)) << error;
            t.d.dir->clearFailures();
        }
    }
    EXPECT_EQ(t.names, t.listed("get_role_assignments"));
}

TEST(RequestCounts, AMapEntryAddedReadsTheNisContainerOnce)
{
    for (const char* kind : {"tree std", "classic4 std"}) {
        SCOPED_TRACE(kind);
        Shell t(kind);
        t.run("new_nis_map netgroup; save_nis_map; add_map_entry first (a,b,c)");
        // The container, the entries of the key, a spare, and the writes:
        // an add, or a spare's new texts and name.
        struct Step {
            const char* script;
            int bound;
            const char* error;
        } steps[] = {
            {"add_map_entry second (d,e,f)", 4, nullptr},
            {"add_map_entry second (x,y,z)", 2, "Map entry already exists"},
            {"delete_map_entry first:1", 4, nullptr},
            {"add_map_entry_with_comment third (g,h,i) {a comment}", 5, nullptr},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.script);
            t.d.dir->clearRequests();
            if (s.error)
                EXPECT_EQ(s.error, t.errorOf(s.script));
            else
                t.run(s.script);
            EXPECT_LE(static_cast<int>(t.d.dir->requests.size()), s.bound) << t.requestLog();
            int containerReads = 0;
            for (const FakeRequest& r : t.d.dir->requests)
                containerReads += r.op == FakeOp::Fetch && lower(r.dn).find("cn=nismaps,") == 0;
            EXPECT_EQ(1, containerReads) << t.requestLog();
        }
        EXPECT_EQ("{second:1 (d,e,f) {}} {third:1 (g,h,i) {a comment}}", t.run("get_nis_map_with_comment"));
    }
}

TEST(RequestCounts, APrincipalByNameSearchesItsAccountNameOnce)
{
    CurrentInterp in;
    FakeDomain d;
    d.bindIn(in.ctx());
    const std::string user = d.dir->seedUser("ann").dn();
    const std::string group = d.dir->seedGroup("ops").dn();
    const std::string computer = d.dir->seedComputer("host").dn();
    // The user principal name, then the account name once for all three
    // kinds; a computer's account is found as a user's.
    struct Case {
        const char* name;
        std::string answer;
        int searches;
    } cases[] = {
        {"ann@example.test", user, 1},
        {"ops@example.test", group, 2},
        {"HOST$@example.test", computer, 2},
        {"nobody@example.test", "Principal not found: nobody@example.test", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d.dir->clearRequests();
        std::string got;
        try {
            got = GetPrincipal(c.name).dn();
        } catch (const std::exception& e) {
            got = e.what();
        }
        EXPECT_EQ(c.answer, got);
        EXPECT_EQ(c.searches, d.dir->count(FakeOp::Search));
        EXPECT_EQ(c.searches, static_cast<int>(d.dir->requests.size()));
    }
    // Each look-up searches afresh: an account made since is found.
    d.dir->seedUser("nobody");
    EXPECT_EQ("CN=nobody,CN=Users,DC=example,DC=test", GetPrincipal("nobody@example.test").dn());
}

TEST(RequestCounts, ARoleAssignmentMadeWithNewSetRoleSave)
{
    for (const char* kind : {"tree std", "classic4 std"}) {
        SCOPED_TRACE(kind);
        Shell t(kind);
        if (std::string(kind).find("classic") == 0) {
            // A classic zone's store, as manage_qm writes it.
            QMStore::Create(t.d.binding, t.d.dir->get(ZONE), 1, true);
            t.run("select_zone -nc " + std::string(ZONE));
        }
        auto* roles = dynamic_cast<IZoneManageRoles*>(t.interp.ctx().zone.get());
        roles->saveRole(roles->newRole("admin"));
        const std::string alice = t.d.dir->seedUser("alice").dn();
        const std::string ops = t.d.dir->seedGroup("ops").dn();
        t.d.dir->set(ops, "groupType", {"-2147483646"});
        t.d.dir->seedUser("first");
        t.run("newra first@example.test; sraf role admin; svra");

        // The principal by name, the role, the assignments it holds, the
        // add, the read after it and the store's change time; a group is
        // looked for as a user first.
        struct Case {
            std::string principal, dn;
            int bound;
        } cases[] = {{"alice@example.test", alice, 6}, {"ops@example.test", ops, 7}};
        for (const auto& [principal, dn, bound] : cases) {
            SCOPED_TRACE(principal);
            const int n = t.requests("newra " + principal + "; sraf role admin; svra");
            EXPECT_LE(n, bound) << t.requestLog();
            const std::string made = t.run("graf dn");
            EXPECT_EQ(V{dn}, t.d.dir->values(made, AZ_ROLE_MEMBERS));
            EXPECT_NE("", t.run("graf createTime"));
            EXPECT_EQ("Role assignment already exists", t.errorOf("newra " + principal + "; sraf role admin; svra"));
        }
    }
}

} // namespace
