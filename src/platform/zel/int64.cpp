#include "zel/int64.h"

#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <cerrno>
#include <cstdlib>

Int64::Int64(const std::string& text)
{
    size_t digits = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    if (!isNumeric(text.substr(digits)))
        THROW_BAD_DATA(2, "Invalid 64-bit number: %s", printable(text).c_str());
    errno = 0;
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE)
        THROW_BAD_DATA(2, "Invalid 64-bit number: %s", printable(text).c_str());
    v_ = v;
}
