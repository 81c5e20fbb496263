// Commands that ask the host's directory-integration service.
#include "directory_funcs.h"

#include "directory/ldap_lookup.h"
#include "tcl_help.h"
#include "zel/localrpc.h"
#include "zel/settings.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <memory>

namespace {

// The join check and the ping every host-service command starts with.
std::unique_ptr<vorn::LocalRpcSession> OpenHostService()
{
    // Checked before the socket is touched, so an unjoined host gets this message and not a
    // communication error.
    if (vorn::GetSetting(SETTING_DOMAIN_NAME, "", false).empty())
        THROW_BAD_DATA(0, "Machine not joined to any domain");
    std::string path = vorn::GetSetting(vorn::PN::HOST_SERVICE_SOCKET, vorn::DEFAULT_HOST_SERVICE_SOCKET, false);
    auto session = std::make_unique<vorn::LocalRpcSession>(path, false, false);
    try {
        // Any failure of the ping is reported as one plain message; its own text is dropped.
        session->ping();
    } catch (const std::exception&) {
        THROW_BAD_DATA(0, "Cannot communicate with Corvalin service");
    }
    return session;
}

} // namespace

Tcl::object UserGroups(const std::string& user)
{
    std::unique_ptr<vorn::LocalRpcSession> rpc = OpenHostService();
    // Called only for its exception: a name that is no user, group or computer in the directory
    // stops here, before the service is asked.
    GetPrincipal(user);
    vorn::User record = rpc->getUser(user, vorn::GROUP_MEMBERSHIP);
    Tcl::object result;
    // One request per group turns its SID into a name; if one throws, no partial list is returned.
    for (const std::string& sid : record.groups())
        result.append(Tcl::object(rpc->getGroup(sid, 0).name()));
    return result;
}

std::string UnixNameToPrincipal(const Tcl::object& args)
{
    std::vector<std::string> positionals;
    bool upn = GetUPNArg(args, positionals, 1);
    std::unique_ptr<vorn::LocalRpcSession> rpc = OpenHostService();
    vorn::User record = rpc->getUser(positionals[0], vorn::UNIX_ONLY);
    std::string result;
    if (upn)
        result = record.adUpn();
    // Reached without the UPN option, and also with it when the record has no UPN.
    if (result.empty())
        result = lower(record.adUser().getWinKerberosName());
    return result;
}

int IsUserInGroup(const std::string& user, const std::string& group)
{
    std::unique_ptr<vorn::LocalRpcSession> rpc = OpenHostService();
    GetPrincipal(user);
    // As with the user above, only the check matters: a group name without a domain, or one not
    // found, throws instead of giving 0.
    GetADGroup(group);
    // The service's code 0 means member and becomes 1; every other code becomes 0.
    return rpc->validateUserGroup(user, {group}, true, 0) == 0 ? 1 : 0;
}
