// create_zone on the in-memory directory with a write refused at each step
// after the zone object itself: the command fails with that error and leaves
// no unfinished zone behind, so the same command can simply be run again.
#include "fake_directory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
    const char* kind;
    const char* switches;
    const char* dn;
};

// The creator's grant needs the forest's schema objects, which the in-memory
// directory does not hold; the test DC covers it.
const Case kCases[] = {
    {"tree", "-notdelegateanyright", "CN=z-tree,DC=example,DC=test"},
    {"tree", "-nonisserversgroup -notdelegateanyright", "CN=z-bare,DC=example,DC=test"},
    {"classic", "-notdelegateanyright", "CN=z-classic,DC=example,DC=test"},
    {"classic", "-ou -notdelegateanyright", "OU=z-ou,DC=example,DC=test"},
};

TEST(ZoneCreation, AStepRefusedAfterTheZoneObjectLeavesNoUnfinishedZone)
{
    for (const Case& c : kCases) {
        const std::string dn = c.dn;
        const std::string cmd = std::string("create_zone ") + c.switches + " " + c.kind + " " + dn + " std";
        // The writes of a whole creation, counted once.
        int adds = 0, updates = 0;
        {
            FakeShell t;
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
        const int zoneAdds = std::string(c.switches).find("-nonisserversgroup") == std::string::npos ? adds - 1 : adds;
        for (int i = 1; i < zoneAdds; ++i)
            steps.push_back({FakeOp::Add, i});
        for (int i = 0; i < updates; ++i)
            steps.push_back({FakeOp::Update, i});
        for (const Step& s : steps) {
            SCOPED_TRACE(cmd + ": " + fakeOpName(s.op) + " after " + std::to_string(s.passed));
            FakeShell t;
            t.d.dir->failAfter(s.passed, s.op, 1, 50, "Insufficient access");
            std::string error = t.errorOf(cmd);
            EXPECT_NE(std::string::npos, error.find("Insufficient access")) << error;
            EXPECT_FALSE(t.d.dir->exists(dn));
            t.run(cmd);
            EXPECT_TRUE(t.d.dir->exists(dn));
            t.run("select_zone " + dn);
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

} // namespace
