// Zone user profiles in the two SCP layouts: one serviceConnectionPoint per
// profile in the zone's Users container, naming its account by SID.
#include "schema/scp_user_common.h"

#include "directory/after_write.h"
#include "directory/ldap_lookup.h"
#include "directory/mybinding.h"
#include "schema/ext_attrs.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/guid.h"
#include "zel/ldapbinding.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <exception>
#include <functional>
#include <optional>

namespace {

constexpr int SCOPE_ONE = 1;
constexpr int SCOPE_SUBTREE = 2;
// A classic zone's gid of only the top bit stands for the uid.
constexpr uint32_t GID_IS_UID = 2147483648u;

bool Classic(const SchemaScp& s) { return s.zoneVersion <= 5; }

bool IsTrue(const std::string& text) { return lower(text) == "true"; }

NssUint NumberAttr(const vorn::ADObject& profile, const char* name)
{
    if (!profile.attributeExists(name, true))
        return {false, 0};
    // A stored negative number is the same 32 bits.
    return {true, static_cast<uint32_t>(profile[name].toLongLong())};
}

NssUint NumberKey(const StringMap& keys, const char* key)
{
    const std::string v = GetCramAttr(key, keys);
    return v.empty() ? NssUint(false, 0) : NssUint(true, atoui(v));
}

// The fields of the AIX and HP-UX user tables that the keywords hold.
void LoadExtAttrs(const StringMap& keys, NssUser& user)
{
    for (const ExtendedAttributes* table :
         {static_cast<const ExtendedAttributes*>(&AixUserExtendedAttributes::Instance()),
          static_cast<const ExtendedAttributes*>(&HpuxUserExtendedAttributes::Instance())})
        for (const std::string& name : table->getAttrNames(false)) {
            const std::string v = GetCramAttr(name, keys);
            if (!v.empty())
                user.extAttrs[name] = v;
        }
}

// The steps both layouts share when they fill a zone user from its profile;
// only where the gecos of a tree zone is kept differs.
void FillZoneUser(SchemaScp& s, bool rfc, vorn::ADObject& profile, std::shared_ptr<NssZoneUser> user)
{
    StringMap keys;
    s.CramDict(KeywordsOf(profile), keys, profile);
    user->parentLink = GetCramAttr("parentLink", keys);
    user->altGuid = GetCramAttr("altGuid", keys);
    user->altIndex = atoi(GetCramAttr("altIndex", keys));
    user->foreignName = GetCramAttr("upn", keys);
    user->enabled = IsTrue(GetCramAttr("unix_enabled", keys));
    user->foreign = IsTrue(GetCramAttr("foreign", keys));
    s.loadUserData(profile, user, keys);
    s.findParentUser(user, profile);
    if (Classic(s)) {
        // Classic profiles keep no gecos: the account's names stand in.
        const vorn::ADObject& adu = user->aduObject;
        if (adu.attributeExists(AD_DISPLAY_NAME, true))
            user->gecos = {true, adu.getString(AD_DISPLAY_NAME, "")};
        else if (adu.attributeExists(AD_CN, true))
            user->gecos = {true, adu.getString(AD_CN, "")};
        else
            user->gecos = GetStringAttr("sAMAccountName", adu);
    } else {
        user->gecos = rfc ? GetStringAttr("gecos", profile) : GetStringAttr("gecos", keys);
    }
}

// The zone-user profile: found again, named, marked and keyed, then written.
// A classic profile renamed for a new UNIX name is named back when its write
// is refused, so a refused save leaves it as it was.
void SaveZoneUser(SchemaScp& s, bool rfc, std::shared_ptr<NssZoneUser> user, int userVersion)
{
    // RFC 2307 profiles are found through the account read again by name. A
    // new profile has none to find: nothing below uses it.
    vorn::ADObject account = rfc ? vorn::ADObject() : user->aduObject;
    vorn::ADObject existing;
    if (!user->isNew) {
        existing = s.findZUserScp(account, user->userName, user->altIndex, false);
        if (existing.isNull())
            THROW_BAD_DATA(0, "Scp has been deleted");
    }
    // An orphan's placeholder, when the look-up made it.
    const vorn::ADObject adu = user->aduObject.isNull() ? account : user->aduObject;

    vorn::ADObject container = LDAPBinding::createChild(s.zoneObject, USERS_CONTAINER, AD_CN);
    std::string cn;
    std::optional<FirstWrite> renamed;
    if (Classic(s)) {
        cn = user->unixName.second;
        if (!user->isNew) {
            const std::string current = existing.getString(VORN_USERNAME, "");
            if (current != cn) {
                s.binding->rename(existing, cn);
                // Renamed, the profile is what the user holds, whatever
                // becomes of the rest of the save (an undo renames it back).
                user->profile = existing;
                renamed = FirstWrite{[&s, back = existing, current]() mutable { s.binding->rename(back, current); },
                                     "the profile stays renamed " + current + " → " + cn, "renaming it back",
                                     "the profile was renamed back " + cn + " → " + current};
            }
        }
    } else {
        const std::string alias = user->altIndex != 0 ? ":" + itoa(user->altIndex) : std::string();
        cn = user->isNew ? user->userName + alias : existing.getString(AD_CN, "");
        // Too long for a cn: the account's GUID names it, the alias suffix
        // kept so that several profiles of one account stay distinct.
        if (cn.size() > 64 && s.isTreeZone())
            cn = lower(adu.guid().toRealMSString()) + alias;
    }
    vorn::ADObject object = LDAPBinding::createChild(container, cn, AD_CN);
    if (user->isNew)
        object[AD_DISPLAY_NAME] = USER_VERSION_MARKER + std::to_string(userVersion);

    StringMap keys;
    if (Classic(s))
        keys["unix_enabled"] = user->enabled ? "True" : "False";
    // An orphan's placeholder DN is no account to name.
    if (s.zoneVersion <= 3 && !user->foreign && vorn::DN::isDN(adu.dn()))
        object["managedBy"] = adu.dn();
    std::string link = adu.sid().toMSString();
    if (link.empty())
        link = user->parentLink;
    if (!link.empty())
        keys["parentLink"] = link;
    if (user->altIndex != 0) {
        keys["altGuid"] = user->altGuid;
        keys["altIndex"] = itoa(user->altIndex);
    }
    if (user->foreign) {
        keys["upn"] = user->userName;
        keys["foreign"] = "True";
    }
    WriteUserProfile(s, rfc, user, keys, object, renamed ? &*renamed : nullptr);
}

// The profile whose attribute holds value, the UNIX name or its keyword.
vorn::ADObject FindUnixUserScp(SchemaScp& s, const std::string& unixName, bool local, const std::string& attribute,
                               const std::string& value)
{
    vorn::ADObject container =
        LDAPBinding::createChild(s.zoneObject, local ? LOCAL_USERS_CONTAINER : USERS_CONTAINER, AD_CN);
    try {
        // The DC takes a DN only up to a NUL, so whatever it holds there is
        // where this name's profile would go: a duplicate all the same.
        if (Classic(s))
            return s.binding->fetch(LDAPBinding::createChild(container, unixName, AD_CN).dn(), nullptr,
                                    AD_ALL_OBJECTS);
        vorn::ADObjectList found = HoldersOf(
            s.binding->search(ScpValueFilter(attribute, value), container.dn(), nullptr, SCOPE_SUBTREE, 0),
            attribute, value);
        if (!found.empty())
            return *found.begin();
    } catch (const std::exception& e) {
        // Only absence is "not found": a directory that cannot answer must
        // not let a duplicate through.
        if (!IsAbsence(e))
            throw;
    }
    THROW_NOT_FOUND(0, "user not found");
}

} // namespace

void WriteUserProfile(SchemaScp& s, bool rfc, std::shared_ptr<NssUser> user, StringMap& keys,
                      vorn::ADObject& object, const FirstWrite* first)
{
    const bool classic = Classic(s);
    if (user->isNew) {
        if (rfc) {
            object[AD_OBJECT_CLASS].addVal("serviceConnectionPoint", true, false);
            object[AD_OBJECT_CLASS].addVal("posixAccount", true, false);
        } else {
            object[AD_OBJECT_CLASS] = "serviceConnectionPoint";
        }
    }
    NssUint gid = user->gid;
    if (classic && gid.first && gid.second == GID_IS_UID)
        gid = {true, user->uid.second};

    if (rfc) {
        SetAttrOrClear(object, "uidNumber", user->uid);
        SetAttrOrClear(object, "gidNumber", gid);
        SetAttrOrClear(object, "loginShell", user->shell);
        SetAttrOrClear(object, "unixHomeDirectory", user->home);
        SetAttrOrClear(object, "uid", user->unixName);
        if (!classic)
            SetAttrOrClear(object, "gecos", user->gecos);
    } else {
        auto key = [&](const char* k, const NssString& f) {
            if (f.first)
                keys[k] = f.second;
        };
        if (user->uid.first)
            keys["uid"] = uitoa(user->uid.second);
        if (gid.first)
            keys["gid"] = uitoa(gid.second);
        key("shell", user->shell);
        key("home", user->home);
        if (!classic) {
            key("login", user->unixName);
            key("gecos", user->gecos);
        }
    }
    for (const auto& [name, value] : user->extAttrs)
        keys[name] = value;
    SchemaBase::CramAttrs(object["keywords"], keys);

    WriteSaveStep(*s.binding, object, user->isNew, first);
    user->gid = gid;
    ReadBackInto(*s.binding, object.dn(), user->profile);
}

void SchemaScp::loadZUserScp(const std::string& name, std::shared_ptr<NssZoneUser> user, bool byUnixName)
{
    // The alias suffix belongs to account names: a UNIX name is taken
    // whole, "+" and all.
    auto [altIndex, base] = byUnixName ? std::pair<int, std::string>(0, name) : ParseUpn(name, '+');
    user->altIndex = altIndex;
    vorn::ADObject account;
    vorn::ADObject resolved;
    vorn::ADObject profile = findZUserScp(account, base, altIndex, byUnixName, &resolved);
    if (profile.isNull()) {
        // A new profile of the account starts from it.
        user->aduObject = resolved;
        THROW_NOT_FOUND(0, "NssUser not in current zone");
    }
    user->aduObject = account;
    loadZUserData(profile, user);
}

void SchemaScp::findParentUser(std::shared_ptr<NssZoneUser>& user, vorn::ADObject& profile)
{
    if (!user->upn.empty())
        return;
    user->userName = user->parentLink.empty() ? "*<unknown user>" : "*" + user->parentLink;

    // Only an account that is not there makes an orphan; a directory that
    // cannot answer is reported.
    vorn::ADObject account = findProfileOwner(profile, user->parentLink);
    if (!account.isNull()) {
        user->setAccountNames(account);
        user->aduObject = account;
    } else if (user->upn.empty()) {
        user->upn = user->userName;
    }
}

void SchemaScp::deleteUser(std::shared_ptr<NssUser>& user)
{
    if (user->isNew)
        THROW_BAD_DATA(0, "Zone user has not been created");
    if (user->profile.isNull())
        return;
    vorn::ADObject profile = user->profile;
    binding->remove(profile, false);
    if (std::dynamic_pointer_cast<NssLocalUser>(user))
        ChangeTimeAfter("Deleted " + profile.dn(), [&] { updateContainerTimestamp(LOCAL_USERS_CONTAINER); });
}

void SchemaScp::getZoneUsers(const std::string& filter, std::vector<std::shared_ptr<NssZoneUser>>& list)
{
    const std::string base = LDAPBinding::createChild(zoneObject, USERS_CONTAINER, AD_CN).dn();
    vorn::ADObjectList found = binding->search(filter, base, nullptr, SCOPE_ONE, 0);
    PrincipalsBySid accounts(ProfileOwnerSids(found, zoneVersion));
    for (vorn::ADObject profile : found) {
        auto user = std::make_shared<NssZoneUser>();
        if (LoadListedProfile("zone user", profile, [&] { loadZUserData(profile, user); }))
            list.push_back(user);
    }
}

// RFC 2307 layout.

void SchemaScpRfc::loadZUser(const std::string& name, std::shared_ptr<NssZoneUser> user, bool byUnixName)
{
    loadZUserScp(name, user, byUnixName);
}

void SchemaScpRfc::loadUserData(vorn::ADObject& profile, std::shared_ptr<NssUser> user, StringMap& keys)
{
    user->profile = profile;
    user->uid = NumberAttr(profile, "uidNumber");
    user->gid = NumberAttr(profile, "gidNumber");
    user->shell = GetStringAttr("loginShell", profile);
    user->home = GetStringAttr("unixHomeDirectory", profile);
    user->unixName = GetStringAttr("uid", profile);
    user->gecos = GetStringAttr(Classic(*this) ? AD_DESCRIPTION : "gecos", profile);
    LoadExtAttrs(keys, *user);
}

void SchemaScpRfc::loadZUserData(vorn::ADObject& profile, std::shared_ptr<NssZoneUser> user)
{
    FillZoneUser(*this, true, profile, user);
}

void SchemaScpRfc::saveZUser(std::shared_ptr<NssZoneUser> user)
{
    SaveZoneUser(*this, true, user, GetVersionRow(gRfcVersionTable, zoneVersion).user);
}

void SchemaScpRfc::saveUser(std::shared_ptr<NssUser> user, StringMap& keys, vorn::ADObject& object)
{
    WriteUserProfile(*this, true, user, keys, object);
}

vorn::ADObject SchemaScpRfc::findUnixUser(const std::string& unixName, bool local)
{
    return FindUnixUserScp(*this, unixName, local, "uid", unixName);
}

// Dynamic layout.

void SchemaScpDynamic::loadZUser(const std::string& name, std::shared_ptr<NssZoneUser> user, bool byUnixName)
{
    loadZUserScp(name, user, byUnixName);
}

void SchemaScpDynamic::loadUserData(vorn::ADObject& profile, std::shared_ptr<NssUser> user, StringMap& keys)
{
    user->profile = profile;
    user->uid = NumberKey(keys, "uid");
    user->gid = NumberKey(keys, "gid");
    user->shell = GetStringAttr("shell", keys);
    user->home = GetStringAttr("home", keys);
    if (Classic(*this)) {
        // A classic profile is named after its UNIX name.
        user->unixName = GetStringAttr(AD_NAME, profile);
        user->gecos = GetStringAttr(AD_DESCRIPTION, keys);
    } else {
        user->unixName = GetStringAttr("login", keys);
        user->gecos = GetStringAttr("gecos", keys);
    }
    LoadExtAttrs(keys, *user);
}

void SchemaScpDynamic::loadZUserData(vorn::ADObject& profile, std::shared_ptr<NssZoneUser> user)
{
    FillZoneUser(*this, false, profile, user);
}

void SchemaScpDynamic::saveZUser(std::shared_ptr<NssZoneUser> user)
{
    SaveZoneUser(*this, false, user, GetVersionRow(gDynamicVersionTable, zoneVersion).user);
}

void SchemaScpDynamic::saveUser(std::shared_ptr<NssUser> user, StringMap& keys, vorn::ADObject& object)
{
    WriteUserProfile(*this, false, user, keys, object);
}

vorn::ADObject SchemaScpDynamic::findUnixUser(const std::string& unixName, bool local)
{
    return FindUnixUserScp(*this, unixName, local, "keywords", "login:" + unixName);
}
