// The zone computer commands: one current zone computer, its profile
// properties read and changed in memory, written by save_zone_computer.
#include "computer_funcs.h"

#include "commands/field_rules.h"
#include "commands/zone_map.h"
#include "directory/ldap_lookup.h"
#include "display_funcs.h"
#include "marlok.h"
#include "mlk_user.h"
#include "tcl_help.h"
#include "zel/constants.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"
#include "zone/ngzone.h"

#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

// These are the keys stored in the profile, not the field names of the commands: the field
// "enabled" is kept under "unix_enabled".
const char CPUS[] = "cpus";
const char AGENT_VERSION[] = "agentVersion";
const char UNIX_ENABLED[] = "unix_enabled";

IZoneSupportComputer* Computers() { return GetCurrentZone<IZoneSupportComputer>(); }

// A missing key is how an unset property is held, which is why the setters below erase the key
// instead of storing a marker.
std::string PropertyOrUnset(const ZoneComputer& c, const char* key)
{
    auto it = c.keywords.find(key);
    return it == c.keywords.end() ? std::string(UNSET_VALUE) : it->second;
}

void SetCpus(ZoneComputer& c, const std::string& value)
{
    if (IsUnsetValue(value))
        c.keywords.erase(CPUS);
    else
        c.keywords[CPUS] = uitoa(ParseUint32Field(CPUS, value), 10);
}

// Stored as "true" or "false", while the getter in ComputerFields hands back "1" or "0".
void SetEnabled(ZoneComputer& c, const std::string& value)
{
    if (IsUnsetValue(value))
        c.keywords.erase(UNIX_ENABLED);
    else
        c.keywords[UNIX_ENABLED] = CheckFieldEnabled(value, "enabled") ? "true" : "false";
}

// Maps each field name to its getter and setter. A null setter makes the field read-only, and
// setting it ends in "Unknown field"; agentVersion has a setter that throws, to give a message of
// its own.
const FieldTable<ZoneComputer>& ComputerFields()
{
    static const FieldTable<ZoneComputer> table = {
        {"cpus", {[](ZoneComputer& c) { return PropertyOrUnset(c, CPUS); }, SetCpus}},
        {"enabled",
         {[](ZoneComputer& c) {
              auto it = c.keywords.find(UNIX_ENABLED);
              if (it == c.keywords.end())
                  return std::string(UNSET_VALUE);
              // Only "true", in whatever case, counts as enabled; another stored text reads as
              // "0", and a missing key was already answered as unset.
              return std::string(lower(it->second) == "true" ? "1" : "0");
          },
          SetEnabled}},
        {"agentVersion",
         {[](ZoneComputer& c) { return PropertyOrUnset(c, AGENT_VERSION); },
          [](ZoneComputer&, const std::string&) { THROW_BAD_DATA(0, "Can not set agentVersion manually"); }}},
        {"dnsname", {[](ZoneComputer& c) { return c.profile.getString(AD_CN, EMPTY_STRING); }, nullptr}},
        {"dn", {[](ZoneComputer& c) { return c.profile.getString(AD_DN, EMPTY_STRING); }, nullptr}},
        {"addn", {[](ZoneComputer& c) { return c.computer.dn(); }, nullptr}},
        {"createTime", {[](ZoneComputer& c) { return c.profile.getString(AD_WHEN_CREATED, EMPTY_STRING); }, nullptr}},
        {"modifyTime", {[](ZoneComputer& c) { return c.profile.getString(AD_WHEN_CHANGED, EMPTY_STRING); }, nullptr}},
    };
    return table;
}

[[noreturn]] void UnknownField() { THROW_BAD_DATA(0, "Unknown field"); }

} // namespace

void ListZoneComputers()
{
    std::vector<std::shared_ptr<ZoneComputer>> computers;
    Computers()->getZoneComputers(EMPTY_STRING, computers);
    for (auto& c : computers)
        DisplayComputer(c);
}

Tcl::object GetZoneComputers()
{
    std::vector<std::shared_ptr<ZoneComputer>> computers;
    Computers()->getZoneComputers(EMPTY_STRING, computers);
    Tcl::object result;
    for (const auto& c : computers)
        result.append(Tcl::text_object(c->name));
    return result;
}

void NewZoneComputer(const std::string& name) { GetContext()->zoneComputer = Computers()->newZoneComputer(name); }

// The context is assigned after the lookup returns, so a lookup that throws leaves the earlier
// computer selected.
void SelectZoneComputer(const std::string& name)
{
    GetContext()->zoneComputer = Computers()->getZoneComputer(name);
}

void SaveZoneComputer()
{
    CheckCurrentZoneComputer();
    IZoneSupportComputer* zone = Computers();
    zone->saveZoneComputer(GetContext()->zoneComputer);
}

// Deletes the current computer's profile and, with -all, its computer zone too. Everything that
// can refuse the request, such as a stray argument or the wrong zone type, is dealt with before
// the first deletion.
void DeleteZoneComputer(const Tcl::object& args)
{
    SwitchTable table;
    AddSwitch(table, SwitchDef("-all"));
    std::vector<std::string> pos;
    ParseArgs(table, args, pos);
    if (!pos.empty())
        throw Tcl::tcl_syntax_error();
    std::shared_ptr<ZoneComputer> computer = GetCurrentZoneComputer();
    IZoneSupportComputer* zone = Computers();
    // Copied up front, as both the search for the computer zone and the path built after the
    // deletion need it.
    const std::string dnsName = computer->dnsName;
    Context* ctx = GetContext();

    // With -all the computer zone is found before anything is deleted, so
    // that a zone without computer zones refuses with the profile intact.
    IZonePtr machineZone;
    if (table["-all"].present) {
        // Only a tree zone can have computer zones, so -all in another type of zone is an error
        // and not quietly ignored.
        if (!dynamic_cast<TreeZone*>(ctx->zone.get()))
            ThrowWrongZoneType();
        try {
            machineZone = MachineZone::Open(ctx->zone, dnsName);
        } catch (const std::exception& e) {
            // A missing container or scope: the computer has no computer
            // zone. Anything else is the user's to see.
            if (!IsAbsence(e))
                throw;
        }
    }

    // The profile goes first and the selection is cleared right after it, so that a failure while
    // removing the computer zone does not leave a deleted computer selected.
    zone->deleteZoneComputer(computer);
    ClearZoneComputer();
    if (!machineZone)
        return;
    // For the computer "host1" this is "host1@" followed by the path of the zone;
    // ForgetRemovedZone gets it along with the removed zone.
    const std::string path = dnsName + "@" + ctx->zone->getPath();
    machineZone->remove();
    ForgetRemovedZone(machineZone, path);
}

// Reads from the computer in memory, so it shows values that were set but not yet saved.
std::string GetZoneComputerField(const std::string& field)
{
    std::shared_ptr<ZoneComputer> computer = GetCurrentZoneComputer();
    const auto* row = FindField(ComputerFields(), field);
    if (!row || !row->get)
        UnknownField();
    return row->get(*computer);
}

void SetZoneComputerField(const std::string& field, const std::string& value)
{
    std::shared_ptr<ZoneComputer> computer = GetCurrentZoneComputer();
    const auto* row = FindField(ComputerFields(), field);
    // A field that is not in the table and one without a setter, such as "dn", get the same error.
    if (!row || !row->set)
        UnknownField();
    // Changes the selected computer in memory only; SaveZoneComputer writes it.
    row->set(*computer, value);
}
