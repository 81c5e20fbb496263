// The zone base: binding, zone object and schema strategy.
#include "zone/zone.h"

#include "directory/mybinding.h"
#include "schema/zschema.h"
#include "zel/vorn_exception.h"

ZoneSupport::~ZoneSupport() = default;

NssZone::NssZone() = default;

// Members go in reverse order: the schema, then the zone object it shares.
NssZone::~NssZone() = default;

namespace {

// The zone types set the schema before a zone is handed out; a zone without
// one is a fault of ours, reported instead of followed.
IZoneSchema& Required(IZoneSchema* schema)
{
    if (!schema)
        THROW_SYSTEM(0, "Zone has no schema");
    return *schema;
}

} // namespace

SchemaType NssZone::getSchemaType() { return Required(schema.get()).getSchemaType(); }

void IZoneSupportNssGroup::deleteGroup(std::shared_ptr<NssGroup>& group)
{
    Required(getCurrentSchema()).deleteGroup(group);
}
