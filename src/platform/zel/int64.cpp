/*
 * Parses signed decimal text into a 64-bit number and converts between Unix seconds and FILETIME
 * ticks.
 */
#include "zel/int64.h"

#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <cerrno>
#include <cstdlib>

namespace {

constexpr long long TICKS_PER_SECOND = 10000000LL;
constexpr long long EPOCH_TICKS = 116444736000000000LL; // 1970-01-01 in FILETIME
constexpr long long EPOCH_SECONDS = 11644473600LL;       // seconds from 1601 to 1970

} // namespace

Int64::Int64(const std::string& text)
{
    size_t digits = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    if (!isNumeric(text.substr(digits)))
        THROW_BAD_DATA(2, "Invalid 64-bit number: %s", printable(text).c_str());
    // strtoll leaves errno alone on success, so a stale ERANGE would otherwise refuse a good
    // number.
    errno = 0;
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE)
        THROW_BAD_DATA(2, "Invalid 64-bit number: %s", printable(text).c_str());
    v_ = v;
}

Int64 TimeToFileTime(int64_t seconds) { return Int64(static_cast<long long>(seconds) * TICKS_PER_SECOND + EPOCH_TICKS); }

int64_t FileTimeToTime(const Int64& fileTime)
{
    long long f = fileTime.toLongLong();
    if (f == 0)
        return 0;
    // Drops the fraction of a second: 116444736015000000 / 10000000 is 11644473601, less
    // 11644473600 gives 1.
    return f / TICKS_PER_SECOND - EPOCH_SECONDS;
}
