// What the get/set field commands share: one table per object kind from
// field name to getter and setter, and the parse rules the setters use, so
// that a value is checked before it reaches the object.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

// "-" is how a user clears a field, and how an unset field reads back.
inline constexpr char UNSET_VALUE[] = "-";
inline bool IsUnsetValue(const std::string& value) { return value == UNSET_VALUE; }

// A number a user typed for a field: digits only (of the base: 8 or 10), no
// sign, no blanks, at most max. Anything else fails with
// vorn::BadDataException, result code 2, "Invalid value for <field>: <value>";
// nothing is ever read as 0 or cut to fit.
uint64_t ParseNumberField(const std::string& field, const std::string& value, uint64_t max = UINT32_MAX,
                          int base = 10);
inline uint32_t ParseUint32Field(const std::string& field, const std::string& value)
{
    return static_cast<uint32_t>(ParseNumberField(field, value, UINT32_MAX));
}

// A profile field as the field commands read it back: the value, or "-"
// when it is not set.
std::string NumberOrUnset(const std::pair<bool, uint32_t>& field);
std::string TextOrUnset(const std::pair<bool, std::string>& field);

// A UNIX user or group name a user typed; "-" unsets it. An empty name, or
// one with a ":" that would end it early in a passwd or group line, is
// refused with code 0, "value not allowed for this field".
std::pair<bool, std::string> ParseUnixNameField(const std::string& value);

namespace Tcl {
class object;
}

// The name a zone user or zone group is selected by, "?-unix? name";
// byUnixName tells whether -unix came. Any other form is a syntax error.
std::string ParseProfileSelection(const Tcl::object& args, bool& byUnixName);

// In an SFU zone a user or group name must name the zone's domain; other
// zones take any name.
void CheckSfuName(const std::string& name);

// One row of a field table. An empty getter or setter means the field
// cannot be read, or set, that way; the command then treats the name as it
// treats an unknown one.
template <class Obj, class... GetArgs> struct FieldRow {
    std::function<std::string(Obj&, GetArgs...)> get;
    std::function<void(Obj&, const std::string&)> set;
};

// Field names are compared exactly; case matters.
template <class Obj, class... GetArgs> using FieldTable = std::map<std::string, FieldRow<Obj, GetArgs...>>;

// The row of the name, or null.
template <class Obj, class... GetArgs>
const FieldRow<Obj, GetArgs...>* FindField(const FieldTable<Obj, GetArgs...>& table, const std::string& name)
{
    auto it = table.find(name);
    return it == table.end() ? nullptr : &it->second;
}
