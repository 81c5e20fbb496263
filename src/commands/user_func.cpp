// The zone user and local user profile commands: one current profile of each
// kind, its fields read and changed in memory through one table per kind,
// written by the save commands.
#include "user_funcs.h"

#include "commands/field_rules.h"
#include "display_funcs.h"
#include "marlok.h"
#include "mlk_user.h"
#include "schema/ext_attrs.h"
#include "schema/zschema.h"
#include "tcl_help.h"
#include "zel/constants.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"
#include "zone/ngzone.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// The three displayName prefixes differ, so each filter finds one kind of profile; the trailing *
// accepts any version text after the prefix.
const char ZONE_USER_FILTER[] = "(&(objectClass=serviceConnectionPoint)(displayName=$VornUserVersion*))";
const char PENDING_USER_FILTER[] =
    "(&(objectClass=serviceConnectionPoint)(displayName=$VornPendingUserVersion*))";
const char LOCAL_USER_FILTER[] = "(&(objectClass=serviceConnectionPoint)(displayName=$VornLocalUserVersion*))";

// The zone is looked up anew on each call and not kept, so a command works on the zone that is
// current when it runs.
IZoneSupportNssZoneUser* ZoneUsers() { return GetCurrentZone<IZoneSupportNssZoneUser>(); }
IZoneSupportNssLocalUser* LocalUsers() { return GetCurrentZone<IZoneSupportNssLocalUser>(); }

bool InSfuZone() { return GetCurrentZone<IZone>()->getSchemaType() == SCHEMA_SFU; }

[[noreturn]] void UnknownUserField(const std::string& field)
{
    THROW_BAD_DATA(0, "unknown field %s", printable(field).c_str());
}

// The field commands of local users work in tree and computer zones only.
void RequireLocalUserZone()
{
    if (!TestCurrentZone<NGZone>())
        THROW_BAD_DATA(0, "Current zone does not support local user");
}

// The first member of the pair says whether the id is set. That keeps an unset id apart from id 0,
// which has the same number in the second member.
NssUint ParseId(const char* field, const std::string& value)
{
    if (IsUnsetValue(value))
        return {false, 0};
    return {true, ParseUint32Field(field, value)};
}

// Home and shell: a path or a "%" template, never a ":" that would end the
// field in a passwd line.
NssString ParsePath(const std::string& value)
{
    // The unset test comes first because the marker is not a path and must not be judged as one.
    // After it, "/bin/sh" passes, while "bin/sh" and "/a:b" are refused.
    if (IsUnsetValue(value))
        return {false, ""};
    if (value.empty() || (value[0] != '/' && value[0] != '%') || value.find(':') != std::string::npos)
        THROW_BAD_DATA(0, "value not allowed for this field");
    return {true, value};
}

// The rows both kinds of user share; the kinds add or replace their own.
template <class User> void AddCommonUserRows(FieldTable<User>& t)
{
    // The id setters parse before they call the user's setter, so text that is refused leaves the
    // old id in place.
    t["uid"] = {[](User& u) { return NumberOrUnset(u.getUid()); },
                [](User& u, const std::string& v) { u.setUid(ParseId("uid", v)); }};
    t["gid"] = {[](User& u) { return NumberOrUnset(u.getGid()); },
                [](User& u, const std::string& v) { u.setGid(ParseId("gid", v)); }};
    t["home"] = {[](User& u) { return TextOrUnset(u.getHome()); },
                 [](User& u, const std::string& v) { u.setHome(ParsePath(v)); }};
    t["shell"] = {[](User& u) { return TextOrUnset(u.getShell()); },
                  [](User& u, const std::string& v) { u.setShell(ParsePath(v)); }};
    t["gecos"] = {[](User& u) { return TextOrUnset(u.getGecos()); },
                  [](User& u, const std::string& v) {
                      // Only setting gecos depends on the zone type; the getter above works
                      // without this test. The test runs before the profile is touched.
                      if (!TestCurrentZone<NGZone>())
                          THROW_BAD_DATA(0, "Cannot set gecos field in this zone type");
                      // The text is stored even when it is the unset marker; the false first
                      // member is what makes the field unset.
                      u.setGecos({!IsUnsetValue(v), v});
                  }};
    // Without a setter the name is read-only. This holds for local users, while ZoneUserFields
    // puts a setter into its own copy of the row.
    t["uname"] = {[](User& u) { return TextOrUnset(u.getUnixName()); }, nullptr};
    t["dn"] = {[](User& u) { return u.profile.getString(AD_DN, EMPTY_STRING); }, nullptr};
    // In an SFU zone the account itself holds the profile.
    t["createTime"] = {[](User& u) {
                           const vorn::ADObject& o = InSfuZone() ? u.getADUObject() : u.profile;
                           return o.getString(AD_WHEN_CREATED, EMPTY_STRING);
                       },
                       nullptr};
}

const FieldTable<NssZoneUser>& ZoneUserFields()
{
    // The table is built on the first call and shared by all later ones. Its rows therefore
    // capture nothing: the user comes in as an argument, and zone tests sit inside the lambdas so
    // that they see the zone current at the time of the access, not the one at the time of
    // building.
    static const FieldTable<NssZoneUser> table = [] {
        FieldTable<NssZoneUser> t;
        AddCommonUserRows(t);
        // Replaces the setter alone and keeps the shared getter. It has to follow
        // AddCommonUserRows, which assigns the whole row and would wipe the setter out again.
        t["uname"].set = [](NssZoneUser& u, const std::string& v) { u.setUnixName(ParseUnixNameField(v)); };
        t["foreign"] = {[](NssZoneUser& u) { return u.getForeignName(); }, nullptr};
        t["enabled"] = {[](NssZoneUser& u) {
                            // In these zones the role decides what a user may do, so both reading
                            // and setting the flag are refused with a pointer to the role.
                            if (TestCurrentZone<NGZone>())
                                THROW_BAD_DATA(0, "For this type of user get role instead");
                            return std::string(u.getEnabled() ? "1" : "0");
                        },
                        [](NssZoneUser& u, const std::string& v) {
                            if (TestCurrentZone<NGZone>())
                                THROW_BAD_DATA(0, "For this type of user set role instead");
                            u.setEnabled(CheckFieldEnabled(v, "enabled"));
                        }};
        t["addn"] = {[](NssZoneUser& u) { return u.getADUObject().dn(); }, nullptr};
        t["modifyTime"] = {[](NssZoneUser& u) {
                               const vorn::ADObject& o = InSfuZone() ? u.getADUObject() : u.profile;
                               return o.getString(AD_WHEN_CHANGED, EMPTY_STRING);
                           },
                           nullptr};
        return t;
    }();
    return table;
}

const FieldTable<NssLocalUser>& LocalUserFields()
{
    static const FieldTable<NssLocalUser> table = [] {
        FieldTable<NssLocalUser> t;
        AddCommonUserRows(t);
        // A flag that is not set reads as the unset marker, the same text the setter takes to
        // clear it, so a value read can be given back unchanged.
        t["profileflag"] = {[](NssLocalUser& u) {
                                const auto& flag = u.getProfileFlag();
                                return flag.first ? flag.second.get() : std::string(UNSET_VALUE);
                            },
                            [](NssLocalUser& u, const std::string& v) {
                                LocalUserState state;
                                // This runs for the unset marker too, so LocalUserState has to
                                // accept that text. The pair below then records whether the flag
                                // counts as set.
                                state.set(v);
                                u.setProfileFlag({!IsUnsetValue(v), state});
                            }};
        // Read from the profile whatever the zone's schema, unlike the zone user row of the same
        // name, which turns to the account in an SFU zone.
        t["modifyTime"] = {[](NssLocalUser& u) { return u.profile.getString(AD_WHEN_CHANGED, EMPTY_STRING); },
                           nullptr};
        return t;
    }();
    return table;
}

// The AIX user table first, then the HP-UX one.
const ExtendedAttributes* UserExtTable(const std::string& field, bool skipLocal)
{
    // A name known to both tables resolves to the AIX one. The result points to a shared instance
    // that the caller does not own, and null means that neither table knows the name under the
    // given skipLocal.
    if (AixUserExtendedAttributes::Instance().isExtendedAttribute(field, skipLocal))
        return &AixUserExtendedAttributes::Instance();
    if (HpuxUserExtendedAttributes::Instance().isExtendedAttribute(field, skipLocal))
        return &HpuxUserExtendedAttributes::Instance();
    return nullptr;
}

// The field table is asked first, so its rows hide extended attributes of the same name. A row
// without a getter would fall through to the extended attributes, and a name found in neither
// place ends in UnknownUserField.
template <class User>
std::string GetField(const FieldTable<User>& table, User& user, const std::string& field, bool skipLocal)
{
    if (const auto* row = FindField(table, field); row && row->get)
        return row->get(user);
    if (!UserExtTable(field, skipLocal))
        UnknownUserField(field);
    return TextOrUnset(user.getExtAttr(field));
}

// Unlike GetField, a row that lacks the needed function ends the search here. Setting a read-only
// field such as "dn" is thus reported as unknown and can never store an extended attribute under
// that name.
template <class User>
void SetField(const FieldTable<User>& table, User& user, const std::string& field, const std::string& value,
              bool skipLocal)
{
    if (const auto* row = FindField(table, field)) {
        if (!row->set)
            UnknownUserField(field);
        row->set(user, value);
        return;
    }
    if (!UserExtTable(field, skipLocal))
        UnknownUserField(field);
    // The value goes in as given; only the attribute's name has been checked here. The unset
    // marker clears the attribute through the false first member.
    user.setExtAttr(field, {!IsUnsetValue(value), value});
}

// In an SFU zone a user is named with the zone's SFU domain.
// A pending profile in one text: its DN and the six fields, ":"-separated.
std::string PendingText(NssZoneUser& u)
{
    // The order is DN, UNIX name, uid, gid, gecos, home, shell. An unset field puts its marker in
    // its place, so the later fields do not move up.
    return u.profile.getString(AD_DN, EMPTY_STRING) + ":" + TextOrUnset(u.getUnixName()) + ":" +
           NumberOrUnset(u.getUid()) + ":" + NumberOrUnset(u.getGid()) + ":" + TextOrUnset(u.getGecos()) + ":" +
           TextOrUnset(u.getHome()) + ":" + TextOrUnset(u.getShell());
}

// Serves four commands: pending chooses the filter and the text form, display chooses between
// printing and returning. When displaying, the returned object stays empty and the callers drop
// it.
Tcl::object ListZoneUsersCommon(const Tcl::object& args, bool pending, bool display)
{
    std::vector<std::string> positionals;
    const bool upn = GetUPNArg(args, positionals, -1);
    IZoneSupportNssZoneUser* zone = ZoneUsers();
    std::vector<std::shared_ptr<NssZoneUser>> users;
    // The whole list is fetched before the first user is handled, so a search that throws leaves
    // no partial listing behind.
    zone->getNssZUsers(pending ? PENDING_USER_FILTER : ZONE_USER_FILTER, users);
    Tcl::object result;
    for (auto& user : users) {
        if (display)
            DisplayZUser(user, pending, upn);
        else
            result.append(Tcl::text_object(pending ? PendingText(*user) : user->getQualifiedName(upn)));
    }
    return result;
}

// Prints or returns as ListZoneUsersCommon does, but local users are returned by UNIX name alone
// and there is no pending form.
Tcl::object ListLocalUsersCommon(bool display)
{
    IZoneSupportNssLocalUser* zone = LocalUsers();
    std::vector<std::shared_ptr<NssLocalUser>> users;
    zone->getNssLocalUsers(LOCAL_USER_FILTER, users);
    Tcl::object result;
    for (auto& user : users) {
        if (display)
            DisplayLocalUser(user);
        else
            result.append(Tcl::text_object(user->getUnixName().second));
    }
    return result;
}

} // namespace

// ---- zone users ----

void NewZUser(const std::string& name)
{
    // The name is checked before the zone is asked for a profile. If either step throws, the
    // assignment is not reached and the user selected before stays current.
    CheckSfuName(name);
    GetContext()->zoneUser = ZoneUsers()->newNssZUser(name);
}

void SelectZUser(const Tcl::object& args)
{
    // ParseProfileSelection returns the name and sets this flag, which tells the zone whether to
    // look the name up as a UNIX name.
    bool byUnixName = false;
    const std::string name = ParseProfileSelection(args, byUnixName);
    CheckSfuName(name);
    GetContext()->zoneUser = ZoneUsers()->getNssZUser(name, byUnixName);
}

void SaveZUser()
{
    std::shared_ptr<NssZoneUser> user = GetCurrentNssZUser();
    ZoneUsers()->saveNssZUser(user);
}

void DeleteZUser()
{
    std::shared_ptr<NssZoneUser> user = GetCurrentNssZUser();
    ZoneUsers()->deleteNssZUser(user);
    // Cleared only after the delete has returned, so a delete that throws leaves the user selected
    // and the command can be repeated.
    ClearNssZUser();
}

std::string GetZUserField(const std::string& field)
{
    std::shared_ptr<NssZoneUser> user = GetCurrentNssZUser();
    // The result is dropped: the call is made so that reading needs a current zone, even for rows
    // such as "dn" that do not ask for one.
    GetCurrentZone<IZone>();
    return GetField(ZoneUserFields(), *user, field, true);
}

void SetZUserField(const std::string& field, const std::string& value)
{
    std::shared_ptr<NssZoneUser> user = GetCurrentNssZUser();
    // The true is skipLocal: extended attributes marked local are unknown fields for a zone user,
    // here as in GetZUserField.
    SetField(ZoneUserFields(), *user, field, value, true);
}

void ListZUsers(const Tcl::object& args) { ListZoneUsersCommon(args, false, true); }

Tcl::object GetZUsers(const Tcl::object& args) { return ListZoneUsersCommon(args, false, false); }

void ListPendingZUsers(const Tcl::object& args) { ListZoneUsersCommon(args, true, true); }

Tcl::object GetPendingZUsers(const Tcl::object& args) { return ListZoneUsersCommon(args, true, false); }

// ---- local users ----

void NewLocalUser(const std::string& name) { GetContext()->localUser = LocalUsers()->newNssLocalUser(name); }

void SelectLocalUser(const std::string& name) { GetContext()->localUser = LocalUsers()->getNssLocalUser(name); }

void SaveLocalUser()
{
    std::shared_ptr<NssLocalUser> user = GetCurrentNssLocalUser();
    LocalUsers()->saveNssLocalUser(user);
}

void DeleteLocalUser()
{
    std::shared_ptr<NssLocalUser> user = GetCurrentNssLocalUser();
    // The local pointer shares ownership of the profile, so it outlives the clearing of the
    // selection below.
    LocalUsers()->deleteNssLocalUser(user);
    ClearNssLocalUser();
}

std::string GetLocalUserField(const std::string& field)
{
    // The zone type is tested before the current user is fetched, so in the wrong zone that is the
    // error reported, whether or not a user is selected.
    RequireLocalUserZone();
    std::shared_ptr<NssLocalUser> user = GetCurrentNssLocalUser();
    return GetField(LocalUserFields(), *user, field, false);
}

void SetLocalUserField(const std::string& field, const std::string& value)
{
    RequireLocalUserZone();
    std::shared_ptr<NssLocalUser> user = GetCurrentNssLocalUser();
    // With skipLocal false, a local user may also set the extended attributes marked local.
    SetField(LocalUserFields(), *user, field, value, false);
}

// The arguments are accepted but not looked at, here and in GetLocalUsers.
void ListLocalUsers(const Tcl::object&) { ListLocalUsersCommon(true); }

Tcl::object GetLocalUsers(const Tcl::object&) { return ListLocalUsersCommon(false); }
