// Tables of the optional platform fields (AIX user, AIX group, HP-UX user) and
// of the zone properties. One process-wide instance per table, built on first
// use and only read afterwards.
#pragma once

#include <map>
#include <string>
#include <vector>

// Tells a reader how to interpret the value. The table only records it, and even defaults of
// integer and boolean entries are kept as text.
enum ExtendedUserAttrTypes { EXT_ATTR_INT = 0, EXT_ATTR_BOOL = 1, EXT_ATTR_STRING = 2 };

// The marker of "no default".
inline constexpr const char KZV_NO_DEFAULT[] = "kzv_no_default";

// One row of a table. It has no setters, so a row changes only by being assigned as a whole.
class ExtendedUserAttr {
public:
    // Needed by the map: operator[] first creates a blank entry for a new name and then the
    // finished one is assigned over it.
    ExtendedUserAttr() = default;
    ExtendedUserAttr(std::string name, std::string storedName, ExtendedUserAttrTypes type, std::string def,
                     bool multi, bool local);
    ExtendedUserAttr(std::string name, std::string storedName, ExtendedUserAttrTypes type, bool multi, bool local);

    bool isMultiValue() const { return multi_; }
    bool isLocal() const { return local_; }
    const std::string& name() const { return name_; }
    const std::string& storedName() const { return storedName_; }
    ExtendedUserAttrTypes type() const { return type_; }
    const std::string& defaultValue() const { return default_; }

private:
    // Equal to the key under which the add methods file the entry.
    std::string name_;
    std::string storedName_;
    ExtendedUserAttrTypes type_ = EXT_ATTR_STRING;
    bool multi_ = false;
    // Its one effect in these classes is that the queries leave the entry out when called with
    // skipLocal.
    bool local_ = false;
    // Starts as the marker, so a blank entry also counts as having no default.
    std::string default_ = KZV_NO_DEFAULT;
};

// Holds the map and the queries for the tables below, which add only a constructor that fills it
// and an Instance().
class ExtendedAttributes {
public:
    void addAttribute(std::string name, std::string storedName, bool multi, bool local);
    void addAttributeWithDefault(std::string name, std::string storedName, std::string def, bool multi, bool local);
    // Boolean entries are single-valued, hence no multi parameter.
    void addBoolAttribute(std::string name, std::string storedName, bool local);
    void addBoolAttributeWithDefault(std::string name, std::string storedName, std::string def, bool local);
    void addIntAttribute(std::string name, std::string storedName, bool multi, bool local);
    void addIntAttributeWithDefault(std::string name, std::string storedName, std::string def, bool multi,
                                    bool local);

    bool isExtendedAttribute(std::string name, bool skipLocal) const;
    // Throws vorn::NotFoundException "No such attribute '<name>'".
    ExtendedUserAttr getExtendedAttribute(std::string name, bool skipLocal) const;
    // Names in byte order; entries marked local left out when skipLocal.
    std::vector<std::string> getAttrNames(bool skipLocal) const;

private:
    // Ordered by name, which gives getAttrNames its order, and holds one entry per name.
    std::map<std::string, ExtendedUserAttr> attrs_;
};

class AixUserExtendedAttributes : public ExtendedAttributes {
public:
    AixUserExtendedAttributes();
    static AixUserExtendedAttributes& Instance();
};

class AixGroupExtendedAttributes : public ExtendedAttributes {
public:
    AixGroupExtendedAttributes();
    static AixGroupExtendedAttributes& Instance();
};

class HpuxUserExtendedAttributes : public ExtendedAttributes {
public:
    HpuxUserExtendedAttributes();
    static HpuxUserExtendedAttributes& Instance();
};

class ZoneExtendedAttributes : public ExtendedAttributes {
public:
    ZoneExtendedAttributes();
    static ZoneExtendedAttributes& Instance();
};
