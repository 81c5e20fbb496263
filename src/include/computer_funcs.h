// Handlers of the zone computer commands.
#pragma once

#include "tcl/cpptcl.h"

#include <string>

// Declares the zone computer handlers; SaveZoneComputer takes no argument, so what it saves must
// come from state kept between calls.
void ListZoneComputers();
Tcl::object GetZoneComputers();
void NewZoneComputer(const std::string&);
void SelectZoneComputer(const std::string&);
void SaveZoneComputer();
void DeleteZoneComputer(const Tcl::object&);
void SetZoneComputerField(const std::string&, const std::string&);
std::string GetZoneComputerField(const std::string&);
