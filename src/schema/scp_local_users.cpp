// Local user profiles in the two SCP layouts: one serviceConnectionPoint per
// UNIX account in the zone's LocalUsers container, with no account behind.
#include "schema/scp_user_common.h"

#include "directory/after_write.h"
#include "directory/mybinding.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/ldapbinding.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

namespace {

// Loads, lists and saves local users for both layouts through shared steps, leaving to each layout
// how its fields are stored. Loading and listing both go through loadLocalUserData, which unpacks
// the keywords and passes them to the layout's loadUserData. A save gathers the keys, has the
// layout's saveUser write the object, then stamps the container; a write that throws never reaches
// the stamp.
constexpr int SCOPE_ONE = 1;
constexpr size_t CN_LIMIT = 64;

void SaveLocalUser(SchemaScp& s, std::shared_ptr<NssLocalUser> user, const char* marker, bool checkLength,
                   const std::function<void(StringMap&, vorn::ADObject&)>& write)
{
    if (user->isNew)
        s.checkAndCreateContainer(LOCAL_USERS_CONTAINER);
    // Looked up by the UNIX name the user holds now, so a loaded user is refused when no profile
    // bears that name.
    vorn::ADObject existing = s.findScpByCN(user->unixName.second, LOCAL_USERS_CONTAINER);
    if (!user->isNew && existing.isNull())
        THROW_BAD_DATA(0, "Scp has been deleted");
    // A loaded user keeps the cn as the directory spells it; only a new one is named from memory.
    const std::string cn = user->isNew ? user->unixName.second : existing.getString(AD_CN, "");
    // A cn of 64 passes and one of 65 is refused, before the profile is written.
    if (checkLength && cn.size() > CN_LIMIT)
        THROW_BAD_DATA(0, "User name length has exceeded the limit");

    vorn::ADObject container = LDAPBinding::createChild(s.zoneObject, LOCAL_USERS_CONTAINER, AD_CN);
    vorn::ADObject object = LDAPBinding::createChild(container, cn, AD_CN);
    if (user->isNew)
        object[AD_DISPLAY_NAME] = marker;
    StringMap keys;
    // Must be set before write runs, since that packs keys into the object's keywords; a key added
    // later would not be stored.
    if (user->profileFlag.first)
        keys["profileflag"] = user->profileFlag.second.get();
    write(keys, object);
    // Named as the directory spells it when the profile was read back.
    const bool read = !user->profile.isNull() && lower(user->profile.dn()) == lower(object.dn());
    ChangeTimeAfter("Saved " + (read ? user->profile.dn() : object.dn()),
                    [&] { s.updateContainerTimestamp(LOCAL_USERS_CONTAINER); });
}

} // namespace

void SchemaScp::loadLocalUserScp(const std::string& name, std::shared_ptr<NssLocalUser> user)
{
    vorn::ADObject profile = findScpByCN(name, LOCAL_USERS_CONTAINER);
    if (profile.isNull())
        THROW_NOT_FOUND(0, "LocalUser not in current zone");
    loadLocalUserData(profile, user);
}

void SchemaScp::loadLocalUserData(vorn::ADObject& profile, std::shared_ptr<NssLocalUser> user)
{
    // The keywords are unpacked first because loadUserData takes its extended attributes, and in
    // the dynamic layout the uid and gid too, from keys.
    StringMap keys;
    CramDict(KeywordsOf(profile), keys, profile);
    const std::string flag = GetCramAttr("profileflag", keys);
    user->profileFlag = {!flag.empty(), LocalUserState(flag)};
    loadUserData(profile, user, keys);
    // Runs after loadUserData, which sets unixName: a profile without a stored UNIX name takes its
    // cn, or failing that the cn part of its DN.
    if (!user->unixName.first) {
        std::string cn = profile.getString(AD_CN, "");
        user->unixName = {true, cn.empty() ? vorn::DN::cnFromDn(profile.dn()) : cn};
    }
}

void SchemaScp::getLocalUsers(const std::string& filter, std::vector<std::shared_ptr<NssLocalUser>>& list)
{
    const std::string base = LDAPBinding::createChild(zoneObject, LOCAL_USERS_CONTAINER, AD_CN).dn();
    vorn::ADObjectList found = binding->search(filter, base, nullptr, SCOPE_ONE, 0);
    // Profiles are appended, so entries already in list stay.
    for (vorn::ADObject profile : found) {
        auto user = std::make_shared<NssLocalUser>();
        loadLocalUserData(profile, user);
        list.push_back(user);
    }
}

void SchemaScpRfc::loadLocalUser(const std::string& name, std::shared_ptr<NssLocalUser> user)
{
    loadLocalUserScp(name, user);
}

void SchemaScpRfc::saveLocalUser(std::shared_ptr<NssLocalUser> user)
{
    SaveLocalUser(*this, user, LOCAL_USER_MARKER_RFC, true,
                  [&](StringMap& keys, vorn::ADObject& object) { saveUser(user, keys, object); });
}

void SchemaScpDynamic::loadLocalUser(const std::string& name, std::shared_ptr<NssLocalUser> user)
{
    loadLocalUserScp(name, user);
}

void SchemaScpDynamic::saveLocalUser(std::shared_ptr<NssLocalUser> user)
{
    // Here the cn length is checked only in a tree zone, while the RFC 2307 save checks it in
    // every zone.
    SaveLocalUser(*this, user, LOCAL_USER_MARKER_DYNAMIC, isTreeZone(),
                  [&](StringMap& keys, vorn::ADObject& object) { saveUser(user, keys, object); });
}
