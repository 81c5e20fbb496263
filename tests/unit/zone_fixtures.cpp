/*
 * Writes zones and the accounts and profiles around them through a MyBinding, and opens test zones
 * over what was stored. A row of the kind table drives the work: zoneLayout turns a kind and a DN
 * into class, marker, properties and container names, and addZone writes that layout and returns
 * it, so a test can compare the directory with the values that were sent. Parents go in before
 * children, so a computer zone needs its tree zone's Computers container first. The open functions
 * fetch a stored zone object and let GetSchema choose its strategy.
 */
#include "zone_fixtures.h"

#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/text.h"

#include <stdexcept>

namespace {

using G = ZoneGeneration;

// The columns follow ZoneKind's field order. Versions are not unique: 2 is both classic-dynamic-v3
// and classic-sfu, and 8 is both computer kinds, so the stored "schema" property is what tells
// those pairs apart.
const std::vector<ZoneKind> kKinds = {
    {"classic-dynamic-v3", G::Classic, 3, 2, 2},
    {"classic-dynamic", G::Classic, 3, 4, 2},
    {"classic-rfc-v3", G::Classic, 2, 3, 2},
    {"classic-rfc", G::Classic, 2, 5, 2},
    {"classic-sfu", G::Classic, 1, 2, 2},
    {"tree-dynamic", G::Tree, 3, 6, 3},
    {"tree-rfc", G::Tree, 2, 7, 3},
    {"tree-sfu", G::Tree, 1, 9, 3},
    {"computer-dynamic", G::Computer, 3, 8, 3},
    {"computer-rfc", G::Computer, 2, 8, 3},
};

// Type 3 has no case of its own: it takes the default, as would an unlisted number.
const char* schemaName(int type) {
    switch (type) {
    case 1: return "SFU_3_0";
    case 2: return "KZV_RFC_2307";
    default: return "Dynamic_Schema_2_0";
    }
}

// addZone creates the containers in this order and the layout tests compare it as it stands.
std::vector<std::string> containersOf(G g) {
    switch (g) {
    case G::Classic: return {"Computers", "Groups", "Users", "NisMaps"};
    case G::Tree: return {"Computers", "Groups", "LocalGroups", "Users", "LocalUsers", "NisMaps"};
    default: return {"Groups", "Users", "LocalGroups", "LocalUsers"};
    }
}

} // namespace

const std::vector<ZoneKind>& zoneKinds() { return kKinds; }

const ZoneKind& zoneKind(const std::string& name) {
    // The reference returned points into the static table, so callers may keep it.
    for (const auto& k : kKinds)
        if (name == k.name)
            return k;
    throw std::invalid_argument("no zone kind " + name);
}

// The map iterates in key order, which makes the result sorted by key. A value may hold colons
// itself, as availableshells does; the key ends at the first one.
std::vector<std::string> crammed(const CramMap& map) {
    std::vector<std::string> out;
    for (const auto& [k, v] : map)
        out.push_back(k + ":" + v);
    return out;
}

ZoneLayout zoneLayout(const ZoneKind& kind, const std::string& dn, const CramMap& extra) {
    ZoneLayout l;
    l.dn = dn;
    // rfind from position 0 tests the start only, and lower-casing lets "OU=" and "ou=" both
    // match.
    bool ou = lower(vorn::DN::RDN(dn)).rfind("ou=", 0) == 0;
    l.objectClass = !ou ? "container" : kind.generation == G::Classic ? "organizationalunit" : "organizationalUnit";
    // Computer zones carry the fixed marker 1 here, not the 8 of their kind.
    l.displayName = kind.generation == G::Computer ? "$VornComputerZoneVersion1"
                                                   : "$VornZoneVersion" + std::to_string(kind.version);
    // The defaults a new zone gets.
    CramMap& p = l.properties;
    p["schema"] = schemaName(kind.schemaType);
    if (kind.schemaType == 1) {
        // For OU=Z2,DC=example,DC=test these become "Z2" and "example.test".
        p["nisdomain"] = vorn::DN::cnFromDn(dn);
        p["sfudomain"] = vorn::DN::domainFromDN(dn);
    }
    p["availableshells"] = "/bin/bash:/bin/csh:/bin/ksh:/bin/sh:/bin/tcsh";
    p["uidreserved"] = p["gidreserved"] = "0-99";
    p["uidnext"] = p["gidnext"] = "10000";
    p["username"] = "${u:samAccountName}";
    p["groupname"] = "${g:samAccountName}";
    if (kind.generation != G::Computer)
        p["truncatename"] = "False";
    if (kind.generation == G::Classic) {
        p["defaultshell"] = "/bin/bash";
        p["defaulthome"] = "/home/${user}";
    } else {
        p["defaultgid"] = "-1";
        p["defaultgecos"] = "%{u:description}";
        p["defaultshell"] = "%{shell}";
        p["defaulthome"] = "%{home}/%{user}";
    }
    // Runs after the defaults so that an extra entry wins over a default of the same key.
    for (const auto& [k, v] : extra)
        p[k] = v;
    // Must follow the merge above, or the stored values would lack the extra entries.
    l.description = crammed(p);
    l.containers = containersOf(kind.generation);
    return l;
}

std::string zoneChildDN(const std::string& zoneDn, const std::string& name) {
    return vorn::DN::childDN(zoneDn, name, "CN");
}

std::string computerZoneDN(const std::string& treeDn, const std::string& computer) {
    return zoneChildDN(zoneChildDN(treeDn, "Computers"), lower(computer) + ":zone");
}

ZoneLayout addZone(MyBinding& b, const ZoneKind& kind, const std::string& dn, const CramMap& extra) {
    ZoneLayout l = zoneLayout(kind, dn, extra);
    vorn::ADObject zone(dn);
    zone["objectClass"] = l.objectClass;
    zone["displayName"] = l.displayName;
    for (const auto& v : l.description)
        zone["description"].addVal(v, true, false);
    // The zone object has to exist before its containers can be added below it.
    b.add(zone);
    for (const auto& c : l.containers) {
        vorn::ADObject child(zoneChildDN(dn, c));
        child["objectClass"] = "container";
        b.add(child);
    }
    return l;
}

ZoneLayout addZoneBelow(MyBinding& b, const ZoneKind& kind, const std::string& parentDn, const std::string& name) {
    std::string dn = zoneChildDN(parentDn, name);
    if (kind.generation != G::Computer)
        return addZone(b, kind, dn);
    // A computer-rfc zone named "z" gives a tree-rfc zone CN=z holding CN=host-z:zone in its
    // Computers container.
    ZoneLayout tree = addZone(b, zoneKind(kind.schemaType == 2 ? "tree-rfc" : "tree-dynamic"), dn);
    return addZone(b, kind, computerZoneDN(tree.dn, "host-" + name));
}

vorn::ADObject addGroupAccount(MyBinding& b, const std::string& parentDn, const std::string& cn,
                               const std::string& account, int groupType) {
    std::string dn = vorn::DN::childDN(parentDn, cn, "CN");
    vorn::ADObject g(dn);
    g["objectClass"] = "group";
    g["sAMAccountName"] = account;
    g["groupType"] = groupType;
    b.add(g);
    return b.fetch(dn, nullptr, "(objectClass=*)");
}

vorn::ADObject addComputerAccount(MyBinding& b, const std::string& parentDn, const std::string& name) {
    std::string dn = vorn::DN::childDN(parentDn, name, "CN");
    vorn::ADObject c(dn);
    c["objectClass"] = "computer";
    c["sAMAccountName"] = upper(name) + "$";
    c["dNSHostName"] = lower(name) + "." + lower(b.getDomain());
    b.add(c);
    return b.fetch(dn, nullptr, "(objectClass=*)");
}

std::string addComputerProfile(MyBinding& b, const ZoneKind& kind, const std::string& zoneDn,
                               const std::string& host, const vorn::SID& computer, const CramMap& keywords) {
    CramMap k = keywords;
    // Set on a copy after the caller's keywords, so the SID passed in replaces any parentLink
    // among them.
    k["parentLink"] = computer.toMSString();
    std::string dn = zoneChildDN(zoneChildDN(zoneDn, "Computers"), host);
    vorn::ADObject p(dn);
    p["objectClass"] = "serviceConnectionPoint";
    p["displayName"] = "$VornComputerVersion" + std::to_string(kind.computerVersion);
    for (const auto& v : crammed(k))
        p["keywords"].addVal(v, true, false);
    b.add(p);
    return dn;
}

std::string TestZone::getZoneName()
{
    // The first RDN value of the zone's DN.
    std::string dn = zoneObject.dn();
    size_t eq = dn.find('=');
    size_t comma = dn.find(',');
    // For "CN=z1,DC=x" eq is 2 and comma is 5, so two characters from position 3 give "z1".
    // Without a comma, npos as the length takes the rest.
    return eq == std::string::npos ? dn : dn.substr(eq + 1, comma == std::string::npos ? comma : comma - eq - 1);
}

std::shared_ptr<TestZone> openTestZone(const MyBindingPtr& binding, const std::string& dn)
{
    auto zone = std::make_shared<TestZone>();
    zone->binding = binding;
    zone->zoneObject = binding->fetch(dn, nullptr, AD_ALL_OBJECTS);
    zone->schema = GetSchema(zone->zoneObject);
    int v = zone->schema->version();
    // 8 is tested first because it would also pass as a tree version. The rest fall in ranges: 6,
    // 7 and 9 are tree, 4 and 5 classic 4, and 2 and 3 classic 3.
    zone->type = v == 8 ? ZONE_COMPUTER : v >= 6 ? ZONE_TREE : v >= 4 ? ZONE_CLASSIC4 : ZONE_CLASSIC3;
    return zone;
}

std::shared_ptr<TestComputerZone> openTestComputerZone(const MyBindingPtr& binding, const std::string& dn)
{
    auto zone = std::make_shared<TestComputerZone>();
    zone->binding = binding;
    zone->zoneObject = binding->fetch(dn, nullptr, AD_ALL_OBJECTS);
    zone->schema = GetSchema(zone->zoneObject);
    return zone;
}
