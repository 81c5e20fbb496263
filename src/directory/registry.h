// The binding registry of the current interpreter's Context: domain bindings
// by lower-cased domain name, global-catalog bindings by lower-cased forest
// name, and the forest remembered per domain.
#pragma once

#include "directory/mybinding.h"

#include <string>
#include <vector>

// "No binding for domain %s" (vorn::NotFoundException) when there is none.
MyBindingPtr GetBinding(const std::string& domain);
// The empty name stands for any global catalog (the first by name).
MyBindingPtr GetGCBinding(const std::string& forest);
void GetBindings(std::vector<MyBindingPtr>& out);
void GetGCBindings(std::vector<MyBindingPtr>& out);
// The forest of a domain: remembered, or (noCache, or not known) read from a
// domain controller of the domain; a failed read forgets the domain.
std::string GetForestFromDomain(std::string domain, bool noCache);
