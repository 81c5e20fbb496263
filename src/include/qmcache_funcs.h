// Handlers of the QM cache commands.
#pragma once

#include "tcl/cpptcl.h"

#include <string>

void OpenQMCache(const Tcl::object&);
bool IsQMCacheOpened();
void DumpQMCacheUserInfo(const Tcl::object&);
Tcl::object ReadQMCacheUserSysrights(const Tcl::object&);
