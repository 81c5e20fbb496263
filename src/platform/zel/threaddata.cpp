#include "zel/threaddata.h"

namespace vorn {

ThreadData* ThreadData::get()
{
    static thread_local ThreadData data;
    return &data;
}

} // namespace vorn
