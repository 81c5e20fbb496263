// Handlers and services whose subsystem has not landed yet. Each line defines
// one of them so that every command is registered and fails cleanly with
// "<command>: not available yet". Delete a line when the real one lands.
#include "pending.h"

#include "authz/qm.h"
#include "computer_funcs.h"
#include "directory_funcs.h"
#include "obj_funcs.h"
#include "role_funcs.h"
#include "user_funcs.h"
#include "zag_funcs.h"
#include "zgroup_funcs.h"
#include "zone_funcs.h"
#include "display_funcs.h"
#include "mlk_user.h"
#include "tcl_help.h"
#include "zel/adobject.h"
#include "zel/vorn_exception.h"

#include <string>
#include <vector>

std::vector<std::string>& PendingCommands()
{
    static std::vector<std::string> names;
    return names;
}

namespace {

[[noreturn]] void NotYet(const char* what) { THROW_SYSTEM(0, "%s: not available yet", what); }

struct PendingCommand {
    explicit PendingCommand(const char* name) { PendingCommands().push_back(name); }
};

} // namespace

// A pending command handler: command name as the user types it, signature.
#define PENDING(cmd, R, Name, Params)                                                                              \
    static PendingCommand pending_##Name(cmd);                                                                   \
    R Name Params { NotYet(cmd); }

// A pending service that the frame calls.
#define PENDING_SERVICE(what, R, Name, Params)                                                                     \
    R Name Params { NotYet(what); }

// directory_funcs
// zone_funcs
// user_funcs
PENDING("list_zone_users", void, ListZUsers, (const Tcl::object&))
PENDING("list_local_users_profile", void, ListLocalUsers, (const Tcl::object&))
PENDING("list_pending_zone_users", void, ListPendingZUsers, (const Tcl::object&))
PENDING("get_zone_users", Tcl::object, GetZUsers, (const Tcl::object&))
PENDING("get_local_users_profile", Tcl::object, GetLocalUsers, (const Tcl::object&))
PENDING("get_pending_zone_users", Tcl::object, GetPendingZUsers, (const Tcl::object&))
PENDING("new_zone_user", void, NewZUser, (const std::string&))
PENDING("new_local_user_profile", void, NewLocalUser, (const std::string&))
PENDING("set_zone_user_field", void, SetZUserField, (const std::string&, const std::string&))
PENDING("set_local_user_profile_field", void, SetLocalUserField, (const std::string&, const std::string&))
PENDING("save_zone_user", void, SaveZUser, ())
PENDING("save_local_user_profile", void, SaveLocalUser, ())
PENDING("get_zone_user_field", std::string, GetZUserField, (const std::string&))
PENDING("get_local_user_profile_field", std::string, GetLocalUserField, (const std::string&))
PENDING("select_zone_user", void, SelectZUser, (const Tcl::object&))
PENDING("select_local_user_profile", void, SelectLocalUser, (const std::string&))
PENDING("delete_zone_user", void, DeleteZUser, ())
PENDING("delete_local_user_profile", void, DeleteLocalUser, ())
// zag_funcs
// zgroup_funcs
PENDING("list_zone_groups", void, ListZGroups, ())
PENDING("list_local_groups_profile", void, ListLocalGroups, ())
PENDING("list_pending_zone_groups", void, ListPendingZGroups, ())
PENDING("get_zone_groups", Tcl::object, GetZGroups, ())
PENDING("get_local_groups_profile", Tcl::object, GetLocalGroups, ())
PENDING("get_pending_zone_groups", Tcl::object, GetPendingZGroups, ())
PENDING("new_zone_group", void, NewZGroup, (const std::string&))
PENDING("new_local_group_profile", void, NewLocalGroup, (const std::string&))
PENDING("set_zone_group_field", void, SetZGroupField, (const std::string&, const std::string&))
PENDING("set_local_group_profile_field", void, SetLocalGroupField, (const std::string&, const std::string&))
PENDING("save_zone_group", void, SaveZGroup, ())
PENDING("save_local_group_profile", void, SaveLocalGroup, ())
PENDING("get_zone_group_field", std::string, GetZGroupField, (const std::string&))
PENDING("get_local_group_profile_field", std::string, GetLocalGroupField, (const std::string&))
PENDING("select_zone_group", void, SelectZGroup, (const Tcl::object&))
PENDING("select_local_group_profile", void, SelectLocalGroup, (const std::string&))
PENDING("delete_zone_group", void, DeleteZGroup, ())
PENDING("delete_local_group_profile", void, DeleteLocalGroup, ())
// computer_funcs
// role_funcs
PENDING("list_roles", void, ListRoles, ())
PENDING("select_role", void, SelectRole, (const std::string&))
PENDING("delete_role", void, DeleteRole, ())
PENDING("save_role", void, SaveRole, ())
PENDING("set_role_field", void, SetRoleField, (const std::string&, const std::string&))
PENDING("get_role_field", std::string, GetRoleField, (const std::string&))
PENDING("get_roles", Tcl::object, GetRoles, ())
PENDING("get_role_commands", Tcl::object, GetRoleCommands, ())
PENDING("get_role_rs_commands", Tcl::object, GetRoleRestrictCommands, ())
PENDING("get_role_rs_env", Tcl::object, GetRoleRestrictEnv, ())
PENDING("get_role_apps", Tcl::object, GetRoleApps, ())
PENDING("new_role", void, NewRole, (const std::string&))
PENDING("list_role_rights", void, ListRoleApps, ())
PENDING("add_command_to_role", void, AddCommandToRole, (const std::string&))
PENDING("set_rs_env_for_role", void, SetRSEnvForRole, (const std::string&))
PENDING("add_pamapp_to_role", void, AddPamAppToRole, (const std::string&))
PENDING("remove_command_from_role", void, RemoveCommandFromRole, (const std::string&))
PENDING("remove_pamapp_from_role", void, RemovePamAppFromRole, (const std::string&))
PENDING("clear_rs_env_from_role", void, ClearRSEnvFromRole, ())
PENDING("list_pam_apps", void, ListPamApps, ())
PENDING("select_pam_app", void, SelectPamApp, (const std::string&))
PENDING("delete_pam_app", void, DeletePamApp, ())
PENDING("save_pam_app", void, SavePamApp, ())
PENDING("set_pam_field", void, SetPamAppField, (const std::string&, const std::string&))
PENDING("get_pam_field", std::string, GetPamAppField, (const std::string&))
PENDING("get_pam_apps", Tcl::object, GetPamApps, ())
PENDING("new_pam_app", void, NewPamApp, (const std::string&))
PENDING("new_rs_env", void, NewRestrictEnv, (const std::string&))
PENDING("save_rs_env", void, SaveRestrictEnv, ())
PENDING("delete_rs_env", void, DeleteRestrictEnv, ())
PENDING("list_rs_envs", void, ListRestrictEnvs, ())
PENDING("get_rs_envs", Tcl::object, GetRestrictEnvs, ())
PENDING("select_rs_env", void, SelectRestrictEnv, (const std::string&))
PENDING("get_rse_cmds", Tcl::object, GetRestrictEnvCmds, ())
PENDING("set_rse_field", void, SetRSEnvField, (const std::string&, const std::string&))
PENDING("get_rse_field", std::string, GetRSEnvField, (const std::string&))
PENDING("new_rs_command", void, NewRestrictCommand, (const std::string&))
PENDING("save_rs_command", void, SaveRestrictCommand, ())
PENDING("delete_rs_command", void, DeleteRestrictCommand, ())
PENDING("list_rs_commands", void, ListRestrictCommands, ())
PENDING("get_rs_commands", Tcl::object, GetRestrictCommands, ())
PENDING("select_rs_command", void, SelectRestrictCommand, (const std::string&))
PENDING("get_rsc_field", std::string, GetRestrictCommandField, (const std::string&))
PENDING("set_rsc_field", void, SetRestrictCommandField, (const std::string&, const std::string&))
PENDING("list_qm_commands", void, ListQMCommands, ())
PENDING("select_qm_command", void, SelectQMCommand, (const std::string&))
PENDING("delete_qm_command", void, DeleteQMCommand, ())
PENDING("save_qm_command", void, SaveQMCommand, ())
PENDING("set_qmc_field", void, SetQMCommandField, (const std::string&, const std::string&))
PENDING("get_qmc_field", std::string, GetQMCommandField, (const std::string&))
PENDING("get_qm_commands", Tcl::object, GetQMCommands, ())
PENDING("new_qm_command", void, NewQMCommand, (const std::string&))
// obj_funcs

// services
PENDING_SERVICE("GetPamApp", std::shared_ptr<PamApp>, GetPamApp, (const std::string&))
PENDING_SERVICE("DisplayZUser", void, DisplayZUser, (std::shared_ptr<NssZoneUser>, bool, bool))
PENDING_SERVICE("DisplayLocalUser", void, DisplayLocalUser, (std::shared_ptr<NssLocalUser>))
PENDING_SERVICE("DisplayZGroup", void, DisplayZGroup, (std::shared_ptr<NssGroup>&, bool))
PENDING_SERVICE("DisplayLocalGroup", void, DisplayLocalGroup, (std::shared_ptr<NssGroup>&))
PENDING_SERVICE("DisplayPamApp", void, DisplayPamApp, (std::shared_ptr<PamApp>&))
PENDING_SERVICE("DisplayCmd", void, DisplayCmd, (std::shared_ptr<Command>))
PENDING_SERVICE("DisplayRole", void, DisplayRole, (std::shared_ptr<QMRole>&))
