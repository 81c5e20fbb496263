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

[[maybe_unused]] [[noreturn]] void NotYet(const char* what) { THROW_SYSTEM(0, "%s: not available yet", what); }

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
// zag_funcs
// zgroup_funcs
// computer_funcs
// role_funcs
// obj_funcs

// services
