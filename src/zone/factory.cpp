// Opening and creating zones by path.
#include "zone/zone_factory.h"

#include "directory/ldap_lookup.h"
#include "directory/mybinding.h"
#include "schema/zschema.h"
#include "zone/access_zone.h"
#include "zone/classic_zone.h"
#include "zone/ngzone.h"
#include "zel/constants.h"
#include "zel/vorn_exception.h"

namespace {

// Turns a zone path into an opened zone or a newly written one. Both entry points split the path
// into computer, DN and role and take the binding from the DN. Opening then chooses the class by
// the version the zone's schema reports, while creation chooses by the path's parts and the
// requested type. To create a role or computer zone, the zone at the DN is first opened through
// OpenZone and passed on as the parent.
bool IsClassicVersion(int v) { return v >= 2 && v <= 5; }
// 8 is absent because MachineZone::Create gives that version to computer zone objects, which are
// opened through their tree zone.
bool IsTreeVersion(int v) { return v == 6 || v == 7 || v == 9; }

void RequireLevel2(const MyBindingPtr& binding)
{
    if (binding->domainLevel() < 2)
        THROW_BAD_DATA(0, "Zone type not supported in win2k domain");
}

// Holds a full stop that is not its last character.
bool IsFqdn(const std::string& name)
{
    // "host.example" passes; "host" and "host." do not.
    const size_t dot = name.find('.');
    return dot != std::string::npos && dot + 1 < name.size();
}

} // namespace

IZonePtr OpenZone(const std::string& path)
{
    std::string computer, dn, role;
    ParseZonePath(path, computer, dn, role);
    MyBindingPtr binding = GetBindingForDN(dn);
    // The strategy only tells the version; the class reads the zone again.
    const int version = GetSchema(binding->fetch(dn, nullptr, AD_ALL_OBJECTS))->version();
    if (IsClassicVersion(version)) {
        if (!role.empty())
            THROW_BAD_DATA(0, "Bad zone name format (az not supported)");
        if (computer.empty())
            return ClassicZone::Open(binding, dn);
        return ClassicMachineZone::Open(binding, dn, computer);
    }
    if (IsTreeVersion(version)) {
        // Opened first in every case, since computer and role zones need the tree zone as their
        // parent.
        IZonePtr tree = TreeZone::Open(binding, dn);
        if (!computer.empty())
            return MachineZone::Open(tree, computer);
        if (!role.empty())
            return AccessZone::Open(tree, role);
        return tree;
    }
    THROW_BAD_DATA(0, "Unsupported zone type");
}

void CreateZone(const std::string& path, SchemaType schema, ZoneType type, bool ou, bool noNisServersGroup,
                bool notDelegate, const std::string& roleGroup)
{
    std::string computer, dn, role;
    ParseZonePath(path, computer, dn, role);
    MyBindingPtr binding = GetBindingForDN(dn);

    if (computer.empty() && role.empty()) {
        // Both kinds can hold computers and so the NIS servers group, which
        // is made with the zone: a zone whose group cannot be made is no
        // zone this command made.
        if (type == ZONE_CLASSIC3 || type == ZONE_CLASSIC4) {
            // ClassicSchema only asks whether this number is 3: for SCHEMA_RFC, 3 gives zone
            // version 3 and 4 gives version 5.
            ClassicZone::Create(binding, dn, schema, type == ZONE_CLASSIC3 ? 3 : 4, ou, notDelegate,
                                !noNisServersGroup);
        } else if (type == ZONE_TREE) {
            RequireLevel2(binding);
            TreeZone::Create(binding, dn, schema, ou, notDelegate, !noNisServersGroup);
        } else {
            THROW_BAD_DATA(0, "Invalid zone type");
        }
        return;
    }
    if (!role.empty()) {
        if (type != ZONE_ACCESS)
            THROW_BAD_DATA(0, "Invalid zone type");
        RequireLevel2(binding);
        AccessZone::Create(OpenZone(dn), role, roleGroup);
        return;
    }
    if (!IsFqdn(computer))
        THROW_BAD_DATA(0, "Machine zone name must be FQDN");
    if (type == ZONE_COMPUTER) {
        RequireLevel2(binding);
        if (schema == SCHEMA_SFU)
            THROW_BAD_DATA(0, "Machine zone can not be SFU zone");
        MachineZone::Create(OpenZone(dn), computer, schema);
    } else if (type == ZONE_CLASSIC_COMPUTER) {
        // The type of the parent is not checked here; Create itself refuses a parent that is not a
        // ClassicZone.
        ClassicMachineZone::Create(OpenZone(dn), computer);
    } else {
        THROW_BAD_DATA(0, "Invalid zone type");
    }
}
