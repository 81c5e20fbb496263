// What the directory library knows of crammed profile keys that no
// extended-attribute table holds: which of them are multi-valued.
#pragma once

#include <string>

namespace vorn {

class ADObject;

class KZVSchema {
public:
    // The kind of profile, from its displayName marker.
    enum ExtType { EXT_NONE = 0, EXT_USER = 1, EXT_GROUP = 2, EXT_COMPUTER = 3 };

    // schemaVersion must be SCHEMA_KZV_V2_0; anything else is refused.
    KZVSchema(int zoneVersion, const std::string& schemaVersion, const std::string& prefix, int flags);
    virtual ~KZVSchema();

    int getExtType(const ADObject& profile) const;
    // The member-list key is multi-valued for every kind of profile.
    bool isKzvAttrMultiValue(const std::string& key, int extType) const;

    int zoneVersion() const { return zoneVersion_; }

private:
    int zoneVersion_;
};

} // namespace vorn
