// The forced KDC of a domain lasts exactly as long as its guard.
#include "directory/principal.h"
#include "zel/network_state.h"

#include <gtest/gtest.h>

namespace {

using vorn::NetworkState;

// A guard puts back the value it found, not an empty one, so guards for one domain can be nested.
// The inner block also shows that a guard touches no domain but its own.
TEST(ForcedKdcGuard, RestoresWhatWasForcedBefore)
{
    // The forced KDCs are static state shared by the whole process, so the test first clears its
    // domain.
    NetworkState::clearForcedKdcForDomain("guard.test");
    {
        ForcedKdcGuard outer("guard.test", "dc1.guard.test");
        EXPECT_EQ("dc1.guard.test", NetworkState::getForcedKdc("guard.test"));
        {
            ForcedKdcGuard inner("guard.test", "dc2.guard.test");
            EXPECT_EQ("dc2.guard.test", NetworkState::getForcedKdc("guard.test"));
            ForcedKdcGuard other("other.test", "dc9.other.test");
            EXPECT_EQ("dc9.other.test", NetworkState::getForcedKdc("other.test"));
        }
        EXPECT_EQ("dc1.guard.test", NetworkState::getForcedKdc("guard.test"));
        EXPECT_EQ("", NetworkState::getForcedKdc("other.test"));
    }
    EXPECT_EQ("", NetworkState::getForcedKdc("guard.test"));
}

TEST(ForcedKdcGuard, RestoresWhenTheGuardedWorkThrows)
{
    // A value set beforehand tells restoring apart from merely clearing when the exception unwinds
    // the guard.
    NetworkState::setForcedKdc("throw.test", "before.throw.test");
    try {
        ForcedKdcGuard g("throw.test", "during.throw.test");
        throw std::runtime_error("failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ("before.throw.test", NetworkState::getForcedKdc("throw.test"));
    NetworkState::clearForcedKdcForDomain("throw.test");
}

} // namespace
