// The markers that data is written with must never collide: one marker
// standing for two map types would mix their entries.
#include "zel/constants.h"

#include "zel/guid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Markers and GUID texts go into one shared set, so a clash is caught within either list and also
// between the two. A repeat makes insert report false, and the failure prints the offending text.
TEST(Constants, NisMarkersAndGuidTextsAreDistinct)
{
    const char* markers[] = {
        NETGROUP_VERSION, PROTOCOL_VERSION, RPC_VERSION, HOST_VERSION, ETHER_VERSION, NET_VERSION,
        NETMASK_VERSION, ALIAS_VERSION, SERVICE_VERSION, AUUSER_VERSION, PROFATTR_VERSION, EXECATTR_VERSION,
        AUTHATTR_VERSION, USERATTR_VERSION, BOOTPARAMS_VERSION, PRINTER_VERSION, PROJECT_VERSION,
        AUTOMASTER_VERSION, AUTOMOUNT_VERSION, AUTOMOUNT_MAP_VERSION, SCHEMA_KZV_V2_0,
    };
    // The two lists are not parallel: AUTOMOUNT_MAP_VERSION and SCHEMA_KZV_V2_0 have no partner
    // here, and GENERIC_VERSION_GUID has none above. Nothing may pair them by index.
    const char* guids[] = {
        NETGROUP_VERSION_GUID, PROTOCOL_VERSION_GUID, RPC_VERSION_GUID, HOST_VERSION_GUID, ETHER_VERSION_GUID,
        NET_VERSION_GUID, NETMASK_VERSION_GUID, ALIAS_VERSION_GUID, SERVICE_VERSION_GUID, AUUSER_VERSION_GUID,
        PROFATTR_VERSION_GUID, EXECATTR_VERSION_GUID, AUTHATTR_VERSION_GUID, USERATTR_VERSION_GUID,
        BOOTPARAMS_VERSION_GUID, PRINTER_VERSION_GUID, PROJECT_VERSION_GUID, AUTOMASTER_VERSION_GUID,
        AUTOMOUNT_VERSION_GUID, GENERIC_VERSION_GUID,
    };
    std::set<std::string> seen;
    for (const char* m : markers) {
        EXPECT_TRUE(seen.insert(m).second) << m;
        // The set would accept one empty marker as new, so emptiness needs its own check.
        EXPECT_NE(std::string(), m);
    }
    for (const char* g : guids) {
        EXPECT_TRUE(seen.insert(g).second) << g;
        EXPECT_TRUE(vorn::Guid::isValidGuidStringFormat(g)) << g;
    }
}

// Just the first character is compared; a pseudo attribute added to the constants has to be added
// to this list too.
TEST(Constants, PseudoAttributesAreNoDirectoryAttributes)
{
    // pseudo names start with "_", which no directory attribute may
    for (const char* p : {VORN_SID, VORN_OBJECT_CATEGORY, VORN_GROUPS})
        EXPECT_EQ('_', p[0]) << p;
}

} // namespace
