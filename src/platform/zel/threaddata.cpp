#include "zel/threaddata.h"

#include <atomic>

namespace vorn {

ThreadData* ThreadData::get()
{
    static thread_local ThreadData data;
    return &data;
}

namespace {
// Process-wide, so that no two commands anywhere share a number.
std::atomic<unsigned long> gCommands{0};
} // namespace

CommandScope::CommandScope()
{
    ThreadData* t = ThreadData::get();
    if (t->commandDepth++ == 0)
        t->command = ++gCommands;
}

CommandScope::~CommandScope()
{
    ThreadData* t = ThreadData::get();
    if (--t->commandDepth == 0)
        t->command = 0;
}

unsigned long CommandScope::current() { return ThreadData::get()->command; }

} // namespace vorn
