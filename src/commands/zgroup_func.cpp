// The zone group and local group profile commands: one current group of each
// kind, its fields read and changed in memory through one table per kind,
// written by the save commands.
#include "zgroup_funcs.h"

#include "commands/field_rules.h"
#include "display_funcs.h"
#include "marlok.h"
#include "mlk_user.h"
#include "schema/ext_attrs.h"
#include "schema/zschema.h"
#include "tcl_help.h"
#include "zel/constants.h"
#include "zel/vorn_exception.h"
#include "zone/ngzone.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// Each filter matches its own displayName prefix, so pending and local groups stay out of the zone
// group listing; the trailing * leaves the version open.
const char ZONE_GROUP_FILTER[] = "(&(objectClass=serviceConnectionPoint)(displayName=$VornGroupVersion*))";
const char PENDING_GROUP_FILTER[] =
    "(&(objectClass=serviceConnectionPoint)(displayName=$VornPendingGroupVersion*))";
const char LOCAL_GROUP_FILTER[] = "(&(objectClass=serviceConnectionPoint)(displayName=$VornLocalGroupVersion*))";

IZoneSupportNssZoneGroup* ZoneGroups() { return GetCurrentZone<IZoneSupportNssZoneGroup>(); }
IZoneSupportNssLocalGroup* LocalGroups() { return GetCurrentZone<IZoneSupportNssLocalGroup>(); }

[[noreturn]] void UnknownField() { THROW_BAD_DATA(0, "Unknown field"); }

// Called first by the local group field commands, so an unsuitable zone is reported before the
// group or the field name is looked at.
void RequireLocalGroupZone()
{
    if (!TestCurrentZone<NGZone>())
        THROW_BAD_DATA(0, "Current zone does not support local group");
}

// In an SFU zone the directory group itself holds the profile.
const vorn::ADObject& ProfileHolder(NssGroup& g)
{
    // Both choices are members of g, so the returned reference is good only as long as the group
    // itself.
    return GetCurrentZone<IZone>()->getSchemaType() == SCHEMA_SFU ? g.groupObject : g.profile;
}

// The rows of both kinds. Those the kinds share read through the current
// zone, so they need one; the kinds' own rows do not.
FieldTable<NssGroup> CommonGroupRows()
{
    // The table is returned by value, so each kind gets a copy of its own. The setter that zone
    // groups add to "name" therefore does not reach local groups.
    FieldTable<NssGroup> t;
    t["gid"] = {[](NssGroup& g) {
                    // The returned zone is not used; the call is there to require one before the
                    // row is read.
                    GetCurrentZone<IZone>();
                    return NumberOrUnset(g.getGid());
                },
                [](NssGroup& g, const std::string& v) {
                    // The first member tells an unset gid from gid 0. The number is parsed before
                    // setGid is called, so refused text leaves the old gid alone.
                    g.setGid(IsUnsetValue(v) ? NssUint{false, 0} : NssUint{true, ParseUint32Field("gid", v)});
                }};
    t["name"] = {[](NssGroup& g) {
                     GetCurrentZone<IZone>();
                     return TextOrUnset(g.getUnixName());
                 },
                 nullptr};
    t["dn"] = {[](NssGroup& g) {
                   GetCurrentZone<IZone>();
                   return g.profile.getString(AD_DN, EMPTY_STRING);
               },
               nullptr};
    t["createTime"] = {[](NssGroup& g) { return ProfileHolder(g).getString(AD_WHEN_CREATED, EMPTY_STRING); },
                       nullptr};
    t["modifyTime"] = {[](NssGroup& g) { return ProfileHolder(g).getString(AD_WHEN_CHANGED, EMPTY_STRING); },
                       nullptr};
    return t;
}

const FieldTable<NssGroup>& ZoneGroupFields()
{
    // Built once, on the first call, and then shared. The rows take the group as an argument and
    // look up the zone when they run, so a later change of group or zone needs no rebuild.
    static const FieldTable<NssGroup> table = [] {
        FieldTable<NssGroup> t = CommonGroupRows();
        // This flag is a plain member and not a pair, so it has no unset state and always reads as
        // "1" or "0".
        t["required"] = {[](NssGroup& g) { return std::string(g.required ? "1" : "0"); },
                         [](NssGroup& g, const std::string& v) { g.required = CheckFieldEnabled(v, "required"); }};
        t["addn"] = {[](NssGroup& g) { return g.groupObject.dn(); }, nullptr};
        // Only the setter is filled in; the getter from CommonGroupRows stays. In the local group
        // table "name" keeps its null setter and cannot be changed.
        t["name"].set = [](NssGroup& g, const std::string& v) { g.setUnixName(ParseUnixNameField(v)); };
        return t;
    }();
    return table;
}

const FieldTable<NssGroup>& LocalGroupFields()
{
    static const FieldTable<NssGroup> table = [] {
        FieldTable<NssGroup> t = CommonGroupRows();
        t["member"] = {[](NssGroup& g) { return TextOrUnset(g.getMembers()); },
                       [](NssGroup& g, const std::string& v) {
                           // The unset marker is not a member list, so it skips the check. A list
                           // that the check rejects by throwing never reaches setMembers, and the
                           // old members stay.
                           if (!IsUnsetValue(v))
                               SchemaBase::CheckPackedMembers(v);
                           g.setMembers({!IsUnsetValue(v), v});
                       }};
        t["profileflag"] = {[](NssGroup& g) {
                                const auto& flag = g.getProfileFlag();
                                // An unset flag reads as the marker that the setter below takes to
                                // clear it.
                                return flag.first ? flag.second.get() : std::string(UNSET_VALUE);
                            },
                            [](NssGroup& g, const std::string& v) {
                                LocalGroupState state;
                                // Runs before the unset test, so LocalGroupState must accept the
                                // marker as well as the real states.
                                state.set(v);
                                g.setProfileFlag({!IsUnsetValue(v), state});
                            }};
        return t;
    }();
    return table;
}

// Both kinds read only the extended attributes not marked local; a local
// group may set them all.
std::string GetField(const FieldTable<NssGroup>& table, NssGroup& group, const std::string& field)
{
    if (const auto* row = FindField(table, field); row && row->get)
        return row->get(group);
    // Extended attributes need a current zone just as the shared rows do. A field answered by the
    // table has already returned above and is not held to this.
    GetCurrentZone<IZone>();
    if (!AixGroupExtendedAttributes::Instance().isExtendedAttribute(field, true))
        UnknownField();
    return TextOrUnset(group.getExtAttr(field));
}

// The table decides first. A row without a setter is refused at once and does not fall through, so
// a read-only name such as "addn" cannot be stored as an extended attribute.
void SetField(const FieldTable<NssGroup>& table, NssGroup& group, const std::string& field,
              const std::string& value, bool skipLocal)
{
    if (const auto* row = FindField(table, field)) {
        if (!row->set)
            UnknownField();
        row->set(group, value);
        return;
    }
    if (!AixGroupExtendedAttributes::Instance().isExtendedAttribute(field, skipLocal))
        UnknownField();
    // The flag and the text travel together: the marker gives a false first member, which unsets
    // the attribute, and other text is stored as given.
    group.setExtAttr(field, {!IsUnsetValue(value), value});
}

std::string PendingText(NssGroup& g)
{
    // The parts are DN, UNIX name and gid. An unset name or gid still fills its place with the
    // marker, so the text keeps its three parts.
    return g.profile.getString(AD_DN, EMPTY_STRING) + ":" + TextOrUnset(g.getUnixName()) + ":" +
           NumberOrUnset(g.getGid());
}

// This and the two functions below have the form getGroups calls for each group, so that a listing
// can print while the groups come in.
bool ShowZGroup(std::shared_ptr<NssGroup>& group)
{
    DisplayZGroup(group, false);
    return false;
}

bool ShowPendingZGroup(std::shared_ptr<NssGroup>& group)
{
    DisplayZGroup(group, true);
    return false;
}

bool ShowLocalGroup(std::shared_ptr<NssGroup>& group)
{
    DisplayLocalGroup(group);
    return false;
}

// Backs the four zone group listings. With print set, the groups go straight to the display
// functions and the result stays empty; otherwise their texts are returned as a Tcl list.
Tcl::object ListZoneGroupsCommon(bool pending, bool print)
{
    IZoneSupportNssZoneGroup* zone = ZoneGroups();
    const std::string filter = pending ? PENDING_GROUP_FILTER : ZONE_GROUP_FILTER;
    Tcl::object result;
    if (print) {
        // Both functions have the same type, which lets the condition choose between them. The
        // choice must agree with the filter above, since each passes its own pending flag to
        // DisplayZGroup.
        zone->getGroups(filter, pending ? ShowPendingZGroup : ShowZGroup);
        return result;
    }
    std::vector<std::string> texts;
    // The callback only gathers strings, and the Tcl objects are made once the search is over. If
    // the search throws, no result has been started. Pending groups give their joined text, others
    // their name.
    zone->getGroups(filter, [&](std::shared_ptr<NssGroup>& g) {
        texts.push_back(pending ? PendingText(*g) : g->name);
        return false;
    });
    for (const std::string& text : texts)
        result.append(Tcl::text_object(text));
    return result;
}

// The same two ways as ListZoneGroupsCommon, with one filter and with the UNIX name as the text
// returned for a group.
Tcl::object ListLocalGroupsCommon(bool print)
{
    IZoneSupportNssLocalGroup* zone = LocalGroups();
    Tcl::object result;
    if (print) {
        zone->getGroups(LOCAL_GROUP_FILTER, ShowLocalGroup);
        return result;
    }
    std::vector<std::string> names;
    zone->getGroups(LOCAL_GROUP_FILTER, [&](std::shared_ptr<NssGroup>& g) {
        names.push_back(g->getUnixName().second);
        return false;
    });
    for (const std::string& name : names)
        result.append(Tcl::text_object(name));
    return result;
}

} // namespace

// ---- zone groups ----

void ListZGroups() { ListZoneGroupsCommon(false, true); }

void ListPendingZGroups() { ListZoneGroupsCommon(true, true); }

Tcl::object GetZGroups() { return ListZoneGroupsCommon(false, false); }

Tcl::object GetPendingZGroups() { return ListZoneGroupsCommon(true, false); }

void NewZGroup(const std::string& name) { GetContext()->zoneGroup = ZoneGroups()->newZGroup(name); }

void SelectZGroup(const Tcl::object& args)
{
    bool byUnixName = false;
    const std::string name = ParseProfileSelection(args, byUnixName);
    // Checked before the look-up; a refused name, or a look-up that throws, leaves the earlier
    // selection in the context.
    CheckSfuName(name);
    GetContext()->zoneGroup = ZoneGroups()->getZGroup(name, byUnixName);
}

void SaveZGroup()
{
    // Called for its check that a group is selected; the group itself is then taken from the
    // context.
    GetCurrentZGroup();
    IZoneSupportNssZoneGroup* zone = ZoneGroups();
    zone->saveGroup(GetContext()->zoneGroup);
}

void DeleteZGroup()
{
    GetCurrentZGroup();
    IZoneSupportNssZoneGroup* zone = ZoneGroups();
    // This copy shares ownership, so the group lives until the function ends even though
    // ClearZGroup drops the context's pointer.
    std::shared_ptr<NssGroup> group = GetContext()->zoneGroup;
    zone->deleteGroup(group);
    // Comes last so that a delete that throws keeps the group selected.
    ClearZGroup();
}

std::string GetZGroupField(const std::string& field)
{
    return GetField(ZoneGroupFields(), *GetCurrentZGroup(), field);
}

void SetZGroupField(const std::string& field, const std::string& value)
{
    // The true is skipLocal, so a zone group cannot set an extended attribute marked local; such a
    // name is an unknown field.
    SetField(ZoneGroupFields(), *GetCurrentZGroup(), field, value, true);
}

// ---- local groups ----

void ListLocalGroups() { ListLocalGroupsCommon(true); }

Tcl::object GetLocalGroups() { return ListLocalGroupsCommon(false); }

void NewLocalGroup(const std::string& name) { GetContext()->localGroup = LocalGroups()->newLocalGroup(name); }

void SelectLocalGroup(const std::string& name) { GetContext()->localGroup = LocalGroups()->getLocalGroup(name); }

void SaveLocalGroup()
{
    // As in SaveZGroup, this stops the command when nothing is selected, before the zone is asked
    // for its local group support.
    GetCurrentLocalGroup();
    IZoneSupportNssLocalGroup* zone = LocalGroups();
    zone->saveGroup(GetContext()->localGroup);
}

void DeleteLocalGroup()
{
    GetCurrentLocalGroup();
    IZoneSupportNssLocalGroup* zone = LocalGroups();
    std::shared_ptr<NssGroup> group = GetContext()->localGroup;
    zone->deleteGroup(group);
    // Reached only when the delete did not throw, so after a failure the local group is still the
    // current one.
    ClearLocalGroup();
}

std::string GetLocalGroupField(const std::string& field)
{
    // Stricter than the check in the shared rows: those are content with a current zone, while
    // this wants one that supports local groups.
    RequireLocalGroupZone();
    return GetField(LocalGroupFields(), *GetCurrentLocalGroup(), field);
}

void SetLocalGroupField(const std::string& field, const std::string& value)
{
    RequireLocalGroupZone();
    // With skipLocal false the attributes marked local can be set too, though GetField does not
    // read them back.
    SetField(LocalGroupFields(), *GetCurrentLocalGroup(), field, value, false);
}
