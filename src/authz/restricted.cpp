// Restricted environments and their restricted-shell commands; classic
// stores only.
#include "authz/qm.h"

#include "authz/qm_internal.h"
#include "directory/after_write.h"
#include "directory/ldap_lookup.h"
#include "directory/mybinding.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/samparser.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <algorithm>
#include <optional>

void ThrowRSUnsupported() { THROW_BAD_DATA(0, "Restricted command/environment is supported only in classic zones."); }

RestrictCommand::RestrictCommand(vorn::ADObject o, QMStorePtr s, bool n) : Command(std::move(o), std::move(s), n)
{
    // A new command has no stored data to decode; newRestrictCommand fills in its name, priority,
    // umask and flags after construction.
    if (isNew)
        return;
    // the single run-as of classic data is the restricted shell's
    qm::Decode(object, [&](const std::string& data) {
        sam::SamParser::ParseV1CommandData(data, cmd, form, qmsh_runas, pri, umask, keep, del, path, add, flags);
    });
    name = object.getString(AD_CN, EMPTY_STRING);
}

// Only "rs-" is dropped, so the environment's name stays in front: rs-web-restart gives
// web-restart.
std::string RestrictCommand::getName() const { return qm::DropPrefix(name, 3); }

// ---- RSEnv ----

RSEnv::RSEnv(vorn::ADObject o, QMStorePtr s, bool n) : object(std::move(o)), store(std::move(s)), isNew(n) {}

// Taken from the DN, so it also works before the first save: CN=rs-web,... gives web.
std::string RSEnv::getName() const { return qm::DropPrefix(vorn::DN::cnFromDn(dn()), 3); }
std::string RSEnv::dn() const { return object.dn(); }
std::string RSEnv::getDescription() const { return object.getString(AD_DESCRIPTION, EMPTY_STRING); }
void RSEnv::setDescription(const std::string& text) { object[AD_DESCRIPTION] = text; }
std::string RSEnv::getCreateTime() const { return object.getString(AD_WHEN_CREATED, EMPTY_STRING); }
std::string RSEnv::getModifyTime() const { return object.getString(AD_WHEN_CHANGED, EMPTY_STRING); }

// Not const, because AllValues may load the remaining values into object. Without them a member
// beyond the returned range would be missed and addCommand would accept it twice.
bool RSEnv::hasMember(const std::string& memberDn)
{
    std::vector<std::string> members = qm::AllValues(*store->getBinding(), object, AZ_TASK_OPS);
    return std::any_of(members.begin(), members.end(),
                       [&](const std::string& m) { return qm::SameDN(m, memberDn); });
}

// Changes the list in memory only; the caller has to write the environment afterwards, as
// saveRestrictCommand does.
void RSEnv::addCommand(const RestrictCommandPtr& cmd)
{
    if (hasMember(cmd->dn()))
        THROW_BAD_DATA(0, "Restricted command already in this environment");
    object[AZ_TASK_OPS].addVal(cmd->dn(), true, false);
    store->rightUpdated();
}

void RSEnv::getRestrictEnvCmds(std::list<QMRightPtr>& cmds)
{
    for (const std::string& member : qm::AllValues(*store->getBinding(), object, AZ_TASK_OPS)) {
        try {
            // fetchRight builds whatever kind of right the member is, so a caller that needs
            // restricted commands must cast each entry.
            cmds.push_back(store->fetchRight(member));
        } catch (const std::exception& e) {
            // A deleted command stays listed; anything but a missing or
            // unreadable member is a failure of the listing itself.
            if (!IsAbsentOrUndecodable(e))
                throw;
            qm::WarnUnreadable("command", member, "restricted environment " + getName(), e);
        }
    }
}

// ---- classic store operations ----

RSEnvPtr QMClassicStore::newRestrictEnv(const std::string& name)
{
    const std::string n = trimWhiteSpace(name);
    checkRSEName(n);
    const std::string dn = qm::ChildDN(containerDN(AZ_TASK_CONTAINER), "rs-" + n);
    // Nothing is written here; saveRestrictEnv adds the object. A read failure other than absence
    // passes through, so an unreachable directory is not mistaken for a free name.
    if (qm::Exists(*binding, dn))
        THROW_BAD_DATA(0, "Restricted environment already in zone");
    vorn::ADObject o(dn);
    o[AD_CN] = "rs-" + n;
    // getRestrictEnvs skips tasks with this flag set, so an environment stored with true would
    // drop out of the listing.
    o[AZ_TASK_IS_ROLE] = false;
    o[AD_OBJECT_CLASS] = "msDS-AzTask";
    return std::make_shared<RSEnv>(o, shared_from_this(), true);
}

void QMClassicStore::saveRestrictEnv(const RSEnvPtr& env)
{
    qm::ObjectRestore restore(env->object);
    if (env->isNew)
        binding->add(env->object);
    else
        binding->update(env->object, 2);
    // From here the write stands: a failure of the read back or of the change times must not roll
    // the object back. isNew is cleared before those steps too, so that a repeated save updates
    // the object instead of adding it again.
    restore.keep();
    env->isNew = false;
    rightUpdated(); // environments count as rights
    qm::ReadBack(*binding, env->object);
    changesDoneAfter("Saved", env->object.dn());
}

RSEnvPtr QMClassicStore::getRestrictEnv(const std::string& name)
{
    vorn::ADObject o =
        qm::ReadAll(*binding, qm::ChildDN(containerDN(AZ_TASK_CONTAINER), "rs-" + trimWhiteSpace(name)));
    return std::make_shared<RSEnv>(o, shared_from_this(), false);
}

RSEnvPtr QMClassicStore::fetchRestrictEnv(const std::string& dn)
{
    vorn::ADObject o = readObject(dn);
    // The store is chosen from the DN, unlike in getRestrictEnv, so later member lookups of this
    // environment go through the store its DN belongs to.
    return std::make_shared<RSEnv>(o, storeFromDN(dn), false);
}

void QMClassicStore::getRestrictEnvs(std::list<RSEnvPtr>& envs)
{
    for (const vorn::ADObject& child :
         binding->children(vorn::ADObject(containerDN(AZ_TASK_CONTAINER)), RoleFetchAttrs())) {
        // Roles and environments share the task container: the flag sorts out roles, then the
        // "rs-" prefix picks environments from the remaining tasks.
        if (child.getBool(AZ_TASK_IS_ROLE, false))
            continue;
        if (startsWith(vorn::DN::cnFromDn(child.dn()), "rs-"))
            envs.push_back(std::make_shared<RSEnv>(child, shared_from_this(), false));
    }
}

void QMClassicStore::deleteRestrictEnv(const RSEnvPtr& env)
{
    if (env->isNew)
        THROW_BAD_DATA(0, "Restricted environment has not been created");
    // Commands go first, because the environment's list is what finds them: if a removal fails,
    // the environment remains and the delete can be repeated, passing over members already gone
    // with a warning. Each deleteRestrictCommand reports its own change, but OneChange holds those
    // change-time writes back and makes one at the end. Members of another kind are left in place.
    qm::OneChange(*this, [&] {
        std::list<QMRightPtr> cmds;
        env->getRestrictEnvCmds(cmds);
        for (const QMRightPtr& r : cmds)
            if (RestrictCommandPtr rc = std::dynamic_pointer_cast<RestrictCommand>(r))
                deleteRestrictCommand(rc);
        binding->remove(env->object, false);
        rightUpdated();
    }, "Deleted", env->object.dn());
}

RestrictCommandPtr QMClassicStore::newRestrictCommand(const std::string& name, const RSEnvPtr& env)
{
    const std::string n = trimWhiteSpace(name);
    checkRSCName(n);
    if (!env)
        THROW_BAD_DATA(0, "Must set current restricted environment");
    // The environment's name is part of the cn: command restart in environment web becomes
    // rs-web-restart, so the same command name can be used in several environments.
    const std::string cn = "rs-" + env->getName() + "-" + n;
    vorn::ADObject o = initNewRight(cn, OP_RESTRICT_COMMAND);
    RestrictCommandPtr c = std::make_shared<RestrictCommand>(o, shared_from_this(), true);
    c->name = cn;
    c->pri = 0;
    // Octal: new files get no permissions for group or others.
    c->umask = 077;
    c->flags = 0;
    c->env = env;
    return c;
}

void QMClassicStore::saveRestrictCommand(const RestrictCommandPtr& c)
{
    const RSEnvPtr env = c->env;
    if (env && env->isNew)
        THROW_BAD_DATA(0, "Restricted environment is not saved yet. Please save it before adding restricted commands");
    if (trimWhiteSpace(c->getCommand()).empty())
        THROW_BAD_DATA(0, "Command cannot be empty");
    // The environment's list is written only for a new command or one whose earlier join is still
    // owed. Saving an existing command with nothing owed, or one without an environment, writes
    // the command alone.
    bool joins = env && (c->isNew || c->envOwed);
    if (joins && c->envOwed) {
        // The list as the directory holds it now: the earlier save's write
        // of it may have been applied after all.
        vorn::ADObject held = qm::ReadAll(*binding, env->dn());
        env->object[AZ_TASK_OPS].load(qm::AllValues(*binding, held, AZ_TASK_OPS), false);
        // If the stored list already names the command, both flags become false and only the
        // command is written. Otherwise both stay true and the command is added to the list just
        // loaded.
        joins = c->envOwed = !env->hasMember(c->dn());
    }
    // Refused before anything is written.
    if (joins && env->hasMember(c->dn()))
        THROW_BAD_DATA(0, "Restricted command already in this environment");

    // Covers failures up to and including the command's write: the encoded data is taken out of
    // the object again, while the edited fields of c keep their values for another try.
    qm::ObjectRestore restoreCmd(c->object);
    c->object[AZ_APP_DATA] = sam::SamParser::WriteV1CommandData(c->cmd, c->form, c->qmsh_runas, c->pri, c->umask,
                                                                 c->getKeepEnv(), c->getDelEnv(), c->path, c->add,
                                                                 c->flags);
    // The environment's new list is made before anything is written.
    std::optional<qm::ObjectRestore> restoreEnv;
    if (joins) {
        restoreEnv.emplace(env->object);
        env->addCommand(c);
    }
    // Taken before WriteSaveStep, which is handed c->isNew, since the steps below depend on
    // whether this save created the command.
    const bool adds = c->isNew;
    WriteSaveStep(*binding, c->object, c->isNew);
    restoreCmd.keep();
    if (joins) {
        // A command outside its environment would be lost to it: a refusal
        // takes the command back so that the save can be repeated.
        c->envOwed = true;
        const std::string dn = c->dn();
        if (adds) {
            // If the list is refused, removing the command and setting isNew lets the next save
            // add it afresh. If the removal fails as well, the two flag lines are not reached and
            // envOwed stays true, so the next save checks the stored list and tries to join again.
            // When an exception leaves this block, restoreEnv takes the command out of the list in
            // memory.
            binding->updateFollowing(env->object, 2,
                                     {[&] {
                                          binding->remove(c->object, false);
                                          c->isNew = true;
                                          c->envOwed = false;
                                      },
                                      "the command " + dn + " stays added outside its environment", "removing it",
                                      "the command " + dn + " was removed again"});
        } else {
            // What an earlier save left undone; the command's own write
            // stands whatever becomes of it.
            AfterWrite("Saved " + dn, "add it to its environment " + env->dn(),
                       [&] { binding->updateFollowing(env->object, 2, {}); });
        }
        restoreEnv->keep();
        c->envOwed = false;
    }
    rightUpdated();
    qm::ReadBack(*binding, c->object);
    changesDoneAfter("Saved", c->object.dn());
}

void QMClassicStore::deleteRestrictCommand(const RestrictCommandPtr& c)
{
    // The environment's list is not touched; getRestrictEnvCmds copes with the entry left behind.
    removeRight(*c, "Restricted command has not been created");
}

void QMClassicStore::listRestrictCommands(std::list<RestrictCommandPtr>& cmds) { getRights(cmds, OP_RESTRICT_COMMAND); }

RestrictCommandPtr QMClassicStore::getRestrictCommand(const std::string& dn)
{
    vorn::ADObject o = qm::ReadAll(*binding, dn);
    // Checked before construction, because the constructor would decode another kind's data as
    // command data. env is not set here, and without it a save leaves every environment's list
    // alone.
    if (qm::RightType(o) != OP_RESTRICT_COMMAND)
        THROW_BAD_DATA(0, "%s is not a restricted command", dn.c_str());
    return std::make_shared<RestrictCommand>(o, shared_from_this(), false);
}

// ---- the hierarchical store has none ----

RestrictCommandPtr QMNGStore::newRestrictCommand(const std::string&, const RSEnvPtr&) { ThrowRSUnsupported(); }
// These overrides refuse without looking at their arguments; even the listings throw rather than
// return an empty list.
void QMNGStore::saveRestrictCommand(const RestrictCommandPtr&) { ThrowRSUnsupported(); }
void QMNGStore::deleteRestrictCommand(const RestrictCommandPtr&) { ThrowRSUnsupported(); }
void QMNGStore::listRestrictCommands(std::list<RestrictCommandPtr>&) { ThrowRSUnsupported(); }
RestrictCommandPtr QMNGStore::getRestrictCommand(const std::string&) { ThrowRSUnsupported(); }
void QMNGStore::getRestrictEnvs(std::list<RSEnvPtr>&) { ThrowRSUnsupported(); }
void QMNGStore::saveRestrictEnv(const RSEnvPtr&) { ThrowRSUnsupported(); }
void QMNGStore::deleteRestrictEnv(const RSEnvPtr&) { ThrowRSUnsupported(); }
RSEnvPtr QMNGStore::getRestrictEnv(const std::string&) { ThrowRSUnsupported(); }
RSEnvPtr QMNGStore::newRestrictEnv(const std::string&) { ThrowRSUnsupported(); }
RSEnvPtr QMNGStore::fetchRestrictEnv(const std::string&) { ThrowRSUnsupported(); }
