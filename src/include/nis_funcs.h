// Handlers of the NIS map commands.
#pragma once

#include "selection_fwd.h"
#include "tcl/cpptcl.h"

#include <memory>
#include <string>

// The current NIS map; "Must set current map" when none is selected.
std::shared_ptr<NisMap> GetCurrentNisMap();

void ListNisMaps();
Tcl::object GetNisMaps();
void ListNisMap();
void ListNisMapWithComment();
Tcl::object GetNisMap();
Tcl::object GetNisMapWithComment();
void NewNisMap(const Tcl::object&);
void DeleteNisMap();
void AddMapEntry(const std::string&, const std::string&);
void AddMapEntryWithComment(const std::string&, const std::string&, const std::string&);
void DeleteMapEntry(const std::string&);
void SelectNisMap(const std::string&);
void SaveNisMap();
std::string GetNisMapField(const std::string&);
