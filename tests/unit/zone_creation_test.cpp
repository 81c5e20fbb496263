// create_zone on the in-memory directory with a write refused at each step
// after the zone object itself: the command fails with that error and leaves
// no unfinished zone behind, so the same command can simply be run again.
#include "authz/qm.h"
#include "fake_directory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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

} // namespace
