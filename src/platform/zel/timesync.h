// Clock synchronisation with the domain: a clock error from Kerberos asks for
// the next sync to happen at once.
#pragma once

class TimeSyncScheduler {
public:
    static TimeSyncScheduler& getScheduler();
    void forceSync();
    // How often a sync was forced; lets callers and tests see the request.
    unsigned forcedCount() const;

private:
    TimeSyncScheduler() = default;
    unsigned forced_ = 0;
};
