// Handlers of the zone commands.
#pragma once

#include "tcl/cpptcl.h"

#include <string>

// Handlers taking a Tcl::object can accept a varying number of words when registered variadic;
// those with std::string parameters raise a syntax error when words are missing, and a bool result
// reaches scripts as 1 or 0.
void DeleteZone(const Tcl::object&);
void CreateZoneFunc(const Tcl::object&);
void SelectZone(const Tcl::object&);
void SaveZone();
void SetZoneField(const std::string&, const std::string&);
std::string GetZoneField(const Tcl::object&);
Tcl::object GetNssVars();
Tcl::object GetZones(const std::string&);
void ManageQM(const std::string&);
bool IsQMEnabled();
void DelegateZoneRight(const std::string&, const std::string&);
std::string SidToUid(const Tcl::object&);
Tcl::object GetChildZones(const Tcl::object&);
void CreateComputerRole(const std::string&, const std::string&);
