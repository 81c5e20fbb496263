// The profile containers below a zone, their time stamps, and the look-ups
// that find a profile object in them.
#include "schema/zschema.h"

#include "directory/ldap_lookup.h"
#include "directory/mybinding.h"
#include "directory/principal.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/int64.h"
#include "zel/ldapbinding.h"
#include "zel/vorn_exception.h"

#include <ctime>
#include <exception>
#include <iostream>
#include <vector>

namespace {

constexpr int SCOPE_ONE = 1;
constexpr int SCOPE_SUBTREE = 2;

// The first profile in the container that filter finds; with an attribute,
// the first of them that holds value in it.
vorn::ADObject FirstIn(MyBindingPtr& binding, const vorn::ADObject& zone, const std::string& container,
                       const std::string& filter, const std::string& attribute = "", const std::string& value = "")
{
    std::string base = LDAPBinding::createChild(zone, container, AD_CN).dn();
    vorn::ADObjectList found = binding->search(filter, base, nullptr, SCOPE_SUBTREE, 0);
    if (!attribute.empty())
        found = HoldersOf(found, attribute, value);
    if (found.empty())
        THROW_NOT_FOUND(0, "could not find zone entry");
    return *found.begin();
}

// The first profile in the container whose attribute holds value.
vorn::ADObject FirstHolding(MyBindingPtr& binding, const vorn::ADObject& zone, const std::string& container,
                            const std::string& attribute, const std::string& value)
{
    return FirstIn(binding, zone, container, ScpValueFilter(attribute, value), attribute, value);
}

} // namespace

std::string ScpValueFilter(const std::string& attribute, const std::string& value)
{
    return "(" + attribute + "=" + vorn::DN::escapeLDAPFilter(value) + ")";
}

// The whole keyword, never its end: "aix.hostsallowedlogin:bob" is no login.
std::string ScpLoginFilter(const std::string& name) { return ScpValueFilter("keywords", "login:" + name); }

std::string AltScpBySidFilter(const vorn::SID& sid, const std::string& dn, int altIndex)
{
    std::string filter = altIndex != 0 ? "(&(keywords=altIndex:" + std::to_string(altIndex) + ")"
                                       : std::string("(&(!(keywords=altIndex:*))");
    // The owner DN stays in its escaped DN form: unescaping it first would
    // turn an escaped comma into an RDN separator.
    const std::string bySid = "(keywords=parentLink:" + vorn::DN::escapeLDAPFilter(sid.toMSString()) + ")";
    if (dn.empty())
        return filter + bySid + ")";
    filter += "(|" + bySid + "(managedBy=" + vorn::DN::escapeLDAPFilter(dn) + ")))";
    return filter;
}

std::vector<vorn::SID> ProfileOwnerSids(const vorn::ADObjectList& profiles, int zoneVersion)
{
    const std::string prefix = "parentLink:";
    std::vector<vorn::SID> sids;
    for (const vorn::ADObject& profile : profiles) {
        if ((zoneVersion <= 3 && profile.attributeExists("managedBy", true)) ||
            !profile.attributeExists("keywords", false))
            continue;
        std::vector<std::string> links;
        for (const std::string& value : profile["keywords"].getValues())
            if (value.compare(0, prefix.size(), prefix) == 0)
                links.push_back(value.substr(prefix.size()));
        if (links.size() != 1)
            continue;
        try {
            sids.emplace_back(links[0]);
        } catch (const std::exception&) {
            // the profile's own load reports it
        }
    }
    return sids;
}

bool LoadListedProfile(const char* kind, const vorn::ADObject& profile, const std::function<void()>& load)
{
    try {
        load();
        return true;
    } catch (const std::exception& e) {
        if (!IsAbsentOrUndecodable(e))
            throw;
        std::cerr << "Warning: skipping " << kind << " profile " << profile.dn() << ": " << e.what() << std::endl;
    }
    return false;
}

vorn::ADObject FindScpByCN(MyBindingPtr binding, vorn::ADObject zone, std::string cn, const std::string& container)
{
    return FirstHolding(binding, zone, container, AD_CN, cn);
}

vorn::ADObject FindScpByName(MyBindingPtr binding, vorn::ADObject zone, std::string name,
                             const std::string& container)
{
    return FirstHolding(binding, zone, container, AD_NAME, name);
}

vorn::ADObject FindScpByLoginName(MyBindingPtr binding, vorn::ADObject zone, std::string name,
                                  const std::string& container)
{
    return FirstHolding(binding, zone, container, "keywords", "login:" + name);
}

vorn::ADObject FindScpByUid(MyBindingPtr binding, vorn::ADObject zone, std::string uid, const std::string& container)
{
    return FirstHolding(binding, zone, container, "uid", uid);
}

vorn::ADObject FindAltScpBySid(MyBindingPtr binding, vorn::ADObject zone, vorn::SID sid, const std::string& container,
                               const std::string& dn, int altIndex)
{
    return FirstIn(binding, zone, container, AltScpBySidFilter(sid, dn, altIndex));
}

vorn::ADObject SchemaScpRfc::FindUserScpByUnixName(MyBindingPtr b, vorn::ADObject zone, std::string name)
{
    return FindScpByUid(b, zone, name, USERS_CONTAINER);
}

vorn::ADObject SchemaScpDynamic::FindUserScpByUnixName(MyBindingPtr b, vorn::ADObject zone, std::string name)
{
    // Classic profiles are named after their UNIX name.
    if (zoneVersion > 5)
        return FindScpByLoginName(b, zone, name, USERS_CONTAINER);
    return FindScpByName(b, zone, name, USERS_CONTAINER);
}

vorn::ADObject SchemaScp::findScpByCN(const std::string& cn, std::string container)
{
    return ObjectOrNull([&] { return FindScpByCN(binding, zoneObject, cn, container); });
}

vorn::ADObject SchemaScp::findZUserScp(vorn::ADObject user, const std::string& name, int altIndex, bool byUnixName,
                                       vorn::ADObject* resolved)
{
    if (name.empty())
        THROW_BAD_DATA(0, "Empty user name");
    if (byUnixName)
        return FindUserScpByUnixName(binding, zoneObject, name);

    // Only absence means "no profile"; a directory that cannot answer is
    // reported.
    auto orNull = [&](const vorn::SID& sid, const std::string& dn) {
        return ObjectOrNull([&] { return FindAltScpBySid(binding, zoneObject, sid, USERS_CONTAINER, dn, altIndex); });
    };

    if (name[0] == '*') {
        // An orphan: the profile names a SID that no account has any more.
        const std::string sidText = name.substr(1);
        user[VORN_SID] = sidText;
        user.dn("fake");
        vorn::SID sid;
        try {
            sid = vorn::SID(sidText);
        } catch (const vorn::BadDataException&) {
            return vorn::ADObject();
        }
        // No managedBy holds the placeholder's name, which is no DN.
        return orNull(sid, std::string());
    }

    if (user.isNull())
        user = GetADUser(name);
    if (resolved)
        *resolved = user;
    // An alias's own keyword finds its profile through an index; the
    // ordinary profile's look-up needs the managedBy term only where an
    // object may hold it.
    const std::string users = LDAPBinding::createChild(zoneObject, USERS_CONTAINER, AD_CN).dn();
    const std::string owner = altIndex != 0 || MayBeManagedBelow(user, users) ? user.dn() : std::string();
    std::vector<vorn::SID> sids;
    GetUserSids(user, sids);
    for (const vorn::SID& sid : sids) {
        vorn::ADObject found = orNull(sid, owner);
        if (!found.isNull())
            return found;
    }
    return vorn::ADObject();
}

void SchemaScp::checkAndCreateContainer(std::string name)
{
    // Only the zone's own child counts, not an object of that name deeper
    // down (a profile called LocalUsers, say).
    vorn::ADObjectList found =
        binding->search(ScpValueFilter(AD_CN, name), zoneObject.dn(), nullptr, SCOPE_ONE, 0);
    if (!found.empty())
        return;
    vorn::ADObject container = LDAPBinding::createChild(zoneObject, name, AD_CN);
    container[AD_OBJECT_CLASS] = "container";
    binding->add(container);
}

void SchemaScp::updateContainerTimestamp(const std::string& name)
{
    vorn::ADObjectList found =
        binding->search(ScpValueFilter(AD_CN, name), zoneObject.dn(), nullptr, SCOPE_ONE, 0);
    if (found.empty())
        THROW_NOT_FOUND(0, "could not find container %s", name.c_str());
    vorn::ADObject container = *found.begin();
    StringMap stamp{{"lastupdatetime", TimeToFileTime(time(nullptr)).toString()}};
    CramAttrs(container[AD_DESCRIPTION], stamp);
    binding->update(container, 2);
}

vorn::ADObject SchemaBase::findProfileOwner(const vorn::ADObject& profile, const std::string& parentLink)
{
    vorn::ADObject owner;
    if (zoneVersion <= 3 && profile.attributeExists("managedBy", true)) {
        const std::string managedBy = profile.getString("managedBy", "");
        MyBindingPtr ownBinding = GetBindingForDN(managedBy);
        owner = ObjectOrNull([&] { return ownBinding->fetch(managedBy, nullptr, AD_ALL_OBJECTS); });
    }
    if (owner.isNull() && !parentLink.empty()) {
        vorn::SID sid(parentLink);
        owner = ObjectOrNull([&] { return GetPrincipalBySid(sid); });
    }
    return owner;
}
