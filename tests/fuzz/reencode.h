// The check both fuzz targets end with.
#pragma once

#include "zel/netbuf.h"
#include "zel/secdesc.h"

#include <cstdlib>

// Aborts unless the descriptor decoded from `first` encodes to the same bytes.
inline void checkReencoding(const vorn::NetBuf& first)
{
    vorn::SecurityDescriptor back;
    back.decode(first.getBuf(), first.getSize());
    vorn::NetBuf second;
    back.encode(second);
    if (first.toString() != second.toString())
        abort();
}
