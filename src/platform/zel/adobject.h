// The directory object handle: a shared handle on one object's DN and
// attributes. Copies share the same object; a default handle holds a new,
// empty object (isNull() is true until something is set).
//
// A reader fills an object with ADAttribute::load (values as read, not a
// change) and then calls derivePseudoAttributes(). A writer sends only the
// attributes that isChanged() and are not isPseudoAttribute(), never one
// that is not isComplete() (load every value first), and calls
// clearChanged() once the write succeeded.
#pragma once

#include "zel/adattribute.h"
#include "zel/guid.h"
#include "zel/int64.h"
#include "zel/sid.h"

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>

namespace vorn {

class ADSerializer;

// Attribute names compare without regard to case, as LDAP does; a name keeps
// the spelling it was first stored with.
struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

using ADAttributeMap = std::map<std::string, ADAttribute, NoCaseLess>;

class ADObjectImpl {
public:
    ADObjectImpl();

    Guid guid;
    SID sid;
    ADAttributeMap attributes;
    Int64 reserved;
    time_t acquired;
    // Read with every attribute the reader may see: an attribute it lacks
    // has no values (a ranged one is marked truncated).
    bool holdsAllAttributes = false;
    // Present when the object was rebuilt from its serialised bytes and not
    // yet decoded.
    std::shared_ptr<const std::string> serialized;
    uint64_t word = 0;
    bool indexed = false;
};

class ADObject {
public:
    ADObject();
    // Takes ownership; a null pointer gives an empty handle.
    explicit ADObject(ADObjectImpl* impl);
    // An unread object with this DN (an extended DN is reduced to its DN).
    explicit ADObject(const std::string& dn);
    // An object rebuilt from its serialised bytes; decoded on first use, or
    // at once with decodeNow (corrupt bytes then throw here).
    ADObject(const unsigned char* bytes, size_t len, bool decodeNow);

    // True for an empty handle, or an object without attributes and
    // without a pending serialised form.
    bool isNull() const;
    bool operator!() const { return isNull(); }
    // The implementation; an empty handle throws "Null adobject".
    ADObjectImpl* isValid() const;

    // objectGUID: the stored GUID, else the objectGUID attribute's bytes.
    Guid guid() const;
    // The stored SID, else the objectSid attribute, else the text of the
    // placeholder attribute _SID.
    SID sid() const;
    // The first RDN value of objectCategory ("Person", "Group", ...), or the
    // _objectCategory attribute when set.
    std::string category() const;
    void setGuid(const Guid& g);
    void setSid(const SID& s);

    // Equal GUIDs; both sides are validated.
    bool operator==(const ADObject& o) const;
    bool operator!=(const ADObject& o) const;

    std::string dn() const;
    void dn(const std::string& extendedDn);

    // The attribute of that name, created empty when absent.
    ADAttribute& operator[](const std::string& name) const;
    // withValue: only an attribute that holds at least one value counts.
    bool attributeExists(const std::string& name, bool withValue) const;

    ADAttributeMap::iterator begin() const;
    ADAttributeMap::iterator end() const;

    time_t getAcquired() const;
    void setAcquired(time_t t) const;
    bool isIndexed() const;
    void setIndexed(bool v) const;
    // Whether the object was read with all its attributes (set by the
    // binding that read it).
    bool holdsAllAttributes() const;
    void setHoldsAllAttributes(bool v) const;

    std::string getString(const std::string& name, const std::string& dflt) const;
    int getInt(const std::string& name, int dflt) const;
    bool getBool(const std::string& name, bool dflt) const;

    // After a read: takes the GUID and SID from objectGUID and objectSid, and
    // sets _objectCategory from objectCategory, as read (unchanged) values.
    void derivePseudoAttributes() const;
    // Marks every attribute unchanged, after a successful write.
    void clearChanged() const;
    // A new object with copies of everything; edits of either are not seen
    // by the other.
    ADObject clone() const;

    // The serialised form: byte for byte what the constructor from bytes
    // reads back.
    ADSerializer getSerialized() const;
    // Decodes a pending serialised form into the attribute map (corrupt
    // bytes throw vorn::BadDataException). Every access decodes first, so
    // calling it only moves the decoding, and its errors, to this point.
    // The flag is the callers' historical argument and changes nothing.
    void deSerialize(bool) const;

private:
    // isValid() and a decoded attribute map.
    ADObjectImpl& impl() const;

    std::shared_ptr<ADObjectImpl> d_;
};

// Mode flag of the reads with a default (see getString).
extern int GOFAST1;

// True for the names kept on objects but never written to the directory:
// the DN, _SID, _objectCategory, _groups (compared without case).
bool isPseudoAttribute(const std::string& name);

} // namespace vorn
