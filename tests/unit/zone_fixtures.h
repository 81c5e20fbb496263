// Zones made by plain directory adds, laid out exactly as the zone code
// creates them: the zone object with its version marker and crammed default
// properties, and its containers. They work through any MyBinding, so the
// same builders serve the in-memory directory (FakeDomain) and the test DC
// (DcTest). Authorization stores and scopes are not made here.
#pragma once

#include "directory/mybinding.h"
#include "zel/adobject.h"
#include "zel/sid.h"

#include <map>
#include <string>
#include <vector>

enum class ZoneGeneration { Classic, Tree, Computer };

// One kind of zone as the zone code creates it.
struct ZoneKind {
    const char* name;        // "classic-dynamic", "tree-rfc", "computer-dynamic", ...
    ZoneGeneration generation;
    int schemaType;          // 1 SFU, 2 RFC 2307, 3 dynamic
    int version;             // the zone version its marker carries (8 for computer zones)
    int computerVersion;     // of its computer profiles ("$VornComputerVersion" + n)
};

// Every kind: classic-dynamic-v3 (version 2), classic-dynamic (4),
// classic-rfc-v3 (3), classic-rfc (5), classic-sfu (2), tree-dynamic (6),
// tree-rfc (7), tree-sfu (9), computer-dynamic and computer-rfc (8).
const std::vector<ZoneKind>& zoneKinds();
// The kind of that name; an unknown name throws std::invalid_argument.
const ZoneKind& zoneKind(const std::string& name);

using CramMap = std::map<std::string, std::string>;

// What the zone code writes for a new zone of a kind at dn.
struct ZoneLayout {
    std::string dn;
    // "container", or for an "OU=" DN "organizationalUnit" (tree) or
    // "organizationalunit" (classic), as the zone code sends it.
    std::string objectClass;
    std::string displayName;              // "$VornZoneVersion7", "$VornComputerZoneVersion1"
    CramMap properties;                   // the crammed description as a map
    std::vector<std::string> description; // its stored values, "key:value" in key order
    std::vector<std::string> containers;  // names of the child containers, in creation order
};

// The layout of a new zone; extra entries (a "parentLink", "%name" NSS
// variables, a computer profile's other keywords) are added to the default
// properties, replacing a default of the same key.
ZoneLayout zoneLayout(const ZoneKind& kind, const std::string& dn, const CramMap& extra = {});

// "key:value" per entry, in key order: the stored form of a crammed map
// without multi-valued keys.
std::vector<std::string> crammed(const CramMap& map);

// CN=<name>,<zoneDn>
std::string zoneChildDN(const std::string& zoneDn, const std::string& name);
// CN=<lower-cased computer>:zone,CN=Computers,<treeDn>
std::string computerZoneDN(const std::string& treeDn, const std::string& computer);

// Adds the zone object, then its containers in order, through the binding.
// A computer zone's dn must lie in the Computers container of a tree zone
// (computerZoneDN).
ZoneLayout addZone(MyBinding& b, const ZoneKind& kind, const std::string& dn, const CramMap& extra = {});

// A zone of the kind named name directly below parentDn; a computer zone
// goes below a tree zone of the same schema made there under that name.
// Returns the layout of the zone of the kind.
ZoneLayout addZoneBelow(MyBinding& b, const ZoneKind& kind, const std::string& parentDn, const std::string& name);

// groupType of a global security group (what a group gets by default) and
// of a global distribution group.
inline constexpr int GLOBAL_SECURITY_GROUP = -2147483646;
inline constexpr int GLOBAL_DISTRIBUTION_GROUP = 2;

// A group account (objectClass group, cn, sAMAccountName, groupType) below
// parentDn, read back with its SID.
vorn::ADObject addGroupAccount(MyBinding& b, const std::string& parentDn, const std::string& cn,
                               const std::string& account, int groupType = GLOBAL_SECURITY_GROUP);

// A computer account (objectClass computer, sAMAccountName NAME$,
// dNSHostName name.<domain>) below parentDn, read back with its SID.
vorn::ADObject addComputerAccount(MyBinding& b, const std::string& parentDn, const std::string& name);

// A zone computer's profile as the schemas write it: serviceConnectionPoint
// cn=<host> in the zone's Computers container, displayName
// "$VornComputerVersion<n>" of the kind, keywords "parentLink:<SID>" and the
// extra keywords, in key order. Returns its DN.
std::string addComputerProfile(MyBinding& b, const ZoneKind& kind, const std::string& zoneDn,
                               const std::string& host, const vorn::SID& computer, const CramMap& keywords = {});

// Until the zone types open zones, the identity capabilities are tested on
// this stand-in: every identity mixin over one zone object, with the schema
// strategy that GetSchema picks for it.
#include "schema/zschema.h"
#include "zel/dn.h"
#include "zone/zone.h"

struct TestZone : NssZoneSupportZoneUserGroup,
                  NssZoneSupportLocalUserGroup,
                  NssZoneSupportComputer,
                  NssZoneSupportNisMaps {
    ZoneType type = ZONE_TREE;
    void remove() override { throw std::logic_error("TestZone::remove"); }
    std::string getPath() override { return zoneObject.dn(); }
    void saveZone() override { throw std::logic_error("TestZone::saveZone"); }
    ZoneType getZoneType() override { return type; }
    std::string getZoneName() override;
};

// Reads the zone object at dn through the binding and gives it its schema
// strategy; the zone type follows from the version.
std::shared_ptr<TestZone> openTestZone(const MyBindingPtr& binding, const std::string& dn);

// A computer zone's capabilities alone: zone and local users and groups,
// no computers, no NIS maps. For what a computer zone refuses.
struct TestComputerZone : NssZoneSupportZoneUserGroup, NssZoneSupportLocalUserGroup {
    void remove() override { throw std::logic_error("TestComputerZone::remove"); }
    std::string getPath() override { return zoneObject.dn(); }
    void saveZone() override { throw std::logic_error("TestComputerZone::saveZone"); }
    ZoneType getZoneType() override { return ZONE_COMPUTER; }
    std::string getZoneName() override { return vorn::DN::cnFromDn(zoneObject.dn()); }
};

// As openTestZone, for the zone object of a computer zone.
std::shared_ptr<TestComputerZone> openTestComputerZone(const MyBindingPtr& binding, const std::string& dn);
