// Per-thread state of the directory library.
#pragma once

namespace vorn {

struct ThreadData {
    // Set by bind: later connections of this thread should go to a writable
    // domain controller.
    bool writable = false;
    // The command running on this thread: its number (0 outside any) and
    // how deeply command scopes are nested in it.
    unsigned long command = 0;
    int commandDepth = 0;

    // The calling thread's record, made on first use.
    static ThreadData* get();
};

// One command of the calling thread, from its start to its end. What a
// binding learns during it (a server that cannot be reached now) holds for
// that command alone: the next one tries again. Nested scopes belong to the
// outermost.
class CommandScope {
public:
    CommandScope();
    ~CommandScope();
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;

    // The number of the calling thread's running command; 0 outside any.
    static unsigned long current();
};

} // namespace vorn
