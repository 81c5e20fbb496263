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
// obj_funcs

// services
PENDING_SERVICE("DisplayZUser", void, DisplayZUser, (std::shared_ptr<NssZoneUser>, bool, bool))
PENDING_SERVICE("DisplayLocalUser", void, DisplayLocalUser, (std::shared_ptr<NssLocalUser>))
PENDING_SERVICE("DisplayZGroup", void, DisplayZGroup, (std::shared_ptr<NssGroup>&, bool))
PENDING_SERVICE("DisplayLocalGroup", void, DisplayLocalGroup, (std::shared_ptr<NssGroup>&))
