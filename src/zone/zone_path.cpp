// Zone paths and the words of the zone enums.
#include "zone/zone.h"

#include "zel/dn.h"
#include "zel/vorn_exception.h"

// Splits a zone path and gives the zone enums their words. An "@" counts only before the first
// "=", so "pc1@CN=z,DC=x" has the name pc1, while "CN=z,DC=x/ops" has the role ops. Outputs a form
// lacks stay as passed.
void ParseZonePath(const std::string& path, std::string& name, std::string& dn, std::string& role)
{
    size_t at = path.find('@');
    size_t slash = path.find('/');
    size_t equals = path.find('=');
    if (at != std::string::npos && (equals == std::string::npos || at < equals)) {
        name = path.substr(0, at);
        dn = path.substr(at + 1);
    } else if (slash != std::string::npos) {
        dn = path.substr(0, slash);
        role = path.substr(slash + 1);
    } else {
        dn = path;
    }
    if (!vorn::DN::isDN(dn))
        THROW_BAD_DATA(0, "Bad zone name format");
}

std::string SchemaTypeName(SchemaType type)
{
    static const char* const names[] = {"NA", "sfu", "rfc", "std"};
    return type >= 0 && type < 4 ? names[type] : "";
}

std::string ZoneTypeName(ZoneType type)
{
    // Order follows ZoneType's numbers, so 3 gives "access"; a further kind needs a word here and
    // a higher limit below.
    static const char* const names[] = {"classic3", "classic4", "tree", "access", "computer", "classic-computer"};
    return type >= 0 && type < 6 ? names[type] : "";
}
