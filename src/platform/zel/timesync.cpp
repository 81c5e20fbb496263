/*
 * Counts requests for a clock sync in one process-wide scheduler; the mutex lets threads raise and
 * read the count at the same time.
 */
#include "zel/timesync.h"

#include "zel/vorn_exception.h"

#include <mutex>

namespace {
std::mutex gSyncMutex;
}

TimeSyncScheduler& TimeSyncScheduler::getScheduler()
{
    static TimeSyncScheduler s;
    return s;
}

void TimeSyncScheduler::forceSync()
{
    std::lock_guard<std::mutex> l(gSyncMutex);
    ++forced_;
}

unsigned TimeSyncScheduler::forcedCount() const
{
    std::lock_guard<std::mutex> l(gSyncMutex);
    return forced_;
}

void kerberosClockErrorHook()
{
    TimeSyncScheduler::getScheduler().forceSync();
}
