/*
 * Gives handles access to one shared object whose attributes may still be waiting as serialised
 * bytes. Most accessors go through impl(), which rejects an empty handle and decodes pending bytes
 * into the attribute map before anything reads or edits it. The handle's methods are const but
 * change the shared object, so every copy of the handle sees the result. The GUID, SID and
 * category are looked up in the stored fields or pseudo-attributes first and then in the directory
 * attributes, and derivePseudoAttributes() fills the former from the latter after a read.
 */
#include "zel/adobject.h"

#include "zel/adobjectlist.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/serialize.h"
#include "zel/vorn_exception.h"

#include <strings.h>

namespace vorn {

int GOFAST1 = 0;

bool NoCaseLess::operator()(const std::string& a, const std::string& b) const
{
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

ADObjectImpl::ADObjectImpl() : acquired(time(nullptr)) {}

ADObject::ADObject() : d_(std::make_shared<ADObjectImpl>()) {}

ADObject::ADObject(ADObjectImpl* impl) : d_(impl) {}

ADObject::ADObject(const std::string& dnText) : d_(std::make_shared<ADObjectImpl>()) { dn(dnText); }

ADObject::ADObject(const unsigned char* bytes, size_t len, bool decodeNow) : d_(std::make_shared<ADObjectImpl>())
{
    // The bytes are copied with their explicit length, so embedded zero bytes survive and the
    // caller's buffer is not needed afterwards.
    d_->serialized = std::make_shared<const std::string>(reinterpret_cast<const char*>(bytes), len);
    if (decodeNow)
        deSerialize(false);
}

ADObjectImpl* ADObject::isValid() const
{
    if (!d_)
        throw SystemException(0, "Null adobject", __FILE__, __LINE__, "SystemException");
    return d_.get();
}

ADObjectImpl& ADObject::impl() const
{
    ADObjectImpl* p = isValid();
    if (p->serialized)
        deSerialize(false);
    return *p;
}

void ADObject::deSerialize(bool) const
{
    ADObjectImpl* p = isValid();
    if (!p->serialized)
        return;
    deserializeObject(*p->serialized, *p);
    // Dropped only after decoding returned: if it throws, the bytes stay pending and the next
    // access tries again.
    p->serialized.reset();
}

// Pending bytes count as content without being decoded. An object on which only setGuid() or
// setSid() was called is still null, as neither adds an attribute.
bool ADObject::isNull() const { return !d_ || (d_->attributes.empty() && !d_->serialized); }

Guid ADObject::guid() const
{
    ADObjectImpl& p = impl();
    if (!p.guid.isNull())
        return p.guid;
    auto it = p.attributes.find(AD_OBJECT_GUID);
    // Only a value of exactly 16 bytes is read as a GUID; with another length the null stored GUID
    // is returned. The temporary string lives until the end of the full expression, so the pointer
    // stays valid while the Guid is built.
    if (it != p.attributes.end() && !it->second.isEmpty() && it->second.toString().size() == 16)
        return Guid(reinterpret_cast<const unsigned char*>(it->second.toString().data()));
    return p.guid;
}

SID ADObject::sid() const
{
    ADObjectImpl& p = impl();
    if (!p.sid.isNull())
        return p.sid;
    // A SID found in the attributes is returned but not stored in p.sid, so a later edit of the
    // attribute shows in the next call. Once objectSid holds a value, _SID is not consulted.
    auto it = p.attributes.find(AD_OBJECT_SID);
    if (it != p.attributes.end() && !it->second.isEmpty()) {
        SID s;
        s.fromBinary(it->second.toString());
        return s;
    }
    it = p.attributes.find(VORN_SID);
    if (it != p.attributes.end() && !it->second.isEmpty()) {
        SID s;
        s.fromMSString(it->second.toString());
        return s;
    }
    return p.sid;
}

std::string ADObject::category() const
{
    ADObjectImpl& p = impl();
    auto it = p.attributes.find(VORN_OBJECT_CATEGORY);
    if (it != p.attributes.end() && !it->second.isEmpty())
        return it->second.toString();
    it = p.attributes.find(AD_OBJECT_CATEGORY);
    if (it != p.attributes.end() && !it->second.isEmpty())
        return DN::cnFromDn(it->second.toString());
    return "";
}

void ADObject::setGuid(const Guid& g) { impl().guid = g; }

void ADObject::setSid(const SID& s) { impl().sid = s; }

bool ADObject::operator==(const ADObject& o) const
{
    isValid();
    o.isValid();
    return guid() == o.guid();
}

bool ADObject::operator!=(const ADObject& o) const { return !(*this == o); }

std::string ADObject::dn() const { return getString(AD_DN, ""); }

// Assigning marks the attribute changed, but isPseudoAttribute() knows this name, so a writer that
// follows the header's rule does not send it.
void ADObject::dn(const std::string& extendedDn) { (*this)[AD_DN] = DN::dnFromExtendedDN(extendedDn); }

// The reference stays valid while other names are added, because std::map does not move its nodes.
ADAttribute& ADObject::operator[](const std::string& name) const { return impl().attributes[name]; }

bool ADObject::attributeExists(const std::string& name, bool withValue) const
{
    if (!d_)
        return false;
    ADObjectImpl& p = impl();
    auto it = p.attributes.find(name);
    return it != p.attributes.end() && (!withValue || !it->second.isEmpty());
}

ADAttributeMap::iterator ADObject::begin() const
{
    ADObjectImpl* p = isValid();
    // Decoding has to come before the iterator is taken, so that begin() and end() both refer to
    // the filled map.
    deSerialize(false);
    return p->attributes.begin();
}

ADAttributeMap::iterator ADObject::end() const
{
    ADObjectImpl* p = isValid();
    deSerialize(false);
    return p->attributes.end();
}

time_t ADObject::getAcquired() const { return impl().acquired; }

void ADObject::setAcquired(time_t t) const { impl().acquired = t; }

bool ADObject::isIndexed() const { return impl().indexed; }

void ADObject::setIndexed(bool v) const { impl().indexed = v; }

bool ADObject::holdsAllAttributes() const { return d_ && d_->holdsAllAttributes; }

void ADObject::setHoldsAllAttributes(bool v) const { isValid()->holdsAllAttributes = v; }

std::string ADObject::getString(const std::string& name, const std::string& dflt) const
{
    if (!d_)
        return dflt;
    // The fast path does one map lookup, but operator[] leaves an empty entry behind for a name
    // that was absent. The other path looks up twice and adds nothing.
    if (GOFAST1) {
        ADAttribute& a = (*this)[name];
        if (!a.isEmpty())
            return a.toString();
    } else if (attributeExists(name, true)) {
        return (*this)[name].toString();
    }
    return dflt;
}

int ADObject::getInt(const std::string& name, int dflt) const
{
    if (!d_)
        return dflt;
    if (GOFAST1) {
        ADAttribute& a = (*this)[name];
        if (!a.isEmpty())
            return a.toInt();
    } else if (attributeExists(name, true)) {
        // The default covers only a missing or empty attribute: text that is no number, such as
        // "abc", gives 0 and not dflt.
        return (*this)[name].toInt();
    }
    return dflt;
}

bool ADObject::getBool(const std::string& name, bool dflt) const
{
    if (d_ && attributeExists(name, true))
        return (*this)[name].toBool();
    return dflt;
}

void ADObject::derivePseudoAttributes() const
{
    ADObjectImpl& p = impl();
    auto it = p.attributes.find(AD_OBJECT_GUID);
    if (it != p.attributes.end() && it->second.toString().size() == 16)
        p.guid = Guid(reinterpret_cast<const unsigned char*>(it->second.toString().data()));
    it = p.attributes.find(AD_OBJECT_SID);
    if (it != p.attributes.end() && !it->second.isEmpty())
        p.sid.fromBinary(it->second.toString());
    it = p.attributes.find(AD_OBJECT_CATEGORY);
    // load() rather than assignment keeps the derived value from counting as an edit. Adding the
    // entry does not disturb the iterator, as map insertion invalidates none.
    if (it != p.attributes.end() && !it->second.isEmpty())
        p.attributes[VORN_OBJECT_CATEGORY].load({DN::cnFromDn(it->second.toString())}, false);
}

void ADObject::clearChanged() const
{
    for (auto& [name, attr] : impl().attributes)
        attr.setChanged(false);
}

ADObject ADObject::clone() const
{
    if (!d_)
        return ADObject(static_cast<ADObjectImpl*>(nullptr));
    // Going through impl() decodes first, so the copy gets its own attribute map. An empty handle
    // clones to an empty handle instead of throwing.
    ADObjectImpl& p = impl();
    return ADObject(new ADObjectImpl(p));
}

ADSerializer ADObject::getSerialized() const
{
    ADObjectImpl* p = isValid();
    // Pending bytes are handed on as they are, which spares a decode and a new encode.
    if (p->serialized) // not decoded, so unchanged
        return ADSerializer(p->serialized);
    return ADSerializer(std::make_shared<const std::string>(serializeObject(*p)));
}

bool isPseudoAttribute(const std::string& name)
{
    for (const char* p : {AD_DN, VORN_SID, VORN_OBJECT_CATEGORY, VORN_GROUPS})
        if (strcasecmp(name.c_str(), p) == 0)
            return true;
    return false;
}

ADObjectListImpl& ADObjectList::valid() const
{
    // A null list throws here for begin(), end() and insert(), while size() and empty() treat it
    // as having no elements.
    if (!d_)
        throw SystemException(0, "Null adobject list", __FILE__, __LINE__, "SystemException");
    return *d_;
}

} // namespace vorn
