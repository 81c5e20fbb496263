// The commands that create several objects (create_zone of every kind,
// manage_qm -on, create_computer_role) on the in-memory directory, cut at
// each of their writes: a write refused leaves nothing behind, so the same
// command can simply be run again; when the directory goes away part-way,
// or an add's outcome cannot be learned, what could not be taken back is
// named, and delete_sub_tree of each DN named clears it. The administrator's
// next commands are run each time.
#include "authz/qm.h"
#include "fake_directory.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/samparser.h"
#include "zel/text.h"

#include <gtest/gtest.h>
#include <krb5.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {

using V = std::vector<std::string>;

const char TREE[] = "create_zone -nonisserversgroup -notdelegateanyright tree CN=t,DC=example,DC=test std";
const char CLASSIC[] = "create_zone -nonisserversgroup -notdelegateanyright classic CN=c,DC=example,DC=test std";
const char COMPUTER_SID[] = "S-1-5-21-1000-2000-3000-4321";
const char QM_ADMIN[] = "qmadmin@EXAMPLE.TEST";

struct Case {
    const char* name;
    std::string command;
    std::string open;     // opens what the command made: fails until it did
    std::string opened;   // what open then returns ("": anything)
    const char* dn;       // of the object the command makes; a scope's is named by a GUID
    std::vector<std::string> seed = {}; // run first, their writes not counted
    const char* profile = nullptr;      // the computer's profile in the parent zone
    const char* store = nullptr;        // the parent's store, made before
};

// The account a store's delegation names: the binding's credential cache
// holds its principal, the directory the account.
void BindingAccount(FakeShell& t)
{
    krb5_context ctx = nullptr;
    ASSERT_EQ(0, krb5_init_context(&ctx));
    krb5_ccache cc = nullptr;
    krb5_principal p = nullptr;
    ASSERT_EQ(0, krb5_cc_resolve(ctx, t.d.dir->getCCName().c_str(), &cc));
    ASSERT_EQ(0, krb5_parse_name(ctx, QM_ADMIN, &p));
    ASSERT_EQ(0, krb5_cc_initialize(ctx, cc, p));
    krb5_free_principal(ctx, p);
    krb5_cc_close(ctx, cc);
    krb5_free_context(ctx);
    t.d.dir->seedUser("qmadmin");
}

// The parent, its store, the computer's profile linked to its account, and
// a security group for computer roles.
void Seed(FakeShell& t, const Case& c)
{
    BindingAccount(t);
    t.d.dir->seed("CN=crg," + t.d.dir->domainDN(),
                  {{"objectClass", {"group"}}, {"sAMAccountName", {"crg"}}, {"groupType", {"-2147483646"}}});
    for (const std::string& s : c.seed)
        t.run(s);
    // As manage_qm writes it, less the flag and the delegation.
    if (c.store)
        QMStore::Create(t.d.binding, t.d.dir->get(c.store), 1, true);
    if (c.profile) {
        t.d.dir->seedContainer(c.profile);
        t.d.dir->set(c.profile, "keywords", {std::string("parentLink:") + COMPUTER_SID});
    }
    t.d.dir->clearRequests();
}

const Case kTree = {"tree", "create_zone -notdelegateanyright tree CN=z-tree,DC=example,DC=test std",
                    "select_zone CN=z-tree,DC=example,DC=test", "", "CN=z-tree,DC=example,DC=test"};
const Case kBareTree = {"bare tree",
                        "create_zone -nonisserversgroup -notdelegateanyright tree CN=z-bare,DC=example,DC=test std",
                        "select_zone CN=z-bare,DC=example,DC=test", "", "CN=z-bare,DC=example,DC=test"};
const Case kClassic = {"classic", "create_zone -notdelegateanyright classic CN=z-classic,DC=example,DC=test std",
                       "select_zone CN=z-classic,DC=example,DC=test", "", "CN=z-classic,DC=example,DC=test"};
const Case kClassicOu = {"classic OU", "create_zone -ou -notdelegateanyright classic OU=z-ou,DC=example,DC=test std",
                         "select_zone OU=z-ou,DC=example,DC=test", "", "OU=z-ou,DC=example,DC=test"};
// Its scope lies in the tree zone's store, outside the zone object.
const Case kComputer = {"computer",
                        "create_zone computer host.example.test@CN=t,DC=example,DC=test std",
                        "select_zone host.example.test@CN=t,DC=example,DC=test",
                        "",
                        "CN=host.example.test:zone,CN=Computers,CN=t,DC=example,DC=test",
                        {TREE},
                        "CN=host.example.test,CN=Computers,CN=t,DC=example,DC=test"};
// Only a scope, named by the computer's SID, in the classic zone's store.
const Case kClassicComputer = {"classic computer",
                               "create_zone classic-computer host.example.test@CN=c,DC=example,DC=test",
                               "select_zone host.example.test@CN=c,DC=example,DC=test",
                               "",
                               nullptr,
                               {CLASSIC},
                               "CN=host.example.test,CN=Computers,CN=c,DC=example,DC=test",
                               "CN=c,DC=example,DC=test"};
// The store with its default objects, delegation, change time and flag.
const Case kQm = {"manage_qm -on", "manage_qm -on", "select_zone -nc CN=c,DC=example,DC=test; is_qm_enabled", "1",
                  "CN=Authorization,CN=c,DC=example,DC=test", {CLASSIC, "select_zone CN=c,DC=example,DC=test"}};
// A scope with its containers, its group written with it.
const Case kRole = {"computer role", "create_computer_role CN=t,DC=example,DC=test/web crg@example.test",
                    "select_zone CN=t,DC=example,DC=test/web; get_zone_field computers", "crg@example.test", nullptr,
                    {TREE}};

// The creator's grant on a zone needs the forest's schema objects, which the
// in-memory directory does not hold; the test DC covers it.
const Case* const kCases[] = {&kTree, &kBareTree, &kClassic, &kClassicOu, &kComputer, &kClassicComputer, &kQm, &kRole};

// The command's work is whole and can be opened.
void ExpectOpens(FakeShell& t, const Case& c)
{
    const std::string got = t.run(c.open);
    if (!c.opened.empty()) {
        EXPECT_EQ(c.opened, got);
    }
}

TEST(ZoneCreation, AStepRefusedAfterTheFirstWriteLeavesNothing)
{
    for (const Case* cp : kCases) {
        const Case& c = *cp;
        // The writes of a whole run, counted once.
        int adds = 0, updates = 0;
        {
            FakeShell t;
            Seed(t, c);
            t.run(c.command);
            adds = t.d.dir->count(FakeOp::Add);
            updates = t.d.dir->count(FakeOp::Update);
            ASSERT_GT(adds, 1) << c.name;
        }
        struct Step {
            FakeOp op;
            int passed;
        };
        // A zone's NIS servers group, added last, is one of them.
        std::vector<Step> steps;
        for (int i = 1; i < adds; ++i)
            steps.push_back({FakeOp::Add, i});
        for (int i = 0; i < updates; ++i)
            steps.push_back({FakeOp::Update, i});
        for (const Step& s : steps) {
            SCOPED_TRACE(std::string(c.name) + ": " + fakeOpName(s.op) + " after " + std::to_string(s.passed));
            FakeShell t;
            Seed(t, c);
            const std::vector<std::string> before = t.d.dir->subtree("");
            t.d.dir->failAfter(s.passed, s.op, 1, 50, "Insufficient access");
            EXPECT_EQ("Insufficient access", t.errorOf(c.command));
            EXPECT_EQ(before, t.d.dir->subtree(""));
            t.run(c.command);
            ExpectOpens(t, c);
        }
    }
}

// The zone object refused: nothing of the command is there, and nothing that
// was there before is removed.
TEST(ZoneCreation, AZoneObjectThatCannotBeAddedRemovesNothing)
{
    FakeShell t;
    const std::string dn = "CN=taken,DC=example,DC=test";
    t.d.dir->seedContainer(dn);
    EXPECT_NE("", t.errorOf("create_zone tree " + dn + " std"));
    EXPECT_TRUE(t.d.dir->exists(dn));
    EXPECT_EQ(0, t.d.dir->count(FakeOp::Remove));
}

// A zone in the domain's System container cannot hold the NIS servers
// group: refused before anything is written, unless the group is not asked
// for.
TEST(ZoneCreation, AZoneThatCannotHoldTheNisServersGroupIsRefusedBeforeAnyWrite)
{
    for (const char* kind : {"tree", "classic"}) {
        SCOPED_TRACE(kind);
        FakeShell t;
        const std::string dn = "CN=z,CN=System,DC=example,DC=test";
        EXPECT_EQ("A computer in a zone under the default system container cannot act as a NIS server.",
                  t.errorOf(std::string("create_zone -notdelegateanyright ") + kind + " " + dn + " std"));
        EXPECT_EQ(0, t.d.dir->count(FakeOp::Add));
        t.run(std::string("create_zone -nonisserversgroup -notdelegateanyright ") + kind + " " + dn + " std");
        t.run("select_zone " + dn);
    }
}

// A computer zone's scope left without its zone is another's to remove: the
// command refuses before writing and leaves the scope as it is.
TEST(ZoneCreation, AComputerScopeAlreadyThereIsRefusedBeforeAnyWrite)
{
    FakeShell t;
    t.run(TREE);
    const std::string cmd = "create_zone computer host.example.test@CN=t,DC=example,DC=test std";
    t.run(cmd);
    t.d.dir->erase("CN=host.example.test:zone,CN=Computers,CN=t,DC=example,DC=test");
    const std::vector<std::string> before = t.d.dir->subtree("CN=t,DC=example,DC=test");
    t.d.dir->clearRequests();
    EXPECT_EQ("Zone host.example.test already exists", t.errorOf(cmd));
    EXPECT_EQ(0, t.d.dir->count(FakeOp::Add));
    EXPECT_EQ(0, t.d.dir->count(FakeOp::Remove));
    EXPECT_EQ(before, t.d.dir->subtree("CN=t,DC=example,DC=test"));
}

// A classic computer zone made again: the scope there is the first zone's,
// which a failed second command must not take with it.
TEST(ZoneCreation, AClassicComputerZoneMadeAgainIsRefusedAndKept)
{
    FakeShell t;
    Seed(t, kClassicComputer);
    t.run(kClassicComputer.command);
    const std::vector<std::string> before = t.d.dir->subtree("");
    t.d.dir->clearRequests();
    EXPECT_EQ(std::string("Zone ") + COMPUTER_SID + " already exists", t.errorOf(kClassicComputer.command));
    EXPECT_EQ(0, t.d.dir->count(FakeOp::Add));
    EXPECT_EQ(0, t.d.dir->count(FakeOp::Remove));
    EXPECT_EQ(before, t.d.dir->subtree(""));
    ExpectOpens(t, kClassicComputer);
}

// The requests that failAfter(..., FakeOp::Any, ...) lets pass (every one but
// a connect) in a whole run of the case's command before the one that is
// the nth of kind op (nth 0: the last); with op Any and nth 0, all of them
// up to the last write.
int Passed(const Case& c, FakeOp op, int nth)
{
    FakeShell t;
    Seed(t, c);
    t.run(c.command);
    if (nth == 0 && op != FakeOp::Any)
        nth = t.d.dir->count(op);
    int passed = 0, seen = 0, lastWrite = 0;
    for (const FakeRequest& r : t.d.dir->requests) {
        if (r.op == FakeOp::Connect)
            continue;
        if (r.op == op && ++seen == nth)
            return passed;
        ++passed;
        if (r.op == FakeOp::Add || r.op == FakeOp::Update)
            lastWrite = passed;
    }
    EXPECT_EQ(FakeOp::Any, op) << c.name << ": fewer than " << nth << " of them";
    return lastWrite;
}

const std::string GONE = "Can't contact LDAP server";
const std::string MAYBE = "; it may have been applied";

// What a message names as left, in order: the kind, the DN, whether it
// "may have been" left (else it "was").
struct Left {
    std::string what, dn;
    bool maybe;
};
std::vector<Left> LeftNamed(const std::string& error)
{
    static const std::regex named("; the unfinished (zone|scope|QM store) (.+?) (was|may have been) left in the "
                                  "directory: delete_sub_tree \\2 removes it");
    std::vector<Left> left;
    for (std::sregex_iterator m(error.begin(), error.end(), named), end; m != end; ++m)
        left.push_back({(*m)[1], (*m)[2], (*m)[3] != "was"});
    return left;
}

// The message of a write's failure followed by the clauses that name left,
// "; it may have been applied" last when maybe.
std::string Naming(const std::string& failure, const std::vector<Left>& left, bool maybe)
{
    std::string text = failure;
    for (const Left& l : left)
        text += "; the unfinished " + l.what + " " + l.dn + (l.maybe ? " may have been" : " was") +
                " left in the directory: delete_sub_tree " + l.dn + " removes it";
    return text + (maybe ? MAYBE : "");
}

// What is named is what the command made: its own object, or a scope that
// names what the command asked for.
void ExpectMadeByCommand(FakeShell& t, const Case& c, const Left& l)
{
    ASSERT_TRUE(t.d.dir->exists(l.dn)) << l.dn;
    if (l.what == "scope") {
        const V classes = t.d.dir->values(l.dn, AD_OBJECT_CLASS);
        EXPECT_NE(classes.end(), std::find(classes.begin(), classes.end(), "msDS-AzScope"));
        const std::string name = &c == &kRole ? "web" : c.dn ? "host.example.test" : COMPUTER_SID;
        EXPECT_EQ(V{name}, t.d.dir->values(l.dn, AZ_SCOPE_NAME));
    } else {
        EXPECT_EQ(lower(c.dn), lower(l.dn));
    }
}

// Left there, it blocks the command; delete_sub_tree of each DN named clears
// it, and the command then works. A store left with every object but its
// flag blocks nothing: the command run again gives it the flag.
void ClearAndRunAgain(FakeShell& t, const Case& c, const std::vector<Left>& left,
                      const std::vector<std::string>& before, bool completes = false)
{
    if (completes) {
        const std::vector<std::string> left = t.d.dir->subtree("");
        t.d.dir->clearRequests();
        t.run(c.command);
        EXPECT_EQ(0, t.d.dir->count(FakeOp::Add));
        EXPECT_EQ(left, t.d.dir->subtree(""));
        ExpectOpens(t, c);
        return;
    }
    if (!left.empty()) {
        const std::string blocked = t.errorOf(c.command);
        EXPECT_NE("", blocked);
        // An unfinished store is refused by its DN.
        if (&c == &kQm) {
            EXPECT_EQ("QM store " + left[0].dn + " was left unfinished: delete_sub_tree " + left[0].dn +
                          " removes it",
                      blocked);
        }
    }
    for (const Left& l : left)
        t.run("delete_sub_tree {" + l.dn + "}");
    EXPECT_EQ(before, t.d.dir->subtree(""));
    t.run(c.command);
    ExpectOpens(t, c);
}

TEST(ZoneCreation, WhatTheDirectoryGoneCouldNotTakeBackIsNamedAndClearedByDeleteSubTree)
{
    struct Gone {
        const Case& c;
        FakeOp op;
        int nth;                       // the directory is gone from this request of kind op on (0: the last)
        std::vector<const char*> left; // what is named, in order
        bool completes = false;        // what is left holds every object: the command run again completes it
    };
    const Gone cases[] = {
        {kBareTree, FakeOp::Add, 2, {"zone"}},
        {kBareTree, FakeOp::Add, 9, {"zone"}}, // in the store below it
        {kTree, FakeOp::Add, 0, {"zone"}},     // the NIS servers group, its last add
        {kClassic, FakeOp::Add, 2, {"zone"}},
        {kClassic, FakeOp::Add, 6, {"zone"}}, // the NIS servers group
        {kClassicOu, FakeOp::Add, 2, {"zone"}},
        {kComputer, FakeOp::Add, 2, {"zone"}},
        {kComputer, FakeOp::Add, 6, {"zone"}},          // the scope object itself: never written
        {kComputer, FakeOp::Add, 7, {"scope", "zone"}}, // the scope's first container
        {kClassicComputer, FakeOp::Add, 2, {"scope"}},
        {kQm, FakeOp::Add, 2, {"QM store"}},
        {kQm, FakeOp::Add, 12, {"QM store"}},   // a default PAM application
        {kQm, FakeOp::Update, 1, {"QM store"}},       // the delegation: not whole without it
        {kQm, FakeOp::Update, 0, {"QM store"}, true}, // the flag, its last write
        {kRole, FakeOp::Add, 2, {"scope"}},
    };
    for (const Gone& g : cases) {
        const Case& c = g.c;
        SCOPED_TRACE(std::string(c.name) + ", gone from " + fakeOpName(g.op) + " " + std::to_string(g.nth));
        const int passed = Passed(c, g.op, g.nth);
        FakeShell t;
        Seed(t, c);
        const std::vector<std::string> before = t.d.dir->subtree("");
        t.d.dir->failAfter(passed, FakeOp::Any, 1000, 81, GONE);
        const std::string error = t.errorOf(c.command);
        t.d.dir->clearFailures();

        const std::vector<Left> left = LeftNamed(error);
        EXPECT_EQ(Naming(GONE, left, false), error);
        ASSERT_EQ(g.left.size(), left.size()) << error;
        for (size_t i = 0; i < left.size(); ++i) {
            EXPECT_EQ(g.left[i], left[i].what);
            EXPECT_FALSE(left[i].maybe);
            ExpectMadeByCommand(t, c, left[i]);
        }
        ClearAndRunAgain(t, c, left, before, g.completes);
    }
}

// Written in full, then not read again: the zone is there and whole, its
// NIS servers group included, and the error says it was created.
TEST(ZoneCreation, AZoneWrittenInFullThatCannotBeReadAgainSaysItWasCreated)
{
    const Case classic = {"classic", "create_zone -nonisserversgroup -notdelegateanyright classic "
                                     "CN=z-classic,DC=example,DC=test std",
                          "select_zone CN=z-classic,DC=example,DC=test", "", "CN=z-classic,DC=example,DC=test"};
    for (const Case* c : {&kBareTree, &kTree, &classic, &kClassic, &kComputer}) {
        SCOPED_TRACE(c->name);
        size_t whole = 0;
        {
            FakeShell t;
            Seed(t, *c);
            t.run(c->command);
            whole = t.d.dir->subtree("").size();
        }
        const int passed = Passed(*c, FakeOp::Any, 0);
        FakeShell t;
        Seed(t, *c);
        t.d.dir->failAfter(passed, FakeOp::Any, 1000, 81, GONE);
        // The DN as the zone code spells it.
        EXPECT_EQ(lower(std::string("Created zone ") + c->dn + ", but could not read it again: " + GONE),
                  lower(t.errorOf(c->command)));
        t.d.dir->clearFailures();
        EXPECT_EQ(whole, t.d.dir->subtree("").size());
        ExpectOpens(t, *c);
    }
}

// The add of an object the command makes, answered late and not learned:
// its DN is the command's own (checked free before, or a GUID made now), so
// it goes when the directory answers again, and nothing is said to be left
// or maybe applied; when that cannot be learned either, it is named, and
// "; it may have been applied" stays the last words.
TEST(ZoneCreation, AnAddOfUnknownOutcomeGoesOrIsNamed)
{
    struct Unknown {
        const Case& c;
        int add;                       // the nth add of the command is the one
        std::vector<const char*> left; // named when nothing answers after it
    };
    const Unknown cases[] = {
        {kBareTree, 1, {"zone"}},
        {kBareTree, 8, {"zone"}}, // its store's object, within it
        {kClassic, 1, {"zone"}},
        {kClassicOu, 1, {"zone"}},
        {kComputer, 1, {"zone"}},
        {kComputer, 6, {"scope", "zone"}}, // its scope, outside it
        {kClassicComputer, 1, {"scope"}},
        {kQm, 1, {"QM store"}},
        {kRole, 1, {"scope"}},
    };
    for (const Unknown& u : cases) {
        const Case& c = u.c;
        // The checking reads late on connections that open, or every
        // request after, connects too.
        for (const int silent : {2, -1}) {
            SCOPED_TRACE(std::string(c.name) + ", add " + std::to_string(u.add) + ", silent " +
                         std::to_string(silent));
            FakeShell t;
            Seed(t, c);
            const std::vector<std::string> before = t.d.dir->subtree("");
            t.d.dir->answerLate(FakeOp::Add, u.add, t.d.dir->lateCode, silent, silent < 0);
            const std::string error = t.errorOf(c.command);
            EXPECT_FALSE(t.d.dir->faultPending());
            t.d.dir->clearFailures();
            const std::string late =
                "LDAP server " + t.d.dir->getServer() + " did not answer within " +
                std::to_string(t.d.dir->getTimeout2()) + " seconds";
            const std::vector<Left> left = LeftNamed(error);
            if (silent > 0) {
                EXPECT_EQ(late, error);
                EXPECT_EQ(before, t.d.dir->subtree(""));
            } else {
                EXPECT_EQ(Naming(late, left, true), error);
                ASSERT_EQ(u.left.size(), left.size()) << error;
                for (size_t i = 0; i < left.size(); ++i) {
                    EXPECT_EQ(u.left[i], left[i].what);
                    // The add itself may have been left; what stands after
                    // it was.
                    EXPECT_EQ((i == 0 && u.add == 1) || left[i].what == "scope", left[i].maybe) << left[i].dn;
                    ExpectMadeByCommand(t, c, left[i]);
                }
            }
            ClearAndRunAgain(t, c, left, before);
        }
    }
}

// The zone's DN is free as the directory says, never as the cache does: a
// container once selected there, and so cached, then removed by another
// tool, leaves the DN to the command, whose add of unknown outcome is then
// its own to remove or name.
TEST(ZoneCreation, AZoneDnTheCacheStillHoldsIsFreeByTheDirectory)
{
    for (const Case* c : {&kBareTree, &kClassic}) {
        for (const bool late : {true, false}) {
            SCOPED_TRACE(std::string(c->name) + (late ? ", its add late" : ""));
            FakeShell t;
            Seed(t, *c);
            t.run("cache -memory on");
            t.d.dir->seedContainer(c->dn);
            t.d.dir->clearRequests();
            t.run(std::string("select_object ") + c->dn + "; select_object " + c->dn);
            ASSERT_EQ(1, t.d.dir->count(FakeOp::Fetch)) << "the second select is the cache's";
            t.d.dir->erase(c->dn);
            const std::vector<std::string> before = t.d.dir->subtree("");
            std::vector<Left> left;
            if (late) {
                t.d.dir->answerLate(FakeOp::Add, 1, t.d.dir->lateCode, -1, true);
                const std::string error = t.errorOf(c->command);
                t.d.dir->clearFailures();
                const std::string said = "LDAP server " + t.d.dir->getServer() + " did not answer within " +
                                         std::to_string(t.d.dir->getTimeout2()) + " seconds";
                left = LeftNamed(error);
                EXPECT_EQ(Naming(said, {{"zone", c->dn, true}}, true), error);
            }
            ClearAndRunAgain(t, *c, left, before);
        }
    }
}

// The DN of the application of the classic store below a zone, which holds
// the QM flag.
std::string ApplicationOf(FakeShell& t, const std::string& zone)
{
    for (const std::string& dn : t.d.dir->subtree("CN=Authorization," + zone)) {
        const V classes = t.d.dir->values(dn, AD_OBJECT_CLASS);
        if (std::find(classes.begin(), classes.end(), "msDS-AzApplication") != classes.end())
            return dn;
    }
    return "";
}

// A store manage_qm -on finds below the zone is judged by what the
// directory holds, past the selection and the cache: one that a cut-off run
// left part-made, holding nothing else, is refused by its DN before anything
// is written, and delete_sub_tree of it makes way for a new one. One that
// holds every object but its flag (an earlier version's, or a run cut at its
// last writes), or the user's roles and assignments beside, gets its flag
// alone and keeps everything in it, also through manage_qm -off and -on. One
// that another tool removed is made anew.
TEST(ZoneCreation, ManageQmJudgesAStoreByWhatItHolds)
{
    const std::string zone = "CN=c,DC=example,DC=test", store = "CN=Authorization," + zone;
    const std::string refusal = "QM store " + store + " was left unfinished: delete_sub_tree " + store + " removes it";
    // What another tool takes besides the flag, found from the application.
    using Taken = std::function<std::string(FakeShell&, const std::string&)>;
    const Taken application = [](FakeShell&, const std::string& app) { return app; };
    const Taken wholeStore = [&](FakeShell&, const std::string&) { return store; };
    const Taken tasks = [](FakeShell&, const std::string& app) {
        return std::string("CN=") + AZ_TASK_CONTAINER + vorn::DN::cnFromDn(app) + "," + app;
    };
    const Taken defaultRight = [](FakeShell& t, const std::string& app) {
        for (const std::string& dn : t.d.dir->subtree(app))
            if (t.d.dir->values(dn, AZ_APP_DATA) == V{sam::SamParser::WriteV1PamData("ftp")})
                return dn;
        return std::string();
    };
    enum class Then { Refused, Completed, MadeAnew };
    struct Left {
        const char* what;
        bool roles; // the user's role and assignment in it
        Taken taken;
        Then then;
        // A zone whose store has no application cannot be selected
        // ("Cannot find QM definition"); the cut-off run named it.
        bool selectable = true;
    };
    const Left cases[] = {
        {"the store object alone", false, application, Then::Refused, false},
        {"all but a container", false, tasks, Then::Refused},
        {"all but a default right", false, defaultRight, Then::Refused},
        {"all but the flag", false, nullptr, Then::Completed},
        {"roles, all but the flag", true, nullptr, Then::Completed},
        {"roles, all but a default right the user removed", true, defaultRight, Then::Completed},
        {"nothing", true, wholeStore, Then::MadeAnew},
    };
    for (const Left& l : cases) {
        for (const bool reselect : {false, true}) {
            if (reselect && !l.selectable)
                continue;
            for (const bool cached : {false, true}) {
                SCOPED_TRACE(std::string(l.what) + (reselect ? ", selected since" : ", selected whole") +
                             (cached ? ", cache on" : ""));
                FakeShell t;
                Seed(t, kQm);
                if (cached)
                    t.run("cache -memory on");
                t.run("manage_qm -on");
                if (l.roles)
                    t.run("new_role r1; save_role; new_role_assignment qmadmin@example.test; "
                          "set_role_assignment_field role r1; save_role_assignment");
                const std::string roles = t.run("get_roles"), assignments = t.run("get_role_assignments");
                // Selected whole, its objects in the cache when it is on.
                t.run("select_zone -nc " + zone);
                const std::string app = ApplicationOf(t, zone);
                ASSERT_NE("", app);
                t.d.dir->set(app, AZ_APP_DATA, {});
                if (l.taken)
                    t.d.dir->erase(l.taken(t, app));
                if (reselect)
                    t.run("select_zone -nc " + zone);
                const std::vector<std::string> before = t.d.dir->subtree("");
                t.d.dir->clearRequests();
                switch (l.then) {
                case Then::Refused:
                    EXPECT_EQ(refusal, t.errorOf("manage_qm -on"));
                    EXPECT_EQ(0, t.d.dir->count(FakeOp::Add) + t.d.dir->count(FakeOp::Update));
                    EXPECT_EQ(before, t.d.dir->subtree(""));
                    t.run("delete_sub_tree {" + store + "}");
                    [[fallthrough]];
                case Then::MadeAnew:
                    t.run("manage_qm -on");
                    EXPECT_EQ("1", t.run("select_zone -nc " + zone + "; is_qm_enabled"));
                    EXPECT_EQ("14", t.run("llength [get_pam_apps]")) << "the default rights";
                    EXPECT_EQ("", t.run("get_roles"));
                    break;
                case Then::Completed:
                    t.run("manage_qm -on");
                    EXPECT_EQ(0, t.d.dir->count(FakeOp::Add));
                    EXPECT_EQ(1, t.d.dir->count(FakeOp::Update)) << "the flag alone";
                    EXPECT_EQ(before, t.d.dir->subtree(""));
                    EXPECT_EQ("1", t.run("select_zone -nc " + zone + "; is_qm_enabled"));
                    t.run("manage_qm -off");
                    EXPECT_EQ("0", t.run("select_zone -nc " + zone + "; is_qm_enabled"));
                    t.run("manage_qm -on");
                    EXPECT_EQ("1", t.run("select_zone -nc " + zone + "; is_qm_enabled"));
                    EXPECT_EQ(before, t.d.dir->subtree(""));
                    EXPECT_EQ(roles, t.run("get_roles"));
                    EXPECT_EQ(assignments, t.run("get_role_assignments"));
                    break;
                }
            }
        }
    }
}

// delete_zone of a computer zone removes the zone object, then its scope in
// the parent's store: a scope that cannot go is named, since the zone is
// gone and delete_zone cannot be run for it again.
TEST(ZoneCreation, AComputerZoneWhoseScopeCannotGoNamesIt)
{
    const Case& c = kComputer;
    FakeShell t;
    Seed(t, c);
    const std::vector<std::string> before = t.d.dir->subtree("");
    t.run(c.command);
    t.run(c.open);
    t.d.dir->failAfter(1, FakeOp::Remove, 1, 50, "Insufficient access");
    const std::string error = t.errorOf("delete_zone");
    const std::regex named("^Deleted zone (.+), but could not remove its scope (.+) \\(delete_sub_tree \\2 removes "
                           "it\\): Insufficient access$");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(error, m, named)) << error;
    EXPECT_EQ(lower(c.dn), lower(m[1].str()));
    EXPECT_FALSE(t.d.dir->exists(c.dn));
    EXPECT_TRUE(t.d.dir->exists(m[2].str()));
    t.run("delete_sub_tree {" + m[2].str() + "}");
    EXPECT_EQ(before, t.d.dir->subtree(""));
    t.run(c.command);
    t.run(c.open);
}

} // namespace
