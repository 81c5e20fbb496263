// Computer roles: a role scope inside a tree zone.
#pragma once

#include "zone/zone.h"
#include "zone/zone_manage.h"

#include <memory>
#include <string>

class AccessZone : public IZone, public AssignmentSupport, public IZoneHasParent {
public:
    // The computer role name of the tree zone parent.
    static std::shared_ptr<IZone> Open(const std::shared_ptr<IZone>& parent, const std::string& name);
    // A new role of that name, its computers group (a directory group's
    // "name@domain") written with it unless empty.
    static std::shared_ptr<IZone> Create(const std::shared_ptr<IZone>& parent, const std::string& name,
                                         const std::string& group = "");

    // The scope with its assignments.
    void remove() override;
    // "<tree zone DN>/<role name>".
    std::string getPath() override;
    // Group, custom attribute and the scope object's description.
    void saveZone() override;
    SchemaType getSchemaType() override { return SCHEMA_NONE; }
    ZoneType getZoneType() override { return ZONE_ACCESS; }
    std::string getZoneName() override { return roleName; }
    void delegateRight(const std::string& right, std::string principal) override;
    // The tree zone's DN, whatever raw says.
    std::string getParent(bool) override { return parentDN; }

    // "name@domain" of a directory group.
    std::string getGroup() { return group; }
    // Checks that the text names a directory group; in memory.
    void setGroup(const std::string& group);
    std::string getCustomAttr() { return customAttr; }
    void setCustomAttr(const std::string& text) { customAttr = text; }

    std::string group;
    std::string roleName;
    std::string parentDN;
    std::string customAttr;
};
