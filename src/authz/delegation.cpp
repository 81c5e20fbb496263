// Rights over the store: the descriptor a classic store gets when created,
// and the delegation of a zone task as sub-tasks on the store object, the
// scope object and the scope's containers.
#include "authz/qm.h"

#include "authz/qm_internal.h"
#include "directory/binding_create.h"
#include "directory/ldap_lookup.h"
#include "directory/mybinding.h"
#include "sddl/delegation.h"
#include "sddl/sd_directory_live.h"
#include "sddl/sd_object.h"
#include "sddl/sddl.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/logger.h"
#include "zel/vorn_exception.h"

#include <cstring>

// In standard SDDL LA names the built-in Administrator account, so this text is not ready for use
// until delegateQMRights has put the creator's SID in its place. PAI makes the DACL protected:
// entries of the zone object above do not flow into the store. CI passes each entry on to child
// containers. A GUID in the fifth field limits an entry to children of that class, while one in
// the fourth field of a CC entry names the class that may be created. The string is shared by all
// callers, so change a copy.
const std::string& QMStoreSddlTemplate()
{
    // Full control for the creating account (LA) and the domain admins over
    // the store and every kind of object below it; read for everyone.
    static const std::string sddl =
        "D:PAI(A;CI;RCLCRPLO;;;WD)(A;CI;SDRCWDWOCCDCLCSWRPWPDTLOCR;;;LA)"
        "(OA;CI;RCWDLCSWRPWPLO;;ddf8de9b-cba5-4e12-842e-28d8b66f75ec;LA)"
        "(OA;CI;RCWDLCSWRPWPLO;;4feae054-ce55-47bb-860e-5b12063a51de;LA)"
        "(OA;CI;SDRCWDLCSWRPWPDTLO;;8213eac9-9d55-44dc-925c-e9a52b927644;LA)"
        "(OA;CI;SDRCWDLCSWRPWPDTLO;;1ed3a473-9b1b-418a-bfa0-3a37b95a5306;LA)"
        "(OA;CI;SDRCWDLCSWRPWPDTLO;;860abe37-9a9b-4fa4-b3d2-b8ace5df9ec5;LA)"
        "(OA;CI;RCWDLCSWRPWPLO;;cfee1051-5f28-4bae-a863-5d0cc18a8ed1;LA)"
        "(OA;CI;RCWDLCSWRPWPLO;;ddf8de9b-cba5-4e12-842e-28d8b66f75ec;DA)"
        "(OA;CI;RCWDLCSWRPWPLO;;4feae054-ce55-47bb-860e-5b12063a51de;DA)"
        "(OA;CI;SDRCWDLCSWRPWPDTLO;;8213eac9-9d55-44dc-925c-e9a52b927644;DA)"
        "(OA;CI;SDRCWDLCSWRPWPDTLO;;1ed3a473-9b1b-418a-bfa0-3a37b95a5306;DA)"
        "(OA;CI;SDRCWDLCSWRPWPDTLO;;860abe37-9a9b-4fa4-b3d2-b8ace5df9ec5;DA)"
        "(OA;CI;CC;4feae054-ce55-47bb-860e-5b12063a51de;;DA)"
        "(OA;CI;CC;8213eac9-9d55-44dc-925c-e9a52b927644;;DA)"
        "(OA;CI;CC;1ed3a473-9b1b-418a-bfa0-3a37b95a5306;;DA)"
        "(OA;CI;CC;860abe37-9a9b-4fa4-b3d2-b8ace5df9ec5;;DA)"
        "(OA;CI;RCWDLCSWRPWPLO;;cfee1051-5f28-4bae-a863-5d0cc18a8ed1;DA)";
    return sddl;
}

// Gives the store object the template's descriptor, with the account of the current binding as
// creator. Both lookups that can fail come before the write, so an unknown account leaves the
// directory unchanged.
void QMClassicStore::delegateQMRights(vorn::ADObject& object)
{
    std::shared_ptr<vorn::Logger> log = getLogger("cli.marlok");
    if (log && log->isLevelEnabled(vorn::LL_DEBUG))
        log->log(vorn::LL_DEBUG, __FILE__, __LINE__, "delegateQMRights", "Delegating QMRight to container: %s",
                 object.dn().c_str());
    // The caller's object is replaced by this read, so the new descriptor is set on what the
    // directory holds.
    object = qm::ReadAll(*binding, object.dn());

    const std::string user = vorn::getBindingUser(binding->getBinding());
    if (user.empty())
        THROW_BAD_DATA(0, "Cannot tell which account the binding of %s uses", binding->getDomain().c_str());
    const std::string sid = GetPrincipal(user).sid().toMSString();
    if (sid.empty())
        THROW_NOT_FOUND(0, "Principal not found: %s", user.c_str());
    // LA is only ever a trustee, the last field of an entry.
    std::string sddl = QMStoreSddlTemplate();
    // The separators are part of the pattern so that only a whole trustee field matches: with SID
    // S-1-5-21-1-2-3-1104, ";LA)" becomes ";S-1-5-21-1-2-3-1104)". The template has seven such
    // entries.
    const std::string la = ";LA)", account = ";" + sid + ")";
    // The search goes on behind the inserted SID, so replaced text is not scanned again.
    for (size_t at = sddl.find(la); at != std::string::npos; at = sddl.find(la, at + account.size()))
        sddl.replace(at, la.size(), account);

    SdFlagsScope flags(binding, false);
    // Must exist before SetSD changes the object. An exception from SetSD or update skips keep,
    // and the object in memory then goes back to its earlier state.
    qm::ObjectRestore restore(object);
    SetSD(object, ParseSddl(sddl));
    binding->update(object, -1);
    restore.keep();
}

namespace {

enum class Target { StoreObject, ScopeObject, TaskContainer, OpContainer, RoleContainer };

// Rows with the same task together make up one delegation, and their order in the table is the
// order of the writes.
struct SubTask {
    const char* task;
    Target target;
    const char* subTask;
};

// Zone tasks that concern the store, each as its sub-tasks in order; any
// other task is delegated under its own name on the scope object.
const SubTask kSubTasks[] = {
    {"manage_roles_and_rights", Target::TaskContainer, "manage_roles"},
    {"manage_roles_and_rights", Target::OpContainer, "manage_rights"},
    {"manage_roles_and_rights", Target::StoreObject, "manage_qmstore"},
    {"manage_role_assignments_in_czone_crole", Target::RoleContainer, "manage_role_assignments_in_czone_crole"},
    {"manage_role_assignments_in_czone_crole", Target::StoreObject, "manage_qmstore"},
    {"manage_role_assignments", Target::StoreObject, "manage_role_assignments"},
    {"manage_role_assignments", Target::StoreObject, "manage_qmstore"},
    {"add_computer_zone", Target::StoreObject, "add_czone_crole_in_qmstore"},
    {"add_computer_zone", Target::ScopeObject, "add_czone_crole_in_qmapp"},
    {"add_computer_role", Target::StoreObject, "add_czone_crole_in_qmstore"},
    {"add_computer_role", Target::ScopeObject, "add_czone_crole_in_qmapp"},
    {"delete_computer_zone", Target::ScopeObject, "del_czone_crole_in_qmapp"},
    {"delete_computer_role", Target::ScopeObject, "del_czone_crole_in_qmapp"},
    {"delegate_permission_for_computer_zone", Target::StoreObject, "deleg_perm_czone_in_qmstore"},
    {"delegate_permission_for_computer_zone", Target::ScopeObject, "deleg_perm_czone_in_qmapplication"},
};

} // namespace

// Accepts every task; QMClassicScope overrides it to refuse one.
void QMScope::checkRightDelegationSupported(const std::string&) {}

void QMClassicScope::checkRightDelegationSupported(const std::string& task)
{
    if (task == "modify_computer_role")
        THROW_BAD_DATA(0, "Right modify_computer_role is not used in classic zone");
}

// Expands the task into steps, then applies and writes them one by one. There is no rollback
// across steps: when the second fails, the first stays in the directory.
void QMScope::delegateRight(const std::string& task, const std::string& trustee)
{
    checkRightDelegationSupported(task);
    std::vector<std::pair<Target, std::string>> steps;
    // The whole table is scanned, as a task may have several rows: add_computer_zone yields the
    // store object first, then the scope object.
    for (const SubTask& s : kSubTasks)
        if (task == s.task)
            steps.emplace_back(s.target, s.subTask);
    // For example, modify_computer_role in a hierarchical scope has no row and becomes one step of
    // that name on the scope object.
    if (steps.empty())
        steps.emplace_back(Target::ScopeObject, task);

    SdFlagsScope flags(binding, false);
    for (const auto& [target, subTask] : steps) {
        // Declared outside the switch because object may point to it until the update is done.
        vorn::ADObject container;
        vorn::ADObject* object = nullptr;
        switch (target) {
        case Target::StoreObject:
            object = &store->getStoreObject();
            break;
        case Target::ScopeObject:
            object = &scopeObject;
            break;
        case Target::TaskContainer:
        case Target::OpContainer:
        case Target::RoleContainer: {
            // containerDN appends the scope object's cn, so a scope with cn "X" has its tasks in
            // "AzTaskObjectContainer-X".
            const char* prefix = target == Target::TaskContainer ? AZ_TASK_CONTAINER
                                 : target == Target::OpContainer ? AZ_OP_CONTAINER
                                                                 : AZ_ROLE_CONTAINER;
            container = store->readObject(containerDN(prefix));
            object = &container;
            break;
        }
        }
        // One per step, so a failure undoes only this step's object in memory. It is declared
        // after container and thus destroyed first, while the object it refers to still exists.
        qm::ObjectRestore restore(*object);
        DelegateRightBySDDL(*object, subTask, trustee, 0);
        binding->update(*object, -1);
        restore.keep();
    }
}
