// The library's per-thread data: one record per thread.
#include "zel/threaddata.h"

#include <gtest/gtest.h>

#include <thread>

// Checks that ThreadData::get returns the same record on repeated calls, and a separate one to a
// second thread, whose writable flag starts false although the first thread has set its own.
TEST(ThreadData, WritableFlagIsPerThread)
{
    vorn::ThreadData* mine = vorn::ThreadData::get();
    EXPECT_EQ(mine, vorn::ThreadData::get());
    mine->writable = true;
    bool otherSaw = true;
    vorn::ThreadData* other = nullptr;
    std::thread t([&] {
        other = vorn::ThreadData::get();
        otherSaw = other->writable;
        other->writable = true;
    });
    t.join();
    EXPECT_NE(mine, other);
    EXPECT_FALSE(otherSaw);
    mine->writable = false;
    EXPECT_FALSE(vorn::ThreadData::get()->writable);
}
