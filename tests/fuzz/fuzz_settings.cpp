// Settings text of any shape: refused as malformed, leaving the settings as
// they were, or read line by line as "key = value" (blank lines and "#"
// comments skipped, keys without case, the last line of a key winning). A
// small reading of its own checks each key and value, and the settings
// written back as lines read again to the same.
#include "zel/settings.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

namespace {

using Map = std::map<std::string, std::string, vorn::StringCaseLessThan>;

// Returns false for a malformed text.
bool expected(const std::string& text, Map& out)
{
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::string t = trimWhiteSpace(line);
        if (t.empty() || t[0] == '#')
            continue;
        size_t eq = t.find('=');
        if (eq == std::string::npos || trimWhiteSpace(t.substr(0, eq)).empty())
            return false;
        out[trimWhiteSpace(t.substr(0, eq))] = trimWhiteSpace(t.substr(eq + 1));
    }
    return true;
}

// Every key of want with its value, in the letter case given and in upper
// case.
void check(const vorn::Properties& p, const Map& want)
{
    for (const auto& [key, value] : want) {
        if (!p.hasProperty(key) || p.getProperty(key, "\x01") != value || p.getProperty(upper(key), "\x01") != value)
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Map want;
    bool ok = expected(text, want);

    // Set before: kept by a refused text, gone after an accepted one.
    const std::string kept = "\x02kept";
    vorn::Properties p;
    p.setProperty(kept, "yes");
    try {
        p.parse(text, "fuzz.conf");
    } catch (const vorn::BadDataException&) {
        if (ok || p.getProperty(kept) != "yes")
            abort();
        return 0;
    }
    if (!ok || (p.hasProperty(kept) && !want.count(kept)))
        abort();
    check(p, want);

    std::string written;
    for (const auto& [key, value] : want)
        written += key + " = " + value + "\n";
    vorn::Properties again;
    again.parse(written, "written.conf"); // must not throw
    check(again, want);
    return 0;
}
