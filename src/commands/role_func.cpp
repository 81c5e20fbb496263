// Roles and PAM application rights of the current zone: the current role
// with its fields and rights, changed in memory and written by save_role;
// the current PAM application right, written by save_pam_app.
#include "role_funcs.h"

#include "authz/qm.h"
#include "commands/field_rules.h"
#include "display_funcs.h"
#include "marlok.h"
#include "tcl_help.h"
#include "zel/samparser.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"
#include "zone/classic_zone.h"
#include "zone/ngzone.h"
#include "zone/zone_manage.h"

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {

// Edits the role and the PAM application right held in the shared context. Role fields use
// separate tables for reading and writing, because the two match names differently: reads ignore
// case, while writes want the exact name for all but two fields. PAM fields use one table for
// both. Names of PAM rights are resolved by GetPamApp, shared by the select command and by the
// commands that add a right to the role or remove it. Apart from creating, selecting and listing,
// the commands need a current object, and deleting clears it.
constexpr size_t TIMEBOX_BYTES = 21;

IZoneManageRoles* Roles() { return GetCurrentZone<IZoneManageRoles>(); }
IZoneManageRights* Rights() { return GetCurrentZone<IZoneManageRights>(); }

// ---- role fields ----

struct RoleFieldContext {
    // A reference, so setters change the current role itself.
    QMRole& role;
    bool classic;
    // as the user wrote it, for the messages that name it
    const std::string& field;
};
typedef FieldTable<RoleFieldContext> RoleFieldTable;

// Called first by both the read and the write of customattr, so in a classic zone the attribute is
// neither shown nor changed.
void RefuseCustomAttrInClassic(const RoleFieldContext& f)
{
    if (f.classic)
        THROW_BAD_DATA(0, "invalid field name for role in classic zone");
}

std::string TrueFalse(bool b) { return b ? "true" : "false"; }

// Two hex characters make one byte, hence 42 characters for 21 bytes. The length is tested before
// the conversion, and decoding goes to a local buffer, so a bad digit leaves the old timebox in
// place.
void SetTimebox(QMRole& role, const std::string& value)
{
    unsigned char bytes[TIMEBOX_BYTES];
    if (value.size() != 2 * TIMEBOX_BYTES || !HexToUint8Array(value, bytes, TIMEBOX_BYTES))
        THROW_BAD_DATA(0, "Timebox must be exactly 42 hex characters (21 bytes)");
    // The explicit length matters: a timebox may contain zero bytes, and a copy that stops at the
    // first one would lose the rest.
    role.timebox.assign(reinterpret_cast<const char*>(bytes), TIMEBOX_BYTES);
}

// Replaces the audit bits and keeps the other system rights: the mask clears the old level, then
// the bits of the new one are added. AuditIfPossible adds none, so it is the state with the audit
// bits clear. Names are matched exactly, and an unknown one throws before the role is changed.
void SetAuditLevel(QMRole& role, const std::string& value)
{
    uint32_t bits = role.getSysrights() & ~sam::SYSRIGHTS_AUDIT_MASK;
    if (value == "AuditNotRequested")
        bits |= sam::SYSRIGHTS_AUDIT_NOT_REQUESTED;
    else if (value == "AuditRequired")
        bits |= sam::SYSRIGHTS_AUDIT_REQUIRED;
    else if (value != "AuditIfPossible")
        THROW_BAD_DATA(0, "Unknown audit level");
    role.setSysrights(bits);
}

// Switches one bit and keeps the others. The value is checked before the rights are read, and the
// field name is passed on in the user's spelling.
void SetAlwaysPermitLogin(QMRole& role, const std::string& value, const std::string& field)
{
    const bool on = CheckFieldEnabled(value, field);
    const uint32_t s = role.getSysrights();
    role.setSysrights(on ? s | sam::SYSRIGHTS_ALWAYS_PERMIT_LOGIN : s & ~sam::SYSRIGHTS_ALWAYS_PERMIT_LOGIN);
}

// Read under the lower-cased field name.
const RoleFieldTable& RoleGetters()
{
    // Keys must be lower case, because GetRoleField lowers the name before the lookup. Setters are
    // null since writes go through RoleSetters.
    static const RoleFieldTable table = {
        {"timebox",
         {[](RoleFieldContext& f) {
              // empty until a timebox is set
              const std::string& tb = f.role.timebox;
              // The size is passed along, so zero bytes are converted too; a set timebox gives 42
              // characters, the form SetTimebox accepts.
              return Uint8ArrayToHex(reinterpret_cast<const unsigned char*>(tb.data()), tb.size());
          },
          nullptr}},
        {"customattr",
         {[](RoleFieldContext& f) {
              RefuseCustomAttrInClassic(f);
              return f.role.customattr;
          },
          nullptr}},
        {"sysrights", {[](RoleFieldContext& f) { return uitoa(f.role.getSysrights(), 10); }, nullptr}},
        {"description", {[](RoleFieldContext& f) { return f.role.getDescription(); }, nullptr}},
        {"dn", {[](RoleFieldContext& f) { return f.role.dn(); }, nullptr}},
        {"createtime", {[](RoleFieldContext& f) { return f.role.getCreateTime(); }, nullptr}},
        {"modifytime", {[](RoleFieldContext& f) { return f.role.getModifyTime(); }, nullptr}},
        {"auditlevel",
         {[](RoleFieldContext& f) {
              // Goes from bits to level to text, so the audit level is derived from sysrights on
              // each read and not stored separately.
              return sam::AuditLevelToString(sam::GetAuditLevelFromSysRights(f.role.getSysrights()));
          },
          nullptr}},
        {"alwayspermitlogin",
         {[](RoleFieldContext& f) { return TrueFalse(sam::IsAlwaysPermitLogin(f.role.getSysrights())); }, nullptr}},
        {"allowlocaluser", {[](RoleFieldContext& f) { return TrueFalse(f.role.allowLocalUser); }, nullptr}},
        {"visible", {[](RoleFieldContext& f) { return TrueFalse(f.role.visible); }, nullptr}},
    };
    return table;
}

// Set under the exact field name; allowLocalUser and visible in any case.
const RoleFieldTable& RoleSetters()
{
    // The case of the keys counts here. auditLevel and AlwaysPermitLogin must be written just so,
    // although reading them takes any case; allowlocaluser and visible are lower case because
    // SetRoleField lowers those two names. A new key that should ignore case has to be added there
    // as well.
    static const RoleFieldTable table = {
        {"timebox", {nullptr, [](RoleFieldContext& f, const std::string& v) { SetTimebox(f.role, v); }}},
        {"customattr",
         {nullptr,
          [](RoleFieldContext& f, const std::string& v) {
              RefuseCustomAttrInClassic(f);
              f.role.customattr = v;
          }}},
        {"sysrights",
         {nullptr,
          [](RoleFieldContext& f, const std::string& v) { f.role.setSysrights(ParseUint32Field("sysrights", v)); }}},
        {"description", {nullptr, [](RoleFieldContext& f, const std::string& v) { f.role.setDescription(v); }}},
        {"auditLevel", {nullptr, [](RoleFieldContext& f, const std::string& v) { SetAuditLevel(f.role, v); }}},
        {"AlwaysPermitLogin",
         {nullptr, [](RoleFieldContext& f, const std::string& v) { SetAlwaysPermitLogin(f.role, v, f.field); }}},
        {"allowlocaluser",
         {nullptr,
          [](RoleFieldContext& f, const std::string& v) {
              // The field passed for messages is the user's own spelling, not the lowered key.
              f.role.setAllowLocalUser(CheckFieldEnabled(v, f.field));
          }}},
        {"visible",
         {nullptr,
          [](RoleFieldContext& f, const std::string& v) { f.role.setVisible(CheckFieldEnabled(v, f.field)); }}},
    };
    return table;
}

// Marked noreturn so the compiler knows that code after a failed row check is not reached, and the
// row used there is not null.
[[noreturn]] void UnknownRoleField() { THROW_BAD_DATA(0, "Unknown field name"); }

// The rights of the current role that are a T, as name/zone.
template <class T> Tcl::object RoleRightsOf(QMRole& role)
{
    // T serves as a filter; the name and zone are read through the base pointer. With no match the
    // result is empty.
    std::list<QMRightPtr> rights;
    role.getRoleRights(rights);
    Tcl::object result;
    for (const QMRightPtr& r : rights)
        if (std::dynamic_pointer_cast<T>(r))
            result.append(Tcl::text_object(r->getName() + "/" + r->getZoneName()));
    return result;
}

// Builds the key as SelectQMCommand does, "pc-" plus the trimmed name. Adding and removing both
// come through here, so they resolve a name in the same way.
QMRightPtr FindCommandRight(const std::string& name)
{
    return Rights()->findRight("pc-" + trimWhiteSpace(name));
}

// ---- PAM application fields ----

[[noreturn]] void UnknownPamField() { THROW_BAD_DATA(0, "Unknown field"); }

// One table serves reads and writes, with the field name passed on as typed; description and
// application are the two fields that can be set.
const FieldTable<PamApp>& PamAppFields()
{
    static const FieldTable<PamApp> table = {
        {"description",
         {[](PamApp& a) { return a.getDescription(); }, [](PamApp& a, const std::string& v) { a.setDescription(v); }}},
        {"application", {[](PamApp& a) { return a.getApp(); }, [](PamApp& a, const std::string& v) { a.setApp(v); }}},
        {"name", {[](PamApp& a) { return a.getName(); }, nullptr}},
        {"dn", {[](PamApp& a) { return a.dn(); }, nullptr}},
        {"createTime", {[](PamApp& a) { return a.getCreateTime(); }, nullptr}},
        {"modifyTime", {[](PamApp& a) { return a.getModifyTime(); }, nullptr}},
    };
    return table;
}

} // namespace

// ---- the PAM application right a user names ----

std::shared_ptr<PamApp> GetPamApp(const std::string& name)
{
    // Refused up front; otherwise the search would run for the bare prefix "pam-".
    if (name.empty())
        THROW_BAD_DATA(0, "Pam app name cannot be empty");
    IZoneManageRights* zone = Rights();
    try {
        // A right of another kind casts to null and falls through to the code below, just as a
        // NotFoundException does. Other exceptions go on to the caller.
        if (auto app = std::dynamic_pointer_cast<PamApp>(zone->findRight("pam-" + trimWhiteSpace(name))))
            return app;
    } catch (const vorn::NotFoundException&) {
        // not under that cn: a classic right is found by its application
    }
    // An NGZone has no second way to find the right, so the search by application below is for the
    // other zones.
    if (TestCurrentZone<NGZone>())
        THROW_NOT_FOUND(0, "Pam app not found");

    // The name may be an application alone or application/zone. "sshd/eng" splits into "sshd" and
    // "eng", and the second part, lower-cased, has to equal the current zone's name; plain "sshd"
    // skips that test.
    std::vector<std::string> parts;
    split(name, '/', parts);
    const std::string app = parts.empty() ? std::string() : parts[0];
    if (parts.size() > 1 && lower(parts[1]) != GetCurrentZone<IZone>()->getZoneName())
        THROW_BAD_DATA(2, "zone name does not match with current zone");
    std::vector<PamAppPtr> apps;
    zone->listPamApps(apps);
    // The application must match exactly, and the first match in the zone's order wins.
    for (const PamAppPtr& a : apps)
        if (a->getApp() == app)
            return a;
    THROW_NOT_FOUND(0, "Pam app not found");
}

// ---- roles ----

void NewRole(const std::string& name) { GetContext()->role = Roles()->newRole(name); }

void SelectRole(const std::string& name) { GetContext()->role = Roles()->getRole(name); }

void SaveRole()
{
    // Comes first because the role is then passed on straight from the context.
    CheckCurrentRole();
    IZoneManageRoles* zone = Roles();
    zone->saveRole(GetContext()->role);
}

// The role stays current if the zone throws, since it is cleared after the delete.
void DeleteRole()
{
    CheckCurrentRole();
    IZoneManageRoles* zone = Roles();
    zone->deleteRole(GetContext()->role);
    ClearRole();
}

void ListRoles()
{
    std::vector<QMRolePtr> roles;
    Roles()->getRoles(roles);
    for (QMRolePtr& r : roles)
        DisplayRole(r);
}

Tcl::object GetRoles()
{
    std::vector<QMRolePtr> roles;
    Roles()->getRoles(roles);
    Tcl::object result;
    for (const QMRolePtr& r : roles)
        result.append(Tcl::text_object(r->getName()));
    return result;
}

// Any case works for reading: "TimeBox" is looked up as "timebox", while the context keeps the
// name as typed.
std::string GetRoleField(const std::string& field)
{
    QMRolePtr role = GetCurrentRole();
    RoleFieldContext f{*role, TestCurrentZone<ClassicZone>(), field};
    const auto* row = FindField(RoleGetters(), lower(field));
    if (!row || !row->get)
        UnknownRoleField();
    return row->get(f);
}

void SetRoleField(const std::string& field, const std::string& value)
{
    QMRolePtr role = GetCurrentRole();
    RoleFieldContext f{*role, TestCurrentZone<ClassicZone>(), field};
    const std::string lowered = lower(field);
    // Two names are lowered for the lookup and the rest stay as typed, so "Visible" finds its row
    // but "Sysrights" does not.
    const std::string key = lowered == "allowlocaluser" || lowered == "visible" ? lowered : field;
    const auto* row = FindField(RoleSetters(), key);
    if (!row || !row->set)
        UnknownRoleField();
    row->set(f, value);
}

// ---- the rights of the current role ----

void AddCommandToRole(const std::string& name)
{
    // Fetched before the name is resolved, so the role comes first when both would fail. The right
    // is added to the role object and reaches the zone with SaveRole.
    QMRolePtr role = GetCurrentRole();
    role->addRight(FindCommandRight(name));
}

void RemoveCommandFromRole(const std::string& name)
{
    QMRolePtr role = GetCurrentRole();
    role->removeRight(FindCommandRight(name));
}

// Resolving through GetPamApp means that outside an NGZone the right can also be given by its
// application, with or without a zone.
void AddPamAppToRole(const std::string& name)
{
    QMRolePtr role = GetCurrentRole();
    role->addRight(GetPamApp(name));
}

void RemovePamAppFromRole(const std::string& name)
{
    QMRolePtr role = GetCurrentRole();
    role->removeRight(GetPamApp(name));
}

// Takes the environment from the current zone by name; the one selected in the context plays no
// part and is not changed.
void SetRSEnvForRole(const std::string& name)
{
    QMRolePtr role = GetCurrentRole();
    role->setRestrictEnv(GetCurrentZone<IZoneManageRS>()->getRestrictEnv(name));
}

void ClearRSEnvFromRole() { GetCurrentRole()->clearRestrictEnv(); }

Tcl::object GetRoleCommands() { return RoleRightsOf<QMCommand>(*GetCurrentRole()); }

Tcl::object GetRoleRestrictCommands()
{
    QMRolePtr role = GetCurrentRole();
    // The returned pointer is not used; the interface is requested before the role's rights are
    // read.
    GetCurrentZone<IZoneManageRS>();
    return RoleRightsOf<RestrictCommand>(*role);
}

// Returns at most one name, without a zone. The pointer starts out null, and if it is still null
// after the call the result is empty.
Tcl::object GetRoleRestrictEnv()
{
    QMRolePtr role = GetCurrentRole();
    GetCurrentZone<IZoneManageRS>();
    RSEnvPtr env;
    role->getRoleRestrictEnv(env);
    Tcl::object result;
    if (env)
        result.append(Tcl::text_object(env->getName()));
    return result;
}

// In a classic zone entries are bare names, elsewhere they carry the zone, as in "sshd" against
// "sshd/eng". That difference is why RoleRightsOf is not used here.
Tcl::object GetRoleApps()
{
    const bool classic = TestCurrentZone<ClassicZone>();
    QMRolePtr role = GetCurrentRole();
    std::list<QMRightPtr> rights;
    role->getRoleRights(rights);
    Tcl::object result;
    for (const QMRightPtr& r : rights)
        if (std::dynamic_pointer_cast<PamApp>(r))
            result.append(Tcl::text_object(classic ? r->getName() : r->getName() + "/" + r->getZoneName()));
    return result;
}

void ListRoleApps()
{
    std::list<QMRightPtr> rights;
    GetCurrentRole()->getRoleRights(rights);
    for (const QMRightPtr& r : rights)
        DisplayRight(r);
}

// ---- PAM application rights ----

void NewPamApp(const std::string& name) { GetContext()->pamApp = Rights()->newPamApp(name); }

// GetPamApp throws when it finds nothing, so a failed select leaves the earlier right current.
void SelectPamApp(const std::string& name) { GetContext()->pamApp = GetPamApp(name); }

void SavePamApp()
{
    PamAppPtr app = GetCurrentPamApp();
    Rights()->savePamApp(app);
}

// The selection is dropped last, after the zone has accepted the delete.
void DeletePamApp()
{
    PamAppPtr app = GetCurrentPamApp();
    Rights()->deletePamApp(app);
    ClearPamApp();
}

void ListPamApps()
{
    std::vector<PamAppPtr> apps;
    Rights()->listPamApps(apps);
    for (PamAppPtr& a : apps)
        DisplayPamApp(a);
}

Tcl::object GetPamApps()
{
    std::vector<PamAppPtr> apps;
    Rights()->listPamApps(apps);
    Tcl::object result;
    for (const PamAppPtr& a : apps)
        result.append(Tcl::text_object(a->getName()));
    return result;
}

// The lookup uses the name as typed, without the lowering that role fields get on reading.
std::string GetPamAppField(const std::string& field)
{
    PamAppPtr app = GetCurrentPamApp();
    const auto* row = FindField(PamAppFields(), field);
    if (!row || !row->get)
        UnknownPamField();
    return row->get(*app);
}

// The name, dn and time rows have no setter, so writing them ends in the same error as an unknown
// field. A change stays in the object until SavePamApp.
void SetPamAppField(const std::string& field, const std::string& value)
{
    PamAppPtr app = GetCurrentPamApp();
    const auto* row = FindField(PamAppFields(), field);
    if (!row || !row->set)
        UnknownPamField();
    row->set(*app, value);
}
