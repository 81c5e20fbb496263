// Roles: task objects of a scope that point to their rights by DN, and the
// scope operations that make, find, list, save and delete them.
#include "authz/qm.h"

#include "authz/qm_internal.h"
#include "directory/ldap_lookup.h"
#include "directory/mybinding.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/logger.h"
#include "zel/samparser.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <algorithm>

// The list is static and ends in nullptr, so the returned pointer stays valid after the call.
// findRole and getRoles both read with it, so an attribute that role code takes from a found role,
// such as the times behind getCreateTime, has to be named here.
const char** RoleFetchAttrs()
{
    static const char* attrs[] = {AZ_APP_DATA,     AD_CN,           AD_DESCRIPTION,  AZ_TASK_OPS, AZ_TASK_TASKS,
                                  AZ_TASK_IS_ROLE, AD_WHEN_CREATED, AD_WHEN_CHANGED, nullptr};
    return attrs;
}

namespace {

// Only reports, and only at debug level; the callers carry on with the first environment listed.
void LogSeveralEnvs(const QMRole& role)
{
    std::shared_ptr<vorn::Logger> log = getLogger("cli.marlok");
    if (log && log->isLevelEnabled(vorn::LL_DEBUG))
        log->log(vorn::LL_DEBUG, __FILE__, __LINE__, "QMRole", "Role[%s] has more than one restricted environment.",
                 role.dn().c_str());
}

} // namespace

// ---- QMRole ----

QMRole::QMRole(vorn::ADObject o, QMScopePtr s, bool n) : object(std::move(o)), scope(std::move(s)), isNew(n) {}

QMRole::~QMRole() = default;

// Version 1 gives a classic role; a later version, or no scope at all, gives a hierarchical one.
QMRolePtr QMRole::Create(vorn::ADObject object, QMScopePtr scope, bool isNew)
{
    if (scope && scope->getVersion() == 1)
        return std::make_shared<QMClassicRole>(object, scope, isNew);
    return std::make_shared<QMNGRole>(object, scope, isNew);
}

std::string QMRole::dn() const { return object.dn(); }
// Five is the length of "role-", which newRole puts before the name: a cn of "role-web" gives
// "web".
std::string QMRole::getName() const { return qm::DropPrefix(vorn::DN::cnFromDn(dn()), 5); }
std::string QMRole::getDescription() const { return object.getString(AD_DESCRIPTION, EMPTY_STRING); }
void QMRole::setDescription(const std::string& text) { object[AD_DESCRIPTION] = text; }
std::string QMRole::getCreateTime() const { return object.getString(AD_WHEN_CREATED, EMPTY_STRING); }
std::string QMRole::getModifyTime() const { return object.getString(AD_WHEN_CHANGED, EMPTY_STRING); }

// Without a scope there is no binding to read through, so only the values already held in the
// object are returned.
std::vector<std::string> QMRole::rightDNs()
{
    if (!scope)
        return object[AZ_TASK_OPS].getValues();
    return qm::AllValues(*scope->getBinding(), object, AZ_TASK_OPS);
}

namespace {

// Appends the right at dn; one that is gone or cannot be decoded is
// reported and left out, any other failure ends the listing.
void AppendRight(QMStore& store, const QMRole& role, const std::string& dn, std::list<QMRightPtr>& rights)
{
    try {
        rights.push_back(store.fetchRight(dn));
    } catch (const std::exception& e) {
        if (!IsAbsentOrUndecodable(e))
            throw;
        qm::WarnUnreadable("right", dn, "role " + role.getName(), e);
    }
}

} // namespace

// Appends to the caller's list without clearing it. The classic override depends on that, as it
// puts its environment's rights in first and then calls this.
void QMRole::getRoleRights(std::list<QMRightPtr>& rights)
{
    for (const std::string& dn : rightDNs())
        AppendRight(*scope->getStore(), *this, dn, rights);
}

// Changes the role object in memory only; the directory sees the new link when saveRole writes the
// object.
void QMRole::addRight(const QMRightPtr& right)
{
    // On a saved role allowLocalUser is fixed, so an unsuitable right is refused at once. While
    // the role is new the flag can still change, so the same check waits for saveRole.
    if (!isNew && allowLocalUser && !right->isLocalSupported())
        THROW_BAD_DATA(0, "Right is not supported for this role");
    std::vector<std::string> held = rightDNs();
    if (std::any_of(held.begin(), held.end(), [&](const std::string& dn) { return qm::SameDN(dn, right->dn()); }))
        THROW_BAD_DATA(0, "Right already in role");
    object[AZ_TASK_OPS].addVal(right->dn(), true, false);
    scope->getStore()->roleUpdated();
}

// Rebuilds the attribute from the DNs that do not match. A right the role does not hold is no
// error: the same set is put back.
void QMRole::removeRight(const QMRightPtr& right)
{
    // Copied out before the clear below, because rightDNs reads the very attribute that is
    // emptied; the other way round the remaining rights would be lost.
    std::vector<std::string> held = rightDNs();
    vorn::ADAttribute& ops = object[AZ_TASK_OPS];
    ops.clear();
    for (const std::string& dn : held)
        if (!qm::SameDN(dn, right->dn()))
            ops.addVal(dn, true, false);
    scope->getStore()->roleUpdated();
}

void QMRole::setSysrights(uint32_t bits) { sysrights = bits; }

// ---- classic roles ----

QMClassicRole::QMClassicRole(vorn::ADObject o, QMScopePtr s, bool n) : QMRole(std::move(o), std::move(s), n)
{
    allowLocalUser = false;
    // ParseV1RoleData also fills sysrights, but deriveSysrights runs after it and overwrites the
    // value, so only timebox is kept from the stored data.
    if (!isNew)
        qm::Decode(object, [&](const std::string& data) { sam::SamParser::ParseV1RoleData(data, timebox, sysrights); });
    deriveSysrights();
}

// Derived from the link, never stored: 8 without a restricted environment.
void QMClassicRole::deriveSysrights() { sysrights = object[AZ_TASK_TASKS].empty() ? 8 : 0; }

// Lists the rights of the first restricted environment, then the role's own. Nothing is merged: a
// right linked in both places appears twice.
void QMClassicRole::getRoleRights(std::list<QMRightPtr>& rights)
{
    std::vector<std::string> envs = qm::AllValues(*scope->getBinding(), object, AZ_TASK_TASKS);
    if (!envs.empty()) {
        if (envs.size() >= 2)
            LogSeveralEnvs(*this);
        QMStore& store = *scope->getStore();
        try {
            vorn::ADObject env = store.readObject(envs.front());
            for (const std::string& dn : qm::AllValues(*scope->getBinding(), env, AZ_TASK_OPS))
                AppendRight(store, *this, dn, rights);
        } catch (const std::exception& e) {
            // An environment deleted under the role leaves its own rights.
            if (!qm::Absent(e))
                throw;
            qm::WarnUnreadable("restricted environment", envs.front(), "role " + getName(), e);
        }
    }
    QMRole::getRoleRights(rights);
}

// Leaves env as the caller passed it when the role has no environment or the first one is gone, so
// a caller that tests the result should pass in a null pointer.
void QMClassicRole::getRoleRestrictEnv(RSEnvPtr& env)
{
    std::vector<std::string> envs = qm::AllValues(*scope->getBinding(), object, AZ_TASK_TASKS);
    if (envs.empty())
        return;
    if (envs.size() >= 2)
        LogSeveralEnvs(*this);
    try {
        env = scope->getStore()->fetchRestrictEnv(envs.front());
    } catch (const std::exception& e) {
        if (!qm::Absent(e))
            throw;
        qm::WarnUnreadable("restricted environment", envs.front(), "role " + getName(), e);
    }
}

void QMClassicRole::addRight(const QMRightPtr& right)
{
    // Comes first because it throws for a duplicate or unsupported right; the environment link is
    // then still in place.
    QMRole::addRight(right);
    // privileged commands or a restricted environment, never both
    if (std::dynamic_pointer_cast<QMCommand>(right))
        clearRestrictEnv();
}

// With the link gone, deriveSysrights turns sysrights from 0 to 8, so it must run after the clear.
void QMClassicRole::clearRestrictEnv()
{
    object[AZ_TASK_TASKS].clear();
    deriveSysrights();
    scope->getStore()->roleUpdated();
}

void QMClassicRole::setRestrictEnv(const RSEnvPtr& env)
{
    std::vector<std::string> envs = qm::AllValues(*scope->getBinding(), object, AZ_TASK_TASKS);
    // Refused only when env is the sole link. If the role has several environments and env is one
    // of them, the call goes through and leaves env as the single link.
    if (envs.size() == 1 && qm::SameDN(envs.front(), env->dn()))
        THROW_BAD_DATA(0, "Restricted environment already in role");
    // Everything is read before anything changes.
    std::list<QMRightPtr> own;
    // The qualified call skips the classic override, which would add the rights of the current
    // environment to those held by the role itself.
    QMRole::getRoleRights(own);
    vorn::ADAttribute& tasks = object[AZ_TASK_TASKS];
    tasks.clear();
    tasks.addVal(env->dn(), true, false);
    deriveSysrights();
    // The counterpart of the rule in addRight: commands leave the role once it has an environment,
    // while its rights of other types stay.
    for (const QMRightPtr& r : own)
        if (std::dynamic_pointer_cast<QMCommand>(r))
            removeRight(r);
    scope->getStore()->roleUpdated();
}

void QMClassicRole::setAllowLocalUser(bool)
{
    THROW_BAD_DATA(0, "Classic zone does not support setting allowLocalUser.");
}

void QMClassicRole::setVisible(bool) { THROW_BAD_DATA(0, "Classic zone does not support setting visible."); }

void QMClassicRole::setSysrights(uint32_t) { THROW_BAD_DATA(0, "Operation not supported in classic zone."); }

// Only timebox is written. sysrights is left out because the constructor works it out again from
// the environment link.
void QMClassicRole::saveRoleData() { object[AZ_APP_DATA] = sam::SamParser::WriteV1RoleData(timebox); }

// ---- hierarchical roles ----

QMNGRole::QMNGRole(vorn::ADObject o, QMScopePtr s, bool n) : QMRole(std::move(o), std::move(s), n)
{
    // A new role takes the defaults of empty role data.
    qm::Decode(object, [&](const std::string& data) {
        sam::SamParser::ParseV2RoleData(data, timebox, sysrights, allowLocalUser, visible, customattr);
    });
}

void QMNGRole::getRoleRestrictEnv(RSEnvPtr&) { ThrowRSUnsupported(); }
void QMNGRole::clearRestrictEnv() { ThrowRSUnsupported(); }
void QMNGRole::setRestrictEnv(const RSEnvPtr&) { ThrowRSUnsupported(); }

void QMNGRole::setAllowLocalUser(bool allow)
{
    // saveRole clears isNew after the first write, and from then on the flag is fixed, which lets
    // addRight rely on it.
    if (!isNew)
        THROW_BAD_DATA(0, "allowLocalUser can only be set during role creation");
    allowLocalUser = allow;
}

void QMNGRole::setVisible(bool v) { visible = v; }

// Writes the same five values that the constructor parsed. customattr is among them although
// nothing else in this class's code here uses it, since leaving it out would drop it on the next
// save.
void QMNGRole::saveRoleData()
{
    object[AZ_APP_DATA] = sam::SamParser::WriteV2RoleData(timebox, sysrights, allowLocalUser, visible, customattr);
}

// ---- scope operations on roles ----

void QMClassicScope::checkRoleName(const std::string& name) { CheckNameChars(name, 58); }
void QMNGScope::checkRoleName(const std::string& name) { CheckNameAlnum(name); }

// Builds the role in memory and writes nothing; saveRole adds it. The name is trimmed before it is
// checked, so " web " becomes "web" and the cn "role-web".
QMRolePtr QMScope::newRole(const std::string& name)
{
    const std::string n = trimWhiteSpace(name);
    checkRoleName(n);
    const std::string dn = qm::ChildDN(containerDN(AZ_TASK_CONTAINER), "role-" + n);
    if (qm::Exists(*binding, dn))
        THROW_BAD_DATA(0, "Role already in zone");
    vorn::ADObject o(dn);
    o[AD_CN] = "role-" + n;
    // getRoles lists only tasks with this flag, so a role saved without it would not be listed.
    o[AZ_TASK_IS_ROLE] = true;
    o[AD_OBJECT_CLASS] = "msDS-AzTask";
    return QMRole::Create(o, shared_from_this(), true);
}

// Trims the name as newRole does, so that both arrive at the same DN. The role is marked as not
// new, which makes a later saveRole update it instead of adding it.
QMRolePtr QMScope::findRole(const std::string& name)
{
    const std::string dn = qm::ChildDN(containerDN(AZ_TASK_CONTAINER), "role-" + trimWhiteSpace(name));
    return QMRole::Create(binding->fetch(dn, RoleFetchAttrs(), AD_ALL_OBJECTS), shared_from_this(), false);
}

// The task container is read for all its children, and a task whose flag is false or absent is
// passed over.
void QMScope::getRoles(std::list<QMRolePtr>& roles)
{
    for (const vorn::ADObject& child :
         binding->children(vorn::ADObject(containerDN(AZ_TASK_CONTAINER)), RoleFetchAttrs()))
        if (child.getBool(AZ_TASK_IS_ROLE, false))
            roles.push_back(QMRole::Create(child, shared_from_this(), false));
}

void QMScope::saveRole(const QMRolePtr& role)
{
    // Rights may have been added before allowLocalUser was set, so each one is looked at here,
    // before anything is written.
    if (role->isNew && role->allowLocalUser) {
        for (const std::string& dn : role->object[AZ_TASK_OPS].getValues()) {
            QMRightPtr r = store->fetchRight(dn);
            if (!r->isLocalSupported())
                THROW_BAD_DATA(0,
                               "Cannot add %s to current role. Current role supports local user role assignment "
                               "while %s does not",
                               r->getName().c_str(), r->getName().c_str());
        }
    }
    // Set up before saveRoleData alters the object, and told to keep the result only after the
    // write, so that a failed write does not leave the new data in memory as if it were saved.
    qm::ObjectRestore restore(role->object);
    role->saveRoleData();
    if (role->isNew)
        binding->add(role->object);
    else
        binding->update(role->object, 2);
    restore.keep();
    role->isNew = false;
    // Has to come before changesDoneAfter: the time update it leads to returns at once when no
    // change has been noted.
    store->roleUpdated();
    qm::ReadBack(*binding, role->object);
    store->changesDoneAfter("Saved", role->object.dn());
}

void QMScope::deleteRole(const QMRolePtr& role)
{
    // A new role exists only in memory, so there is no directory object to remove.
    if (role->isNew)
        THROW_BAD_DATA(0, "Role has not been created");
    binding->remove(role->object, false);
    store->roleUpdated();
    store->changesDoneAfter("Deleted", role->object.dn());
}
