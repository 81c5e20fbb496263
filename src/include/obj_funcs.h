// Handlers of the directory object and security descriptor commands.
#pragma once

#include "tcl/cpptcl.h"

#include <string>

void SelectObject(const Tcl::object&);
void SetObjectField(const std::string&, const Tcl::object&);
Tcl::object GetObjectField(const std::string&);
void SaveObject();
void RenameObject(const std::string&);
void MoveObject(const std::string&);
// The value is the word itself, so that a binary attribute gets its bytes.
bool AddObjectValue(const std::string&, const std::string&, const Tcl::object&);
bool RemoveObjectValue(const std::string&, const std::string&, const Tcl::object&);
Tcl::object GetObjectFieldNames();
void DumpObject();
void NewObject(const std::string&);
Tcl::object GetObjects(const Tcl::object&);
void DeleteObject();
void ExplainSecDesc(const std::string&);
std::string RemoveAce(const std::string&, const std::string&);
std::string AddAce(const std::string&, const std::string&);
std::string SetOwner(const std::string&, const std::string&);
std::string SetGroup(const std::string&, const std::string&);
std::string SetDacl(const std::string&, const std::string&);
