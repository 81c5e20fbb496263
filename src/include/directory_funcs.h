// Handlers of the binding, directory query and conversion commands.
#pragma once

#include "tcl/cpptcl.h"
#include "zel/shredder.h"

#include <string>

void FuncBind(const Tcl::object&);
void CacheControl(const Tcl::object&);
std::string BindInfo(std::string, const std::string&);
std::string Adinfo(const std::string&);
std::string DomainFromDN(const std::string&);
std::string DNFromDomain(const std::string&);
std::string ForestFromDomain(const Tcl::object&);
// The new password is read from its word straight into its holder.
void SetUserPassword(const std::string&, const Shredder&);
int IsUserInGroup(const std::string&, const std::string&);
Tcl::object GetGroupMembers(const Tcl::object&);
Tcl::object UserGroups(const std::string&);
void DeleteSubTree(const Tcl::object&);
std::string PrincipalToDN(const std::string&);
std::string PrincipalToSID(const std::string&);
std::string DNToPrincipal(const Tcl::object&);
std::string UnixNameToPrincipal(const Tcl::object&);
std::string GuidToID(const std::string&);
std::string PrincipalToID(const Tcl::object&);
std::string GetSchemaGuid(const std::string&);
Tcl::object GetPwNam(const std::string&);
Tcl::object GetentPasswd();
std::string PrincipalFromSid(const Tcl::object&);
std::string EscapeSid(const Tcl::object&); // the word itself: a binary SID keeps its bytes
Tcl::object MSSid(const Tcl::object&);
std::string GetParentDn(const std::string&);
std::string GetRdn(const std::string&);
