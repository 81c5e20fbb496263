// The one-line forms of zone users, local users, zone groups and local
// groups, shared by the list commands and show.
#include "display_funcs.h"

#include "commands/field_rules.h"
#include "mlk_user.h"
#include "tcl_help.h"
#include "zel/constants.h"
#include "zel/text.h"
#include "zone/ngzone.h"

#include <cstdio>
#include <string>

namespace {

void PrintLine(const std::string& line)
{
    const std::string text = line + "\n";
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);
}

// User lines mark an unset field with a blank on either side of the "-".
const char UNSET_USER_FIELD[] = " - ";

std::string UserText(const NssString& v) { return v.first ? v.second : std::string(UNSET_USER_FIELD); }
std::string UserNumber(const NssUint& v) { return v.first ? uitoa(v.second, 10) : std::string(UNSET_USER_FIELD); }

// uid to shell, each followed by ":".
std::string UserColumns(const NssUser& u)
{
    return UserNumber(u.getUid()) + ":" + UserNumber(u.getGid()) + ":" + UserText(u.getGecos()) + ":" +
           UserText(u.getHome()) + ":" + UserText(u.getShell()) + ":";
}

} // namespace

void DisplayZUser(std::shared_ptr<NssZoneUser> user, bool pending, bool upn)
{
    std::string line = pending ? user->profile.getString(AD_DN, EMPTY_STRING) : user->getQualifiedName(upn);
    line += ":" + UserText(user->getUnixName()) + ":" + UserColumns(*user);
    // Tree and computer zones grant logins by role, not by this flag.
    if (!TestCurrentZone<NGZone>())
        line += user->getEnabled() ? "enabled" : "not enabled";
    PrintLine(line);
}

void DisplayLocalUser(std::shared_ptr<NssLocalUser> user)
{
    const auto& flag = user->getProfileFlag();
    PrintLine(user->getUnixName().second + ":" + UserColumns(*user) +
              (flag.first ? flag.second.get() : std::string(UNSET_VALUE)));
}

void DisplayZGroup(std::shared_ptr<NssGroup>& group, bool pending)
{
    std::string line = pending ? group->profile.getString(AD_DN, EMPTY_STRING) : group->name;
    line += ":" + TextOrUnset(group->getUnixName()) + ":" + NumberOrUnset(group->getGid());
    if (group->required)
        line += " required";
    PrintLine(line);
}

void DisplayLocalGroup(std::shared_ptr<NssGroup>& group)
{
    const auto& flag = group->getProfileFlag();
    PrintLine(group->getUnixName().second + ":" + NumberOrUnset(group->getGid()) + ":" +
              TextOrUnset(group->getMembers()) + ":" + (flag.first ? flag.second.get() : std::string(UNSET_VALUE)));
}
