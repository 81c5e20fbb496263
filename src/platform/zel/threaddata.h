// Per-thread state of the directory library.
#pragma once

namespace vorn {

struct ThreadData {
    // Set by bind: later connections of this thread should go to a writable
    // domain controller.
    bool writable = false;

    // The calling thread's record, made on first use.
    static ThreadData* get();
};

} // namespace vorn
