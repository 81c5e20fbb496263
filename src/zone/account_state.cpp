// Local account states and alias suffixes.
#include "mlk_user.h"

#include "zel/vorn_exception.h"

#include <cctype>
#include <climits>

// "-" is accepted besides the listed keys, though the message does not name it. On refusal the old
// value stays, and the message lists each key with its word, as in 1 (for "enable").
void LocalAccountState::set(const std::string& text)
{
    if (text == "-" || keys.count(text)) {
        value = text;
        return;
    }
    std::string message = "Invalid value. Accepted value are ";
    bool first = true;
    for (const auto& [key, word] : keys) {
        if (!first)
            message += ",";
        first = false;
        message += key + " (for \"" + word + "\")";
    }
    message += ".";
    THROW_BAD_DATA(2, "%s", message.c_str());
}

// The keys are filled after the base constructor has received v, so v is not checked against them
// here.
LocalUserState::LocalUserState(const std::string& v) : LocalAccountState(v)
{
    keys = {{"1", "enable"}, {"2", "disable"}, {"3", "remove"}};
}

// Groups have no "disable": set refuses "2" for them.
LocalGroupState::LocalGroupState(const std::string& v) : LocalAccountState(v)
{
    keys = {{"1", "enable"}, {"3", "remove"}};
}

namespace {

// atoi's reading, held at the int range instead of overflowing.
int ReadNumber(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long n = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // n is at most INT_MAX + 1 before this step, so the product fits long long for any number
        // of digits.
        n = n * 10 + (text[i] - '0');
        if (n > static_cast<long long>(INT_MAX) + 1)
            n = static_cast<long long>(INT_MAX) + 1; // past both limits; stop growing
    }
    if (negative)
        return n > INT_MAX ? INT_MIN : static_cast<int>(-n);
    return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

} // namespace

// With "@" as separator, "name@2" gives {2, "name"} and a plain "name" gives {0, "name"}. Since 0
// means no suffix, "name@0" and "name@x", which both read as 0, are refused.
std::pair<int, std::string> ParseUpn(const std::string& name, char separator)
{
    size_t pos = name.find(separator);
    if (pos == std::string::npos)
        return {0, name};
    if (pos + 1 == name.size())
        THROW_BAD_DATA(0, "Invalid alias suffix");
    int index = ReadNumber(name.substr(pos + 1));
    if (index == 0)
        THROW_BAD_DATA(0, "Invalid alias suffix");
    return {index, name.substr(0, pos)};
}
