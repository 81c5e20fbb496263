// Delegation of zone rights: each right is a row of checks, the objects
// its task goes on and the store-side task that follows.
#include "zone/zone.h"

#include "directory/binding_create.h"
#include "directory/ldap_lookup.h"
#include "directory/mybinding.h"
#include "sddl/delegation.h"
#include "sddl/sd_directory_live.h"
#include "tcl_help.h"
#include "zone/classic_zone.h"
#include "zone/ngzone.h"
#include "zel/ldap_codes.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/vorn_exception.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// The values that start with Current ask TestCurrentZone and ignore the zone whose right is
// delegated; the other tests look at that zone itself.
enum class Check {
    Joinable,           // the zone has computers
    NotSfu,             // "Right not supported for SFU zone: %s"
    ZoneUsers,
    ZoneGroups,
    NisMaps,
    Store,              // the zone has an authorization store side
    CurrentIsClassic,   // "Invalid right for this zone: %s"
    CurrentNotComputer, // "Right not supported for computer zone: %s"
    NotClassicComputer, // a classic computer zone shares the classic zone's object
    Never,
};

// For example, enable_qm shares a row with delete_zone and change_zone but runs CurrentIsClassic
// alone, since the other two conditions name the other rights.
struct Condition {
    Check check;
    const char* only; // the one right of the row it applies to; null: all
};

// TargetsOf turns the value into objects. None gives an empty list, so delegateRight writes no
// directory entry and goes straight on to the store-side task.
enum class Target { None, Computers, ZoneUsers, ZoneGroups, ZoneObject, NisServersGroup, UsersThenGroups, NisMaps };

enum class Then {
    None,
    SameRight,         // the store-side task of the same name
    ComputerZoneScope, // after "delete_zone" in a computer zone
    Assignments,       // by the kind of the current zone
};

// The conditions must cover what the row uses later: Joinable for Computers and NisServersGroup,
// ZoneUsers and ZoneGroups for their containers, NisMaps for its own, Store for SameRight and
// Assignments. Without them TargetsOf throws std::bad_cast or delegateRight calls through a null
// pointer.
struct ZoneRightRow {
    std::vector<const char*> rights;
    std::vector<Condition> conditions;
    Target target;
    const char* task; // null: the right's own name
    bool zoneSchema;  // the zone's schema type goes with the task, else 0
    Then then;
};

const std::vector<ZoneRightRow>& Rows()
{
    // Built once, on the first call, and not changed afterwards, so the pointers RowOf returns
    // stay valid. The braces fill the fields by position: moving a field of ZoneRightRow means
    // changing the rows too.
    static const std::vector<ZoneRightRow> rows = {
        {{"join", "change_computer", "delete_computer", "add_user_group_to_computer_zone",
          "delete_user_group_from_computer_zone", "modify_user_group_in_computer_zone"},
         {{Check::Joinable, nullptr}},
         Target::Computers,
         nullptr,
         false,
         Then::None},
        {{"add_user", "delete_user", "change_user"},
         {{Check::NotSfu, nullptr}, {Check::ZoneUsers, nullptr}},
         Target::ZoneUsers,
         nullptr,
         true,
         Then::None},
        {{"add_group", "delete_group", "change_group"},
         {{Check::NotSfu, nullptr}, {Check::ZoneGroups, nullptr}},
         Target::ZoneGroups,
         nullptr,
         true,
         Then::None},
        {{"delete_zone", "change_zone", "enable_qm"},
         {{Check::CurrentIsClassic, "enable_qm"},
          {Check::NotClassicComputer, "delete_zone"},
          {Check::NotClassicComputer, "change_zone"}},
         Target::ZoneObject,
         nullptr,
         false,
         Then::ComputerZoneScope},
        {{"nisservers"}, {{Check::Joinable, nullptr}}, Target::NisServersGroup, "nisservers", false, Then::None},
        {{"import"},
         {{Check::ZoneUsers, nullptr}, {Check::ZoneGroups, nullptr}},
         Target::UsersThenGroups,
         "import",
         false,
         Then::None},
        {{"manage_roles_and_rights"},
         {{Check::CurrentNotComputer, nullptr}, {Check::Store, nullptr}},
         Target::None,
         nullptr,
         false,
         Then::SameRight},
        {{"manage_role_assignments"}, {{Check::Store, nullptr}}, Target::None, nullptr, false, Then::Assignments},
        {{"add_remove_nismap_entry", "modify_nismap_entry", "remove_nismap", "add_nismap"},
         {{Check::NisMaps, nullptr}},
         Target::NisMaps,
         nullptr,
         false,
         Then::None},
        {{"add_computer_zone", "add_computer_role"},
         {{Check::Joinable, nullptr}, {Check::Store, nullptr}},
         Target::Computers,
         "add_czone_crole_in_computer_cont",
         false,
         Then::SameRight},
        {{"delete_computer_zone", "delete_computer_role"},
         {{Check::Joinable, nullptr}, {Check::Store, nullptr}},
         Target::Computers,
         "del_czone_crole_in_computer_cont",
         false,
         Then::SameRight},
        {{"delegate_permission_for_computer_zone"},
         {{Check::Joinable, nullptr}, {Check::Store, nullptr}},
         Target::Computers,
         "deleg_perm_czone_in_computer_cont",
         false,
         Then::SameRight},
        {{"modify_computer_role"}, {{Check::Never, nullptr}}, Target::None, nullptr, false, Then::None},
    };
    return rows;
}

// The match is exact and case-sensitive, in table order, so a right listed in two rows would get
// the first. Null means an unknown right, which delegateRight reports.
const ZoneRightRow* RowOf(const std::string& right)
{
    for (const ZoneRightRow& row : Rows())
        for (const char* r : row.rights)
            if (right == r)
                return &row;
    return nullptr;
}

// The cases set pass and, where the default text does not fit, the message; the one throw follows
// the switch. A message needs exactly one %s, which takes the right.
void RunCheck(NssZone& zone, Check check, const std::string& right)
{
    const char* message = "Right not supported: %s";
    bool pass = true;
    switch (check) {
    case Check::Joinable:
        // The cast gives null when the zone lacks the interface, and null converts to false.
        pass = dynamic_cast<IZoneJoinable*>(&zone);
        break;
    case Check::NotSfu:
        pass = zone.getSchemaType() != SCHEMA_SFU;
        message = "Right not supported for SFU zone: %s";
        break;
    case Check::ZoneUsers:
        pass = dynamic_cast<IZoneSupportNssZoneUser*>(&zone);
        break;
    case Check::ZoneGroups:
        pass = dynamic_cast<IZoneSupportNssZoneGroup*>(&zone);
        break;
    case Check::NisMaps:
        pass = dynamic_cast<IZoneSupportNisMaps*>(&zone);
        break;
    case Check::Store:
        pass = dynamic_cast<ZoneUsesQM*>(&zone);
        break;
    case Check::CurrentIsClassic:
        pass = TestCurrentZone<ClassicZone>();
        message = "Invalid right for this zone: %s";
        break;
    case Check::CurrentNotComputer:
        // Either kind of computer zone is refused, so both tests must fail for the check to pass.
        pass = !TestCurrentZone<MachineZone>() && !TestCurrentZone<ClassicMachineZone>();
        message = "Right not supported for computer zone: %s";
        break;
    case Check::NotClassicComputer:
        pass = !dynamic_cast<ClassicMachineZone*>(&zone);
        break;
    case Check::Never:
        // The row with this check keeps modify_computer_role a known name: it is refused as not
        // supported, where without a row it would be reported as unknown.
        pass = false;
        break;
    }
    if (!pass)
        THROW_BAD_DATA(0, message, right.c_str());
}

// The NIS servers group of the zone, made first when it is missing.
vorn::ADObject NisServersGroup(NssZone& zone, IZoneJoinable& joinable)
{
    const std::string dn = vorn::DN::childDN(joinable.getComputerContainer().dn(), "zone_nis_servers", AD_CN);
    try {
        vorn::ADObject group = zone.binding->fetch(dn, nullptr, AD_ALL_OBJECTS);
        if (ObjectCategoryText(group) != AD_GROUP_CATEGORY)
            THROW_BAD_DATA(0, "zone_nis_servers is not a group");
        return group;
    } catch (const LDAPException& e) {
        // Only a missing group falls through to the creation; after any other directory error it
        // is not known whether the group exists.
        if (e.rc() != ldap_code::NO_SUCH_OBJECT)
            throw;
    }
    joinable.createNisServersGroup();
    // Fetched again so that the caller gets the object as the directory holds it after the
    // creation; a failure now goes to the caller.
    return zone.binding->fetch(dn, nullptr, AD_ALL_OBJECTS);
}

// The reference casts throw std::bad_cast where a pointer cast would give null, so this must run
// after the row's conditions have passed.
std::vector<vorn::ADObject> TargetsOf(NssZone& zone, Target target)
{
    switch (target) {
    case Target::None:
        return {};
    case Target::Computers:
        return {dynamic_cast<IZoneJoinable&>(zone).getComputerContainer()};
    case Target::ZoneUsers:
        return {dynamic_cast<IZoneSupportNssZoneUser&>(zone).getZUserContainer()};
    case Target::ZoneGroups:
        return {dynamic_cast<IZoneSupportNssZoneGroup&>(zone).getZGroupContainer()};
    case Target::ZoneObject:
        return {zone.zoneObject};
    case Target::NisServersGroup:
        return {NisServersGroup(zone, dynamic_cast<IZoneJoinable&>(zone))};
    case Target::UsersThenGroups:
        return {dynamic_cast<IZoneSupportNssZoneUser&>(zone).getZUserContainer(),
                dynamic_cast<IZoneSupportNssZoneGroup&>(zone).getZGroupContainer()};
    case Target::NisMaps:
        return {dynamic_cast<IZoneSupportNisMaps&>(zone).getNisContainer()};
    }
    return {};
}

} // namespace

// For add_computer_role, Joinable and Store are checked, the computer container gets the entries
// of add_czone_crole_in_computer_cont with schema type 0, and then the scope is given
// add_computer_role itself.
void NssZone::delegateRight(const std::string& right, std::string principal)
{
    // Descriptors are written as DACLs alone; the binding gets its own
    // flags back afterwards.
    SdFlagsScope flags(binding, false);
    const ZoneRightRow* row = RowOf(right);
    if (!row)
        THROW_BAD_DATA(0, "Unknown right: %s", right.c_str());
    // Runs before the targets are collected, because collecting them can already change the
    // directory: a missing NIS servers group is created there.
    for (const Condition& c : row->conditions)
        if (!c.only || right == c.only)
            RunCheck(*this, c.check, right);

    std::vector<vorn::ADObject> targets = TargetsOf(*this, row->target);
    const std::string task = row->task ? row->task : right;
    const int schemaType = row->zoneSchema ? getSchemaType() : 0;
    // Every target gets its entries before the first is written.
    for (vorn::ADObject& t : targets) {
        // Read anew first, so that the new entries join the descriptor the directory holds now.
        ReloadDescriptor(binding, t);
        DelegateRightBySDDL(t, task, principal, schemaType);
    }
    // With import, a failure while preparing the group container leaves the user container
    // unwritten too. The updates themselves are separate: if the second fails, the first stays and
    // the store-side task is not run.
    for (vorn::ADObject& t : targets)
        binding->update(t, -1);

    // Null in a zone without a store side; the Store condition rules that out for the rows with
    // SameRight or Assignments.
    auto* qm = dynamic_cast<ZoneUsesQM*>(this);
    switch (row->then) {
    case Then::None:
        break;
    case Then::SameRight:
        qm->delegateQMRight(right, principal);
        break;
    case Then::ComputerZoneScope:
        // change_zone and enable_qm share this row but end here without a store-side task;
        // delete_zone has one only in a MachineZone.
        if (right == "delete_zone" && dynamic_cast<MachineZone*>(this))
            qm->delegateQMRight("delete_qmscope_of_current_computer_zone", principal);
        break;
    case Then::Assignments:
        // The current zone picks the name of the task, while the call goes to the scope of this
        // zone.
        qm->delegateQMRight(TestCurrentZone<TreeZone>() || TestCurrentZone<ClassicZone>()
                                ? "manage_role_assignments"
                                : "manage_role_assignments_in_czone_crole",
                            principal);
        break;
    }
}

void NssZone::delegateInitRights(vorn::ADObject zoneObject, const std::shared_ptr<MyBinding>& binding)
{
    // Only the descriptor is written, read afresh.
    vorn::ADObject object(zoneObject.dn());
    // No principal is passed in: the rights go to the user the binding reports.
    const std::string user = vorn::getBindingUser(binding->getBinding());
    // Set before the reload and kept until the return, so that the read and the write of the
    // descriptor run under the same flags.
    SdFlagsScope flags(binding, false);
    ReloadDescriptor(binding, object);
    DelegateRightBySDDL(object, "zone_creator", user, 0);
    binding->update(object, -1);
}
