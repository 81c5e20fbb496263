// The zone's store and scope, the look-up of roles and rights through the
// zone's parents, and the management mixins over the store.
#include "zone/zone_manage.h"

#include "authz/qm.h"
#include "zone/zone_factory.h"
#include "zel/ldap_codes.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <functional>
#include <list>
#include <set>

namespace {

// The store's look-ups fail so for an object that is not there; anything
// else is an answer the caller must see.
bool NoSuchObject(const std::exception& e)
{
    // The pointer form of the cast gives null for an exception of another type, so a non-LDAP
    // error counts as a real failure and not as an absent object.
    const auto* ldap = dynamic_cast<const LDAPException*>(&e);
    return ldap && ldap->rc() == ldap_code::NO_SUCH_OBJECT;
}

// Appends in list order and keeps what the vector already holds, so a caller that passes a filled
// one finds the new entries after the old.
template <class T> void ToVector(std::list<std::shared_ptr<T>>& from, std::vector<std::shared_ptr<T>>& to)
{
    to.insert(to.end(), from.begin(), from.end());
}

// The look-up of one name in one zone; null when the object is not there.
template <class R> using LookUp = std::function<std::shared_ptr<R>(ZoneUsesQM&, const std::string&)>;

// Turns only the absent-object failure into null. WalkUp depends on this: null lets it go on to
// the next parent, while another error leaves the walk and reaches the caller.
template <class R>
std::shared_ptr<R> Guarded(ZoneUsesQM& zone, const std::string& name, const LookUp<R>& lookUp)
{
    try {
        return lookUp(zone, name);
    } catch (const std::exception& e) {
        if (!NoSuchObject(e))
            throw;
        return nullptr;
    }
}

// Splits "name[/zone[/...]]"; the zone part is empty when there is none.
void SplitZoneSuffix(const std::string& text, std::string& name, std::string& zone, bool& hasZone)
{
    // For "ops/eng/x" the parts are ops, eng and x: name becomes ops, zone becomes eng and the
    // rest is dropped. For "ops" there is one part, so hasZone is false.
    std::vector<std::string> parts;
    split(text, '/', parts);
    name = parts.empty() ? std::string() : parts[0];
    hasZone = parts.size() > 1;
    zone = hasZone ? parts[1] : std::string();
}

// Walks from start up through the parents for the zone of that name that
// has the management mixin M, and asks it. A zone met twice ends the walk.
template <class M, class R>
std::shared_ptr<R> WalkUp(ZoneUsesQM& start, const std::string& name, const std::string& zoneName,
                          const LookUp<R>& lookUp)
{
    const std::string wanted = lower(zoneName);
    IZone* zone = dynamic_cast<IZone*>(&start);
    IZonePtr held; // keeps an opened parent alive while it is examined
    // Holds the lowered paths of the zones visited, the start included. If A has parent B and B
    // names A again, the insert of A fails and the loop ends instead of opening the two in turn
    // forever.
    std::set<std::string> seen;
    if (zone)
        seen.insert(lower(zone->getPath()));
    while (zone) {
        M* managed = dynamic_cast<M*>(zone);
        // A zone without a store or scope is passed over here, where checkForClassic would throw,
        // and the walk goes on to its parent. A zone of the right name that lacks the object does
        // not end the walk either.
        if (managed && managed->store && managed->scope && zone->getZoneName() == wanted) {
            if (std::shared_ptr<R> found = Guarded<R>(*managed, name, lookUp))
                return found;
        }
        auto* child = dynamic_cast<IZoneHasParent*>(zone);
        if (!child)
            break;
        const std::string parentPath = child->getParent(false);
        if (parentPath.empty() || !seen.insert(lower(parentPath)).second)
            break;
        // Assigning releases the parent opened before, so child and managed must not be used after
        // this line; parentPath is a string of its own.
        held = OpenZone(parentPath);
        zone = held.get();
    }
    return nullptr;
}

} // namespace

// The order is spelled out because members would otherwise be destroyed in reverse order of their
// declaration.
ZoneUsesQM::~ZoneUsesQM()
{
    // The store first, then the scope that holds it too.
    store.reset();
    scope.reset();
}

// Throws unless both pointers are set, whatever the argument. The methods below call it before
// they dereference store or scope.
void ZoneUsesQM::checkForClassic(bool)
{
    if (!store || !scope)
        THROW_BAD_DATA(0, "QM not enabled for this zone");
}

// Also reached from NssZone::delegateRight after the directory entries are written; a throw here
// leaves those in place.
void ZoneUsesQM::delegateQMRight(const std::string& right, std::string principal)
{
    checkForClassic(true);
    scope->delegateRight(right, principal);
}

// A bare name is looked up in this zone alone. The parents are asked only for "name/zone", and
// that walk begins with this zone itself.
std::shared_ptr<QMRole> ZoneUsesQM::findRole(const std::string& text)
{
    if (text.empty())
        THROW_BAD_DATA(0, "Role cannot be empty");
    checkForClassic(false);
    std::string name, zone;
    bool hasZone = false;
    SplitZoneSuffix(text, name, zone, hasZone);
    // Dereferences scope unchecked: checkForClassic covers this zone, and WalkUp tests both
    // pointers of a zone before it calls.
    LookUp<QMRole> lookUp = [](ZoneUsesQM& z, const std::string& n) { return z.scope->findRole(n); };
    std::shared_ptr<QMRole> role =
        hasZone ? WalkUp<RoleManagement, QMRole>(*this, name, zone, lookUp) : Guarded<QMRole>(*this, name, lookUp);
    // Null stands for an absent role as well as for no fitting zone on the way up; both end in the
    // same error.
    if (!role)
        THROW_NOT_FOUND(0, "role not found");
    return role;
}

// Works as findRole does, but asks the store in place of the scope, and the walk accepts zones
// that have RightsManagement.
std::shared_ptr<QMRight> ZoneUsesQM::findRight(const std::string& text)
{
    if (text.empty())
        THROW_BAD_DATA(0, "Right name cannot be empty");
    checkForClassic(false);
    std::string name, zone;
    bool hasZone = false;
    SplitZoneSuffix(text, name, zone, hasZone);
    LookUp<QMRight> lookUp = [](ZoneUsesQM& z, const std::string& n) { return z.store->findRight(n); };
    std::shared_ptr<QMRight> right = hasZone ? WalkUp<RightsManagement, QMRight>(*this, name, zone, lookUp)
                                             : Guarded<QMRight>(*this, name, lookUp);
    if (!right)
        THROW_NOT_FOUND(0, "right not found");
    return right;
}

// ---- roles, on the zone's scope ----

std::shared_ptr<QMRole> RoleManagement::getRole(const std::string& name)
{
    checkForClassic(false);
    // The name goes to the scope whole, with no zone suffix split off, and an exception from the
    // look-up passes through unchanged.
    return scope->findRole(name);
}

void RoleManagement::saveRole(std::shared_ptr<QMRole> role)
{
    checkForClassic(true);
    scope->saveRole(role);
}

void RoleManagement::deleteRole(std::shared_ptr<QMRole> role)
{
    checkForClassic(true);
    scope->deleteRole(role);
}

void RoleManagement::getRoles(std::vector<std::shared_ptr<QMRole>>& list)
{
    checkForClassic(false);
    // The scope fills a local list first, so if it throws, the caller's vector is unchanged.
    std::list<QMRolePtr> roles;
    scope->getRoles(roles);
    ToVector(roles, list);
}

std::shared_ptr<QMRole> RoleManagement::newRole(const std::string& name)
{
    checkForClassic(true);
    return scope->newRole(name);
}

// ---- PAM applications and privileged commands, on the store ----

void RightsManagement::listPamApps(std::vector<std::shared_ptr<PamApp>>& list)
{
    checkForClassic(false);
    std::list<PamAppPtr> apps;
    store->listPamApps(apps);
    ToVector(apps, list);
}

std::shared_ptr<PamApp> RightsManagement::getPamApp(const std::string& dn)
{
    checkForClassic(false);
    return store->getPamApp(dn);
}

void RightsManagement::deletePamApp(std::shared_ptr<PamApp> app)
{
    checkForClassic(true);
    store->deletePamApp(app);
}

void RightsManagement::savePamApp(std::shared_ptr<PamApp> app)
{
    checkForClassic(true);
    store->savePamApp(app);
}

std::shared_ptr<PamApp> RightsManagement::newPamApp(const std::string& name)
{
    checkForClassic(true);
    return store->newPamApp(name);
}

void RightsManagement::listQMCommands(std::vector<std::shared_ptr<QMCommand>>& list)
{
    checkForClassic(false);
    std::list<QMCommandPtr> cmds;
    store->listQMCommands(cmds);
    ToVector(cmds, list);
}

std::shared_ptr<QMCommand> RightsManagement::getQMCommand(const std::string& dn)
{
    checkForClassic(false);
    return store->getQMCommand(dn);
}

void RightsManagement::deleteQMCommand(std::shared_ptr<QMCommand> command)
{
    checkForClassic(true);
    store->deleteQMCommand(command);
}

void RightsManagement::saveQMCommand(std::shared_ptr<QMCommand> command)
{
    checkForClassic(true);
    store->saveQMCommand(command);
}

std::shared_ptr<QMCommand> RightsManagement::newQMCommand(const std::string& name)
{
    checkForClassic(true);
    return store->newQMCommand(name);
}

// ---- restricted environments and commands, on the store ----

void RSManagement::saveRestrictEnv(std::shared_ptr<RSEnv> env)
{
    checkForClassic(true);
    store->saveRestrictEnv(env);
}

void RSManagement::deleteRestrictEnv(std::shared_ptr<RSEnv> env)
{
    checkForClassic(true);
    store->deleteRestrictEnv(env);
}

void RSManagement::getRestrictEnvs(std::vector<std::shared_ptr<RSEnv>>& list)
{
    checkForClassic(true);
    // Kept apart from the caller's vector for the same reason as in getRoles: a failing store
    // leaves it as it was.
    std::list<RSEnvPtr> envs;
    store->getRestrictEnvs(envs);
    ToVector(envs, list);
}

std::shared_ptr<RSEnv> RSManagement::getRestrictEnv(const std::string& name)
{
    checkForClassic(true);
    return store->getRestrictEnv(name);
}

std::shared_ptr<RSEnv> RSManagement::newRestrictEnv(const std::string& name)
{
    checkForClassic(true);
    return store->newRestrictEnv(name);
}

void RSManagement::listRestrictCommands(std::vector<std::shared_ptr<RestrictCommand>>& list)
{
    checkForClassic(true);
    std::list<RestrictCommandPtr> cmds;
    store->listRestrictCommands(cmds);
    ToVector(cmds, list);
}

std::shared_ptr<RestrictCommand> RSManagement::getRestrictCommand(const std::string& dn)
{
    checkForClassic(true);
    return store->getRestrictCommand(dn);
}

std::shared_ptr<RestrictCommand> RSManagement::newRestrictCommand(const std::string& name, std::shared_ptr<RSEnv> env)
{
    checkForClassic(true);
    // The environment is passed on as received, null included; this layer does not look at it.
    return store->newRestrictCommand(name, env);
}

void RSManagement::saveRestrictCommand(std::shared_ptr<RestrictCommand> command)
{
    checkForClassic(true);
    store->saveRestrictCommand(command);
}

void RSManagement::deleteRestrictCommand(std::shared_ptr<RestrictCommand> command)
{
    checkForClassic(true);
    store->deleteRestrictCommand(command);
}
