/*
 * Parses "key = value" text into a map guarded by its own mutex, and keeps one process-wide
 * instance that is loaded on first use. The free lookup functions go through Props, which loads
 * the file when needed and returns the shared instance, and then read from it. Loading an existing
 * file ends in parse, which swaps in a finished map, so a concurrent reader sees the old settings
 * or the new ones, not a mixture.
 */
#include "zel/settings.h"

#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <strings.h>
#include <sys/stat.h>

namespace vorn {

// Gives false both ways for "Zone" and "zone", which is how the map takes them for one key.
bool StringCaseLessThan::operator()(const std::string& a, const std::string& b) const
{
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

std::string Properties::getProperty(const std::string& key, const std::string& dflt) const
{
    Lock l(mutex_);
    auto it = map_.find(key);
    // Returns a copy, so the result stays valid after the lock is released and the map changes.
    return it == map_.end() ? dflt : it->second;
}

std::string Properties::getProperty(const std::string& key) const
{
    return getProperty(key, std::string());
}

bool Properties::getBool(const std::string& key, bool dflt) const
{
    const std::string v = lower(getProperty(key));
    if (v == "true" || v == "yes" || v == "1")
        return true;
    if (v == "false" || v == "no" || v == "0")
        return false;
    // An absent key arrives here as an empty text and so also yields dflt.
    return dflt;
}

bool Properties::hasProperty(const std::string& key) const
{
    Lock l(mutex_);
    return map_.count(key) != 0;
}

void Properties::setProperty(const std::string& key, const std::string& value)
{
    Lock l(mutex_);
    map_[key] = value;
}

void Properties::removeProperty(const std::string& key)
{
    Lock l(mutex_);
    map_.erase(key);
}

void Properties::clear()
{
    Lock l(mutex_);
    map_.clear();
}

void Properties::parse(const std::string& text, const std::string& source)
{
    std::map<std::string, std::string, StringCaseLessThan> parsed;
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        const std::string t = trimWhiteSpace(line);
        if (t.empty() || t[0] == '#')
            continue;
        const size_t eq = t.find('=');
        const std::string key = eq == std::string::npos ? std::string() : trimWhiteSpace(t.substr(0, eq));
        // Catches both a line without "=" and one with nothing before it; past this check eq is a
        // valid position.
        if (key.empty())
            THROW_BAD_DATA(0, "Malformed line %d in configuration file %s: expected key = value",
                           lineNo, source.c_str());
        // Only the first "=" separates: "a = b=c" stores "b=c" under "a". When a key is repeated,
        // the last line wins.
        parsed[key] = trimWhiteSpace(t.substr(eq + 1));
    }
    // Locked only for the swap. The old map, now in parsed, is freed after the lock is released,
    // because l is destroyed first.
    Lock l(mutex_);
    map_.swap(parsed);
}

bool Properties::loadFile(const std::string& path)
{
    struct stat st;
    // Only ENOENT counts as missing; other failures, such as a denied directory, go on to the open
    // below and are reported there.
    if (stat(path.c_str(), &st) != 0 && errno == ENOENT) {
        clear();
        return false;
    }
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        THROW_BAD_DATA(0, "Cannot read configuration file %s: %s", path.c_str(), strerror(EISDIR));
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        const int err = errno;
        THROW_BAD_DATA(0, "Cannot read configuration file %s: %s", path.c_str(), strerror(err ? err : EIO));
    }
    std::ostringstream content;
    content << f.rdbuf();
    if (f.bad())
        THROW_BAD_DATA(0, "Cannot read configuration file %s: %s", path.c_str(), strerror(EIO));
    parse(content.str(), path);
    return true;
}

std::string configFilePath()
{
    const char* env = getenv("MARLOK_CONFIG");
    // A variable that is set but empty counts as unset.
    return env && *env ? std::string(env) : std::string("/etc/marlok.conf");
}

namespace {
Mutex gPropsMutex;
bool gPropsLoaded = false;
} // namespace

Properties& Props(bool reload, bool required)
{
    static Properties* props = new Properties; // lives to the end of the process
    Lock l(gPropsMutex);
    if (!gPropsLoaded || reload) {
        // Cleared before the attempt, so that if loading throws, the next call tries again instead
        // of returning what is left.
        gPropsLoaded = false;
        const std::string path = configFilePath();
        if (!props->loadFile(path) && required)
            THROW_BAD_DATA(0, "Configuration file %s does not exist", path.c_str());
        gPropsLoaded = true;
    }
    return *props;
}

std::string GetSetting(const std::string& key, const std::string& dflt, bool reload)
{
    return Props(reload, false).getProperty(key, dflt);
}

std::string loadSetting(const std::string& key, bool reload, bool required)
{
    return Props(reload, required).getProperty(key);
}

} // namespace vorn
