// Role assignments of a zone's own scope, and the text forms that name them.
#include "zone/zone_manage.h"

#include "authz/qm.h"
#include "directory/ldap_lookup.h"
#include "directory/mybinding.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <list>

namespace {

// Kept in lower case because they are compared with lowered text; newAssignment also stores them
// as the assignee.
constexpr char ALL_AD_USERS[] = "all ad users";
constexpr char ALL_UNIX_USERS[] = "all unix users";

bool IsAllUsers(const std::string& lowered) { return lowered == ALL_AD_USERS || lowered == ALL_UNIX_USERS; }

} // namespace

bool UserTest(const std::string&) { return true; }

// Only the outputs of the recognised form are written, so the caller passes empty strings and
// tells the form by which one is filled. The forms are "all ad users/role", "*SID/role",
// "name@domain/role" and "!cn", tried in that order except that "!" counts only in a text without
// "@".
void ParseAssignment(const std::string& text, std::string& principal, std::string& role, std::string& foreign,
                     std::string& cn)
{
    if (text.empty())
        THROW_BAD_DATA(0, "No assignment specified");
    const size_t slash = text.find('/');
    if (slash != std::string::npos) {
        const std::string head = lower(text.substr(0, slash));
        if (IsAllUsers(head)) {
            principal = head;
            role = text.substr(slash + 1);
            return;
        }
    }
    // A foreign principal is named by its SID, which holds neither "@" nor
    // "/": the role after it may hold "@" (classic roles do), so "*" decides
    // the form before any "@" is looked at. No account name begins with "*".
    if (text[0] == '*') {
        // "*S-1-5-21-1-2-3-1104/login@z" gives the SID without its "*" and the role "login@z".
        if (slash == std::string::npos)
            THROW_BAD_DATA(0, "No role specified");
        foreign = text.substr(1, slash - 1);
        role = text.substr(slash + 1);
        return;
    }
    const size_t at = text.find('@');
    if (at == std::string::npos) {
        if (text[0] == '!') {
            cn = text.substr(1);
        } else {
            THROW_BAD_DATA(0, "Bad assignment format");
        }
        return;
    }
    // A principal's domain holds no "/", so its first "/" after the "@" ends
    // it; a role name may hold "@" (classic roles do).
    const size_t end = text.find('/', at);
    // The search started at the "@", so a "/" in the account name does no harm: "a/b@dom/role"
    // gives the principal "a/b@dom" and the role "role".
    if (end == std::string::npos)
        THROW_BAD_DATA(0, "No role specified");
    principal = text.substr(0, end);
    role = text.substr(end + 1);
}

std::shared_ptr<Assignment> AssignmentSupport::getAssignment(const std::string& text)
{
    checkForClassic(false);
    std::string principal, roleText, foreign, cn;
    ParseAssignment(text, principal, roleText, foreign, cn);
    if (!cn.empty())
        return scope->getAssignmentByADCN(cn);
    // Only the "!" form can do without a role; "name@domain/" ends here.
    if (roleText.empty())
        THROW_NOT_FOUND(0, "Assignment not found");
    // Distinguished names ignore case, so both sides are compared in upper case.
    const std::string roleDn = upper(findRole(roleText)->dn());

    std::list<AssignmentPtr> candidates;
    const std::string lowered = lower(principal);
    const bool local = IsLocalAssignee(principal);
    if (!foreign.empty()) {
        const std::string trustee = "cn=" + foreign + ",cn=ForeignSecurityPrincipals," +
                                    vorn::DN::dnFromDomain(scope->getBinding()->getDomain());
        scope->getAssignments(trustee, candidates);
    } else if (IsAllUsers(lowered)) {
        scope->getAssignments(lowered, candidates);
    } else if (local) {
        scope->getAssignments(principal, candidates);
    } else if (!principal.empty()) {
        scope->getAssignments(GetPrincipal(principal), candidates);
    }
    // The candidates cover any role of the assignee, so the role picks the match and the first one
    // wins. For a local assignee the name must also be equal, case included.
    for (const AssignmentPtr& a : candidates)
        if (upper(a->role) == roleDn && (!local || a->assignee == principal))
            return a;
    THROW_NOT_FOUND(0, "User role not found");
}

// Builds the assignment in memory only. The caller has to set the role before saveAssignment,
// which refuses an empty one.
std::shared_ptr<Assignment> AssignmentSupport::newAssignment(const std::string& principal)
{
    auto a = std::make_shared<Assignment>(false);
    const std::string lowered = lower(principal);
    if (lowered == ALL_AD_USERS) {
        a->assignee = ALL_AD_USERS;
        a->ptype = "a";
    } else if (lowered == ALL_UNIX_USERS) {
        a->assignee = ALL_UNIX_USERS;
        a->ptype = "x";
    } else if (IsLocalAssignee(principal)) {
        a->assignee = principal;
        if (principal[0] == '%') {
            a->ptype = "%";
        } else {
            if (principal[0] == '#') {
                // In "#1000@host" the "@" is at 5, so four characters from 1 on give "1000".
                // Without an "@" the count is huge and the rest of the text is taken.
                const std::string id = principal.substr(1, principal.find('@') - 1);
                if (id.find_first_not_of("0123456789") != std::string::npos)
                    THROW_BAD_DATA(0, "Error:invalid uid number in local upn: %s", principal.c_str());
            }
            a->ptype = "#";
        }
    } else {
        vorn::ADObject object = GetPrincipal(principal);
        a->assignee = object.dn();
        a->principal = object;
        if (ObjectCategoryText(object) == AD_GROUP_CATEGORY) {
            // The top bit of groupType marks a security group and makes the signed value negative:
            // a global security group reads -2147483646, a global distribution group 2. A missing
            // value counts as 0 and is refused as well.
            if (object.getInt("groupType", 0) >= 0)
                THROW_BAD_DATA(0, "Error: %s is a distribution group.", principal.c_str());
            a->ptype = "g";
        } else {
            a->ptype = "u";
        }
    }
    a->isNew = true;
    return a;
}

void AssignmentSupport::saveAssignment(std::shared_ptr<Assignment> assignment)
{
    checkForClassic(true);
    if (assignment->role.empty())
        THROW_BAD_DATA(0, "must set user role");
    if (assignment->isNew)
        scope->createAssignment(assignment);
    else
        scope->updateAssignment(assignment);
    // Cleared only after the store succeeded, so a failed creation is tried again as a creation
    // and a later save becomes an update.
    assignment->isNew = false;
}

void AssignmentSupport::getAssignments(const std::string&, std::vector<std::shared_ptr<Assignment>>& list)
{
    checkForClassic(false);
    std::list<AssignmentPtr> all;
    scope->getAllAssignments(all, UserTest);
    // Appends to the caller's list; entries already in it stay.
    list.insert(list.end(), all.begin(), all.end());
}

void AssignmentSupport::deleteAssignment(std::shared_ptr<Assignment> assignment)
{
    checkForClassic(true);
    // newAssignment sets no directory object, and without one there is nothing to delete.
    if (assignment->object.isNull() || assignment->object.dn().empty())
        THROW_BAD_DATA(0, "User role is not selected");
    scope->deleteAssignment(assignment);
}
