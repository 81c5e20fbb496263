// The zone commands: create, select, read, change, save and delete zones,
// list zones and child zones, the classic zones' QM switch, zone rights,
// computer roles, and UNIX ids from SIDs.
#include "zone_funcs.h"

#include "authz/qm.h"
#include "commands/field_rules.h"
#include "commands/uid_from_sid.h"
#include "commands/zone_map.h"
#include "directory/ldap_lookup.h"
#include "directory/mybinding.h"
#include "directory/registry.h"
#include "marlok.h"
#include "schema/ext_attrs.h"
#include "schema/zschema.h"
#include "tcl_help.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/sid.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"
#include "zone/access_zone.h"
#include "zone/classic_zone.h"
#include "zone/ngzone.h"
#include "zone/zone_factory.h"

#include <map>
#include <string>
#include <vector>

namespace {

// ---- zone kinds and schemas by word ----

ZoneType ZoneTypeFromWord(const std::string& word)
{
    // "classic" and "classic4" name the same kind. The match is exact, case included, and computer
    // roles have no word here: ZONE_ACCESS is made through CreateComputerRole.
    static const std::map<std::string, ZoneType> words = {
        {"tree", ZONE_TREE},         {"classic", ZONE_CLASSIC4},   {"classic4", ZONE_CLASSIC4},
        {"classic3", ZONE_CLASSIC3}, {"computer", ZONE_COMPUTER}, {"classic-computer", ZONE_CLASSIC_COMPUTER},
    };
    auto it = words.find(word);
    if (it == words.end())
        THROW_BAD_DATA(0, "Unknown zone type");
    return it->second;
}

// Settles the schema of a new zone from an optional word. The path is parsed and its domain asked
// about RFC2307 whatever the word is, so a path that cannot be parsed fails here before the word
// is judged.
SchemaType GetSchemaType(const std::string& path, const std::string& word)
{
    std::string computer, dn, role;
    ParseZonePath(path, computer, dn, role);
    const bool rfcThere = IsRfcSchemaThere(lower(vorn::DN::domainFromDN(dn)));
    if (word == "std")
        return SCHEMA_DYNAMIC;
    if (word == "rfc") {
        if (!rfcThere)
            THROW_BAD_DATA(0, "RFC2307 schema not available");
        return SCHEMA_RFC;
    }
    if (word == "sfu")
        return SCHEMA_SFU;
    if (!word.empty())
        THROW_BAD_DATA(0, "Unknown schema type");
    // No word given: the domain decides, so the same command yields SCHEMA_RFC where the RFC2307
    // schema is there and SCHEMA_DYNAMIC elsewhere.
    return rfcThere ? SCHEMA_RFC : SCHEMA_DYNAMIC;
}

// ---- the zone seen as what a field needs ----

template <class T> T& As(IZone& zone)
{
    // The cast goes through a pointer because a failed one then gives null instead of
    // std::bad_cast, and the user gets the wrong-zone-type error. The references returned here
    // rely on ThrowWrongZoneType not returning.
    T* t = dynamic_cast<T*>(&zone);
    if (!t)
        ThrowWrongZoneType();
    return *t;
}

// The zone's properties live in its schema object. A zone whose getSchema gives null fails the
// cast just as one of a foreign type does, so callers need no null check.
SchemaBase& Props(IZone& zone)
{
    auto* base = dynamic_cast<SchemaBase*>(zone.getSchema());
    if (!base)
        ThrowWrongZoneType();
    return *base;
}

// Both tests are needed: the first goes by the schema type the zone reports, the second makes sure
// that the object behind it really has the SFU calls.
SchemaSfu& SfuProps(IZone& zone)
{
    if (zone.getSchemaType() != SCHEMA_SFU)
        ThrowWrongZoneType();
    auto* sfu = dynamic_cast<SchemaSfu*>(zone.getSchema());
    if (!sfu)
        ThrowWrongZoneType();
    return *sfu;
}

bool IsComputerRole(IZone& zone) { return zone.getZoneType() == ZONE_ACCESS; }

// For a computer role, "dn" and "description" come from its scope object. It is handed out by
// reference so that the "description" setter changes the role's own object and not a copy.
vorn::ADObject& RoleScopeObject(IZone& zone) { return As<AccessZone>(zone).scope->getScopeObject(); }

void RequireComputerRoleField(IZone& zone)
{
    if (!IsComputerRole(zone))
        THROW_BAD_DATA(0, "invalid field name for zone");
}

// Refuses ZONE_COMPUTER alone; classic computer zones are already turned away in GetZoneField and
// SetZoneField before a row runs.
void RefuseComputerZone(IZone& zone)
{
    if (zone.getZoneType() == ZONE_COMPUTER)
        ThrowWrongZoneType();
}

SchemaBase& TreeProps(IZone& zone)
{
    auto* base = dynamic_cast<SchemaBase*>(zone.getSchema());
    if (!base || !base->isTreeZone())
        ThrowWrongZoneType();
    return *base;
}

// The gate for names without a row in ZoneFields: one that the extended-attribute table does not
// expose ends as an unknown field instead of reaching the schema as a property.
bool IsExposedZoneField(const std::string& name)
{
    return ZoneExtendedAttributes::Instance().isExtendedAttribute(name, false);
}

// "nssvar": "<var>=<value>"; an empty value or "-" removes the variable.
void SetNssVar(IZone& zone, const std::string& value)
{
    // setNssVars is given the full set, so the present variables are read first and one entry is
    // changed among them; passing only the new one would lose the rest.
    auto& nss = As<IZoneSupportNssVars>(zone);
    std::map<std::string, std::string> vars;
    nss.getNssVars(vars);
    // The first "=" splits, so the value may hold more of them: "a=b=c" sets a to "b=c".
    const size_t eq = value.find('=');
    // A ":" in the name would be read back as a shorter name with another
    // value: the variables are stored as "%name:value".
    if (eq == std::string::npos || value.substr(0, eq).find(':') != std::string::npos)
        THROW_BAD_DATA(0, "Invalid var format, must be <var>=<val>");
    const std::string name = value.substr(0, eq);
    const std::string val = value.substr(eq + 1);
    // Removing a variable that is not set changes nothing and is no error.
    if (val.empty() || IsUnsetValue(val))
        vars.erase(name);
    else
        vars[name] = val;
    nss.setNssVars(vars);
}

void SetDomainIdMap(IZone& zone, const std::string& value)
{
    // Called for its check alone: it throws unless the zone is an NGZone, and the result is not
    // needed.
    As<NGZone>(zone);
    // An empty value and a literal pair of quotes skip the format check, which leaves a way to
    // blank the map; both are stored as given.
    if (!value.empty() && value != "\"\"")
        CheckDomainIdMap(value);
    Props(zone).setZoneProp("sid2iddomainmap", value);
}

void SetParentField(IZone& zone, const std::string& value)
{
    // Tested before the cast to TreeZone, so that an SFU zone gets this message and not the
    // general wrong-type one.
    if (zone.getSchemaType() == SCHEMA_SFU)
        THROW_BAD_DATA(0, "Do not allow to set parent field for SFU zone");
    auto& tree = As<TreeZone>(zone);
    // The DNs are compared in upper case, so another casing of the zone's own DN is caught too.
    if (upper(value) == upper(tree.zoneObject.dn()))
        THROW_BAD_DATA(0, "Invalid parent zone. Please specify a zone other than itself.");
    tree.setParent(value);
}

// The bool handed to each getter is the -raw switch of GetZoneField; of the rows below, only
// "parent" uses it.
typedef FieldTable<IZone, bool> ZoneFieldTable;

// The named zone fields; the names of the zone extended-attribute table
// that have no row here are zone properties (ZoneProperty).
const ZoneFieldTable& ZoneFields()
{
    // Each row is a getter and a setter. A nullptr marks a direction the field does not have, and
    // callers must test for it before the call: "dn" cannot be set, "nssvar" cannot be read here
    // (GetNssVars lists the variables).
    static const ZoneFieldTable table = {
        {"parent",
         {[](IZone& z, bool raw) { return As<IZoneHasParent>(z).getParent(raw); }, SetParentField}},
        {"dn",
         {[](IZone& z, bool) {
              // Roles are sorted out first because their DN is that of the scope object, while the
              // other zones must be an NssZone with a zoneObject.
              return IsComputerRole(z) ? RoleScopeObject(z).dn() : As<NssZone>(z).zoneObject.dn();
          },
          nullptr}},
        {"description",
         {[](IZone& z, bool) {
              return IsComputerRole(z) ? RoleScopeObject(z).getString(AD_DESCRIPTION, EMPTY_STRING)
                                       : Props(z).getZoneProp("description");
          },
          [](IZone& z, const std::string& v) {
              if (IsComputerRole(z))
                  RoleScopeObject(z)[AD_DESCRIPTION] = v;
              else
                  Props(z).setZoneProp("description", v);
          }}},
        {"computers",
         {[](IZone& z, bool) { return As<AccessZone>(z).getGroup(); },
          [](IZone& z, const std::string& v) { As<AccessZone>(z).setGroup(v); }}},
        {"customattr",
         {[](IZone& z, bool) {
              // Goes before the cast so that other zones hear of an invalid field name rather than
              // a wrong zone type.
              RequireComputerRoleField(z);
              return As<AccessZone>(z).getCustomAttr();
          },
          [](IZone& z, const std::string& v) {
              RequireComputerRoleField(z);
              As<AccessZone>(z).setCustomAttr(v);
          }}},
        {"type", {[](IZone& z, bool) { return ZoneTypeName(z.getZoneType()); }, nullptr}},
        {"schema",
         {[](IZone& z, bool) {
              // Only the three schemas a user can choose are named; the rest, SCHEMA_NONE among
              // them, read as "NA".
              const SchemaType t = z.getSchemaType();
              return t == SCHEMA_SFU || t == SCHEMA_RFC || t == SCHEMA_DYNAMIC ? SchemaTypeName(t)
                                                                                : std::string("NA");
          },
          nullptr}},
        {"nisdomain",
         {[](IZone& z, bool) {
              RefuseComputerZone(z);
              return Props(z).getNisDomain();
          },
          [](IZone& z, const std::string& v) {
              RefuseComputerZone(z);
              Props(z).setNisDomain(v);
          }}},
        {"sfudomain",
         {[](IZone& z, bool) { return SfuProps(z).getSfuDomain(); },
          [](IZone& z, const std::string& v) { SfuProps(z).setSfuDomain(v); }}},
        {"sid2iddomainmap",
         {[](IZone& z, bool) {
              As<NGZone>(z);
              return Props(z).getZoneProp("sid2iddomainmap");
          },
          SetDomainIdMap}},
        {"defaultgecos",
         {[](IZone& z, bool) { return TreeProps(z).getZoneProp("defaultgecos"); },
          [](IZone& z, const std::string& v) { TreeProps(z).setZoneProp("defaultgecos", v); }}},
        {"createTime",
         {[](IZone& z, bool) { return As<NssZone>(z).zoneObject.getString(AD_WHEN_CREATED, EMPTY_STRING); },
          nullptr}},
        {"modifyTime",
         {[](IZone& z, bool) { return As<NssZone>(z).zoneObject.getString(AD_WHEN_CHANGED, EMPTY_STRING); },
          nullptr}},
        {"nssvar", {nullptr, SetNssVar}},
    };
    return table;
}

// Being noreturn, it can end GetZoneField, which has no value to return on that path.
[[noreturn]] void UnknownField(const std::string& field) { THROW_BAD_DATA(0, "unknown field %s", field.c_str()); }

bool IsClassicComputerZone(IZone& zone) { return zone.getZoneType() == ZONE_CLASSIC_COMPUTER; }

Tcl::object PathList(const std::vector<IZonePtr>& zones)
{
    Tcl::object result;
    for (const IZonePtr& z : zones)
        result.append(Tcl::text_object(z->getPath()));
    return result;
}

} // namespace

void CreateZoneFunc(const Tcl::object& args)
{
    SwitchTable table;
    AddSwitch(table, SwitchDef("-ou"));
    AddSwitch(table, SwitchDef("-nonisserversgroup"));
    AddSwitch(table, SwitchDef("-notdelegateanyright"));
    std::vector<std::string> pos;
    ParseArgs(table, args, pos);
    if (pos.size() < 2)
        throw Tcl::tcl_syntax_error();
    // The kind is judged before GetSchemaType, so a mistyped word fails without the domain being
    // asked about its schema.
    const ZoneType type = ZoneTypeFromWord(pos[0]);
    const std::string& path = pos[1];
    const SchemaType schema = GetSchemaType(path, pos.size() > 2 ? pos[2] : EMPTY_STRING);
    // The switches concern zones with a zone object of their own.
    const bool own = type != ZONE_COMPUTER && type != ZONE_CLASSIC_COMPUTER;
    CreateZone(path, schema, type, own && table["-ou"].present, own && table["-nonisserversgroup"].present,
               own && table["-notdelegateanyright"].present);
}

void SelectZone(const Tcl::object& args)
{
    SwitchTable table;
    AddSwitch(table, SwitchDef("-nc"));
    std::vector<std::string> pos;
    ParseArgs(table, args, pos);
    if (pos.empty())
        throw Tcl::tcl_syntax_error();
    // The map is keyed by lower-cased path, so selections that differ only in case find the same
    // entry.
    const std::string path = lower(pos[0]);
    Context* ctx = GetContext();
    if (!table["-nc"].present) {
        auto it = ctx->zoneMap.find(path);
        if (it != ctx->zoneMap.end()) {
            // The pointer is copied out of the map before ClearZone, so what follows does not
            // depend on the iterator.
            IZonePtr zone = it->second;
            ClearZone();
            ctx->zone = zone;
            return;
        }
    }
    // Opened before anything is cleared: a zone that cannot be opened
    // leaves the selection as it was.
    IZonePtr zone = OpenZone(path);
    ClearZone();
    ctx->zone = zone;
    // A fresh read replaces what the map held, so that later selections
    // without -nc see it too.
    ctx->zoneMap[path] = zone;
}

void SaveZone() { GetCurrentZone<IZone>()->saveZone(); }

void DeleteZone(const Tcl::object& args)
{
    if (args.length() > 0)
        throw Tcl::tcl_syntax_error();
    // Run for its check only; the pointer itself is taken from the Context, since
    // ForgetRemovedZone compares IZonePtr values with those in the map.
    GetCurrentZone<IZone>();
    IZonePtr zone = GetContext()->zone;
    // Read while the zone still exists: both the question to the user and the clean-up of the map
    // need it.
    const std::string path = zone->getPath();
    if (!AreYouSure(path))
        return;
    // The removal comes first. If it throws, the map and the selection stay as they were; once
    // done, for a classic or tree zone at "ou=a,dc=x" an entry for "cn=b,ou=a,dc=x" leaves the map
    // too.
    zone->remove();
    ForgetRemovedZone(zone, path);
    ClearZone();
}

std::string GetZoneField(const Tcl::object& args)
{
    SwitchTable table;
    AddSwitch(table, SwitchDef("-raw"));
    std::vector<std::string> pos;
    ParseArgs(table, args, pos);
    if (pos.size() != 1)
        throw Tcl::tcl_syntax_error();
    const std::string& field = pos[0];
    IZone& zone = *GetCurrentZone<IZone>();
    // Tested ahead of the table, so a classic computer zone answers any other name, even an
    // unknown one, with the wrong-type error.
    if (IsClassicComputerZone(zone) && field != "parent" && field != "type" && field != "schema")
        ThrowWrongZoneType();
    // Rows win over properties: a name that has a row never reaches getZoneProp below, even when
    // it has no getter.
    if (const auto* row = FindField(ZoneFields(), field)) {
        if (!row->get)
            UnknownField(field);
        return row->get(zone, table["-raw"].present);
    }
    if (IsExposedZoneField(field))
        return Props(zone).getZoneProp(field);
    UnknownField(field);
}

void SetZoneField(const std::string& field, const std::string& value)
{
    IZone& zone = *GetCurrentZone<IZone>();
    if (IsClassicComputerZone(zone))
        THROW_BAD_DATA(0, "Invalid zone type. Classic computer zone has no settable zone fields.");
    if (const auto* row = FindField(ZoneFields(), field)) {
        if (!row->set)
            UnknownField(field);
        row->set(zone, value);
        return;
    }
    if (IsExposedZoneField(field)) {
        Props(zone).setZoneProp(field, value);
        return;
    }
    UnknownField(field);
}

Tcl::object GetNssVars()
{
    std::map<std::string, std::string> vars;
    GetCurrentZone<IZoneSupportNssVars>()->getNssVars(vars);
    Tcl::object result;
    // Each entry has the "<var>=<value>" form that the "nssvar" field takes, so it can be passed
    // back as it is. The map gives them sorted by name.
    for (const auto& [name, value] : vars)
        result.append(Tcl::text_object(name + "=" + value));
    return result;
}

Tcl::object GetZones(const std::string& domain)
{
    MyBindingPtr binding = GetBinding(domain);
    // A prefix match: zones are known by a displayName that starts with the marker, whatever
    // follows it. Only their DNs are returned; no zone is opened.
    const std::string filter = std::string("(displayname=") + ZONE_VERSION_MARKER + "*)";
    vorn::ADObjectList found = binding->search(filter, EMPTY_STRING, nullptr, 2, 0);
    Tcl::object result;
    for (const vorn::ADObject& o : found)
        result.append(Tcl::text_object(o.dn()));
    return result;
}

Tcl::object GetChildZones(const Tcl::object& args)
{
    SwitchTable table;
    AddSwitch(table, SwitchDef("-tree"));
    AddSwitch(table, SwitchDef("-crole"));
    AddSwitch(table, SwitchDef("-computer"));
    std::vector<std::string> pos;
    ParseArgs(table, args, pos);
    if (!pos.empty())
        throw Tcl::tcl_syntax_error();
    bool tree = table["-tree"].present;
    bool crole = table["-crole"].present;
    bool computer = table["-computer"].present;
    // No switch means no restriction, so all three kinds are listed; -tree alone passes true,
    // false, false.
    if (!tree && !crole && !computer)
        tree = crole = computer = true;
    std::vector<IZonePtr> children;
    GetCurrentZone<IZoneHasChildren>()->getChildren(children, tree, crole, computer);
    return PathList(children);
}

void ManageQM(const std::string& word)
{
    // The word is judged before the zone.
    const bool on = word == "-on";
    if (!on && word != "-off")
        THROW_BAD_DATA(0, "Wrong argument. <-on|-off>");
    ClassicZone* zone = GetCurrentZone<ClassicZone>();
    if (on)
        zone->enableQM();
    else
        zone->disableQM();
}

bool IsQMEnabled() { return GetCurrentZone<ClassicZone>()->isQMEnabled(); }

void DelegateZoneRight(const std::string& right, const std::string& principal)
{
    GetCurrentZone<IZone>()->delegateRight(right, principal);
}

void CreateComputerRole(const std::string& path, const std::string& group)
{
    vorn::ADObject g = GetADGroup(group);
    // Active Directory marks a security group with the top bit of groupType, which makes the
    // signed number negative: a global security group has -2147483646, a global distribution group
    // 2. A missing attribute counts as 0 and is refused as well.
    if (g.getInt("groupType", 0) >= 0)
        THROW_BAD_DATA(0, "Error: %s is a distribution group.", group.c_str());
    // The group is written with the role's scope, so that no write of the
    // role follows its containers: cut part-way, the scope goes again or is
    // named.
    CreateZone(path, SCHEMA_NONE, ZONE_ACCESS, false, false, false, group);
}

std::string SidToUid(const Tcl::object& args)
{
    SwitchTable table;
    AddSwitch(table, SwitchDef("-domainidmap"));
    std::vector<std::string> pos;
    ParseArgs(table, args, pos);
    if (pos.size() != 1)
        throw Tcl::tcl_syntax_error();
    const std::string& sidText = pos[0];
    // Without the switch the id comes from the SID alone, so no zone need be selected.
    if (!table["-domainidmap"].present)
        return GenerateUidFromSid(sidText);

    if (!TestCurrentZone<NGZone>())
        ThrowWrongZoneType();
    IZone& zone = *GetCurrentZone<IZone>();
    vorn::SID sid;
    sid.fromMSString(sidText);
    // The domain is that of the principal's DN, so the SID must be found in the directory on this
    // path, which the plain conversion above does not ask for here.
    const std::string domain = lower(vorn::DN::domainFromDN(GetPrincipalBySid(sid).dn()));
    std::vector<std::string> entries;
    StringSplit(',', Props(zone).getZoneProp("sid2iddomainmap"), entries);
    for (const std::string& entry : entries) {
        // An entry without "=" gives npos and is then compared whole, so one that names the domain
        // still reaches the check below.
        const size_t eq = entry.find('=');
        if (lower(entry.substr(0, eq)) != domain)
            continue;
        // Only the entry that applies is checked; the others may be for
        // domains this command never meets.
        CheckDomainIdMap(entry);
        // The first matching entry decides. With "a.com=12", eq is 5 and the text from 6 on gives
        // the domain id 12.
        return GenerateUidFromSidAndDomainID(sidText, static_cast<unsigned>(atoi(entry.substr(eq + 1))));
    }
    // A domain the map does not list gets the same id as without -domainidmap.
    return GenerateUidFromSid(sidText);
}
