/*
 * Checks text typed for a field and turns stored fields back into text. The parsers throw instead
 * of returning a partial result, so a setter that parses first leaves its object untouched on bad
 * input. ParseNumberField does not know "-", so its caller has to test IsUnsetValue beforehand,
 * whereas ParseUnixNameField makes that test itself.
 */
#include "commands/field_rules.h"

#include "schema/zschema.h"
#include "tcl_help.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <vector>

uint64_t ParseNumberField(const std::string& field, const std::string& value, uint64_t max, int base)
{
    auto refuse = [&]() -> uint64_t {
        THROW_BAD_DATA(2, "Invalid value for %s: %s", field.c_str(), printable(value).c_str());
    };
    if (value.empty() || (base != 8 && base != 10))
        return refuse();
    uint64_t n = 0;
    for (char c : value) {
        // The upper bound follows the base, so 8 and 9 are refused in base 8.
        if (c < '0' || c >= '0' + base)
            return refuse();
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, so n can neither pass max nor wrap. With max 255, base 10 and
        // n 25, a 5 passes since 250 / 10 is 25, but a 6 fails since 249 / 10 is 24. digit > max
        // comes first because max - digit is unsigned and would wrap.
        if (digit > max || n > (max - digit) / static_cast<uint64_t>(base))
            return refuse();
        n = n * static_cast<uint64_t>(base) + digit;
    }
    return n;
}

std::string NumberOrUnset(const std::pair<bool, uint32_t>& field)
{
    return field.first ? uitoa(field.second, 10) : std::string(UNSET_VALUE);
}

std::string TextOrUnset(const std::pair<bool, std::string>& field)
{
    return field.first ? field.second : std::string(UNSET_VALUE);
}

std::pair<bool, std::string> ParseUnixNameField(const std::string& value)
{
    // Tested before the name checks, so "-" can never be stored as a name.
    if (IsUnsetValue(value))
        return {false, ""};
    if (value.empty() || value.find(':') != std::string::npos)
        THROW_BAD_DATA(0, "value not allowed for this field");
    return {true, value};
}

std::string ParseProfileSelection(const Tcl::object& args, bool& byUnixName)
{
    SwitchTable table;
    AddSwitch(table, SwitchDef("-unix"));
    std::vector<std::string> positionals;
    ParseArgs(table, args, positionals);
    if (positionals.size() != 1)
        throw Tcl::tcl_syntax_error();
    byUnixName = table["-unix"].present;
    return positionals[0];
}

void CheckSfuName(const std::string& name)
{
    IZone* zone = GetCurrentZone<IZone>();
    if (zone->getSchemaType() != SCHEMA_SFU)
        return;
    auto* sfu = dynamic_cast<SchemaSfu*>(zone->getSchema());
    if (sfu)
        sfu->checkUserGroupName(name);
}
