// The strategy of an existing zone, and whether a forest has the RFC 2307
// schema.
#include "schema/zschema.h"

#include "directory/ldap_lookup.h"
#include "directory/mybinding.h"
#include "directory/registry.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/vorn_exception.h"

#include <exception>

namespace {

// The digit after "$VornZoneVersion" stands at this index.
constexpr size_t VERSION_DIGIT = sizeof(ZONE_VERSION_MARKER) - 1;

// Called while the "is not a zone" error is being built. A throw from dn() there would replace
// that error, so an unreadable DN becomes an empty string.
std::string SafeDn(const vorn::ADObject& object)
{
    try {
        return object.dn();
    } catch (const std::exception&) {
        return "";
    }
}

// The binding is looked up from the zone's own DN, and only once a schema class has been chosen.
template <class Schema> IZoneSchemaPtr Make(const vorn::ADObject& zone, int version)
{
    return std::make_shared<Schema>(zone, GetBindingForDN(zone.dn()), version);
}

} // namespace

IZoneSchemaPtr GetSchema(vorn::ADObject zone)
{
    int version = 0;
    std::string schemaName;
    try {
        // A display name that ends at or before the digit's index makes at() throw, and the
        // handler below reports that as not being a zone. "$VornZoneVersion6" gives '6' - '0' = 6.
        std::string marker = zone.getString(AD_DISPLAY_NAME, "");
        if (marker == COMPUTER_ZONE_MARKER)
            version = 8;
        else
            version = marker.at(VERSION_DIGIT) - '0';
        StringMap props;
        const vorn::ADAttribute* description =
            zone.attributeExists(AD_DESCRIPTION, false) ? &zone[AD_DESCRIPTION] : nullptr;
        SimpleCramDict(description, props);
        schemaName = GetCramAttr("schema", props);
    } catch (const std::exception&) {
        THROW_BAD_DATA(0, "%s is not a zone", SafeDn(zone).c_str());
    }

    // The decision comes first, so an unsupported zone never touches the
    // bindings.
    if (schemaName == SCHEMA_NAME_DYNAMIC) {
        if (version == 8)
            return Make<MachineDynamic>(zone, version);
        if (version == 6)
            return Make<NGSchemaScpDynamic>(zone, version);
        if (version == 4 || version == 2)
            return Make<SchemaScpDynamic>(zone, version);
    } else if (schemaName == SCHEMA_NAME_RFC) {
        if (version == 8)
            return Make<MachineRfc>(zone, version);
        if (version == 7)
            return Make<NGSchemaScpRfc>(zone, version);
        if (version == 3 || version == 5)
            return Make<SchemaScpRfc>(zone, version);
    } else if (schemaName == SCHEMA_NAME_SFU) {
        // The only schema name accepted without a check of the version.
        return Make<SchemaSfu>(zone, version);
    }
    // Also reached when the schema name is known but the version doesn't fit: 7 works with the RFC
    // schema but ends here with the dynamic one.
    THROW_BAD_DATA(0, "Schema type is not supported for zone version");
}

// Says yes only if the posixAccount class exists and the forest level is above 1.
bool IsRfcSchemaThere(const std::string& domain)
{
    MyBindingPtr binding = GetBinding(domain);
    // Built from the forest, not from the given domain, because Active Directory keeps one schema
    // for the whole forest.
    std::string dn = "cn=posixaccount,cn=schema,cn=configuration," + vorn::DN::dnFromDomain(binding->getForest());
    try {
        binding->fetch(dn, nullptr, AD_ALL_OBJECTS);
    } catch (const std::exception& e) {
        // Only a missing class means no; a directory that cannot answer
        // says nothing about the schema.
        if (IsAbsence(e))
            return false;
        throw;
    }
    return binding->forestLevel() > 1;
}
