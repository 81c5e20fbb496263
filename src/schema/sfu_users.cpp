// The SFU schema's users: the UNIX data lives on the directory's own user
// objects, and a user belongs to the zone while its msSFU30NisDomain holds
// the zone's NIS domain. Read from the msSFU30 attributes when it has any,
// else from the RFC 2307 ones; written to the RFC 2307 ones only.
#include "schema/zschema.h"

#include "directory/ldap_lookup.h"
#include "directory/mybinding.h"
#include "directory/registry.h"
#include "schema/ext_attrs.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <vector>

namespace {

constexpr int SCOPE_SUBTREE = 2;
constexpr char NIS_DOMAIN_ATTR[] = "msSFU30NisDomain";
// A classic zone's gid of only the top bit stands for the uid.
constexpr uint32_t GID_IS_UID = 2147483648u;

// Where each field is kept, in one form.
struct UnixForm {
    const char* uid;
    const char* gid;
    const char* name;
    const char* shell;
    const char* home;
    const char* gecos;

    std::vector<const char*> all() const { return {uid, gid, name, shell, home, gecos}; }
};

const UnixForm SFU_FORM = {"msSFU30UidNumber",  "msSFU30GidNumber",     "msSFU30Name",
                           "msSFU30LoginShell", "msSFU30HomeDirectory", "msSFU30Gecos"};
const UnixForm RFC_FORM = {"uidNumber", "gidNumber", "uid", "loginShell", "unixHomeDirectory", "gecos"};

bool HasAny(const vorn::ADObject& object, const UnixForm& form)
{
    for (const char* name : form.all())
        if (object.attributeExists(name, true))
            return true;
    return false;
}

// An absent attribute gives first = false, which keeps an unset number apart from a stored 0.
NssUint NumberAttr(const vorn::ADObject& object, const char* name)
{
    if (!object.attributeExists(name, true))
        return {false, 0};
    // Parsed as 64 bits and then narrowed, so that ids above 2147483647 survive: 4294967294 stays
    // as it is, and a stored -2 wraps to that same number.
    return {true, static_cast<uint32_t>(object[name].toLongLong())};
}

const std::vector<const ExtendedAttributes*>& UserTables()
{
    static const std::vector<const ExtendedAttributes*> tables = {&AixUserExtendedAttributes::Instance(),
                                                                  &HpuxUserExtendedAttributes::Instance()};
    return tables;
}

// The table entry of an extended attribute: the AIX user table's, else the
// HP-UX one's; neither has it: "No such attribute '<name>'".
ExtendedUserAttr UserExtAttr(const std::string& name)
{
    if (AixUserExtendedAttributes::Instance().isExtendedAttribute(name, false))
        return AixUserExtendedAttributes::Instance().getExtendedAttribute(name, false);
    return HpuxUserExtendedAttributes::Instance().getExtendedAttribute(name, false);
}

// The zone's users, with a further condition when one is given.
std::string MemberFilter(const std::string& nisDomain, const std::string& also = "")
{
    // The extra condition goes in as it is, so the caller must bring its parentheses and escape
    // its values: domain eng with (uid=jo) gives
    // (&(objectCategory=Person)(msSFU30NisDomain=eng)(uid=jo)).
    return "(&(objectCategory=Person)(" + std::string(NIS_DOMAIN_ATTR) + "=" + vorn::DN::escapeLDAPFilter(nisDomain) +
           ")" + also + ")";
}

} // namespace

void SchemaSfu::loadZUser(const std::string& name, std::shared_ptr<NssZoneUser> user, bool byUnixName)
{
    if (byUnixName)
        THROW_NOT_FOUND(0, "It has not been supported to load user by unix name under SFU schema");
    vorn::ADObject account = GetADUser(name);
    // The comparison is exact, so a domain that differs only in case counts as another zone.
    if (account.getString(NIS_DOMAIN_ATTR, "") != nisDomain) {
        // A new profile of the account starts from it.
        user->aduObject = account;
        THROW_NOT_FOUND(0, "User not found in zone");
    }
    loadZUserData(account, user);
}

void SchemaSfu::loadZUserData(vorn::ADObject& userObject, std::shared_ptr<NssZoneUser> user)
{
    user->aduObject = userObject;
    // One attribute is enough to pick a form, and the numbers, name, shell and home then come from
    // that form alone: with only msSFU30Gecos set, uid stays unset even if uidNumber holds 1000.
    const UnixForm* form = HasAny(userObject, SFU_FORM)   ? &SFU_FORM
                           : HasAny(userObject, RFC_FORM) ? &RFC_FORM
                                                          : nullptr;
    if (!form)
        THROW_BAD_DATA(0, "Zone user has incomplete attributes: %s", userObject.dn().c_str());
    user->uid = NumberAttr(userObject, form->uid);
    user->gid = NumberAttr(userObject, form->gid);
    user->unixName = GetStringAttr(form->name, userObject);
    user->shell = GetStringAttr(form->shell, userObject);
    user->home = GetStringAttr(form->home, userObject);
    user->gecos = {false, ""};
    // The first attribute present wins: the form's gecos, the display name, then the cn. Only when
    // none of them exists is sAMAccountName tried below.
    for (const char* name : {form->gecos, AD_DISPLAY_NAME, AD_CN})
        if (userObject.attributeExists(name, true)) {
            user->gecos = {true, userObject.getString(name, "")};
            break;
        }
    if (!user->gecos.first)
        user->gecos = GetStringAttr("sAMAccountName", userObject);

    for (const ExtendedAttributes* table : UserTables())
        for (const std::string& name : table->getAttrNames(false)) {
            if (!userObject.attributeExists(name, true))
                continue;
            // Several values are held as one text, x and y as x,y, the form that saveZUser splits
            // again for multi-valued attributes.
            std::string joined;
            for (const std::string& v : userObject[name])
                joined += (joined.empty() ? "" : ",") + v;
            user->extAttrs[name] = joined;
        }

    user->enabled = true;
    user->setAccountNames(userObject);
}

// Collects the changes on a bare object with the account's DN, sends them in one update, and only
// then touches the user. aduObject must already be set, which loadZUser does even when it reports
// the user as not in the zone.
void SchemaSfu::saveZUser(std::shared_ptr<NssZoneUser> user)
{
    // Only what the save sets goes out, so that a multi-valued field gets
    // exactly the values it has now.
    vorn::ADObject object(user->aduObject.dn());
    NssUint gid = user->gid;
    // In zones up to version 5 the marker is replaced by the uid before writing: uid 10001 with
    // gid 2147483648 stores gidNumber 10001. Later versions store the marker number itself.
    if (zoneVersion <= 5 && gid.first && gid.second == GID_IS_UID)
        gid = {true, user->uid.second};
    SetAttrOrClear(object, RFC_FORM.uid, user->uid);
    SetAttrOrClear(object, RFC_FORM.gid, gid);
    SetAttrOrClear(object, RFC_FORM.shell, user->shell);
    SetAttrOrClear(object, RFC_FORM.home, user->home);
    SetAttrOrClear(object, RFC_FORM.gecos, user->gecos);
    SetAttrOrClear(object, RFC_FORM.name, user->unixName);

    for (const auto& [name, value] : user->extAttrs) {
        ExtendedUserAttr entry = UserExtAttr(name);
        if (!entry.isMultiValue()) {
            object[name] = value;
            continue;
        }
        std::vector<std::string> elements;
        StringSplit(',', value, elements);
        vorn::ADAttribute& attr = object[name];
        attr.clear();
        for (const std::string& element : elements)
            attr.addVal(element, true, false);
    }
    object[NIS_DOMAIN_ATTR] = nisDomain;

    GetBinding(getSfuDomain())->update(object, 2);
    // Reached only once update has returned, so after a throw the user still has its old gid and
    // isNew flag.
    user->gid = gid;
    user->isNew = false;
}

void SchemaSfu::deleteUser(std::shared_ptr<NssUser>& user)
{
    if (user->isNew)
        THROW_BAD_DATA(0, "Zone user has not been created");
    // Only the zone mark is cleared: uid, gid and the other UNIX attributes stay on the account,
    // as membership is judged by msSFU30NisDomain alone.
    vorn::ADObject object(user->getADUObject().dn());
    object[NIS_DOMAIN_ATTR].clear();
    GetBinding(getSfuDomain())->update(object, 2);
}

// Ignores the filter argument and appends to list without clearing it. An account that
// loadZUserData refuses ends the listing with its exception, leaving the users before it in list.
void SchemaSfu::getZoneUsers(const std::string&, std::vector<std::shared_ptr<NssZoneUser>>& list)
{
    vorn::ADObjectList found =
        GetBinding(getSfuDomain())->search(MemberFilter(nisDomain), "", nullptr, SCOPE_SUBTREE, 0);
    for (vorn::ADObject account : found) {
        auto user = std::make_shared<NssZoneUser>();
        loadZUserData(account, user);
        list.push_back(user);
    }
}

vorn::ADObject SchemaSfu::findUnixUser(const std::string& unixName, bool local)
{
    if (local)
        THROW_BAD_DATA(0, "SFU Zone does not support local user");
    const std::string filter =
        MemberFilter(nisDomain, "(" + std::string(RFC_FORM.name) + "=" + vorn::DN::escapeLDAPFilter(unixName) + ")");
    vorn::ADObjectList found =
        HoldersOf(binding->search(filter, "", nullptr, SCOPE_SUBTREE, 0), RFC_FORM.name, unixName);
    if (found.empty())
        THROW_NOT_FOUND(0, "user not found");
    // With several holders of the name the first is returned and no error is raised.
    return *found.begin();
}

void SchemaSfu::loadLocalUser(const std::string&, std::shared_ptr<NssLocalUser>)
{
    THROW_NOT_FOUND(0, "SFU Zone not support local user");
}

void SchemaSfu::saveLocalUser(std::shared_ptr<NssLocalUser>)
{
    THROW_NOT_FOUND(0, "SFU Zone not support local user");
}

void SchemaSfu::getLocalUsers(const std::string&, std::vector<std::shared_ptr<NssLocalUser>>&)
{
    THROW_BAD_DATA(0, "SFU Zone does not support local user");
}

void SchemaSfu::checkUserGroupName(const std::string& name)
{
    size_t at = name.find('@');
    if (at == std::string::npos)
        THROW_BAD_DATA(0, "User/Group name must include domain");
    if (lower(name.substr(at + 1)) != lower(getSfuDomain()))
        THROW_BAD_DATA(0, "User/Group is not from SfuDomain");
}

// Parsed from the zone's properties on each call, so a domain set by setSfuDomain applies from the
// next binding on.
std::string SchemaSfu::getSfuDomain() { return getZoneProp("sfudomain"); }

void SchemaSfu::setSfuDomain(const std::string& domain) { setZoneProp("sfudomain", domain); }
