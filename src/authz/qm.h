// The authorization model of a zone, kept as an authorization policy store
// below the zone object: the store with its application and containers,
// scopes, rights (PAM application rights, privileged commands, restricted
// commands), restricted environments, roles and role assignments, in the
// classic generation (1) and the hierarchical one (2 and above).
//
// Every object is shared through shared pointers: rights and restricted
// environments hold their store, scopes hold their store, roles and
// assignments hold their scope. Changing operations write at once and then
// write the store's change times (see QMStore::changesDone); operations that
// only change an object in memory leave the directory alone until the
// object is saved.
#pragma once

#include "zel/adobject.h"
#include "zel/adobjectlist.h"
#include "zel/int64.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

class MyBinding;
typedef std::shared_ptr<MyBinding> MyBindingPtr;

class QMStore;
class QMScope;
class QMRight;
class PamApp;
class Command;
class QMCommand;
class RestrictCommand;
class RSEnv;
class QMRole;
class Assignment;

typedef std::shared_ptr<QMStore> QMStorePtr;
typedef std::shared_ptr<QMScope> QMScopePtr;
typedef std::shared_ptr<QMRight> QMRightPtr;
typedef std::shared_ptr<PamApp> PamAppPtr;
typedef std::shared_ptr<QMCommand> QMCommandPtr;
typedef std::shared_ptr<RestrictCommand> RestrictCommandPtr;
typedef std::shared_ptr<RSEnv> RSEnvPtr;
typedef std::shared_ptr<QMRole> QMRolePtr;
typedef std::shared_ptr<Assignment> AssignmentPtr;

// The kind of a right: the top byte of its msDS-AzOperationID. A new right
// is written with the code OR 1.
enum OperationType : uint32_t {
    OP_CLASSIC_COMMAND = 0x01000000,
    OP_PAM_APP = 0x02000000,
    OP_RESTRICT_COMMAND = 0x04000000,
    OP_NG_COMMAND = 0x05000000,
};
inline constexpr uint32_t OP_TYPE_MASK = 0xFF000000u;

// Names and markers of the stored layout; never change them once written.
inline constexpr char QM_STORE_CN[] = "Authorization";
inline constexpr char QM_APPLICATION_NAME[] = "SystemAuthorization";
inline constexpr char QM_VERSION_MARKER[] = "$VornQMContainerVersion";
inline constexpr char QM_COMPUTER_ZONE_SCOPE[] = "$VornComputerZone1";
inline constexpr char QM_ACCESS_ZONE_SCOPE[] = "$VornAccessZone1";
inline constexpr char AZ_GROUP_CONTAINER[] = "AzGroupObjectContainer-";
inline constexpr char AZ_OP_CONTAINER[] = "AzOpObjectContainer-";
inline constexpr char AZ_ROLE_CONTAINER[] = "AzRoleObjectContainer-";
inline constexpr char AZ_TASK_CONTAINER[] = "AzTaskObjectContainer-";

// Name rules; each returns or throws vorn::BadDataException. Names are
// trimmed by the caller.
void CheckEmpty(const std::string& name);
// Not empty, at most `limit` characters, none of \ / : * ? " < > | tab + = , ; #
void CheckNameChars(const std::string& name, int limit);
// Not empty; ASCII letters, digits, space, ".", "_" and "-" only.
void CheckNameAlnum(const std::string& name);
// Environment variable lists may not hold "=".
void CheckEnvString(const std::string& text);

// The null-terminated attribute lists of role and scope reads.
const char** RoleFetchAttrs();
const char** ScopeFetchAttrs();

// The first scope object of that name anywhere below the application
// ("Cannot find %s" when there is none).
vorn::ADObject FindAzScope(MyBindingPtr binding, const vorn::ADObject& application, const std::string& name);
// Removes a scope object with everything below it.
void DeleteAzScope(MyBindingPtr binding, vorn::ADObject scope);

// Default objects of a hierarchical store, written at once.
vorn::ADObject CreatePamRightObject(MyBindingPtr binding, const vorn::ADObject& operationContainer,
                                    const std::string& cn, const std::string& data, const std::string& description);
vorn::ADObject CreateRoleObject(MyBindingPtr binding, const vorn::ADObject& taskContainer, const std::string& cn,
                                const std::vector<std::string>& rights, const std::string& description,
                                uint32_t sysrights, bool allowLocalUser, bool visible);

// The SDDL template that a classic store's object gets when created; "LA"
// stands for the creating account.
const std::string& QMStoreSddlTemplate();

[[noreturn]] void ThrowRSUnsupported();

// A local user or group of the host: a name ending with "@localhost".
bool IsLocalAssignee(const std::string& name);
typedef std::function<bool(const std::string&)> AssignmentFilter;
bool NoTest(const std::string& text);

// ---------------------------------------------------------------------------

class QMStore : public std::enable_shared_from_this<QMStore> {
public:
    // The store below the zone object: read with its application, and the
    // change times loaded. "Cannot find QM definition (corrupted zone?)"
    // when no application is found.
    static QMStorePtr Open(MyBindingPtr binding, vorn::ADObject zoneObject);
    // The DN of the store object of the zone at zoneDn.
    static std::string StoreDN(const std::string& zoneDn);
    // Whether the classic store below the zone at zoneDn, as the directory
    // holds it now (past every cache), is what a cut-off Create left. A store
    // with its QM flag, on or off, was finished: the flag is its last step.
    // One without it is unfinished when its application or one of its
    // containers is missing, or, while it holds nothing else, one of its
    // default rights or its delegation (the store object's protected DACL):
    // a store that holds roles, rights or assignments of the user's lacks a
    // default right by the user's own doing, and its descriptor may hold
    // rights delegated since.
    static bool LeftUnfinished(MyBinding& binding, const std::string& zoneDn);
    // Writes a new store of the generation below a zone object that holds
    // none (a zone this command is making, or one found without), with its
    // default objects, its rights delegated unless notDelegate, its change
    // times, and last what complete writes. The store is the command's own:
    // when a step fails, it goes again, or is named with delete_sub_tree when
    // it cannot (CompleteNewObject), unless it lies in a zone being made,
    // whose own clean-up takes it along.
    static QMStorePtr Create(MyBindingPtr binding, vorn::ADObject zoneObject, int version, bool notDelegate,
                             const std::function<void(QMStore&)>& complete = {});

    explicit QMStore(int version);
    virtual ~QMStore();
    QMStore(const QMStore&) = delete;
    QMStore& operator=(const QMStore&) = delete;

    // Writes the change times of the kinds marked since the last write; the
    // marks stay when the write fails.
    virtual void updateTimeStamps() = 0;
    virtual void checkPamName(const std::string& name) = 0;
    virtual void checkQMCName(const std::string& name) = 0;
    virtual void delegateQMRights(vorn::ADObject& storeObject);
    // Writes a scope object, data as its application data unless empty,
    // with its containers ("Zone %s already exists" when one of that name is
    // there). When a container cannot be written, the scope goes again by its
    // DN; left behind, its DN is named (see CompleteNewObject).
    virtual vorn::ADObject createScope(const std::string& name, const std::string& displayName,
                                       const std::string& description, const std::string& data = "");
    virtual QMScopePtr createEmptyScope() = 0;
    virtual void asgUpdated() = 0;
    virtual void roleUpdated() = 0;
    virtual void rightUpdated() = 0;
    // Loads the change times from the store object.
    virtual void getOriginalTimestamp() = 0;
    virtual void createDefaultObjects(vorn::ADObject& operationContainer, vorn::ADObject& taskContainer) = 0;
    // The unsaved object of a new right ("Right already in zone" when the cn
    // is taken).
    virtual vorn::ADObject initNewRight(const std::string& cn, OperationType type);
    // A new scope of a computer zone or a computer role (see createScope),
    // read back; a failed read keeps it as written.
    virtual QMScopePtr createMachineScope(const std::string& name) = 0;
    // A computer role's scope, written with group (unless empty) as the
    // role's computers.
    virtual QMScopePtr createAccessZoneScope(const std::string& name, const std::string& group = "") = 0;
    // "Scope %s not found" (vorn::NotFoundException) when none; an empty
    // display name matches any.
    virtual QMScopePtr openAccessZoneScope(const std::string& name, const std::string& displayName);
    // The same scope as the directory holds it now, past every cache, for
    // the checks that refuse or name a scope; null when there is none.
    QMScopePtr findScopeHeld(const std::string& name, const std::string& displayName);
    virtual void getScopes(std::list<QMScopePtr>& scopes);
    // The scope over the application object: the zone's own scope.
    virtual QMScopePtr openNullScope();
    // The first scope of that name with everything below it.
    virtual void deleteScope(const std::string& name);

    // The right by its cn (prefix included) in this store's operation
    // container.
    virtual QMRightPtr findRight(const std::string& cn);
    virtual QMRightPtr fetchRight(const std::string& dn) = 0;

    virtual void listPamApps(std::list<PamAppPtr>& apps);
    // The PAM right at dn; a right of another kind is refused.
    virtual PamAppPtr getPamApp(const std::string& dn);
    virtual void deletePamApp(const PamAppPtr& app);
    virtual void savePamApp(const PamAppPtr& app);
    virtual PamAppPtr newPamApp(const std::string& name) = 0;
    virtual void checkPamExists(const PamAppPtr& app);
    virtual std::string getPamAppData(const PamAppPtr& app) = 0;

    virtual RestrictCommandPtr newRestrictCommand(const std::string& name, const RSEnvPtr& env) = 0;
    virtual void saveRestrictCommand(const RestrictCommandPtr& cmd) = 0;
    virtual void deleteRestrictCommand(const RestrictCommandPtr& cmd) = 0;
    virtual void listRestrictCommands(std::list<RestrictCommandPtr>& cmds) = 0;
    virtual RestrictCommandPtr getRestrictCommand(const std::string& dn) = 0;
    virtual void getRestrictEnvs(std::list<RSEnvPtr>& envs) = 0;
    virtual void saveRestrictEnv(const RSEnvPtr& env) = 0;
    virtual void deleteRestrictEnv(const RSEnvPtr& env) = 0;
    virtual RSEnvPtr getRestrictEnv(const std::string& name) = 0;
    virtual RSEnvPtr newRestrictEnv(const std::string& name) = 0;
    virtual RSEnvPtr fetchRestrictEnv(const std::string& dn) = 0;

    virtual void listQMCommands(std::list<QMCommandPtr>& cmds);
    // The privileged command at dn; a right of another kind is refused.
    virtual QMCommandPtr getQMCommand(const std::string& dn);
    virtual void deleteQMCommand(const QMCommandPtr& cmd);
    virtual void saveQMCommand(const QMCommandPtr& cmd);
    virtual QMCommandPtr newQMCommand(const std::string& name);
    virtual OperationType getQMCommandType();
    virtual std::string getQMCommandData(const QMCommandPtr& cmd) = 0;

    // The store that holds the object at dn (a right or a restricted
    // environment): this one, or the other zone's store opened afresh.
    virtual QMStorePtr storeFromDN(const std::string& dn);

    // Deletes the scope object that this scope holds, with everything below
    // it (never another scope of the same name).
    void deleteScopeObject(const QMScopePtr& scope);

    // Appends the rights of one kind from the operation container.
    template <class T> void getRights(std::list<std::shared_ptr<T>>& rights, OperationType type);

    // The object at dn with every attribute: through this store's binding
    // when it lies in the store's zone, else through the binding of the
    // domain that holds it.
    vorn::ADObject readObject(const std::string& dn);

    // Writes the change times when a changing operation has ended, unless a
    // store creation holds them back to write them once at its end.
    void changesDone();
    // changesDone after a write of the object at dn that was done (done:
    // "Saved", "Deleted"): its failure is "<done> <dn>, but could not write
    // the change time: <error>".
    void changesDoneAfter(const char* done, const std::string& dn);

    MyBindingPtr getBinding() const { return binding; }
    int getVersion() const { return version; }
    vorn::ADObject& getApplication() { return application; }
    vorn::ADObject& getStoreObject() { return storeObject; }
    const std::string& getApplicationCn() const { return applicationCn; }
    // The zone object's DN: the parent of the store object.
    std::string zoneDN() const;
    // The DN of a container below the application ("AzOpObjectContainer-"
    // and the like, followed by the application's cn).
    std::string containerDN(const char* prefix) const;

protected:
    // createScope, then the scope read back by its DN.
    QMScopePtr createOpenScope(const std::string& name, const std::string& displayName,
                               const std::string& description, const std::string& data = "");
    // Writes a right with data as its application data: added when new,
    // else its changes; then read back. A failed write leaves the right in
    // memory as it was.
    void writeRight(QMRight& right, const std::string& data);
    // Removes a written right; notWritten is the error for one never written.
    void removeRight(QMRight& right, const char* notWritten);

    MyBindingPtr binding;
    int version;
    vorn::ADObject application;
    vorn::ADObject storeObject;
    std::string applicationCn;
    int holdTimes = 0;

    friend class TimesHold;
};

class QMClassicStore : public QMStore {
public:
    QMClassicStore();

    void updateTimeStamps() override;
    void checkPamName(const std::string& name) override;
    void checkQMCName(const std::string& name) override;
    void delegateQMRights(vorn::ADObject& storeObject) override;
    QMScopePtr createEmptyScope() override;
    void asgUpdated() override { changed = true; }
    void roleUpdated() override { changed = true; }
    void rightUpdated() override { changed = true; }
    void getOriginalTimestamp() override;
    void createDefaultObjects(vorn::ADObject& operationContainer, vorn::ADObject& taskContainer) override;
    QMScopePtr createMachineScope(const std::string& name) override;
    QMScopePtr createAccessZoneScope(const std::string& name, const std::string& group = "") override;
    QMRightPtr fetchRight(const std::string& dn) override;
    PamAppPtr newPamApp(const std::string& name) override;
    void checkPamExists(const PamAppPtr& app) override;
    std::string getPamAppData(const PamAppPtr& app) override;

    RestrictCommandPtr newRestrictCommand(const std::string& name, const RSEnvPtr& env) override;
    void saveRestrictCommand(const RestrictCommandPtr& cmd) override;
    void deleteRestrictCommand(const RestrictCommandPtr& cmd) override;
    void listRestrictCommands(std::list<RestrictCommandPtr>& cmds) override;
    RestrictCommandPtr getRestrictCommand(const std::string& dn) override;
    void getRestrictEnvs(std::list<RSEnvPtr>& envs) override;
    void saveRestrictEnv(const RSEnvPtr& env) override;
    void deleteRestrictEnv(const RSEnvPtr& env) override;
    RSEnvPtr getRestrictEnv(const std::string& name) override;
    RSEnvPtr newRestrictEnv(const std::string& name) override;
    RSEnvPtr fetchRestrictEnv(const std::string& dn) override;

    OperationType getQMCommandType() override { return OP_CLASSIC_COMMAND; }
    std::string getQMCommandData(const QMCommandPtr& cmd) override;

    void createPamAppHelper(const std::string& name, const std::string& description);
    void checkRSCName(const std::string& name);
    void checkRSEName(const std::string& name);

    bool isChanged() const { return changed; }
    // Seconds since 1970 of the change time last written or loaded; 0 when
    // none is known.
    int64_t getLastWritten() const { return lastWritten; }

private:
    bool changed = false;
    int64_t lastWritten = 0;
};

class QMNGStore : public QMStore {
public:
    explicit QMNGStore(int version);

    void updateTimeStamps() override;
    void checkPamName(const std::string& name) override;
    void checkQMCName(const std::string& name) override;
    QMScopePtr createEmptyScope() override;
    void asgUpdated() override { asgChanged = true; }
    void roleUpdated() override { roleChanged = true; }
    void rightUpdated() override { rightChanged = true; }
    void getOriginalTimestamp() override;
    void createDefaultObjects(vorn::ADObject& operationContainer, vorn::ADObject& taskContainer) override;
    QMScopePtr createMachineScope(const std::string& name) override;
    QMScopePtr createAccessZoneScope(const std::string& name, const std::string& group = "") override;
    QMRightPtr fetchRight(const std::string& dn) override;
    PamAppPtr newPamApp(const std::string& name) override;
    std::string getPamAppData(const PamAppPtr& app) override;

    RestrictCommandPtr newRestrictCommand(const std::string& name, const RSEnvPtr& env) override;
    void saveRestrictCommand(const RestrictCommandPtr& cmd) override;
    void deleteRestrictCommand(const RestrictCommandPtr& cmd) override;
    void listRestrictCommands(std::list<RestrictCommandPtr>& cmds) override;
    RestrictCommandPtr getRestrictCommand(const std::string& dn) override;
    void getRestrictEnvs(std::list<RSEnvPtr>& envs) override;
    void saveRestrictEnv(const RSEnvPtr& env) override;
    void deleteRestrictEnv(const RSEnvPtr& env) override;
    RSEnvPtr getRestrictEnv(const std::string& name) override;
    RSEnvPtr newRestrictEnv(const std::string& name) override;
    RSEnvPtr fetchRestrictEnv(const std::string& dn) override;

    std::string getQMCommandData(const QMCommandPtr& cmd) override;

    // Seconds since 1970 of each kind's last change; 0 when none is known.
    int64_t getAsgTime() const { return asgTime; }
    int64_t getRoleTime() const { return roleTime; }
    int64_t getRightTime() const { return rightTime; }

private:
    bool asgChanged = false, roleChanged = false, rightChanged = false;
    int64_t asgTime = 0, roleTime = 0, rightTime = 0;
};

// ---------------------------------------------------------------------------

class QMScope : public std::enable_shared_from_this<QMScope> {
public:
    // "Bad QM version number: %d" when the store is of the other generation.
    explicit QMScope(QMStorePtr store);
    virtual ~QMScope();
    QMScope(const QMScope&) = delete;
    QMScope& operator=(const QMScope&) = delete;

    virtual void loadAssignments(std::list<AssignmentPtr>& list, const vorn::ADObjectList& objects,
                                 AssignmentFilter filter);
    virtual void checkAsgExists(const AssignmentPtr& a) = 0;
    // The member value of an assignee: its DN, or "<SID=...>" for a
    // principal of another forest.
    virtual std::string getAssignmentRoleField(const AssignmentPtr& a);
    virtual std::string getAssignmentData(const AssignmentPtr& a) = 0;
    virtual void checkRoleName(const std::string& name) = 0;
    virtual void createAssignment(const AssignmentPtr& a) = 0;
    virtual void getAllAssignments(std::list<AssignmentPtr>& list, AssignmentFilter filter);
    virtual void getAssignments(vorn::ADObject principal, std::list<AssignmentPtr>& list);
    virtual void getAssignments(const std::string& trustee, std::list<AssignmentPtr>& list) = 0;
    virtual AssignmentPtr getAssignmentByADObject(vorn::ADObject& object) = 0;
    // "could not find assignment entry" (vorn::NotFoundException).
    virtual AssignmentPtr getAssignmentByADCN(const std::string& cn);
    virtual void deleteAssignment(const AssignmentPtr& a);
    virtual void getAccessZoneData(std::string& group, std::string& customAttr) = 0;
    virtual void saveRole(const QMRolePtr& role);
    virtual void deleteRole(const QMRolePtr& role);
    virtual void getRoles(std::list<QMRolePtr>& roles);
    virtual QMRolePtr newRole(const std::string& name);
    virtual void delegateRight(const std::string& task, const std::string& trustee);
    virtual void checkRightDelegationSupported(const std::string& task);
    virtual void updateAssignment(const AssignmentPtr& a);
    virtual QMRolePtr findRole(const std::string& name);

    MyBindingPtr getBinding() const { return binding; }
    int getVersion() const { return version; }
    QMStorePtr getStore() const { return store; }
    vorn::ADObject& getScopeObject() { return scopeObject; }
    void setScopeObject(const vorn::ADObject& object) { scopeObject = object; }
    // The scope's msDS-AzScopeName; empty for the null scope.
    std::string getScopeName() const;
    // The DN of a container below the scope object ("AzRoleObjectContainer-"
    // and the like, followed by the scope object's cn).
    std::string containerDN(const char* prefix) const;

protected:
    // Adds a new assignment's object and makes it the assignment's, read
    // back from the directory.
    void addAssignmentObject(const AssignmentPtr& a, vorn::ADObject& o);
    // An assignment of this scope as its object stores it, before its data
    // is decoded.
    AssignmentPtr assignmentOf(vorn::ADObject& object);

    MyBindingPtr binding;
    int version;
    vorn::ADObject scopeObject;
    QMStorePtr store;
};

class QMClassicScope : public QMScope {
public:
    explicit QMClassicScope(QMStorePtr store);
    using QMScope::getAssignments;

    void checkAsgExists(const AssignmentPtr& a) override;
    std::string getAssignmentData(const AssignmentPtr& a) override;
    void checkRoleName(const std::string& name) override;
    void createAssignment(const AssignmentPtr& a) override;
    void getAssignments(const std::string& trustee, std::list<AssignmentPtr>& list) override;
    AssignmentPtr getAssignmentByADObject(vorn::ADObject& object) override;
    void getAccessZoneData(std::string& group, std::string& customAttr) override;
    void checkRightDelegationSupported(const std::string& task) override;
};

class QMNGScope : public QMScope {
public:
    explicit QMNGScope(QMStorePtr store);
    using QMScope::getAssignments;

    void checkAsgExists(const AssignmentPtr& a) override;
    std::string getAssignmentData(const AssignmentPtr& a) override;
    void checkRoleName(const std::string& name) override;
    void createAssignment(const AssignmentPtr& a) override;
    void getAssignments(const std::string& trustee, std::list<AssignmentPtr>& list) override;
    AssignmentPtr getAssignmentByADObject(vorn::ADObject& object) override;
    void getAccessZoneData(std::string& group, std::string& customAttr) override;
};

// ---------------------------------------------------------------------------

class QMRight {
public:
    QMRight(vorn::ADObject object, QMStorePtr store, bool isNew);
    virtual ~QMRight();

    virtual void setDescription(const std::string& text);
    // The name without its kind prefix.
    virtual std::string getName() const = 0;

    std::string dn() const;
    std::string getDescription() const;
    std::string getCreateTime() const;
    std::string getModifyTime() const;
    // The cn of the zone whose store holds the right.
    std::string getZoneName() const;
    // False for PAM application rights, which local users cannot use.
    bool isLocalSupported() const;

    vorn::ADObject object;
    QMStorePtr store;
    // The cn (prefix included); for a classic PAM right "pam-" + its
    // application string.
    std::string name;
    bool isNew;
};

class PamApp : public QMRight {
public:
    PamApp(vorn::ADObject object, QMStorePtr store, bool isNew);

    std::string getName() const override;
    std::string getApp() const { return app; }
    // Stores the text trimmed of white space.
    void setApp(const std::string& text);

    std::string app;
};

// The fields shared by privileged and restricted-shell commands.
class Command : public QMRight {
public:
    Command(vorn::ADObject object, QMStorePtr store, bool isNew);

    std::string getName() const override { return name; }
    virtual std::string getCommand() const { return cmd; }
    // "The environment string cannot contains character [=]" for a text
    // with "="; the field then keeps its value.
    virtual void setKeepEnv(const std::string& text);
    virtual std::string getKeepEnv() const { return keep; }
    virtual void setDelEnv(const std::string& text);
    virtual std::string getDelEnv() const { return del; }

    std::string cmd;
    int form = 0;
    std::string qmdo_runas;
    std::string qmsh_runas;
    int pri = 0;
    int umask = 0;
    std::string path;
    std::string add;
    int flags = 0;
    std::string selinux_role;
    std::string selinux_type;
    std::string digest;

protected:
    std::string keep;
    std::string del;
};

class QMCommand : public Command {
public:
    QMCommand(vorn::ADObject object, QMStorePtr store, bool isNew);
    std::string getName() const override;
};

class RestrictCommand : public Command {
public:
    RestrictCommand(vorn::ADObject object, QMStorePtr store, bool isNew);
    // Environment name, "-" and command name.
    std::string getName() const override;

    // The environment it was made for; empty for a command read back.
    RSEnvPtr env;
    // Added by a save that could not make env list it: the same save run
    // again does, unless env lists it by now.
    bool envOwed = false;
};

class RSEnv {
public:
    RSEnv(vorn::ADObject object, QMStorePtr store, bool isNew);

    std::string getName() const;
    std::string dn() const;
    std::string getDescription() const;
    void setDescription(const std::string& text);
    std::string getCreateTime() const;
    std::string getModifyTime() const;
    // Adds the command's DN to the member list in memory ("Restricted
    // command already in this environment" when it is there).
    void addCommand(const RestrictCommandPtr& cmd);
    // Appends the rights of the member list; a member that cannot be read
    // is reported on standard error and left out.
    void getRestrictEnvCmds(std::list<QMRightPtr>& cmds);
    // Whether the member list holds the DN.
    bool hasMember(const std::string& dn);

    vorn::ADObject object;
    QMStorePtr store;
    bool isNew;
};

// ---------------------------------------------------------------------------

class QMRole {
public:
    // A classic role in a scope of version 1, else a hierarchical one.
    static QMRolePtr Create(vorn::ADObject object, QMScopePtr scope, bool isNew);
    virtual ~QMRole();

    // Appends the role's rights; a right that cannot be read is reported on
    // standard error and left out.
    virtual void getRoleRights(std::list<QMRightPtr>& rights);
    virtual void getRoleRestrictEnv(RSEnvPtr& env) = 0;
    virtual void addRight(const QMRightPtr& right);
    virtual void clearRestrictEnv() = 0;
    virtual void setRestrictEnv(const RSEnvPtr& env) = 0;
    virtual void setAllowLocalUser(bool allow) = 0;
    virtual void setVisible(bool visible) = 0;
    virtual void setSysrights(uint32_t bits);
    // Writes the role data into msDS-AzApplicationData, in memory.
    virtual void saveRoleData() = 0;

    void removeRight(const QMRightPtr& right);
    std::string dn() const;
    std::string getName() const;
    uint32_t getSysrights() const { return sysrights; }
    std::string getDescription() const;
    void setDescription(const std::string& text);
    std::string getCreateTime() const;
    std::string getModifyTime() const;

    vorn::ADObject object;
    QMScopePtr scope;
    uint32_t sysrights = 0;
    // Empty, or the 21 bytes the role commands set.
    std::string timebox;
    bool isNew;
    bool allowLocalUser = false;
    bool visible = true;
    std::string customattr;

protected:
    QMRole(vorn::ADObject object, QMScopePtr scope, bool isNew);
    // The DNs of msDS-OperationsForAzTask, every value loaded.
    std::vector<std::string> rightDNs();
};

class QMClassicRole : public QMRole {
public:
    QMClassicRole(vorn::ADObject object, QMScopePtr scope, bool isNew);

    void getRoleRights(std::list<QMRightPtr>& rights) override;
    void getRoleRestrictEnv(RSEnvPtr& env) override;
    void addRight(const QMRightPtr& right) override;
    void clearRestrictEnv() override;
    void setRestrictEnv(const RSEnvPtr& env) override;
    void setAllowLocalUser(bool allow) override;
    void setVisible(bool visible) override;
    void setSysrights(uint32_t bits) override;
    void saveRoleData() override;

private:
    void deriveSysrights();
};

class QMNGRole : public QMRole {
public:
    QMNGRole(vorn::ADObject object, QMScopePtr scope, bool isNew);

    void getRoleRestrictEnv(RSEnvPtr& env) override;
    void clearRestrictEnv() override;
    void setRestrictEnv(const RSEnvPtr& env) override;
    void setAllowLocalUser(bool allow) override;
    void setVisible(bool visible) override;
    void saveRoleData() override;
};

// ---------------------------------------------------------------------------

class Assignment {
public:
    explicit Assignment(bool isNew);

    // "Role is not allowed to be assigned to local user/group" when the role
    // does not allow local users and the assignee is local or all UNIX users.
    void setRole(const QMRolePtr& role);
    // Role name, "/" and the name of the zone that defines it; empty without
    // a role.
    std::string getRoleName() const;
    std::string getDescription() const;
    void setDescription(const std::string& text);

    // The DN of the assigned role.
    std::string role;
    int64_t from = 0;
    int64_t to = 0;
    bool isNew;
    // A principal's DN, "all ad users", "all unix users", or a local name
    // ending with "@localhost".
    std::string assignee;
    // The assignee's object as newAssignment read it, so that its save
    // need not read it again; null otherwise.
    vorn::ADObject principal;
    std::string customattr;
    // "u", "g", "a", "x", "%" or "#"; empty when read from a classic store.
    std::string ptype;
    vorn::ADObject object;
    QMScopePtr scope;
};
