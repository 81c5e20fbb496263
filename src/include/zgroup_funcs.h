// Handlers of the zone group and local group profile commands.
#pragma once

#include "tcl/cpptcl.h"

#include <string>

// The handlers without parameters ignore any words after the command name; SelectZGroup alone
// takes a Tcl::object and so sees the Tcl word itself, while the other handlers get their words
// already converted to text.
void ListZGroups();
void ListLocalGroups();
void ListPendingZGroups();
Tcl::object GetZGroups();
Tcl::object GetLocalGroups();
Tcl::object GetPendingZGroups();
void NewZGroup(const std::string&);
void NewLocalGroup(const std::string&);
void SetZGroupField(const std::string&, const std::string&);
void SetLocalGroupField(const std::string&, const std::string&);
void SaveZGroup();
void SaveLocalGroup();
std::string GetZGroupField(const std::string&);
std::string GetLocalGroupField(const std::string&);
void SelectZGroup(const Tcl::object&);
void SelectLocalGroup(const std::string&);
void DeleteZGroup();
void DeleteLocalGroup();
