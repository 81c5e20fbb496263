// The mixins that tie a zone to its authorization store. ZoneUsesQM holds
// the zone's store and its own scope; it is a virtual base of every mixin,
// so a zone holds one store and one scope however many mixins it has.
#pragma once

#include "zone/zone.h"

#include <memory>
#include <string>
#include <vector>

class QMStore;
class QMScope;

class ZoneUsesQM : public virtual IZoneSupportRoles {
public:
    ~ZoneUsesQM() override;

    // A role (or a right's cn, prefix included), optionally followed by "/"
    // and the name of the zone that defines it; that zone is sought from
    // this zone up through its parents.
    std::shared_ptr<QMRole> findRole(const std::string& name) override;
    std::shared_ptr<QMRight> findRight(const std::string& name) override;

    // "QM not enabled for this zone" while the zone has no store or scope;
    // forChange tells a change from a read and does not alter the test.
    virtual void checkForClassic(bool forChange);
    // Hands a store-side task to the zone's scope.
    void delegateQMRight(const std::string& right, std::string principal);

    // The zone's own scope: the null scope of classic and tree zones, else
    // the scope of the computer zone, computer role or classic computer zone.
    std::shared_ptr<QMScope> scope;
    // Shared with the tree or classic zone that holds the scope.
    std::shared_ptr<QMStore> store;
};

class RoleManagement : public IZoneManageRoles, public virtual ZoneUsesQM {
public:
    // This zone's scope only; findRole also takes a zone suffix.
    std::shared_ptr<QMRole> getRole(const std::string& name) override;
    void saveRole(std::shared_ptr<QMRole> role) override;
    void deleteRole(std::shared_ptr<QMRole> role) override;
    void getRoles(std::vector<std::shared_ptr<QMRole>>& list) override;
    std::shared_ptr<QMRole> newRole(const std::string& name) override;
};

class RightsManagement : public IZoneManageRights, public virtual ZoneUsesQM {
public:
    void listPamApps(std::vector<std::shared_ptr<PamApp>>& list) override;
    // By the right's DN.
    std::shared_ptr<PamApp> getPamApp(const std::string& dn) override;
    void deletePamApp(std::shared_ptr<PamApp> app) override;
    void savePamApp(std::shared_ptr<PamApp> app) override;
    std::shared_ptr<PamApp> newPamApp(const std::string& name) override;
    void listQMCommands(std::vector<std::shared_ptr<QMCommand>>& list) override;
    std::shared_ptr<QMCommand> getQMCommand(const std::string& dn) override;
    void deleteQMCommand(std::shared_ptr<QMCommand> command) override;
    void saveQMCommand(std::shared_ptr<QMCommand> command) override;
    std::shared_ptr<QMCommand> newQMCommand(const std::string& name) override;
};

class RSManagement : public IZoneManageRS, public virtual ZoneUsesQM {
public:
    void saveRestrictEnv(std::shared_ptr<RSEnv> env) override;
    void deleteRestrictEnv(std::shared_ptr<RSEnv> env) override;
    void getRestrictEnvs(std::vector<std::shared_ptr<RSEnv>>& list) override;
    std::shared_ptr<RSEnv> getRestrictEnv(const std::string& name) override;
    std::shared_ptr<RSEnv> newRestrictEnv(const std::string& name) override;
    void listRestrictCommands(std::vector<std::shared_ptr<RestrictCommand>>& list) override;
    std::shared_ptr<RestrictCommand> getRestrictCommand(const std::string& dn) override;
    std::shared_ptr<RestrictCommand> newRestrictCommand(const std::string& name, std::shared_ptr<RSEnv> env) override;
    void saveRestrictCommand(std::shared_ptr<RestrictCommand> command) override;
    void deleteRestrictCommand(std::shared_ptr<RestrictCommand> command) override;
};

// The role assignments of the zone's own scope.
class AssignmentSupport : public IZoneSupportAssignment, public virtual ZoneUsesQM {
public:
    // "principal/role[/zone]", "all ad users/role", "all unix users/role",
    // "*foreign/role" or "!cn".
    std::shared_ptr<Assignment> getAssignment(const std::string& text) override;
    // Creates a new assignment or updates a saved one.
    void saveAssignment(std::shared_ptr<Assignment> assignment) override;
    // In memory only, without a role; needs no store.
    std::shared_ptr<Assignment> newAssignment(const std::string& principal) override;
    // Every assignment of the scope; the filter is not used.
    void getAssignments(const std::string& filter, std::vector<std::shared_ptr<Assignment>>& list) override;
    void deleteAssignment(std::shared_ptr<Assignment> assignment) override;
};

// Splits an assignment text into principal and role text, a foreign
// principal's name and role text, or an assignment object's cn. Outputs of
// other forms stay as passed. The principal of the "@" form ends at the
// first "/" after its "@", so role names may hold "@" and "/" both.
void ParseAssignment(const std::string& text, std::string& principal, std::string& role, std::string& foreign,
                     std::string& cn);
// The filter of getAssignments: accepts every text.
bool UserTest(const std::string& text);
