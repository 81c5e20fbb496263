// The zone base: binding, zone object and schema strategy.
#include "zone/zone.h"

#include "authz/qm.h"
#include "directory/after_write.h"
#include "directory/mybinding.h"
#include "schema/zschema.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/vorn_exception.h"

#include <vector>

// Gives zones their guarded access to the schema strategy and the shared steps of creation. A new
// zone object is added first; rights, containers and the caller's own steps then run as one unit
// that is undone when a step fails. Reading the finished zone back is a separate stage, whose
// failure no longer undoes anything but reports that the zone exists.
ZoneSupport::~ZoneSupport() = default;

NssZone::NssZone() = default;

// Members go in reverse order: the schema, then the zone object it shares.
NssZone::~NssZone() = default;

// Throws for a zone without a schema, where getSchema returns null.
SchemaType NssZone::getSchemaType() { return RequiredSchema(schema.get()).getSchemaType(); }

void NssZone::addZoneObjects(vorn::ADObject& zone, const std::shared_ptr<MyBinding>& binding,
                             std::span<const char* const> containers, bool delegate,
                             const std::function<void()>& more)
{
    if (IsFree(*binding, zone.dn()))
        AddNewObject(*binding, zone, "zone");
    else
        binding->add(zone); // the directory's own refusal
    // The add above stays outside this unit: when it is refused, there is no new zone to remove,
    // and an object already at that DN must not be touched.
    CompleteNewObject(*binding, zone.dn(), "zone", [&] {
        if (delegate)
            delegateInitRights(zone, binding);
        std::vector<vorn::ADObject> children;
        for (const char* name : containers) {
            vorn::ADObject c(vorn::DN::childDN(zone.dn(), name, AD_CN));
            c[AD_OBJECT_CLASS] = "container";
            children.push_back(c);
        }
        for (vorn::ADObject& c : children)
            binding->add(c);
        // The default is an empty function, and calling one would throw and so undo a complete
        // zone.
        if (more)
            more();
    });
}

std::shared_ptr<IZone> NssZone::openCreated(const std::string& dn,
                                            const std::function<std::shared_ptr<IZone>()>& open)
{
    std::shared_ptr<IZone> zone;
    AfterWrite("Created zone " + dn, "read it again", [&] { zone = open(); });
    return zone;
}

QMScopePtr NssZone::findMachineScope(QMStore& store, const std::string& name, const std::string& displayName)
{
    return store.findScopeHeld(name, displayName);
}

// The schema comes through getCurrentSchema because this interface does not derive from NssZone;
// the mixins that join the two supply it.
void IZoneSupportNssGroup::deleteGroup(std::shared_ptr<NssGroup>& group)
{
    RequiredSchema(getCurrentSchema()).deleteGroup(group);
}

// The reference does not own the schema and is good only while the zone holds it.
IZoneSchema& RequiredSchema(IZoneSchema* schema)
{
    if (!schema)
        THROW_SYSTEM(0, "Zone has no schema");
    return *schema;
}
