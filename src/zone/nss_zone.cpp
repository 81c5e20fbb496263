// The zone base: binding, zone object and schema strategy.
#include "zone/zone.h"

#include "directory/mybinding.h"
#include "schema/zschema.h"
#include "zel/vorn_exception.h"

ZoneSupport::~ZoneSupport() = default;

NssZone::NssZone() = default;

// Members go in reverse order: the schema, then the zone object it shares.
NssZone::~NssZone() = default;

SchemaType NssZone::getSchemaType()
{
    if (!schema)
        THROW_SYSTEM(0, "Zone has no schema");
    return schema->getSchemaType();
}

void IZoneSupportNssGroup::deleteGroup(std::shared_ptr<NssGroup>& group)
{
    getCurrentSchema()->deleteGroup(group);
}
