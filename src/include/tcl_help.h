// Registration, help registry, switch parsing and the guarded accessors of the
// current selection.
#pragma once

#include "selection_fwd.h"
#include "tcl/cpptcl.h"
#include "zone/zone.h"

#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

// ---- help registry and registration ----

struct HelpText {
    std::string abbrev;
    std::string text;
};

// Full command name to help entry, in byte order of the names.
std::map<std::string, HelpText> HelpTextsSnapshot();

void AddCommand(std::string name, std::string abbrev, std::string usage, std::string help);
void LoadFuncs();
void FuncHelp(const std::string& pattern);

// The extended attribute names shown in the help of the field commands:
// AIX then HP-UX user fields, and AIX group fields, joined with ", ".
std::string getAllExtUserAttrsStr(bool skipLocal);
std::string getAllExtGroupAttrsStr(bool skipLocal);

// ---- switch parsing ----

class SwitchDef {
public:
    enum SwitchDataType { STRING = 0, NUMERIC = 1, NONE = 2 };

    SwitchDef() = default;
    explicit SwitchDef(const std::string& key) : key_(key), hasArg_(false), type_(NONE) {}
    SwitchDef(const std::string& key, SwitchDataType type) : key_(key), hasArg_(true), type_(type) {}

    std::string key() const { return key_; }
    bool hasArg() const { return hasArg_; }
    SwitchDataType type() const { return type_; }
    bool isArgValid() const;

    std::string value;
    bool present = false;

private:
    std::string key_;
    bool hasArg_ = false;
    SwitchDataType type_ = NONE;
};

typedef std::map<std::string, SwitchDef> SwitchTable;

// Adds a switch to a table under its own key.
inline void AddSwitch(SwitchTable& table, const SwitchDef& def) { table[def.key()] = def; }

void ParseArgs(SwitchTable& table, const Tcl::object& args, std::vector<std::string>& positionals);
// The same, with the positional words as they came, for words that may be
// bytes (a binary SID).
void ParseArgs(SwitchTable& table, const Tcl::object& args, std::vector<Tcl::object>& positionals);
bool GetUPNArg(const Tcl::object& args, std::vector<std::string>& positionals, int required);
bool GetUPNArg(const Tcl::object& args, std::vector<Tcl::object>& positionals, int required);
std::string GetArgString(const Tcl::object& list, size_t index);
// The list length; fewer than n elements: "Not enough arguments".
unsigned long CheckArgs(const Tcl::object& args, unsigned long n);

// ---- guarded accessors of the current selection ----
// Each throws vorn::BadDataException (code 0) naming what must be selected.

std::shared_ptr<NssZoneUser> GetCurrentNssZUser();
std::shared_ptr<NssLocalUser> GetCurrentNssLocalUser();
std::shared_ptr<Assignment> GetCurrentAssignment();
void CheckAssignment();
void CheckObject();
NssGroup* GetCurrentZGroup();
NssGroup* GetCurrentLocalGroup();
void CheckCurrentRole();
std::shared_ptr<QMRole> GetCurrentRole();
void CheckCurrentRSEnv();
std::shared_ptr<RSEnv> GetCurrentRSEnv();
std::shared_ptr<PamApp> GetCurrentPamApp();
std::shared_ptr<QMCommand> GetCurrentQMCommand();
std::shared_ptr<RestrictCommand> GetCurrentRestrictCommand();
void CheckCurrentZoneComputer();
std::shared_ptr<ZoneComputer> GetCurrentZoneComputer();

// The current zone; "Must set current zone" when there is none.
IZone* CurrentZoneOrThrow();
[[noreturn]] void ThrowWrongZoneType();

// The current zone seen as T; "Wrong zone type" when it is not one. The
// pointer stays valid while the zone is current.
template <class T> T* GetCurrentZone()
{
    IZone* zone = CurrentZoneOrThrow();
    if constexpr (std::is_same_v<T, IZone>) {
        return zone;
    } else {
        T* t = dynamic_cast<T*>(zone);
        if (!t)
            ThrowWrongZoneType();
        return t;
    }
}

template <class T> bool TestCurrentZone() { return dynamic_cast<T*>(CurrentZoneOrThrow()) != nullptr; }

// Dropping a selection only drops the Context's reference.
void ClearNssZUser();
void ClearNssLocalUser();
void ClearAssignment();
void ClearZGroup();
void ClearLocalGroup();
void ClearZoneComputer();
void ClearRole();
void ClearQMCommand();
void ClearRSEnv();
void ClearRestrictCommand();
void ClearPamApp();
void ClearNisMap();
// Every object that belongs to a zone, then the zone; the directory object
// and the zone map stay.
void ClearZone();

bool IsInteractive();
// Asks on standard input before a removal when the Context is interactive.
bool AreYouSure(const std::string& what);
// Reads a yes/no field value; anything else fails with code 2.
bool CheckFieldEnabled(const std::string& value, const std::string& field);
// The PAM application right a user names in the current zone.
std::shared_ptr<PamApp> GetPamApp(const std::string& name);
