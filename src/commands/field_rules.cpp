#include "commands/field_rules.h"

#include "zel/text.h"
#include "zel/vorn_exception.h"

uint64_t ParseNumberField(const std::string& field, const std::string& value, uint64_t max, int base)
{
    auto refuse = [&]() -> uint64_t {
        THROW_BAD_DATA(2, "Invalid value for %s: %s", field.c_str(), printable(value).c_str());
    };
    if (value.empty() || (base != 8 && base != 10))
        return refuse();
    uint64_t n = 0;
    for (char c : value) {
        if (c < '0' || c >= '0' + base)
            return refuse();
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (digit > max || n > (max - digit) / static_cast<uint64_t>(base))
            return refuse();
        n = n * static_cast<uint64_t>(base) + digit;
    }
    return n;
}
