// The NIS map commands: one current map, its entries reached by name through
// the current zone.
#include "nis_funcs.h"

#include "directory/ldap_lookup.h"
#include "marlok.h"
#include "mlk_user.h"
#include "tcl_help.h"
#include "zel/vorn_exception.h"
#include "zone/zone.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

void Print(const std::string& text)
{
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);
}

// Asked for again by each command; nothing here keeps the pointer after the command ends.
IZoneSupportNisMaps* zone() { return GetCurrentZone<IZoneSupportNisMaps>(); }

// The current map's entries; false when the map cannot be read because it
// is not there (never saved, or removed meanwhile). Any other failure is
// the user's to see.
bool readContents(NisMapEntries& entries)
{
    IZoneSupportNisMaps* z = zone();
    // Outside the try, so that "Must set current map" reaches the user and is not weighed as an
    // absent map.
    std::string name = GetCurrentNisMap()->getName();
    try {
        // Called only to learn whether the map exists; its result is dropped. getMapEntries stays
        // outside the try, so any failure there is passed on.
        z->getMap(name);
    } catch (const std::exception& e) {
        if (!IsAbsence(e))
            throw;
        return false;
    }
    z->getMapEntries(name, entries);
    return true;
}

// A map that is not there prints nothing, just like an empty one. Key k with value v and comment c
// prints as "k: v", or "k: v: c" with comments.
void ListNisMapContents(bool withComment)
{
    NisMapEntries entries;
    if (!readContents(entries))
        return;
    for (const auto& [key, entry] : entries) {
        std::string line = key + ": " + entry.first;
        if (withComment)
            line += ": " + entry.second;
        Print(line + "\n");
    }
}

// Gives one inner list per entry, {key value} or {key value comment}. A map that is not there
// gives an empty result, not an error.
Tcl::object GetNisMapContents(bool withComment)
{
    Tcl::object result;
    NisMapEntries entries;
    if (!readContents(entries))
        return result;
    for (const auto& [key, entry] : entries) {
        Tcl::object item;
        item.append(Tcl::text_object(key));
        item.append(Tcl::text_object(entry.first));
        if (withComment)
            item.append(Tcl::text_object(entry.second));
        result.append(item);
    }
    return result;
}

} // namespace

// Throws when no map is selected, so callers use the result without a null test. The returned
// pointer shares ownership, which keeps the map alive even if the context lets go of it.
std::shared_ptr<NisMap> GetCurrentNisMap()
{
    std::shared_ptr<NisMap> map = GetContext()->nisMap;
    if (!map)
        THROW_BAD_DATA(0, "Must set current map");
    return map;
}

void ListNisMaps()
{
    std::vector<std::string> names;
    // All names are collected before the first is printed, so a failure here prints nothing.
    zone()->getMaps(names);
    for (const std::string& name : names)
        Print(name + "\n");
}

Tcl::object GetNisMaps()
{
    std::vector<std::string> names;
    zone()->getMaps(names);
    Tcl::object result;
    for (const std::string& name : names)
        result.append(Tcl::text_object(name));
    return result;
}

void ListNisMap() { ListNisMapContents(false); }

void ListNisMapWithComment() { ListNisMapContents(true); }

Tcl::object GetNisMap() { return GetNisMapContents(false); }

Tcl::object GetNisMapWithComment() { return GetNisMapContents(true); }

void NewNisMap(const Tcl::object& args)
{
    SwitchTable table;
    AddSwitch(table, SwitchDef("-automount"));
    std::vector<std::string> positionals;
    ParseArgs(table, args, positionals);
    if (positionals.empty())
        throw Tcl::tcl_syntax_error();
    // The new map becomes the current one but is not saved here; that is left to SaveNisMap. If
    // newMap throws, the earlier selection stays.
    GetContext()->nisMap = zone()->newMap(positionals[0], table["-automount"].present);
}

void DeleteNisMap()
{
    IZoneSupportNisMaps* z = zone();
    // Deletion comes first: it needs the current map's name, and if it throws the map stays
    // selected.
    z->deleteMap(GetCurrentNisMap()->getName());
    ClearNisMap();
}

// Entry changes go through the zone by map name and do not touch the selected NisMap object. The
// comment is stored as empty text.
void AddMapEntry(const std::string& key, const std::string& value)
{
    IZoneSupportNisMaps* z = zone();
    z->addMapEntry(GetCurrentNisMap()->getName(), key, value, "");
}

void AddMapEntryWithComment(const std::string& key, const std::string& value, const std::string& comment)
{
    IZoneSupportNisMaps* z = zone();
    z->addMapEntry(GetCurrentNisMap()->getName(), key, value, comment);
}

void DeleteMapEntry(const std::string& key)
{
    IZoneSupportNisMaps* z = zone();
    z->removeMapEntry(GetCurrentNisMap()->getName(), key);
}

// The selection changes only once getMap has returned, so a failed lookup keeps the earlier map.
void SelectNisMap(const std::string& name) { GetContext()->nisMap = zone()->getMap(name); }

void SaveNisMap()
{
    IZoneSupportNisMaps* z = zone();
    std::shared_ptr<NisMap> map = GetCurrentNisMap();
    // Saving hands over the selected object itself, where the entry commands pass only its name.
    z->saveMap(map);
}

// Answers from the selected object without asking the zone. A current map is required first, even
// for an unknown field, and field names are case-sensitive.
std::string GetNisMapField(const std::string& field)
{
    std::shared_ptr<NisMap> map = GetCurrentNisMap();
    if (field == "dn")
        return map->dn();
    if (field == "createTime")
        return map->getCreateTime();
    if (field == "modifyTime")
        return map->getModifyTime();
    THROW_BAD_DATA(0, "Unknown field");
}
