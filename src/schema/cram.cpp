// Crammed attributes: a key/value map kept as "key:value" values of one
// multi-valued directory attribute.
#include "schema/zschema.h"

#include "schema/ext_attrs.h"
#include "zel/constants.h"
#include "zel/kzvschema.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <optional>

namespace {

// Split at the first colon; a value without one is its own key and value.
std::pair<std::string, std::string> SplitCram(const std::string& stored)
{
    size_t colon = stored.find(':');
    // Later colons stay in the value: "a:b:c" gives "a" and "b:c". A bare "flag" gives "flag"
    // twice, so CramAttrs writes it back as "flag:flag".
    if (colon == std::string::npos)
        return {stored, stored};
    return {stored.substr(0, colon), stored.substr(colon + 1)};
}

// What the extended-attribute tables say of a key, the first table that
// holds it deciding; nothing when none holds it.
std::optional<bool> TableMultiValue(const std::string& key)
{
    struct Table {
        const ExtendedAttributes& table;
        bool skipLocal;
    };
    // The order decides for a key held by more than one table: the AIX user table is asked before
    // the AIX group table.
    const Table tables[] = {{AixUserExtendedAttributes::Instance(), false},
                            {AixGroupExtendedAttributes::Instance(), true},
                            {HpuxUserExtendedAttributes::Instance(), false},
                            {ZoneExtendedAttributes::Instance(), false}};
    for (const Table& t : tables)
        if (t.table.isExtendedAttribute(key, t.skipLocal))
            return t.table.getExtendedAttribute(key, false).isMultiValue();
    return std::nullopt;
}

void AddCram(vorn::ADAttribute& attribute, const std::string& key, const std::string& value)
{
    attribute.addVal(key + ":" + value, true, false);
}

// Room for members in one value of at most 256 characters: the key and its
// colon take the rest.
size_t MemberRoom(const std::string& key) { return key.size() < 255 ? 255 - key.size() : 0; }

// The member list spread over values of at most 256 characters. Members are
// never cut, and one that cannot fit in a value is refused (CheckPackedMembers)
// rather than dropped; empty members are left out.
void AddPackedMembers(vorn::ADAttribute& attribute, const std::string& key, const std::string& value)
{
    // The check measures against LOCAL_GROUP_MEMBERS, the one key CramAttrs sends here, so its
    // limit equals the one below. Once it passes, each member fits in a value by itself and the
    // loop never has to cut one.
    SchemaBase::CheckPackedMembers(value);
    const size_t limit = MemberRoom(key);
    if (value.size() <= limit) {
        AddCram(attribute, key, value);
        return;
    }
    std::vector<std::string> members;
    StringSplit(',', value, members);
    std::string chunk;
    for (const std::string& member : members) {
        if (member.empty())
            continue;
        if (chunk.empty()) {
            // The 1 is the joining comma. With a 20-character key the limit is 235: a chunk of 230
            // and a member of 5 would make 236, so the chunk is stored and the member starts the
            // next one.
            chunk = member;
        } else if (chunk.size() + 1 + member.size() > limit) {
            AddCram(attribute, key, chunk);
            chunk = member;
        } else {
            chunk += "," + member;
        }
    }
    // The loop stores a chunk only when the next member overflows it, so the last one is still
    // pending here. It is empty when the list held nothing but empty members.
    if (!chunk.empty())
        AddCram(attribute, key, chunk);
}

} // namespace

void SchemaBase::CheckPackedMembers(const std::string& members)
{
    const size_t limit = MemberRoom(LOCAL_GROUP_MEMBERS);
    std::vector<std::string> list;
    StringSplit(',', members, list);
    for (const std::string& member : list)
        if (member.size() > limit)
            THROW_BAD_DATA(2, "Member name too long to store: %s (at most %zu bytes)", printable(member).c_str(), limit);
}

void SchemaBase::CramDict(const vorn::ADAttribute* attribute, StringMap& map, const vorn::ADObject& object)
{
    vorn::KZVSchema kzv(version(), SCHEMA_KZV_V2_0, "", 0);
    const int extType = kzv.getExtType(object);
    // Cleared before the null test, so a null attribute gives an empty map and not the entries of
    // an earlier call.
    map.clear();
    if (!attribute)
        return;
    for (const std::string& stored : *attribute) {
        auto [key, value] = SplitCram(stored);
        auto it = map.find(key);
        // An empty earlier value is replaced, not joined: "k:" followed by "k:a" gives "a" rather
        // than ",a".
        if (it == map.end() || it->second.empty()) {
            map[key] = value;
            continue;
        }
        std::optional<bool> multi = TableMultiValue(key);
        // The tables have the first word, and the KZV schema is asked only about keys they do not
        // hold. For "k:a" and "k:b" a multi-valued key gives "a,b"; for any other key the last
        // value wins, "b".
        if (multi ? *multi : kzv.isKzvAttrMultiValue(key, extType))
            it->second += "," + value;
        else
            it->second = value;
    }
}

// Unlike CramDict, this keeps what map already holds and adds to it, and it joins the values of
// every repeated key without asking whether the key is multi-valued.
void SimpleCramDict(const vorn::ADAttribute* attribute, StringMap& map)
{
    if (!attribute)
        return;
    for (const std::string& stored : *attribute) {
        auto [key, value] = SplitCram(stored);
        auto it = map.find(key);
        if (it == map.end() || it->second.empty())
            map[key] = value;
        else
            it->second += "," + value;
    }
}

void SchemaBase::CramAttrs(vorn::ADAttribute& attribute, const StringMap& map)
{
    // The attribute is rebuilt from map alone, so a key missing from map is lost. To change one
    // key and keep the rest, load the map with CramDict first, as SetCramAttr does.
    attribute.clear();
    for (const auto& [key, value] : map) {
        if (key == LOCAL_GROUP_MEMBERS) {
            AddPackedMembers(attribute, key, value);
        } else if (TableMultiValue(key).value_or(false)) {
            // Undoes the join made by CramDict: "a,b" under k is stored as "k:a" and "k:b". A key
            // that only the KZV schema calls multi-valued does not come here and is stored as the
            // single value "k:a,b".
            std::vector<std::string> elements;
            StringSplit(',', value, elements);
            for (const std::string& element : elements)
                AddCram(attribute, key, element);
        } else {
            AddCram(attribute, key, value);
        }
    }
}

void SchemaBase::CramSet(const std::string& key, const std::string& value, StringMap& map)
{
    // An empty value removes the key, so CramAttrs then writes nothing for it instead of a bare
    // "key:".
    if (value.empty())
        map.erase(key);
    else
        map[key] = value;
}

void SchemaBase::SetCramAttr(vorn::ADObject& object, const std::string& attributeName, const std::string& key,
                             const std::string& value)
{
    // A reference, so the rebuilt values land in object itself; sending them to the directory is
    // left to the caller. The map holds copies of the strings, which is why CramAttrs can clear
    // the attribute before refilling it.
    vorn::ADAttribute& attribute = object[attributeName];
    StringMap map;
    CramDict(&attribute, map, object);
    CramSet(key, value, map);
    CramAttrs(attribute, map);
}

std::string GetCramAttr(const std::string& key, const StringMap& map)
{
    // A missing key and a key with an empty value both give an empty string; GetStringAttr tells
    // them apart by its flag.
    auto it = map.find(key);
    return it == map.end() ? std::string() : it->second;
}

NssString GetStringAttr(const std::string& key, const StringMap& map)
{
    auto it = map.find(key);
    return it == map.end() ? NssString(false, "") : NssString(true, it->second);
}

NssString GetStringAttr(const std::string& name, const vorn::ADObject& object)
{
    if (!object.attributeExists(name, true))
        return {false, ""};
    return {true, object.getString(name, "")};
}

void SetAttrOrClear(vorn::ADObject& object, const char* attr, const NssUint& field)
{
    // The flag decides, not the number: a field set to 0 is written as "0", and only an unset one
    // clears the attribute.
    if (field.first)
        object[attr] = uitoa(field.second);
    else
        object[attr].clear();
}

void SetAttrOrClear(vorn::ADObject& object, const char* attr, const NssString& field)
{
    if (field.first)
        object[attr] = field.second;
    else
        object[attr].clear();
}

const vorn::ADAttribute* KeywordsOf(const vorn::ADObject& profile)
{
    // The result points at the profile's own attribute and must not outlive the profile. Null
    // stands for no keywords, which CramDict and SimpleCramDict accept.
    return profile.attributeExists("keywords", false) ? &profile["keywords"] : nullptr;
}
