#include "zel/thread.h"

#include <atomic>
#include <mutex>

namespace {
std::atomic<bool> gDetermined{false};
std::atomic<bool> gSupported{false};
std::once_flag gOnce;
} // namespace

namespace Thread {
void DetermineThreadSupport()
{
    // The library is always built against POSIX threads.
    std::call_once(gOnce, [] {
        gSupported = true;
        gDetermined = true;
    });
}

bool ThreadsSupported()
{
    if (!gDetermined)
        DetermineThreadSupport();
    return gSupported;
}
} // namespace Thread
