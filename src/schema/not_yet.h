// Operations declared with the zone and schema interfaces whose bodies have
// not been written yet fail through this, naming themselves, so that nothing
// half-done passes for a result.
#pragma once

#include "zel/vorn_exception.h"

[[noreturn]] inline void NotAvailableYet(const char* what)
{
    THROW_BAD_DATA(0, "%s: not available yet", what);
}
