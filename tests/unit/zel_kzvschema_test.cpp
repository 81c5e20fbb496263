// Multi-valued crammed keys outside the extended-attribute tables.
#include "zel/kzvschema.h"

#include "zel/adobject.h"
#include "zel/constants.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>

namespace {

// Checks how KZVSchema tells the kind of a profile from its display name and which key may hold
// several values: local and plain markers of one kind give the same type, whatever the version
// digit.
TEST(KZVSchema, KindOfProfileFromItsMarker)
{
    vorn::KZVSchema s(2, SCHEMA_KZV_V2_0, "", 0);
    struct Case {
        const char* marker;
        int type;
    };
    const Case cases[] = {
        {"$VornUserVersion2", vorn::KZVSchema::EXT_USER},
        {"$VornLocalUserVersion1", vorn::KZVSchema::EXT_USER},
        {"$VornGroupVersion5", vorn::KZVSchema::EXT_GROUP},
        {"$VornLocalGroupVersion2", vorn::KZVSchema::EXT_GROUP},
        {"$VornComputerVersion3", vorn::KZVSchema::EXT_COMPUTER},
        {"$VornZoneVersion", vorn::KZVSchema::EXT_NONE},
        {"", vorn::KZVSchema::EXT_NONE},
    };
    for (const Case& c : cases) {
        vorn::ADObject o("CN=p,DC=x");
        o[AD_DISPLAY_NAME] = c.marker;
        EXPECT_EQ(c.type, s.getExtType(o)) << c.marker;
    }
}

TEST(KZVSchema, MemberListIsTheMultiValuedKey)
{
    vorn::KZVSchema s(2, SCHEMA_KZV_V2_0, "", 0);
    // The answer must depend on the key alone, so it is asked with several type numbers.
    for (int t : {0, 1, 2, 3}) {
        EXPECT_TRUE(s.isKzvAttrMultiValue(LOCAL_GROUP_MEMBERS, t));
        EXPECT_FALSE(s.isKzvAttrMultiValue("Member", t)) << "keys compare exactly";
        EXPECT_FALSE(s.isKzvAttrMultiValue("parentLink", t));
    }
    // An unknown schema name is refused in the constructor, so no object with undefined rules can
    // exist.
    EXPECT_THROW(vorn::KZVSchema(2, "other", "", 0), vorn::BadDataException);
}

} // namespace
