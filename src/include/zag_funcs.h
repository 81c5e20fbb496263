// Handlers of the role assignment commands.
#pragma once

#include "tcl/cpptcl.h"

#include <string>

// Names and field values arrive as one text word each, list and query arguments as a Tcl::object,
// and returned values become the command result.
void NewAssignment(const std::string&);
void ListAssignments(const Tcl::object&);
Tcl::object GetAssignments(const Tcl::object&);
void SetAssignmentField(const std::string&, const std::string&);
std::string GetAssignmentField(const std::string&);
void DeleteAssignment();
void SaveAssignment();
void SelectAssignment(const std::string&);
