// Zone paths and alias suffixes of any shape; the first byte picks the
// parser (and a separator of its own for ParseUpn). Refusals are only
// vorn::BadDataException with code 0 and the parser's message.
// ParseZonePath: the outputs it sets are one of the three forms, put
// together again they give the path, and the DN part is accepted exactly
// when it is a DN; the outputs of the other forms are left as they were.
// ParseUpn: a name without the separator is itself with 0; else the text
// before the first separator and the number after it as strtol reads it,
// held at the int range, and only 0 or nothing after the separator is
// refused; the name and its number, written as a user name is shown, split
// again into the same.
#include "fuzz_check.h"
#include "mlk_user.h"
#include "zel/dn.h"
#include "zel/vorn_exception.h"
#include "zone/zone.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

namespace {

// Refused with exactly this message and code 0.
template <class F> bool refused(F f, const char* message)
{
    try {
        f();
    } catch (const vorn::BadDataException& e) {
        FUZZ_CHECK(e.rc() == 0 && std::string(e.what()) == message);
        return true;
    }
    return false;
}

void zonePath(const std::string& path)
{
    // Longer than any input, so never an output of it.
    const std::string untouched(5000, '?');
    std::string name = untouched, dn = untouched, role = untouched;
    const bool bad = refused([&] { ParseZonePath(path, name, dn, role); }, "Bad zone name format");

    FUZZ_CHECK(dn != untouched && (name == untouched || role == untouched));
    const size_t equals = path.find('=');
    if (name != untouched) {
        // computer@DN: the "@" stands before any "="
        FUZZ_CHECK(name + "@" + dn == path && name.find('@') == std::string::npos && equals > name.size());
    } else {
        // an "@" there may be only in an attribute value
        FUZZ_CHECK(path.find('@') == std::string::npos || path.find('@') > equals);
        if (role != untouched)
            FUZZ_CHECK(dn + "/" + role == path && dn.find('/') == std::string::npos);
        else
            FUZZ_CHECK(dn == path && path.find('/') == std::string::npos);
    }
    FUZZ_CHECK(bad == !vorn::DN::isDN(dn));
}

void upn(const std::string& name, char separator)
{
    std::pair<int, std::string> got;
    const bool bad = refused([&] { got = ParseUpn(name, separator); }, "Invalid alias suffix");
    const size_t pos = name.find(separator);
    if (pos == std::string::npos) {
        FUZZ_CHECK(!bad && got == std::make_pair(0, name));
        return;
    }
    const std::string suffix = name.substr(pos + 1);
    long long n = suffix.empty() ? 0 : std::strtoll(suffix.c_str(), nullptr, 10);
    n = n < INT_MIN ? INT_MIN : n > INT_MAX ? INT_MAX : n;
    FUZZ_CHECK(bad == (n == 0));
    if (bad)
        return;
    FUZZ_CHECK(got == std::make_pair(static_cast<int>(n), name.substr(0, pos)));

    const std::string shown = got.second + separator + std::to_string(got.first);
    FUZZ_CHECK(ParseUpn(shown, separator) == got);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    switch (data[0] % 3) {
    case 0:
        zonePath(std::string(text, size - 1));
        break;
    case 1:
        upn(std::string(text, size - 1), '+'); // what every caller passes
        break;
    default:
        if (size >= 2)
            upn(std::string(text + 1, size - 2), text[0]);
        break;
    }
    return 0;
}
