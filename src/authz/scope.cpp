// Scopes: the null scope over the application, and the scope objects of
// computer zones and computer roles below it.
#include "authz/qm.h"

#include "authz/qm_internal.h"
#include "directory/after_write.h"
#include "directory/ldap_lookup.h"
#include "directory/mybinding.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/guid.h"
#include "zel/samparser.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

// AZ_SCOPE_NAME must stay in this list because HoldersOf compares it on the objects found, and
// AZ_APP_DATA because getAccessZoneData decodes it.
const char** ScopeFetchAttrs()
{
    static const char* attrs[] = {AD_CN,           AD_DISPLAY_NAME, AD_DISTINGUISHED_NAME, AZ_APP_DATA,
                                  AZ_SCOPE_NAME,   AD_NAME,         AD_NT_SECDESC,         AD_OBJECT_CATEGORY,
                                  AD_OBJECT_CLASS, AD_USN_CREATED,  AD_USN_CHANGED,        AD_WHEN_CREATED,
                                  AD_WHEN_CHANGED, AD_DESCRIPTION,  nullptr};
    return attrs;
}

// Searches the whole subtree of the application, where ScopesNamed looks one level down. If
// several scopes hold the name, the first one found is returned; if none does, it throws.
vorn::ADObject FindAzScope(MyBindingPtr binding, const vorn::ADObject& application, const std::string& name)
{
    // Escaping keeps characters such as an asterisk or a parenthesis in the name from being read
    // as filter syntax.
    const std::string filter =
        "(&(objectClass=msDS-AzScope)(" + std::string(AZ_SCOPE_NAME) + "=" + vorn::DN::escapeLDAPFilter(name) + "))";
    vorn::ADObjectList found =
        HoldersOf(binding->search(filter, application.dn(), ScopeFetchAttrs(), 2, 0), AZ_SCOPE_NAME, name);
    if (found.empty())
        THROW_BAD_DATA(0, "Cannot find %s", messageText(name).c_str());
    return *found.begin();
}

void DeleteAzScope(MyBindingPtr binding, vorn::ADObject scope) { binding->remove(scope, true); }

// ---- store operations on scopes ----

namespace {
// The containers of a scope, each named by its prefix and the scope's cn.
const char* const kScopeContainers[] = {AZ_GROUP_CONTAINER, AZ_ROLE_CONTAINER, AZ_TASK_CONTAINER};

// The scope objects directly below the application that hold name (and
// displayName, unless empty), read through the object cache or, held, past
// it.
vorn::ADObjectList ScopesNamed(MyBinding& binding, const vorn::ADObject& application, const std::string& name,
                               const std::string& displayName, bool held)
{
    std::string filter = "(&(objectClass=msDS-AzScope)(" + std::string(AZ_SCOPE_NAME) + "=" +
                         vorn::DN::escapeLDAPFilter(name) + ")";
    // The display names are the system's own markers; escaping them changes
    // nothing but keeps the filter sound whatever a caller passes.
    if (!displayName.empty())
        filter += "(" + std::string(AD_DISPLAY_NAME) + "=" + vorn::DN::escapeLDAPFilter(displayName) + ")";
    // Closes the "(&" opened above. It is added last so that the display name condition, when
    // there is one, falls inside the conjunction.
    filter += ")";
    const vorn::ADObjectList found = held ? binding.searchHeld(filter, application.dn(), ScopeFetchAttrs(), 1)
                                          : binding.search(filter, application.dn(), ScopeFetchAttrs(), 1, 0);
    return HoldersOf(found, AZ_SCOPE_NAME, name);
}
} // namespace

// The cn is a fresh GUID and the given name is only an attribute, so the directory would accept a
// second scope of the same name. That is why the name is looked up before anything is written.
vorn::ADObject QMStore::createScope(const std::string& name, const std::string& displayName,
                                    const std::string& description, const std::string& data)
{
    vorn::Guid guid;
    guid.generate();
    const std::string s = guid.toRealMSString();
    // Reads past the object cache, so that an answer cached before another creation does not hide
    // a scope that now exists.
    if (QMScopePtr existing = findScopeHeld(name, displayName)) {
        // One that a cut-off creation left without its containers is named,
        // so that the retry says what to remove.
        const std::string dn = existing->getScopeObject().dn();
        static const char* attrs[] = {AD_CN, nullptr};
        // Only the count matters, hence the single attribute. Three containers belong to a scope:
        // two found means unfinished, three means that the zone really exists.
        if (binding->searchHeld("(objectClass=container)", dn, attrs, 1).size() < std::size(kScopeContainers))
            THROW_BAD_DATA(0, "Zone %s was left unfinished: delete_sub_tree %s removes it", name.c_str(), dn.c_str());
        THROW_BAD_DATA(0, "Zone %s already exists", name.c_str());
    }

    vorn::ADObject scope(qm::ChildDN(application.dn(), s));
    scope[AD_CN] = s;
    scope[AD_OBJECT_CLASS] = "msDS-AzScope";
    scope[AZ_SCOPE_NAME] = name;
    // Empty values are left off instead of being written, as Active Directory does not hold an
    // empty string as an attribute value.
    if (!displayName.empty())
        scope[AD_DISPLAY_NAME] = displayName;
    if (!description.empty())
        scope[AD_DESCRIPTION] = description;
    if (!data.empty())
        scope[AZ_APP_DATA] = data;
    // Half-made, it would block the name: it goes by its DN, never by a
    // search for the name, which may find another's.
    AddNewObject(*binding, scope, "scope");
    // The scope object has to exist before its containers, which are its children. They are added
    // inside this call so that a failure on one of them is handled as a failed creation of the
    // whole scope.
    CompleteNewObject(*binding, scope.dn(), "scope", [&] {
        for (const char* prefix : kScopeContainers) {
            // The name must be the prefix followed by the scope's own cn, because containerDN
            // builds it again in that way when roles are looked up.
            vorn::ADObject c(qm::ChildDN(scope.dn(), prefix + s));
            c[AD_CN] = prefix + s;
            c[AD_OBJECT_CLASS] = "container";
            binding->add(c);
        }
    });
    return scope;
}

// Shared by the create methods of both stores. createEmptyScope picks the scope class that fits
// the store, so those methods differ only in the arguments they pass.
QMScopePtr QMStore::createOpenScope(const std::string& name, const std::string& displayName,
                                    const std::string& description, const std::string& data)
{
    vorn::ADObject made = createScope(name, displayName, description, data);
    // Made in full, it stays: a failed read keeps it as written.
    qm::ReadBack(*binding, made);
    QMScopePtr scope = createEmptyScope();
    scope->setScopeObject(made);
    return scope;
}

// May answer from the object cache and throws when nothing matches, unlike findScopeHeld, which
// reads past the cache and returns null. An empty displayName matches scopes of either kind.
QMScopePtr QMStore::openAccessZoneScope(const std::string& name, const std::string& displayName)
{
    const vorn::ADObjectList found = ScopesNamed(*binding, application, name, displayName, false);
    if (found.empty())
        THROW_NOT_FOUND(0, "Scope %s not found", messageText(name).c_str());
    QMScopePtr scope = createEmptyScope();
    scope->setScopeObject(*found.begin());
    return scope;
}

QMScopePtr QMStore::findScopeHeld(const std::string& name, const std::string& displayName)
{
    const vorn::ADObjectList found = ScopesNamed(*binding, application, name, displayName, true);
    // Null is an ordinary answer here: createScope takes it to mean that the name is free.
    if (found.empty())
        return nullptr;
    QMScopePtr scope = createEmptyScope();
    scope->setScopeObject(*found.begin());
    return scope;
}

// Appends every scope directly below the application. The display name is not looked at, so a
// hierarchical store lists computer zones and access zones together.
void QMStore::getScopes(std::list<QMScopePtr>& scopes)
{
    for (const vorn::ADObject& o :
         binding->search("(objectClass=msDS-AzScope)", application.dn(), ScopeFetchAttrs(), 1, 0)) {
        QMScopePtr scope = createEmptyScope();
        scope->setScopeObject(o);
        scopes.push_back(scope);
    }
}

// Wraps the application object itself. containerDN then takes the application's cn and so arrives
// at the containers that Create made directly below the application.
QMScopePtr QMStore::openNullScope()
{
    QMScopePtr scope = createEmptyScope();
    scope->setScopeObject(application);
    return scope;
}

void QMStore::deleteScope(const std::string& name)
{
    vorn::ADObject scope = FindAzScope(binding, application, name);
    DeleteAzScope(binding, scope);
    changesDoneAfter("Deleted", scope.dn());
}

void QMStore::deleteScopeObject(const QMScopePtr& scope)
{
    // A scope without a DN was never attached to a directory object.
    if (!scope || scope->getScopeObject().dn().empty())
        THROW_BAD_DATA(0, "No scope to delete");
    // The scope from openNullScope wraps the application, so deleting it would take the whole
    // application instead of one zone.
    if (qm::SameDN(scope->getScopeObject().dn(), application.dn()))
        THROW_BAD_DATA(0, "The zone's own scope cannot be deleted");
    DeleteAzScope(binding, scope->getScopeObject());
    changesDoneAfter("Deleted", scope->getScopeObject().dn());
}

// shared_from_this needs the store to be owned by a shared_ptr already, which MakeStore sees to.
QMScopePtr QMClassicStore::createEmptyScope() { return std::make_shared<QMClassicScope>(shared_from_this()); }

QMScopePtr QMNGStore::createEmptyScope() { return std::make_shared<QMNGScope>(shared_from_this()); }

// Classic computer scopes get no display name, only a description, so they are looked up by name
// alone.
QMScopePtr QMClassicStore::createMachineScope(const std::string& name)
{
    return createOpenScope(name, "",
                           "AzMan scope created by Halvorin Marlok extension, mapped to Halvorin computer: " + name);
}

QMScopePtr QMClassicStore::createAccessZoneScope(const std::string&, const std::string&)
{
    THROW_BAD_DATA(0, "Cannot create access zone in classic zone.");
}

// The display name is what tells a computer zone from an access zone in a hierarchical store; a
// lookup meant for one kind has to pass the same marker.
QMScopePtr QMNGStore::createMachineScope(const std::string& name)
{
    return createOpenScope(name, QM_COMPUTER_ZONE_SCOPE, "");
}

// Without a group the data stays empty, and createScope then leaves AZ_APP_DATA off the object.
QMScopePtr QMNGStore::createAccessZoneScope(const std::string& name, const std::string& group)
{
    return createOpenScope(name, QM_ACCESS_ZONE_SCOPE, "",
                           group.empty() ? std::string() : sam::SamParser::WriteV2ScopeData(group, ""));
}

// ---- scope instances ----

QMScope::QMScope(QMStorePtr s) : binding(s->getBinding()), version(s->getVersion()), store(std::move(s)) {}

QMScope::~QMScope() = default;

std::string QMScope::getScopeName() const { return scopeObject.getString(AZ_SCOPE_NAME, ""); }

// For a scope with the cn "g1" this gives the child named prefix + "g1" below the scope.
std::string QMScope::containerDN(const char* prefix) const
{
    const std::string dn = scopeObject.dn();
    return qm::ChildDN(dn, prefix + vorn::DN::cnFromDn(dn));
}

QMClassicScope::QMClassicScope(QMStorePtr s) : QMScope(std::move(s))
{
    // Keeps scope and store of the same kind: the classic scope accepts version 1 alone, the
    // hierarchical one version 2 and up.
    if (version != 1)
        THROW_BAD_DATA(0, "Bad QM version number: %d", version);
}

QMNGScope::QMNGScope(QMStorePtr s) : QMScope(std::move(s))
{
    if (version <= 1)
        THROW_BAD_DATA(0, "Bad QM version number: %d", version);
}

void QMClassicScope::getAccessZoneData(std::string&, std::string&)
{
    THROW_BAD_DATA(0, "Classic zone has no access zone group and customattr");
}

void QMNGScope::getAccessZoneData(std::string& group, std::string& customAttr)
{
    // Reads the form that createAccessZoneScope writes, in which the custom attribute starts out
    // empty.
    qm::Decode(scopeObject,
               [&](const std::string& data) { sam::SamParser::ParseV2ScopeData(data, group, customAttr); });
}
