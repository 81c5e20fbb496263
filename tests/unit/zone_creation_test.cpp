// create_zone on the in-memory directory with a write refused at each step
// after the zone object itself: the command fails with that error and leaves
// no unfinished zone behind, so the same command can simply be run again.
// When the directory goes away part-way, what it could not take back is
// named, and delete_sub_tree of each DN named clears it.
#include "authz/qm.h"
#include "fake_directory.h"
#include "zel/constants.h"
#include "zel/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {

using V = std::vector<std::string>;

struct Case {
    const char* kind;
    const char* switches;
    const char* path; // as create_zone and select_zone take it
    const char* dn;   // of the zone object; a classic computer zone has none
    const char* parent = nullptr;  // a zone made before, its writes not counted
    const char* profile = nullptr; // the computer's profile in that zone
    const char* store = nullptr;   // the parent's store, made before
};

const char TREE[] = "create_zone -nonisserversgroup -notdelegateanyright tree CN=t,DC=example,DC=test std";
const char CLASSIC[] = "create_zone -nonisserversgroup -notdelegateanyright classic CN=c,DC=example,DC=test std";
const char COMPUTER_SID[] = "S-1-5-21-1000-2000-3000-4321";

// The parent, its store and the computer's profile, linked to its account.
void Seed(FakeShell& t, const Case& c)
{
    if (c.parent)
        t.run(c.parent);
    // As manage_qm writes it, less the delegation, which needs the
    // binding's account.
    if (c.store)
        QMStore::Create(t.d.binding, t.d.dir->get(c.store), 1, true);
    if (c.profile) {
        t.d.dir->seedContainer(c.profile);
        t.d.dir->set(c.profile, "keywords", {std::string("parentLink:") + COMPUTER_SID});
    }
    t.d.dir->clearRequests();
}

// Only a scope, named by the computer's SID, in the classic zone's store.
const Case kClassicComputer = {"classic-computer", "", "host.example.test@CN=c,DC=example,DC=test", nullptr, CLASSIC,
                               "CN=host.example.test,CN=Computers,CN=c,DC=example,DC=test", "CN=c,DC=example,DC=test"};

// The creator's grant needs the forest's schema objects, which the in-memory
// directory does not hold; the test DC covers it.
const Case kCases[] = {
    {"tree", "-notdelegateanyright", "CN=z-tree,DC=example,DC=test", "CN=z-tree,DC=example,DC=test"},
    {"tree", "-nonisserversgroup -notdelegateanyright", "CN=z-bare,DC=example,DC=test",
     "CN=z-bare,DC=example,DC=test"},
    {"classic", "-notdelegateanyright", "CN=z-classic,DC=example,DC=test", "CN=z-classic,DC=example,DC=test"},
    {"classic", "-ou -notdelegateanyright", "OU=z-ou,DC=example,DC=test", "OU=z-ou,DC=example,DC=test"},
    // Its scope lies in the tree zone's store, outside the zone object.
    {"computer", "", "host.example.test@CN=t,DC=example,DC=test",
     "CN=host.example.test:zone,CN=Computers,CN=t,DC=example,DC=test", TREE,
     "CN=host.example.test,CN=Computers,CN=t,DC=example,DC=test"},
    kClassicComputer,
};

TEST(ZoneCreation, AStepRefusedAfterTheZoneObjectLeavesNoUnfinishedZone)
{
    for (const Case& c : kCases) {
        const std::string cmd = std::string("create_zone ") + c.switches + " " + c.kind + " " + c.path + " std";
        // The writes of a whole creation, counted once.
        int adds = 0, updates = 0;
        {
            FakeShell t;
            Seed(t, c);
            t.run(cmd);
            adds = t.d.dir->count(FakeOp::Add);
            updates = t.d.dir->count(FakeOp::Update);
            ASSERT_GT(adds, 1) << cmd;
        }
        struct Step {
            FakeOp op;
            int passed;
        };
        std::vector<Step> steps;
        // The NIS servers group, added last, is no part of the zone: a zone
        // that cannot hold it stays (delegate_zone_right nisservers makes it).
        // Computer zones have none.
        const bool nisGroup = std::string(c.kind).find("computer") == std::string::npos &&
                              std::string(c.switches).find("-nonisserversgroup") == std::string::npos;
        const int zoneAdds = nisGroup ? adds - 1 : adds;
        for (int i = 1; i < zoneAdds; ++i)
            steps.push_back({FakeOp::Add, i});
        for (int i = 0; i < updates; ++i)
            steps.push_back({FakeOp::Update, i});
        for (const Step& s : steps) {
            SCOPED_TRACE(cmd + ": " + fakeOpName(s.op) + " after " + std::to_string(s.passed));
            FakeShell t;
            Seed(t, c);
            const std::vector<std::string> before = t.d.dir->subtree("");
            t.d.dir->failAfter(s.passed, s.op, 1, 50, "Insufficient access");
            std::string error = t.errorOf(cmd);
            EXPECT_NE(std::string::npos, error.find("Insufficient access")) << error;
            EXPECT_EQ(before, t.d.dir->subtree(""));
            if (c.dn) {
                EXPECT_FALSE(t.d.dir->exists(c.dn));
            }
            t.run(cmd);
            if (c.dn) {
                EXPECT_TRUE(t.d.dir->exists(c.dn));
            }
            t.run(std::string("select_zone ") + c.path);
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
    const std::string cmd = std::string("create_zone classic-computer ") + kClassicComputer.path;
    t.run(cmd);
    const std::vector<std::string> before = t.d.dir->subtree("");
    t.d.dir->clearRequests();
    EXPECT_EQ(std::string("Zone ") + COMPUTER_SID + " already exists", t.errorOf(cmd));
    EXPECT_EQ(0, t.d.dir->count(FakeOp::Add));
    EXPECT_EQ(0, t.d.dir->count(FakeOp::Remove));
    EXPECT_EQ(before, t.d.dir->subtree(""));
    t.run(std::string("select_zone ") + kClassicComputer.path);
}

// The requests that failAfter(..., FakeOp::Any, ...) lets pass (every one but
// a connect) in a whole run of the case's command before the one that is
// the nth of kind op; with op Any and nth 0, all of them up to the last
// write.
int Passed(const Case& c, const std::string& cmd, FakeOp op, int nth)
{
    FakeShell t;
    Seed(t, c);
    t.run(cmd);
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
    EXPECT_EQ(FakeOp::Any, op) << cmd << ": fewer than " << nth << " of them";
    return lastWrite;
}

const std::string GONE = "Can't contact LDAP server";

TEST(ZoneCreation, WhatTheDirectoryGoneCouldNotTakeBackIsNamedAndClearedByDeleteSubTree)
{
    struct Gone {
        const Case& c;
        int add;                        // the directory is gone from this add on
        std::vector<const char*> left;  // what is named, in order
    };
    const Case& tree = kCases[1];
    const Case& computer = kCases[4];
    const Gone cases[] = {
        {tree, 2, {"zone"}},
        {tree, 9, {"zone"}}, // in the store below it
        {kCases[2], 2, {"zone"}},
        {kCases[3], 2, {"zone"}},
        {computer, 2, {"zone"}},
        {computer, 6, {"zone"}},           // the scope object itself: never written
        {computer, 7, {"scope", "zone"}},  // the scope's first container
        {kClassicComputer, 2, {"scope"}},
    };
    const std::regex named("; the unfinished (zone|scope) (.+?) was left in the directory: delete_sub_tree \\2 removes it");
    for (const Gone& g : cases) {
        const Case& c = g.c;
        const std::string cmd = std::string("create_zone ") + c.switches + " " + c.kind + " " + c.path + " std";
        SCOPED_TRACE(cmd + ", gone from add " + std::to_string(g.add));
        const int passed = Passed(c, cmd, FakeOp::Add, g.add);
        FakeShell t;
        Seed(t, c);
        const std::vector<std::string> before = t.d.dir->subtree("");
        t.d.dir->failAfter(passed, FakeOp::Any, 1000, 81, GONE);
        const std::string error = t.errorOf(cmd);
        t.d.dir->clearFailures();

        std::vector<std::pair<std::string, std::string>> left;
        std::string expected = GONE;
        for (std::sregex_iterator m(error.begin(), error.end(), named), end; m != end; ++m) {
            left.push_back({(*m)[1], (*m)[2]});
            expected += "; the unfinished " + left.back().first + " " + left.back().second +
                        " was left in the directory: delete_sub_tree " + left.back().second + " removes it";
        }
        EXPECT_EQ(expected, error);
        ASSERT_EQ(g.left.size(), left.size()) << error;
        for (size_t i = 0; i < left.size(); ++i) {
            const std::string& dn = left[i].second;
            EXPECT_EQ(g.left[i], left[i].first);
            ASSERT_TRUE(t.d.dir->exists(dn)) << dn;
            if (left[i].first == "zone") {
                EXPECT_EQ(lower(c.dn), lower(dn));
            } else {
                const V classes = t.d.dir->values(dn, AD_OBJECT_CLASS);
                EXPECT_NE(classes.end(), std::find(classes.begin(), classes.end(), "msDS-AzScope"));
                const std::string name = c.dn ? "host.example.test" : COMPUTER_SID;
                EXPECT_EQ(V{name}, t.d.dir->values(dn, AZ_SCOPE_NAME));
            }
        }
        // Left there, it blocks the name.
        EXPECT_NE("", t.errorOf(cmd));
        for (const auto& [what, dn] : left)
            t.run("delete_sub_tree {" + dn + "}");
        EXPECT_EQ(before, t.d.dir->subtree(""));
        t.run(cmd);
        t.run(std::string("select_zone ") + c.path);
    }
}

// Written in full, then not read again: the zone is there and whole, and
// the error says it was created.
TEST(ZoneCreation, AZoneWrittenInFullThatCannotBeReadAgainSaysItWasCreated)
{
    const Case classic = {"classic", "-nonisserversgroup -notdelegateanyright", "CN=z-classic,DC=example,DC=test",
                          "CN=z-classic,DC=example,DC=test"};
    for (const Case* c : {&kCases[1], &classic, &kCases[4]}) {
        const std::string cmd = std::string("create_zone ") + c->switches + " " + c->kind + " " + c->path + " std";
        SCOPED_TRACE(cmd);
        size_t whole = 0;
        {
            FakeShell t;
            Seed(t, *c);
            t.run(cmd);
            whole = t.d.dir->subtree("").size();
        }
        const int passed = Passed(*c, cmd, FakeOp::Any, 0);
        FakeShell t;
        Seed(t, *c);
        t.d.dir->failAfter(passed, FakeOp::Any, 1000, 81, GONE);
        // The DN as the zone code spells it.
        EXPECT_EQ(lower(std::string("Created zone ") + c->dn + ", but could not read it again: " + GONE),
                  lower(t.errorOf(cmd)));
        t.d.dir->clearFailures();
        EXPECT_EQ(whole, t.d.dir->subtree("").size());
        t.run(std::string("select_zone ") + c->path);
    }
}

// The scope's own add answered late and not learned: its DN is the
// command's own, so it goes when it is there, and is named when that cannot
// be learned either.
TEST(ZoneCreation, AScopeAddOfUnknownOutcomeGoesOrIsNamed)
{
    const std::string cmd = std::string("create_zone classic-computer ") + kClassicComputer.path;
    const std::regex named("; the unfinished scope (.+?) may have been left in the directory: delete_sub_tree \\1 "
                           "removes it$");
    for (const int silent : {2, -1}) { // the checking reads late, or every request after
        SCOPED_TRACE(silent);
        FakeShell t;
        Seed(t, kClassicComputer);
        const std::vector<std::string> before = t.d.dir->subtree("");
        t.d.dir->answerLate(FakeOp::Add, 1, t.d.dir->lateCode, silent);
        const std::string error = t.errorOf(cmd);
        t.d.dir->clearFailures();
        EXPECT_NE(std::string::npos, error.find("; it may have been applied")) << error;
        std::smatch m;
        if (silent > 0) {
            EXPECT_FALSE(std::regex_search(error, m, named)) << error;
        } else {
            ASSERT_TRUE(std::regex_search(error, m, named)) << error;
            t.run("delete_sub_tree {" + m[1].str() + "}");
        }
        EXPECT_EQ(before, t.d.dir->subtree(""));
        t.run(cmd);
        t.run(std::string("select_zone ") + kClassicComputer.path);
    }
}

// delete_zone of a computer zone removes the zone object, then its scope in
// the parent's store: a scope that cannot go is named, since the zone is
// gone and delete_zone cannot be run for it again.
TEST(ZoneCreation, AComputerZoneWhoseScopeCannotGoNamesIt)
{
    const Case& c = kCases[4];
    const std::string create = std::string("create_zone computer ") + c.path;
    FakeShell t;
    Seed(t, c);
    const std::vector<std::string> before = t.d.dir->subtree("");
    t.run(create);
    t.run(std::string("select_zone ") + c.path);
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
    t.run(create);
    t.run(std::string("select_zone ") + c.path);
}

} // namespace
