// The role assignment commands: one current assignment, its fields read and
// changed in memory, written by save_role_assignment; and the listings of
// every assignment of the current zone's own scope.
#include "zag_funcs.h"

#include "authz/qm.h"
#include "commands/field_rules.h"
#include "directory/ldap_lookup.h"
#include "directory/mybinding.h"
#include "directory/principal.h"
#include "directory/registry.h"
#include "display_funcs.h"
#include "marlok.h"
#include "tcl_help.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/logger.h"
#include "zel/samparser.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"
#include "zone/access_zone.h"
#include "zone/classic_zone.h"
#include "zone/ngzone.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

IZoneSupportAssignment* Assignments() { return GetCurrentZone<IZoneSupportAssignment>(); }

// What a field row works on: the assignment, whether the zone is classic and,
// for the setters, the zone's assignment support (for its role look-up).
struct AssignmentField {
    Assignment& a;
    bool classic;
    IZoneSupportAssignment* zone;
};

void RefuseInClassic(const AssignmentField& f)
{
    if (f.classic)
        THROW_BAD_DATA(0, "invalid field name for role assignment in classic zone");
}

// Times are whole seconds, kept whole: a date after 2038 must survive the
// round trip. "-" clears the time.
int64_t ParseTime(const std::string& field, const std::string& value)
{
    if (IsUnsetValue(value))
        return 0;
    return static_cast<int64_t>(ParseNumberField(field, value, INT64_MAX));
}

// The fields by name; a row without a setter can only be read.
const FieldTable<AssignmentField>& Fields()
{
    static const FieldTable<AssignmentField> table = {
        {"role",
         {[](AssignmentField& f) { return f.a.getRoleName(); },
          [](AssignmentField& f, const std::string& v) { f.a.setRole(f.zone->findRole(v)); }}},
        {"from",
         {[](AssignmentField& f) { return std::to_string(f.a.from); },
          [](AssignmentField& f, const std::string& v) { f.a.from = ParseTime("from", v); }}},
        {"to",
         {[](AssignmentField& f) { return std::to_string(f.a.to); },
          [](AssignmentField& f, const std::string& v) { f.a.to = ParseTime("to", v); }}},
        {"dn", {[](AssignmentField& f) { return f.a.object.getString(AD_DN, EMPTY_STRING); }, nullptr}},
        {"createTime",
         {[](AssignmentField& f) { return f.a.object.getString(AD_WHEN_CREATED, EMPTY_STRING); }, nullptr}},
        {"modifyTime",
         {[](AssignmentField& f) { return f.a.object.getString(AD_WHEN_CHANGED, EMPTY_STRING); }, nullptr}},
        {"ptype", {[](AssignmentField& f) { return f.a.ptype; }, nullptr}},
        {"description",
         {[](AssignmentField& f) { return f.a.getDescription(); },
          [](AssignmentField& f, const std::string& v) { f.a.setDescription(v); }}},
        {"customattr",
         {[](AssignmentField& f) {
              RefuseInClassic(f);
              return f.a.customattr;
          },
          [](AssignmentField& f, const std::string& v) {
              RefuseInClassic(f);
              f.a.customattr = v;
          }}},
        {"assignee", {[](AssignmentField& f) { return f.a.assignee; }, nullptr}},
    };
    return table;
}

[[noreturn]] void UnknownField(const std::string& field) { THROW_BAD_DATA(0, "unknown field %s", field.c_str()); }

struct ListFlags {
    bool upn = false, user = false, group = false, invalid = false, visible = false;
};

ListFlags ParseListArgs(const Tcl::object& args)
{
    SwitchTable table;
    for (const char* name : {"-upn", "-user", "-group", "-invalid", "-visible"})
        AddSwitch(table, SwitchDef(name));
    std::vector<std::string> pos;
    ParseArgs(table, args, pos);
    ListFlags f;
    f.upn = table["-upn"].present;
    f.user = table["-user"].present;
    f.group = table["-group"].present;
    f.invalid = table["-invalid"].present;
    f.visible = table["-visible"].present;
    if (f.visible && !TestCurrentZone<NGZone>() && !TestCurrentZone<AccessZone>())
        throw Tcl::tcl_syntax_error("[-visible] option is supported Only in hierarchical zone.");
    if (!f.user && !f.group && !f.invalid)
        f.user = f.group = true;
    if (!pos.empty())
        throw Tcl::tcl_syntax_error();
    return f;
}

// Whether the assignment's role is visible; a role whose object is gone
// is logged and counts as not visible.
bool RoleIsVisible(const Assignment& a)
{
    try {
        MyBindingPtr binding = GetBinding(lower(vorn::DN::domainFromDN(a.role)));
        vorn::ADObject role = binding->fetch(a.role, nullptr, AD_ALL_OBJECTS);
        std::string timebox, customattr;
        uint32_t sysrights = 0;
        bool allowLocal = false, visible = true;
        sam::SamParser::ParseV2RoleData(role.getString(AZ_APP_DATA, EMPTY_STRING), timebox, sysrights, allowLocal,
                                        visible, customattr);
        return visible;
    } catch (const LDAPException& e) {
        if (!IsAbsence(e)) // a time-out or a refused read is the user's to see
            throw;
        auto log = getLogger("cli.marlok", false);
        if (log->isLevelEnabled(vorn::LL_DEBUG))
            log->log(vorn::LL_DEBUG, __FILE__, __LINE__, __func__, "Role does not exist: %s", a.role.c_str());
        return false;
    }
}

// The name of the principal of a directory assignment ("" when the flags
// leave it out), or "!" and the object's cn when the principal is gone;
// role is "/" and the role's name.
std::string DirectoryPrincipalName(const Assignment& a, const ListFlags& f, const std::string& role)
{
    try {
        vorn::ADObject object = GetADObjectByDN(a.assignee);
        object = LookupForeignUser(object);
        if (ObjectCategoryText(object) == AD_GROUP_CATEGORY)
            return f.group ? GetGroupName(object) + role : std::string();
        return f.user ? GetUserName(object, f.upn) + role : std::string();
    } catch (const LDAPException& e) {
        if (!IsAbsence(e)) // a time-out or a refused read is the user's to see
            throw;
        return f.invalid ? "!" + a.object.getString(AD_CN, EMPTY_STRING) : std::string();
    }
}

// The assignees named without the directory (the special and local ones),
// by ptype: the flag that admits them and the name they are listed under,
// null for the assignee as stored.
struct OwnNamed {
    const char* ptype;
    bool ListFlags::*admittedBy;
    const char* name;
};
const OwnNamed OWN_NAMED[] = {
    {"a", &ListFlags::group, "all ad users"},
    {"x", &ListFlags::group, "all unix users"},
    {"#", &ListFlags::user, nullptr},
    {"%", &ListFlags::group, nullptr},
};

const OwnNamed* OwnNamedOf(const Assignment& a)
{
    for (const OwnNamed& o : OWN_NAMED)
        if (a.ptype == o.ptype)
            return &o;
    return nullptr;
}

bool Incomplete(const Assignment& a) { return a.assignee.empty() || a.role.empty(); }

// Whether the assignment's principal is named from its directory object.
bool NamedFromDirectory(const Assignment& a) { return !Incomplete(a) && !OwnNamedOf(a); }

// The admission table: the name under which the flags list the
// assignment, or "" when they leave it out; role as above.
std::string ListedName(const Assignment& a, const ListFlags& f, const std::string& role)
{
    if (Incomplete(a))
        return f.invalid ? "!" + a.object.getString(AD_CN, EMPTY_STRING) : std::string();
    if (const OwnNamed* o = OwnNamedOf(a))
        return f.*o->admittedBy ? (o->name ? o->name : a.assignee) + role : std::string();
    return DirectoryPrincipalName(a, f, role);
}

// Lists (display) or names every assignment of the zone's own scope that
// the switches admit. Principals that cannot be named for want of a
// binding are reported together after the last line when listing, and end
// the command at once otherwise.
Tcl::object GetRoleAssignments(const Tcl::object& args, bool display)
{
    const ListFlags f = ParseListArgs(args);
    Tcl::object result;
    std::set<std::string> unnamed;
    std::vector<AssignmentPtr> all;
    Assignments()->getAssignments(EMPTY_STRING, all);
    // Many assignments share a few roles: each role is read once.
    std::map<std::string, bool> visibleRoles;
    auto visible = [&](const Assignment& a) {
        auto it = visibleRoles.find(a.role);
        if (it == visibleRoles.end())
            it = visibleRoles.emplace(a.role, RoleIsVisible(a)).first;
        return it->second;
    };
    std::vector<AssignmentPtr> listed;
    for (AssignmentPtr& a : all)
        if (!f.visible || (!a->role.empty() && visible(*a)))
            listed.push_back(a);
    // Their principals are read together, once for naming and display.
    std::vector<std::string> principals;
    for (const AssignmentPtr& a : listed)
        if (NamedFromDirectory(*a))
            principals.push_back(a->assignee);
    ObjectsByDn objects(principals);
    // Many assignments share a few roles: each role's name is made once.
    std::map<std::string, std::string> roleNames;
    for (AssignmentPtr& a : listed) {
        auto role = roleNames.find(a->role);
        if (role == roleNames.end())
            role = roleNames.emplace(a->role, "/" + a->getRoleName()).first;
        std::string name;
        try {
            name = ListedName(*a, f, role->second);
        } catch (const vorn::NotFoundException& e) {
            if (!display)
                throw;
            unnamed.insert(e.what());
            continue;
        }
        if (name.empty())
            continue;
        if (display)
            DisplayAssignment(a, f.upn);
        else
            result.append(Tcl::text_object(name));
    }
    if (!unnamed.empty()) {
        std::string message;
        for (const std::string& text : unnamed)
            message += text + "\n";
        THROW_NOT_FOUND(0, "%s", message.c_str());
    }
    return result;
}

} // namespace

void SelectAssignment(const std::string& text)
{
    AssignmentPtr a = Assignments()->getAssignment(text);
    GetContext()->assignment = a;
}

void NewAssignment(const std::string& principal)
{
    AssignmentPtr a = Assignments()->newAssignment(principal);
    GetContext()->assignment = a;
}

void SaveAssignment()
{
    CheckAssignment();
    Assignments()->saveAssignment(GetContext()->assignment);
}

void DeleteAssignment()
{
    CheckAssignment();
    Assignments()->deleteAssignment(GetContext()->assignment);
    ClearAssignment();
}

std::string GetAssignmentField(const std::string& field)
{
    AssignmentPtr a = GetCurrentAssignment();
    AssignmentField f{*a, TestCurrentZone<ClassicZone>(), nullptr};
    const auto* row = FindField(Fields(), field);
    if (!row || !row->get)
        UnknownField(field);
    return row->get(f);
}

void SetAssignmentField(const std::string& field, const std::string& value)
{
    CheckAssignment();
    IZoneSupportAssignment* zone = Assignments();
    AssignmentField f{*GetContext()->assignment, TestCurrentZone<ClassicZone>(), zone};
    const auto* row = FindField(Fields(), field);
    if (!row || !row->set)
        UnknownField(field);
    row->set(f, value);
}

void ListAssignments(const Tcl::object& args) { GetRoleAssignments(args, true); }

Tcl::object GetAssignments(const Tcl::object& args) { return GetRoleAssignments(args, false); }
