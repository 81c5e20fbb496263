// The role assignment commands in an interpreter whose zones live in the
// in-memory directory, made and selected by the zone commands: the current
// assignment and its fields, what is written, the listings with their
// switches, and the refusals.
#include "authz/qm.h"

#include "fake_directory.h"
#include "test_support.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/logger.h"
#include "zel/samparser.h"
#include "zel/text.h"
#include "zone/zone.h"

#include <gtest/gtest.h>
#include <tcl.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using V = std::vector<std::string>;

// Both listing commands, gra and lsra, give this same text for an unknown switch or a stray word,
// so it names neither of them.
const char USAGE[] = "wrong # args: should be [-upn] [-visible] [-user|-group|-invalid]";
// 2100-01-01: past what 32 bits hold.
const int64_t LATE = 4102444800;

// Expected lines build their times with strtime instead of fixed text, so they hold whatever form
// and time zone it uses.
std::string When(int64_t seconds)
{
    // strtime wants a pointer to long long. On platforms where int64_t is long, &seconds would not
    // convert, hence the copy.
    long long s = seconds;
    return strtime(&s);
}

// Every test starts from this state: alice, a security group, a distribution group and two empty
// zones, with the hierarchical one selected. Each test builds its own, so no directory objects
// carry over between tests.
struct Shell : FakeShell {
    std::string tree = "CN=t,DC=example,DC=test";
    std::string classic = "CN=c,DC=example,DC=test";
    std::string alice, ops;

    Shell()
    {
        alice = d.dir->seedUser("alice").dn();
        d.dir->set(alice, "userPrincipalName", {"Alice.Smith@corp.test"});
        ops = d.dir->seedGroup("ops").dn();
        // -2147483646 is 0x80000002, a global group with the security bit set. The news group
        // below has plain 2, the same scope without that bit, and newra refuses it as a
        // distribution group.
        d.dir->set(ops, "groupType", {"-2147483646"});
        d.dir->set(d.dir->seedGroup("news").dn(), "groupType", {"2"});
        run("create_zone -nonisserversgroup -notdelegateanyright tree " + tree + " std");
        run("create_zone -nonisserversgroup -notdelegateanyright classic " + classic + " std");
        // Comes last because role() and the assignment commands work on whichever zone is current.
        run("select_zone " + tree);
    }
    // What a failing script printed before it failed, and its error.
    std::pair<std::string, std::string> printedAndError(const std::string& script)
    {
        testing::internal::CaptureStdout();
        // Kept in a variable so that the script has surely finished before the capture is ended
        // and read.
        std::string error = interp.errorOf(script);
        return {testing::internal::GetCapturedStdout(), error};
    }

    // A role of the current zone, made through its store.
    QMRolePtr role(const std::string& name, bool allowLocal = false, bool visible = true)
    {
        // The current zone must offer IZoneManageRoles, since the cast result is used directly.
        // The classic zone test therefore calls this only after it has created the store and
        // selected the zone again.
        auto* roles = dynamic_cast<IZoneManageRoles*>(interp.ctx().zone.get());
        QMRolePtr r = roles->newRole(name);
        if (allowLocal)
            r->setAllowLocalUser(true);
        if (!visible)
            r->setVisible(false);
        // The flags are set before this call so that the stored role carries them for later
        // commands.
        roles->saveRole(r);
        return r;
    }
    // Makes, gives a role and saves an assignment; returns its object's DN.
    std::string assign(const std::string& principal, const std::string& roleName)
    {
        // The three commands share the interpreter's current assignment, which stays current
        // afterwards, so callers can go straight on with graf or sraf. Braces keep a principal
        // such as "all ad users" one word.
        run("newra {" + principal + "}; sraf role {" + roleName + "}; svra");
        return run("graf dn");
    }
    // Reads the directory object itself, not the interpreter's current assignment, which may hold
    // values not yet saved.
    vorn::ADObject stored(const std::string& dn) { return d.dir->get(dn); }
    // The names get_role_assignments gives, in its order.
    V gra(const std::string& switches = "")
    {
        // The result is a Tcl list, so Tcl has to split it: a name with spaces, such as "all ad
        // users/admin/t", is a single element and cutting at blanks would break it.
        std::string list = run("gra " + switches);
        V out;
        Tcl_Obj* o = Tcl_NewStringObj(list.c_str(), -1);
        Tcl_IncrRefCount(o);
        int n = 0;
        Tcl_Obj** items = nullptr;
        // The items belong to the list object, which is why their text is copied before the
        // reference is dropped. If the text is no valid list, the check fails and n stays 0,
        // giving an empty result.
        EXPECT_EQ(TCL_OK, Tcl_ListObjGetElements(interp.ip, o, &n, &items));
        for (int i = 0; i < n; ++i)
            out.push_back(Tcl_GetString(items[i]));
        Tcl_DecrRefCount(o);
        return out;
    }
};

// Follows one assignment through new, set, save, select, save again and delete, using the long
// command names at the main steps and the short ones in between.
TEST(AssignmentCommands, AUserAssignmentFromNewToDeleted)
{
    Shell t;
    QMRolePtr admin = t.role("admin");
    t.run("new_role_assignment alice@example.test");
    // In memory only: no object, no times, no role.
    EXPECT_EQ("0", t.run("graf from"));
    for (const char* f : {"dn", "createTime", "modifyTime", "role", "description", "customattr"})
        EXPECT_EQ("", t.run(std::string("graf ") + f)) << f;
    // The principal is resolved when the assignment is made, so its type and DN are known before
    // anything is saved.
    EXPECT_EQ("u", t.run("graf ptype"));
    EXPECT_EQ(t.alice, t.run("graf assignee"));
    // An assignment that cannot be named shows as "!" followed by its object's name; with no
    // object yet, only the "!" is left.
    EXPECT_EQ("Current assignment:\n\t!\n", t.printed("show assignment"));
    // Saving needs a role, and deleting needs an assignment that has been saved; this one has
    // neither.
    EXPECT_EQ("must set user role", t.errorOf("svra"));
    EXPECT_EQ("User role is not selected", t.errorOf("dlra"));

    t.run("sraf role admin");
    t.run("sraf from 1700000000");
    t.run("sraf to " + std::to_string(LATE));
    t.run("sraf description {night shift; ops=on}");
    // The custom attribute is stored in one string together with the times and the principal type.
    // A value containing "=", ";" and "%" shows that it comes back whole from the parse below.
    t.run("sraf customattr {k=v;%x}");
    // The role was set by its bare name and reads back with the zone's name added.
    EXPECT_EQ("admin/t", t.run("graf role"));
    EXPECT_EQ(std::to_string(LATE), t.run("graf to"));
    t.run("save_role_assignment");

    // Still current, now with its object.
    const std::string dn = t.run("graf dn");
    // Stops the test here, because all later checks on the stored object depend on this DN.
    ASSERT_NE("", dn);
    EXPECT_NE("", t.run("graf createTime"));
    EXPECT_NE("", t.run("graf modifyTime"));
    EXPECT_EQ("ZPA_", vorn::DN::cnFromDn(dn).substr(0, 4));
    EXPECT_EQ("AzRoleObjectContainer-", vorn::DN::cnFromDn(vorn::DN::parent(dn)).substr(0, 22));
    vorn::ADObject o = t.stored(dn);
    // The object refers to role and user by DN; the readable names in the listings are worked out
    // from these.
    EXPECT_EQ(V{admin->dn()}, o[AZ_ROLE_TASKS].getValues());
    EXPECT_EQ(V{t.alice}, o[AZ_ROLE_MEMBERS].getValues());
    EXPECT_EQ("night shift; ops=on", o.getString(AD_DESCRIPTION, ""));
    int64_t from = 0, to = 0;
    std::string ptype, custom;
    sam::SamParser::ParseV2AssignmentData(o.getString(AZ_APP_DATA, ""), from, to, ptype, custom);
    EXPECT_EQ(1700000000, from);
    EXPECT_EQ(LATE, to);
    EXPECT_EQ("u", ptype);
    EXPECT_EQ("k=v;%x", custom);

    // The same line serves show assignment, after a heading and a tab, and lsra, where it stands
    // alone.
    const std::string line = "alice@example.test: admin/t from:" + When(1700000000) + " to:" + When(LATE) + "\n";
    EXPECT_EQ("Current assignment:\n\t" + line, t.printed("show assignment"));
    EXPECT_EQ(line, t.printed("lsra"));
    EXPECT_EQ("Alice.Smith@corp.test: admin/t from:" + When(1700000000) + " to:" + When(LATE) + "\n",
              t.printed("lsra -upn"));

    // Selected afresh by its text forms, the same object with the same times.
    for (const std::string& text : {std::string("alice@example.test/admin"), std::string("ALICE@example.test/admin/t"),
                                    "!" + vorn::DN::cnFromDn(dn)}) {
        // Each select replaces the current assignment, so the end time read next comes from the
        // stored object and not from the earlier sraf.
        t.run("slra {" + text + "}");
        EXPECT_EQ(dn, t.run("graf dn")) << text;
        EXPECT_EQ(std::to_string(LATE), t.run("graf to")) << text;
    }

    // Saved again: updated in place.
    t.run("sraf to -; sraf description {}; svra");
    EXPECT_EQ(dn, t.run("graf dn"));
    o = t.stored(dn);
    // "-" clears a time, which is stored as 0. The start time was not touched and must survive the
    // second save.
    sam::SamParser::ParseV2AssignmentData(o.getString(AZ_APP_DATA, ""), from, to, ptype, custom);
    EXPECT_EQ(1700000000, from);
    EXPECT_EQ(0, to);
    EXPECT_EQ("", o.getString(AD_DESCRIPTION, ""));

    t.run("delete_role_assignment");
    EXPECT_FALSE(t.d.dir->exists(dn));
    // Deleting also clears the current assignment: reading a field is then an error, while show
    // assignment just prints nothing.
    EXPECT_EQ("Must set current user role", t.errorOf("graf role"));
    EXPECT_EQ("", t.printed("show assignment"));
    EXPECT_EQ("User role not found", t.errorOf("slra alice@example.test/admin"));
}

TEST(AssignmentCommands, RefusedValuesLeaveTheAssignmentAsItWas)
{
    Shell t;
    t.role("admin");
    t.role("web");
    const std::string dn = t.assign("alice@example.test", "admin");
    // Set in memory and never saved. The checks after the table expect 100 and 200, while the
    // stored object must still hold 0 and 0 at the end.
    t.run("sraf from 100; sraf to 200");
    struct Case {
        const char* script;
        const char* error;
    } cases[] = {
        {"sraf from 12x", "Invalid value for from: 12x"},
        {"sraf from -5", "Invalid value for from: -5"},
        {"sraf from { 5}", "Invalid value for from:  5"},
        {"sraf to 9223372036854775808", "Invalid value for to: 9223372036854775808"},
        {"sraf to {}", "Invalid value for to: "},
        {"sraf role nosuch", "role not found"},
        {"sraf Role web", "unknown field Role"},
        {"sraf dn x", "unknown field dn"},
        {"sraf ptype g", "unknown field ptype"},
        {"sraf assignee x", "unknown field assignee"},
        {"graf Role", "unknown field Role"},
        {"graf nosuch", "unknown field nosuch"},
    };
    // All cases run against the same assignment, so a value taken in part would show in the three
    // checks below. Field names are case-sensitive, and dn, ptype and assignee can be read but not
    // set. 9223372036854775808 is one more than a signed 64-bit number holds.
    for (const Case& c : cases)
        EXPECT_EQ(c.error, t.errorOf(c.script)) << c.script;
    EXPECT_EQ("100", t.run("graf from"));
    EXPECT_EQ("200", t.run("graf to"));
    EXPECT_EQ("admin/t", t.run("graf role"));

    // The largest time fits.
    t.run("sraf to 9223372036854775807");
    EXPECT_EQ("9223372036854775807", t.run("graf to"));

    // A role that local users may not hold.
    t.run("newra joe@localhost");
    // admin was made without allowing local users. The refusal comes when the role is set, before
    // any save, and leaves the role empty.
    EXPECT_EQ("Role is not allowed to be assigned to local user/group", t.errorOf("sraf role admin"));
    EXPECT_EQ("", t.run("graf role"));
    // All unix users counts as local for this rule, though it names no single account.
    t.run("newra {all unix users}");
    EXPECT_EQ("Role is not allowed to be assigned to local user/group", t.errorOf("sraf role admin"));

    // Nothing of the refused values reached the directory.
    int64_t from = 0, to = 0;
    std::string ptype, custom;
    sam::SamParser::ParseV2AssignmentData(t.stored(dn).getString(AZ_APP_DATA, ""), from, to, ptype, custom);
    EXPECT_EQ(0, from);
    EXPECT_EQ(0, to);
}

TEST(AssignmentCommands, EveryKindOfAssignee)
{
    Shell t;
    // Local users are allowed here, since the table also assigns the role to unix and localhost
    // principals.
    t.role("admin", true);
    struct Case {
        const char* principal;
        const char* ptype;
        const char* assignee; // "" for the principal's DN
        const char* member;   // the stored member, "" for none
        const char* displayName;
    } cases[] = {
        {"alice@example.test", "u", "", "alice", ""},
        {"ops@example.test", "g", "", "ops", ""},
        {"All AD Users", "a", "all ad users", "", "allAD"},
        {"ALL UNIX USERS", "x", "all unix users", "", "allUnix"},
        {"joe@localhost", "#", "joe@localhost", "", "joe@localhost"},
        {"#1001@localhost", "#", "#1001@localhost", "", "#1001@localhost"},
        {"%staff@localhost", "%", "%staff@localhost", "", "%staff@localhost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.principal);
        const std::string dn = t.assign(c.principal, "admin");
        // Turns the short name in the table into the seeded DN; principals that are not directory
        // objects get an empty string.
        const std::string member = *c.member ? (std::string(c.member) == "ops" ? t.ops : t.alice) : "";
        EXPECT_EQ(c.ptype, t.run("graf ptype"));
        EXPECT_EQ(*c.assignee ? c.assignee : member, t.run("graf assignee"));
        vorn::ADObject o = t.stored(dn);
        // Only a directory user or group is stored as a member. The other kinds are recorded in
        // the display name, as a fixed word such as allAD or as the local name itself.
        EXPECT_EQ(member.empty() ? V{} : V{member}, o[AZ_ROLE_MEMBERS].getValues());
        EXPECT_EQ(c.displayName, o.getString(AD_DISPLAY_NAME, ""));
        // A second assignment of the same role to the same principal is refused. The attempt
        // leaves the first object alone, as the listing after the loop shows one entry per
        // principal.
        EXPECT_EQ("Role assignment already exists", t.errorOf(std::string("newra {") + c.principal +
                                                              "}; sraf role admin; svra"));
    }
    // Listed in the order they were made.
    V made;
    for (const Case& c : cases)
        made.push_back(std::string(*c.assignee ? c.assignee : c.principal) + "/admin/t");
    EXPECT_EQ(made, t.gra());
    // Each is found again by its own text; a local name only as written.
    for (const char* text : {"all ad users/admin", "All Unix Users/admin", "joe@localhost/admin",
                             "%staff@localhost/admin", "ops@example.test/admin"}) {
        // The last text in this list is the ops group, which makes it the assignment that must
        // still be current after all the refusals below.
        t.run(std::string("slra {") + text + "}");
        EXPECT_NE("", t.run("graf dn")) << text;
    }
    EXPECT_EQ("User role not found", t.errorOf("slra Joe@localhost/admin"));

    struct Refusal {
        const char* script;
        const char* error;
    } refusals[] = {
        {"newra news@example.test", "Error: news@example.test is a distribution group."},
        {"newra #12a@localhost", "Error:invalid uid number in local upn: #12a@localhost"},
        {"newra nobody@example.test", "Principal not found: nobody@example.test"},
        {"slra {}", "No assignment specified"},
        {"slra alice@example.test", "No role specified"},
        {"slra {all ad users}", "Bad assignment format"},
        {"slra alice@example.test/", "Assignment not found"},
        {"slra !ZPA_nosuch", "could not find assignment entry"},
    };
    for (const Refusal& r : refusals)
        EXPECT_EQ(r.error, t.errorOf(r.script)) << r.script;
    // A failed select or new leaves the current assignment in place.
    EXPECT_EQ("Current assignment:\n\tops@example.test: admin/t\n", t.printed("show assignment"));
}

TEST(AssignmentCommands, ClassicZones)
{
    Shell t;
    t.run("select_zone " + t.classic);
    // Without a store only a new assignment in memory is possible.
    t.run("newra alice@example.test");
    // The missing store is reported ahead of other problems: svra has no role here either, yet
    // does not say "must set user role".
    for (const char* c : {"svra", "lsra", "gra", "slra alice@example.test/admin", "sraf role admin"})
        EXPECT_EQ("QM not enabled for this zone", t.errorOf(c)) << c;

    // The store as manage_qm writes it, less the delegation, which needs
    // the binding's account.
    QMStore::Create(t.d.binding, t.d.dir->get(t.classic), 1, true);
    // The zone was first selected when it had no store, so it is selected again before roles are
    // made in it.
    t.run("select_zone -nc " + t.classic);
    t.role("admin");
    const std::string dn = t.assign("alice@example.test", "admin");
    // A classic assignment has no principal type once read back and no
    // custom attribute at all.
    t.run("slra alice@example.test/admin");
    EXPECT_EQ(dn, t.run("graf dn"));
    EXPECT_EQ("", t.run("graf ptype"));
    EXPECT_EQ("invalid field name for role assignment in classic zone", t.errorOf("graf customattr"));
    EXPECT_EQ("invalid field name for role assignment in classic zone", t.errorOf("sraf customattr x"));
    t.run("sraf from " + std::to_string(LATE) + "; svra");
    int64_t from = 0, to = 0;
    // The classic form holds just the two times, hence the parser without type and custom
    // attribute. The end time is unset, and the line printed below leaves out its "to:" part.
    sam::SamParser::ParseV1AssignmentData(t.stored(dn).getString(AZ_APP_DATA, ""), from, to);
    EXPECT_EQ(LATE, from);
    EXPECT_EQ((V{"alice@example.test/admin/c"}), t.gra());
    EXPECT_EQ("alice@example.test: admin/c from:" + When(LATE) + "\n", t.printed("lsra"));

    EXPECT_EQ("Role in classic zone can only be assigned to aduser/adgroup.",
              t.errorOf("newra {all ad users}; sraf role admin; svra"));
    EXPECT_EQ("[-visible] option is supported Only in hierarchical zone.", t.errorOf("gra -visible"));
    EXPECT_EQ("[-visible] option is supported Only in hierarchical zone.", t.errorOf("lsra -visible -user"));
}

// One assignment of each row of the admission table, and the switches.
struct Listed : Shell {
    std::string userDn, goneDn, orphanDn;
    Listed()
    {
        // The order of the calls from here on is the order of the rows expected from the listings.
        role("admin", true);
        role("hidden", false, false);
        userDn = assign("alice@example.test", "admin");
        assign("ops@example.test", "admin");
        assign("all ad users", "admin");
        assign("all unix users", "admin");
        assign("joe@localhost", "admin");
        assign("%staff@localhost", "admin");
        assign("alice@example.test", "hidden");
        // A principal that is gone, and an assignment that lost its member.
        const std::string bob = d.dir->seedUser("bob").dn();
        // bob has to exist while he is assigned, because newra refuses a principal it cannot find;
        // he is erased only afterwards.
        goneDn = assign("bob@example.test", "admin");
        d.dir->erase(bob);
        // ops holds admin already, so this one uses the other role to avoid the duplicate refusal.
        orphanDn = assign("ops@example.test", "hidden");
        d.dir->set(orphanDn, AZ_ROLE_MEMBERS, {});
    }
    std::string cn(const std::string& dn) { return vorn::DN::cnFromDn(dn); }
};

TEST(AssignmentCommands, EachSwitchAdmitsItsRows)
{
    Listed t;
    // Every assignment in the order it was made, which the listings keep.
    enum Kind { USER, GROUP, INVALID };
    struct Row {
        std::string name;
        std::string upn; // under -upn, when it differs
        Kind kind;
        bool visible;
    };
    const Row rows[] = {
        {"alice@example.test/admin/t", "Alice.Smith@corp.test/admin/t", USER, true},
        {"ops@example.test/admin/t", "", GROUP, true},
        {"all ad users/admin/t", "", GROUP, true},
        {"all unix users/admin/t", "", GROUP, true},
        {"joe@localhost/admin/t", "", USER, true},
        {"%staff@localhost/admin/t", "", GROUP, true},
        {"alice@example.test/hidden/t", "Alice.Smith@corp.test/hidden/t", USER, false},
        {"!" + t.cn(t.goneDn), "", INVALID, true},
        // -visible leaves out the hidden role, with the orphan that holds it.
        {"!" + t.cn(t.orphanDn), "", INVALID, false},
    };
    struct Case {
        std::string switches;
        std::vector<Kind> kinds;
    } cases[] = {
        {"", {USER, GROUP}},
        {"-user", {USER}},
        {"-group", {GROUP}},
        {"-invalid", {INVALID}},
        {"-user -group -invalid", {USER, GROUP, INVALID}},
        {"-invalid -user", {USER, INVALID}},
        // -upn changes only what a user's name gives.
        {"-upn -user", {USER}},
        {"-upn -group", {GROUP}},
        {"-visible -user", {USER}},
        {"-visible -invalid", {INVALID}},
    };
    for (const Case& c : cases) {
        const bool upn = c.switches.find("-upn") != std::string::npos;
        const bool visible = c.switches.find("-visible") != std::string::npos;
        V want;
        // Filters the rows as the command should, keeping their order. For "-visible -user" this
        // leaves alice and joe@localhost with admin; alice's hidden role is dropped.
        for (const Row& r : rows)
            if (std::count(c.kinds.begin(), c.kinds.end(), r.kind) && (r.visible || !visible))
                want.push_back(upn && !r.upn.empty() ? r.upn : r.name);
        EXPECT_EQ(want, t.gra(c.switches)) << c.switches;
    }

    // The printed lines are the display lines of the same assignments.
    EXPECT_EQ("!" + t.cn(t.goneDn) + "\n!" + t.cn(t.orphanDn) + "\n", t.printed("lsra -invalid"));
    // With no kind switch the two invalid rows are left out, and -visible drops alice's hidden
    // role, which leaves six of the nine.
    EXPECT_EQ("Alice.Smith@corp.test: admin/t\nops@example.test: admin/t\nall ad users: admin/t\n"
              "all unix users: admin/t\njoe@localhost: admin/t\n%staff@localhost: admin/t\n",
              t.printed("list_role_assignments -upn -visible"));

    // "--" does not make a following word acceptable.
    for (const char* bad : {"gra x", "gra -user x", "lsra -all", "gra -- x"})
        EXPECT_EQ(USAGE, t.errorOf(bad)) << bad;
}

TEST(AssignmentCommands, AVisibleListingSkipsAndLogsARoleThatIsGone)
{
    Listed t;
    vorn::Logger::clearMemoryLog();
    auto log = getLogger("cli.marlok");
    const int saved = log->getMemoryLevel();
    // The message is looked for in the memory log, so the level is lowered to keep it. The logger
    // outlives this test, hence the restore below.
    log->setMemoryLevel(vorn::LL_DEBUG);
    const std::string roleDn = t.stored(t.userDn).getString(AZ_ROLE_TASKS, "");
    t.d.dir->erase(roleDn);
    // Empty for two reasons: the admin rows are skipped because their role is gone, and alice's
    // other row because its role is hidden.
    EXPECT_EQ(V{}, t.gra("-visible -user -group"));
    bool logged = false;
    for (const std::string& line : vorn::Logger::memoryLog())
        logged = logged || line.find("Role does not exist: " + roleDn) != std::string::npos;
    EXPECT_TRUE(logged);
    log->setMemoryLevel(saved);

    // A directory that cannot answer is no missing role.
    t.d.dir->failNext(FakeOp::Fetch, 1, 50, "Insufficient access");
    // The directory's error must reach the caller; treated as a missing role, it would silently
    // shorten the list.
    EXPECT_NE(std::string::npos, t.errorOf("gra -visible").find("Insufficient access"));
}

TEST(AssignmentCommands, PrincipalsWithoutABindingAreCollected)
{
    Listed t;
    // A role of its own, as alice and ops already hold the other two.
    t.role("db");
    // Two members in a domain this interpreter has no binding for.
    for (const auto& [principal, member] : {std::pair<const char*, const char*>{"alice@example.test",
                                                                                 "CN=carol,CN=Users,DC=other,DC=test"},
                                             {"ops@example.test", "CN=dave,CN=Users,DC=other,DC=test"}})
        t.d.dir->set(t.assign(principal, "db"), AZ_ROLE_MEMBERS, {member});

    EXPECT_EQ("No binding for domain other.test", t.errorOf("gra"));
    // A member in an unreachable domain is not counted as invalid: even this listing fails instead
    // of showing it with "!".
    EXPECT_EQ("No binding for domain other.test", t.errorOf("gra -invalid"));
    // Listed: every other line first, then the domain's message once.
    auto [lines, error] = t.printedAndError("lsra");
    EXPECT_EQ("No binding for domain other.test\n", error);
    // The seven are the six admin rows that still resolve and alice's hidden one. The invalid rows
    // are not asked for, and the two unreachable members add one message between them.
    EXPECT_EQ(7, std::count(lines.begin(), lines.end(), '\n')) << lines;
    EXPECT_NE(std::string::npos, lines.find("alice@example.test: hidden/t\n")) << lines;
}

} // namespace
