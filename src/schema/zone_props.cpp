// Zone properties, the defaults of a new zone, the zone marker and the
// profile version tables.
#include "schema/zschema.h"

#include "directory/mybinding.h"
#include "zel/constants.h"
#include "zel/dn.h"

#include <utility>

// Rows not listed are all 0.
const VersionTable gRfcVersionTable = {
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {3, 3, 2}, {0, 0, 0}, {3, 3, 2}, {0, 0, 0}, {5, 5, 3}, {5, 5, 3}, {0, 0, 0},
};
// The row index is the zone version and the columns are user, group and computer: version 6 takes
// the seventh row, {4, 4, 3}.
const VersionTable gDynamicVersionTable = {
    {0, 0, 0}, {0, 0, 0}, {2, 2, 2}, {0, 0, 0}, {2, 2, 2}, {0, 0, 0}, {4, 4, 3}, {0, 0, 0}, {4, 4, 3}, {0, 0, 0},
};
// SFU zones keep users and groups on the directory's own objects: only the
// computer column is read.
const VersionTable gSfuVersionTable = {
    {0, 0, 0}, {0, 0, 0}, {0, 0, 2}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 3},
};

VersionRow GetVersionRow(const VersionTable& table, int zoneVersion)
{
    // A marker whose digit is no digit gives a version outside the table.
    if (zoneVersion < 0 || zoneVersion >= static_cast<int>(std::size(table)))
        return {0, 0, 0};
    return table[zoneVersion];
}

SchemaBase::SchemaBase(vorn::ADObject zone, MyBindingPtr b, int v)
    : zoneObject(std::move(zone)), binding(std::move(b)), zoneVersion(v)
{
}

// Members go in reverse order: the binding, then the zone object.
SchemaBase::~SchemaBase() = default;

std::string SchemaBase::getZoneProp(const std::string& key)
{
    StringMap map;
    // Without a description CramDict gets null and leaves the map empty, so the property reads as
    // an empty string, the same as one never set.
    const vorn::ADAttribute* description =
        zoneObject.attributeExists(AD_DESCRIPTION, false) ? &zoneObject[AD_DESCRIPTION] : nullptr;
    CramDict(description, map, zoneObject);
    return GetCramAttr(key, map);
}

void SchemaBase::setZoneProp(const std::string& key, const std::string& value)
{
    SetCramAttr(zoneObject, AD_DESCRIPTION, key, value);
}

void SchemaBase::setDisplayName() { zoneObject[AD_DISPLAY_NAME] = ZONE_VERSION_MARKER + std::to_string(zoneVersion); }

void MachineRfc::setDisplayName() { zoneObject[AD_DISPLAY_NAME] = COMPUTER_ZONE_MARKER; }

void MachineDynamic::setDisplayName() { zoneObject[AD_DISPLAY_NAME] = COMPUTER_ZONE_MARKER; }

// Builds the properties in a fresh map and replaces the description with it, so anything set
// earlier through setZoneProp is lost; call it before setting single properties. setDisplayName is
// virtual, which gives computer zones their own marker.
void SchemaBase::setZoneData()
{
    setDisplayName();
    StringMap map;
    switch (getSchemaType()) {
    case SCHEMA_RFC:
        map["schema"] = SCHEMA_NAME_RFC;
        break;
    case SCHEMA_DYNAMIC:
        map["schema"] = SCHEMA_NAME_DYNAMIC;
        break;
    case SCHEMA_SFU:
        map["schema"] = SCHEMA_NAME_SFU;
        // Both defaults are derived from the zone object's DN, so it must have its final DN by
        // now.
        map["nisdomain"] = vorn::DN::cnFromDn(zoneObject.dn());
        map["sfudomain"] = vorn::DN::domainFromDN(zoneObject.dn());
        break;
    default:
        break;
    }
    map["availableshells"] = "/bin/bash:/bin/csh:/bin/ksh:/bin/sh:/bin/tcsh";
    map["gidreserved"] = "0-99";
    map["username"] = "${u:samAccountName}";
    map["groupname"] = "${g:samAccountName}";
    map["gidnext"] = "10000";
    map["uidreserved"] = "0-99";
    map["uidnext"] = "10000";
    if (!isMachineZone())
        map["truncatename"] = "False";
    // Computer zones answer true to isTreeZone as well and take the else branch. The ${...} and
    // %{...} placeholders are stored as plain text; nothing is expanded here.
    if (!isTreeZone()) {
        map["defaultshell"] = "/bin/bash";
        map["defaulthome"] = "/home/${user}";
    } else {
        map["defaultgid"] = "-1";
        map["defaultgecos"] = "%{u:description}";
        map["defaultshell"] = "%{shell}";
        map["defaulthome"] = "%{home}/%{user}";
    }
    CramAttrs(zoneObject[AD_DESCRIPTION], map);
}

int SchemaScpRfc::getComputerVersion() { return GetVersionRow(gRfcVersionTable, zoneVersion).computer; }

int SchemaScpDynamic::getComputerVersion() { return GetVersionRow(gDynamicVersionTable, zoneVersion).computer; }

// Gives 2 for zone version 2, 3 for version 9 and 0 for the rest.
int SchemaSfu::getComputerVersion() { return GetVersionRow(gSfuVersionTable, zoneVersion).computer; }

SchemaSfu::SchemaSfu(vorn::ADObject zone, MyBindingPtr b, int v) : SchemaBase(std::move(zone), std::move(b), v)
{
    // The base constructor has set zoneObject by now, which getZoneProp needs. The value is read
    // once: a later setNisDomain changes the property but not this member, which loads, saves and
    // searches keep using.
    nisDomain = getZoneProp("nisdomain");
}

SchemaSfu::~SchemaSfu() = default;
