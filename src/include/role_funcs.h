// Handlers of the role, PAM application, restricted environment, restricted
// command and QM command commands.
#pragma once

#include "tcl/cpptcl.h"

#include <string>

// The five kinds of object share one calling shape. New and Select take a string, while Save and
// Delete take nothing and so depend on state kept between calls. List handlers return nothing,
// whereas the plural Get handlers return a Tcl object.
void ListRoles();
void SelectRole(const std::string&);
void DeleteRole();
void SaveRole();
void SetRoleField(const std::string&, const std::string&);
std::string GetRoleField(const std::string&);
Tcl::object GetRoles();
// This and the next three getters take no role name, so the role must already be known from kept
// state.
Tcl::object GetRoleCommands();
Tcl::object GetRoleRestrictCommands();
Tcl::object GetRoleRestrictEnv();
Tcl::object GetRoleApps();
void NewRole(const std::string&);
void ListRoleApps();
void AddCommandToRole(const std::string&);
void SetRSEnvForRole(const std::string&);
void AddPamAppToRole(const std::string&);
void RemoveCommandFromRole(const std::string&);
void RemovePamAppFromRole(const std::string&);
// Takes no name, unlike the removal of a command or PAM application, which has to say which one
// goes.
void ClearRSEnvFromRole();
void ListPamApps();
void SelectPamApp(const std::string&);
void DeletePamApp();
void SavePamApp();
void SetPamAppField(const std::string&, const std::string&);
std::string GetPamAppField(const std::string&);
Tcl::object GetPamApps();
void NewPamApp(const std::string&);
void NewRestrictEnv(const std::string&);
void SaveRestrictEnv();
void DeleteRestrictEnv();
void ListRestrictEnvs();
Tcl::object GetRestrictEnvs();
void SelectRestrictEnv(const std::string&);
Tcl::object GetRestrictEnvCmds();
void SetRSEnvField(const std::string&, const std::string&);
std::string GetRSEnvField(const std::string&);
void NewRestrictCommand(const std::string&);
void SaveRestrictCommand();
void DeleteRestrictCommand();
void ListRestrictCommands();
Tcl::object GetRestrictCommands();
void SelectRestrictCommand(const std::string&);
std::string GetRestrictCommandField(const std::string&);
void SetRestrictCommandField(const std::string&, const std::string&);
void ListQMCommands();
void SelectQMCommand(const std::string&);
void DeleteQMCommand();
void SaveQMCommand();
// Both arguments are strings, so a number or flag has to arrive in text form.
void SetQMCommandField(const std::string&, const std::string&);
std::string GetQMCommandField(const std::string&);
Tcl::object GetQMCommands();
void NewQMCommand(const std::string&);
