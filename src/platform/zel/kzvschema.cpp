/*
 * Sorts a profile into user, group or computer by the prefix of its displayName marker and tells
 * which crammed key holds several values, after the constructor has refused an unknown schema
 * version.
 */
#include "zel/kzvschema.h"

#include "zel/adobject.h"
#include "zel/constants.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

namespace vorn {

KZVSchema::KZVSchema(int zoneVersion, const std::string& schemaVersion, const std::string&, int)
    : zoneVersion_(zoneVersion)
{
    if (schemaVersion != SCHEMA_KZV_V2_0)
        THROW_BAD_DATA(2, "Unknown crammed-attribute schema: %s", printable(schemaVersion).c_str());
}

KZVSchema::~KZVSchema() = default;

int KZVSchema::getExtType(const ADObject& profile) const
{
    const std::string marker = profile.getString(AD_DISPLAY_NAME, "");
    struct Row {
        const char* prefix;
        ExtType type;
    };
    static const Row rows[] = {
        {"$VornLocalUserVersion", EXT_USER}, {"$VornUserVersion", EXT_USER},
        {"$VornLocalGroupVersion", EXT_GROUP}, {"$VornGroupVersion", EXT_GROUP},
        {"$VornComputerVersion", EXT_COMPUTER},
    };
    // A version number may follow the prefix: $VornUserVersion3 gives EXT_USER. No prefix is the
    // start of another, so the order of the rows does not matter.
    for (const Row& r : rows)
        if (startsWith(marker, r.prefix))
            return r.type;
    return EXT_NONE;
}

bool KZVSchema::isKzvAttrMultiValue(const std::string& key, int) const { return key == LOCAL_GROUP_MEMBERS; }

} // namespace vorn
