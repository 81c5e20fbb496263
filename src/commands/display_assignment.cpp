// The one-line form of a role assignment, shared by list_role_assignments
// and show.
#include "display_funcs.h"

#include "authz/qm.h"
#include "directory/ldap_lookup.h"
#include "directory/principal.h"
#include "zel/constants.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <cstdio>
#include <string>

namespace {

// The type is tested before the assignee: "a" and "x" give fixed text and a local assignee is
// returned as stored, all without a directory read. What remains is taken as a DN and fetched, and
// a failed fetch is left for Line to judge. upn matters only for users, not for groups.
std::string PrincipalName(const Assignment& a, bool upn)
{
    if (a.ptype == "a")
        return "all ad users";
    if (a.ptype == "x")
        return "all unix users";
    if (IsLocalAssignee(a.assignee))
        return a.assignee;
    vorn::ADObject object = GetADObjectByDN(a.assignee);
    if (ObjectCategoryText(object) == AD_GROUP_CATEGORY)
        return GetGroupName(object);
    return GetUserName(object, upn);
}

std::string Line(const Assignment& a, bool upn)
{
    // Built first because two exits below return it: an empty assignee or role, and a principal
    // that is gone. With no CN it is just "!".
    const std::string orphan = "!" + a.object.getString(AD_CN, EMPTY_STRING);
    if (a.assignee.empty() || a.role.empty())
        return orphan;
    std::string name;
    try {
        name = PrincipalName(a, upn);
    } catch (const LDAPException& e) {
        // Only a principal that is gone makes the assignment an orphan; a
        // directory that cannot answer is reported.
        if (!IsAbsence(e))
            throw;
        return orphan;
    }
    std::string line = name + ": " + a.getRoleName();
    // Zero means no limit, so that part is left out. strtime takes a pointer, hence the local
    // copy.
    if (a.from != 0) {
        long long from = a.from;
        line += " from:" + strtime(&from);
    }
    if (a.to != 0) {
        long long to = a.to;
        line += " to:" + strtime(&to);
    }
    return line;
}

} // namespace

void DisplayAssignment(std::shared_ptr<Assignment>& assignment, bool upn)
{
    // The text is complete before anything is written, so an exception from the lookup leaves no
    // half line on stdout.
    const std::string line = Line(*assignment, upn) + "\n";
    fwrite(line.data(), 1, line.size(), stdout);
    fflush(stdout);
}
