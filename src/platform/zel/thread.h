// Whether the process supports threads, settled once per process.
#pragma once

namespace Thread {
void DetermineThreadSupport();
bool ThreadsSupported();
} // namespace Thread
