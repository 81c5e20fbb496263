// Role assignments: role objects in a scope's role container, each giving
// one role to one assignee.
#include "authz/qm.h"

#include "authz/qm_internal.h"
#include "directory/ldap_lookup.h"
#include "directory/mybinding.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/guid.h"
#include "zel/samparser.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

namespace {

const char ALL_AD_USERS[] = "all ad users";
const char ALL_UNIX_USERS[] = "all unix users";

// An unsaved assignment object in the role container, named by a new GUID.
vorn::ADObject NewAssignmentObject(const QMScope& scope, const Assignment& a)
{
    vorn::Guid guid;
    guid.generate();
    const std::string cn = "ZPA_" + guid.toRealMSString();
    vorn::ADObject o(qm::ChildDN(scope.containerDN(AZ_ROLE_CONTAINER), cn));
    o[AD_CN] = cn;
    if (!a.getDescription().empty())
        o[AD_DESCRIPTION] = a.getDescription();
    o[AD_OBJECT_CLASS] = "msDS-AzRole";
    o[AZ_ROLE_TASKS] = a.role;
    return o;
}

// The object of a directory assignee: the one the new assignment read, else
// read now.
vorn::ADObject AssigneeObject(const Assignment& a)
{
    if (!a.principal.isNull() && lower(a.principal.dn()) == lower(a.assignee))
        return a.principal;
    return GetADObjectByDN(a.assignee);
}

std::string Filter(const char* attr, const std::string& value)
{
    return "(" + std::string(attr) + "=" + vorn::DN::escapeLDAPFilter(value) + ")";
}

} // namespace

bool IsLocalAssignee(const std::string& name) { return endsWith(name, "@localhost", true, false); }

bool NoTest(const std::string&) { return true; }

// ---- Assignment ----

Assignment::Assignment(bool n) : isNew(n) {}

void Assignment::setRole(const QMRolePtr& r)
{
    if (!r->allowLocalUser && (IsLocalAssignee(assignee) || ptype == "x"))
        THROW_BAD_DATA(0, "Role is not allowed to be assigned to local user/group");
    role = r->dn();
}

std::string Assignment::getRoleName() const
{
    if (role.empty())
        return std::string();
    // role, task container, application, store object, zone
    return qm::DropPrefix(vorn::DN::cnFromDn(role), 5) + "/" + qm::CnAbove(role, 4);
}

std::string Assignment::getDescription() const { return object.getString(AD_DESCRIPTION, EMPTY_STRING); }

void Assignment::setDescription(const std::string& text) { object[AD_DESCRIPTION] = text; }

// ---- operations both generations share ----

void QMScope::loadAssignments(std::list<AssignmentPtr>& list, const vorn::ADObjectList& objects, AssignmentFilter)
{
    // Every caller asks for every assignment; the filter is not consulted.
    for (vorn::ADObject o : objects)
        list.push_back(getAssignmentByADObject(o));
}

void QMScope::getAllAssignments(std::list<AssignmentPtr>& list, AssignmentFilter filter)
{
    loadAssignments(list, binding->children(vorn::ADObject(containerDN(AZ_ROLE_CONTAINER)), nullptr), filter);
}

void QMScope::getAssignments(vorn::ADObject principal, std::list<AssignmentPtr>& list)
{
    MyBindingPtr own = GetBindingForDN(principal.dn());
    std::string trustee = principal.dn();
    // A principal of another forest is a member through its foreign
    // security principal in the scope's domain.
    if (own->getForest() != binding->getForest())
        trustee = "cn=" + principal.sid().toMSString() + ",cn=ForeignSecurityPrincipals," +
                  vorn::DN::dnFromDomain(binding->getDomain());
    getAssignments(trustee, list);
}

AssignmentPtr QMScope::getAssignmentByADCN(const std::string& cn)
{
    vorn::ADObjectList found =
        binding->search(Filter(AD_CN, cn), containerDN(AZ_ROLE_CONTAINER), nullptr, 2, 0);
    if (found.empty())
        THROW_NOT_FOUND(0, "could not find assignment entry");
    vorn::ADObject o = *found.begin();
    return getAssignmentByADObject(o);
}

std::string QMScope::getAssignmentRoleField(const AssignmentPtr& a)
{
    if (GetBindingForDN(a->assignee)->getForest() != binding->getForest())
        return "<SID=" + AssigneeObject(*a).sid().toMSString() + ">";
    return a->assignee;
}

void QMScope::deleteAssignment(const AssignmentPtr& a)
{
    binding->remove(a->object, false);
    store->asgUpdated();
    store->changesDoneAfter("Deleted", a->object.dn());
}

void QMScope::addAssignmentObject(const AssignmentPtr& a, vorn::ADObject& o)
{
    binding->add(o);
    // Written: a second save updates it rather than adding it again.
    a->isNew = false;
    a->object = o;
    a->scope = shared_from_this();
    store->asgUpdated();
    qm::ReadBack(*binding, a->object);
    store->changesDoneAfter("Saved", a->object.dn());
}

AssignmentPtr QMScope::assignmentOf(vorn::ADObject& object)
{
    AssignmentPtr a = std::make_shared<Assignment>(false);
    a->object = object;
    a->scope = shared_from_this();
    a->assignee = object.getString(AZ_ROLE_MEMBERS, "");
    a->role = object.getString(AZ_ROLE_TASKS, "");
    return a;
}

void QMScope::updateAssignment(const AssignmentPtr& a)
{
    if (a->isNew)
        THROW_BAD_DATA(0, "Can not update new role assignment");
    checkAsgExists(a);
    qm::ObjectRestore restore(a->object);
    a->object[AZ_ROLE_TASKS] = a->role;
    a->object[AZ_APP_DATA] = getAssignmentData(a);
    binding->update(a->object, -1);
    restore.keep();
    store->asgUpdated();
    qm::ReadBack(*binding, a->object);
    store->changesDoneAfter("Saved", a->object.dn());
}

// ---- classic ----

void QMClassicScope::checkAsgExists(const AssignmentPtr& a)
{
    if (!a->isNew && upper(a->object.getString(AZ_ROLE_TASKS, "")) == upper(a->role))
        return; // an update that keeps the role
    std::list<AssignmentPtr> held;
    getAssignments(AssigneeObject(*a), held);
    for (const AssignmentPtr& other : held)
        if (upper(other->role) == upper(a->role))
            THROW_BAD_DATA(0, "Role assignment already exists");
}

std::string QMClassicScope::getAssignmentData(const AssignmentPtr& a)
{
    return sam::SamParser::WriteV1AssignmentData(a->from, a->to);
}

void QMClassicScope::createAssignment(const AssignmentPtr& a)
{
    if (!a->isNew)
        THROW_BAD_DATA(0, "Can not create old role assignment");
    if (a->ptype != "u" && a->ptype != "g")
        THROW_BAD_DATA(0, "Role in classic zone can only be assigned to aduser/adgroup.");
    checkAsgExists(a);
    vorn::ADObject o = NewAssignmentObject(*this, *a);
    o[AZ_ROLE_MEMBERS] = getAssignmentRoleField(a);
    o[AZ_APP_DATA] = getAssignmentData(a);
    addAssignmentObject(a, o);
}

void QMClassicScope::getAssignments(const std::string& trustee, std::list<AssignmentPtr>& list)
{
    loadAssignments(list,
                    binding->search(Filter(AZ_ROLE_MEMBERS, trustee), containerDN(AZ_ROLE_CONTAINER), nullptr, 1, 0),
                    NoTest);
}

AssignmentPtr QMClassicScope::getAssignmentByADObject(vorn::ADObject& object)
{
    AssignmentPtr a = assignmentOf(object);
    qm::Decode(object, [&](const std::string& data) { sam::SamParser::ParseV1AssignmentData(data, a->from, a->to); });
    return a;
}

// ---- hierarchical ----

void QMNGScope::checkAsgExists(const AssignmentPtr& a)
{
    if (!a->isNew && upper(a->object.getString(AZ_ROLE_TASKS, "")) == upper(a->role))
        return;
    std::list<AssignmentPtr> held;
    std::string local;
    if (a->ptype == "a")
        getAssignments(std::string(ALL_AD_USERS), held);
    else if (a->ptype == "x")
        getAssignments(std::string(ALL_UNIX_USERS), held);
    else if (IsLocalAssignee(a->assignee)) {
        local = a->assignee;
        getAssignments(local, held);
    } else
        getAssignments(AssigneeObject(*a), held);
    for (const AssignmentPtr& other : held)
        if (upper(other->role) == upper(a->role) && (local.empty() || other->assignee == local))
            THROW_BAD_DATA(0, "Role assignment already exists");
}

std::string QMNGScope::getAssignmentData(const AssignmentPtr& a)
{
    return sam::SamParser::WriteV2AssignmentData(a->from, a->to, a->ptype, a->customattr);
}

void QMNGScope::createAssignment(const AssignmentPtr& a)
{
    if (!a->isNew)
        THROW_BAD_DATA(0, "Cannot create old role assignment");
    checkAsgExists(a);
    vorn::ADObject o = NewAssignmentObject(*this, *a);
    if (a->ptype == "x")
        o[AD_DISPLAY_NAME] = "allUnix";
    else if (a->ptype == "a")
        o[AD_DISPLAY_NAME] = "allAD";
    else if (IsLocalAssignee(a->assignee))
        o[AD_DISPLAY_NAME] = a->assignee;
    else
        o[AZ_ROLE_MEMBERS] = getAssignmentRoleField(a);
    const std::string data = getAssignmentData(a);
    if (!data.empty())
        o[AZ_APP_DATA] = data;
    addAssignmentObject(a, o);
}

void QMNGScope::getAssignments(const std::string& trustee, std::list<AssignmentPtr>& list)
{
    const std::string t = lower(trustee);
    std::string filter;
    const bool local = IsLocalAssignee(trustee);
    // The codes sit right after "ptype=" in the data, which no free text
    // can imitate.
    if (t == ALL_AD_USERS)
        filter = "(msDS-AzApplicationData=*ptype=a*)";
    else if (t == ALL_UNIX_USERS)
        filter = "(msDS-AzApplicationData=*ptype=x*)";
    else if (local)
        filter = Filter(AD_DISPLAY_NAME, trustee);
    else
        filter = Filter(AZ_ROLE_MEMBERS, trustee);
    vorn::ADObjectList found = binding->search(filter, containerDN(AZ_ROLE_CONTAINER), nullptr, 1, 0);
    if (local)
        found = HoldersOf(found, AD_DISPLAY_NAME, trustee);
    loadAssignments(list, found, NoTest);
}

AssignmentPtr QMNGScope::getAssignmentByADObject(vorn::ADObject& object)
{
    AssignmentPtr a = assignmentOf(object);
    qm::Decode(object, [&](const std::string& data) {
        sam::SamParser::ParseV2AssignmentData(data, a->from, a->to, a->ptype, a->customattr);
    });
    if (a->ptype == "a")
        a->assignee = ALL_AD_USERS;
    else if (a->ptype == "x")
        a->assignee = ALL_UNIX_USERS;
    else if (a->assignee.empty()) {
        const std::string name = object.getString(AD_DISPLAY_NAME, "");
        if (IsLocalAssignee(name) && (a->ptype == "%" || a->ptype == "#"))
            a->assignee = name;
    }
    return a;
}
