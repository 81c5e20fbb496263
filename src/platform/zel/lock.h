// The library's mutex and the scoped lock over it.
#pragma once

#include <mutex>

namespace vorn {

class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void doLock() { m_.lock(); }
    void unLock() { m_.unlock(); }

private:
    std::recursive_mutex m_;
};

// Holds its mutex exactly for the lifetime of the enclosing block.
class Lock {
public:
    explicit Lock(Mutex& m) : mutex_(m), locked_(false)
    {
        mutex_.doLock();
        locked_ = true;
    }
    ~Lock()
    {
        if (locked_)
            mutex_.unLock();
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    Mutex& mutex_;
    bool locked_;
};

} // namespace vorn
