#include "commands/zone_map.h"

#include "marlok.h"
#include "zel/dn.h"
#include "zel/text.h"

#include <exception>
#include <vector>

namespace {

// One spelling per DN: each RDN's type trimmed and its value escaped one
// way, all in lower case, so that "CN=a\#1, OU=b" and "cn=a#1,ou=b" meet.
std::string NormalDN(std::string dn)
{
    std::string out;
    while (!dn.empty()) {
        std::string rdn = vorn::DN::RDN(dn);
        size_t eq = rdn.find('=');
        if (eq != std::string::npos)
            rdn = trimWhiteSpace(rdn.substr(0, eq)) + "=" +
                  vorn::DN::escape(vorn::DN::unescapeDNString(rdn.substr(eq + 1)));
        out += (out.empty() ? "" : ",") + lower(rdn);
        dn = vorn::DN::parent(dn);
    }
    return out;
}

struct ZonePath {
    std::string computer, dn, role;
};

bool Split(const std::string& path, ZonePath& out)
{
    try {
        ParseZonePath(path, out.computer, out.dn, out.role);
        out.dn = NormalDN(out.dn);
    } catch (const std::exception&) {
        return false; // a key no zone could be opened by
    }
    out.computer = lower(out.computer);
    out.role = lower(out.role);
    return true;
}

} // namespace

void ForgetRemovedZone(const IZonePtr& zone, const std::string& path)
{
    auto& map = GetContext()->zoneMap;
    ZonePath removed;
    const bool parsed = Split(path, removed);
    const bool subtree = parsed && removed.computer.empty() && removed.role.empty();
    for (auto it = map.begin(); it != map.end();) {
        bool drop = it->second == zone || it->first == lower(path);
        ZonePath p;
        if (!drop && parsed && Split(it->first, p)) {
            if (subtree)
                drop = p.dn == removed.dn || endsWith(p.dn, "," + removed.dn);
            else
                drop = p.dn == removed.dn && p.computer == removed.computer && p.role == removed.role;
        }
        it = drop ? map.erase(it) : std::next(it);
    }
}
