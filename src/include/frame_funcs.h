// Handlers of the frame commands.
#pragma once

#include "tcl/cpptcl.h"

#include <string>

void Quit();
void SetTimeout(int seconds);
void Push();
void Pop();
std::string GetTempDir(const Tcl::object& args);
