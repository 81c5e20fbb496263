// Registration, help registry, switch parsing and the guarded accessors of the
// current selection.
#pragma once

#include "tcl/cpptcl.h"

#include <map>
#include <string>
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
bool GetUPNArg(const Tcl::object& args, std::vector<std::string>& positionals, int required);
std::string GetArgString(const Tcl::object& list, size_t index);
