// Handlers of the zone user and local user profile commands.
#pragma once

#include "tcl/cpptcl.h"

#include <string>

// The parameter types decide how words reach these handlers: a std::string takes one word as UTF-8
// text, a Tcl::object takes one word or, under the variadic policy, the list of the remaining
// words, and a returned value becomes the command result.
void ListZUsers(const Tcl::object&);
void ListLocalUsers(const Tcl::object&);
void ListPendingZUsers(const Tcl::object&);
Tcl::object GetZUsers(const Tcl::object&);
Tcl::object GetLocalUsers(const Tcl::object&);
Tcl::object GetPendingZUsers(const Tcl::object&);
void NewZUser(const std::string&);
void NewLocalUser(const std::string&);
void SetZUserField(const std::string&, const std::string&);
void SetLocalUserField(const std::string&, const std::string&);
void SaveZUser();
void SaveLocalUser();
std::string GetZUserField(const std::string&);
std::string GetLocalUserField(const std::string&);
void SelectZUser(const Tcl::object&);
void SelectLocalUser(const std::string&);
void DeleteZUser();
void DeleteLocalUser();
