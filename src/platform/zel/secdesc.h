// Security descriptors of directory objects: entries, entry lists, the DACL
// and the descriptor with its self-relative binary form (the value of
// nTSecurityDescriptor).
#pragma once

#include "zel/guid.h"
#include "zel/netbuf.h"
#include "zel/sid.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

class LDAPBinding;

namespace vorn {

// ACE type bytes.
enum AceType : uint8_t {
    ACE_ALLOW = 0,
    ACE_DENY = 1,
    ACE_AUDIT = 2,
    ACE_ALARM = 3,
    ACE_OBJECT_ALLOW = 5,
    ACE_OBJECT_DENY = 6,
    ACE_OBJECT_AUDIT = 7,
    ACE_OBJECT_ALARM = 8,
};
// ACE flags.
constexpr uint8_t ACE_FLAG_OBJECT_INHERIT = 0x01;
constexpr uint8_t ACE_FLAG_CONTAINER_INHERIT = 0x02;
constexpr uint8_t ACE_FLAG_NO_PROPAGATE = 0x04;
constexpr uint8_t ACE_FLAG_INHERIT_ONLY = 0x08;
constexpr uint8_t ACE_FLAG_INHERITED = 0x10;
constexpr uint8_t ACE_FLAG_SUCCESSFUL_ACCESS = 0x40;
constexpr uint8_t ACE_FLAG_FAILED_ACCESS = 0x80;
// Object-ACE flags.
constexpr uint32_t ACE_OBJECT_TYPE_PRESENT = 0x1;
constexpr uint32_t ACE_INHERITED_OBJECT_TYPE_PRESENT = 0x2;

// Access rights on directory objects.
constexpr uint32_t CREATE_CHILD = 0x1;
constexpr uint32_t DELETE_CHILD = 0x2;
constexpr uint32_t LIST_CHILDREN = 0x4;
constexpr uint32_t SELF_WRITE = 0x8;
constexpr uint32_t READ_PROPERTY = 0x10;
constexpr uint32_t WRITE_PROPERTY = 0x20;
constexpr uint32_t DELETE_TREE = 0x40;
constexpr uint32_t LIST_OBJECT = 0x80;
constexpr uint32_t CONTROL_ACCESS = 0x100;
constexpr uint32_t DELETE_OBJECT = 0x10000;
constexpr uint32_t READ_CONTROL = 0x20000;
constexpr uint32_t WRITE_DACL = 0x40000;
constexpr uint32_t WRITE_OWNER = 0x80000;
constexpr uint32_t GENERIC_ALL = 0x10000000;
constexpr uint32_t GENERIC_EXECUTE = 0x20000000;
constexpr uint32_t GENERIC_WRITE = 0x40000000;
constexpr uint32_t GENERIC_READ = 0x80000000;

// Descriptor control bits.
constexpr uint16_t SD_SELF_RELATIVE = 0x8000;
constexpr uint16_t SD_DACL_PROTECTED = 0x1000;
constexpr uint16_t SD_DACL_AUTO_INHERITED = 0x0400;
constexpr uint16_t SD_DACL_AUTO_INHERIT_REQ = 0x0100;
constexpr uint16_t SD_SACL_PRESENT = 0x0010;
constexpr uint16_t SD_DACL_PRESENT = 0x0004;
// What a new descriptor starts with.
constexpr uint16_t SD_NEW_CONTROL = SD_SELF_RELATIVE | SD_SACL_PRESENT | SD_DACL_PRESENT;

// The parts of descriptors a binding reads and writes, its SD flags
// (LDAPBinding::setSDFlag): the security-information bits.
constexpr int SD_FLAGS_OWNER = 1;
constexpr int SD_FLAGS_GROUP = 2;
constexpr int SD_FLAGS_DACL = 4;
constexpr int DACL_ONLY = SD_FLAGS_DACL;
constexpr int OWNER_GROUP_AND_DACL = SD_FLAGS_OWNER | SD_FLAGS_GROUP | SD_FLAGS_DACL;

// Sets a binding's SD flags for the life of the guard, then puts back the
// ones it had. The flags only choose the control of each request: neither
// change reconnects.
class SDFlagsGuard {
public:
    SDFlagsGuard(LDAPBinding& binding, int flags);
    ~SDFlagsGuard();
    SDFlagsGuard(const SDFlagsGuard&) = delete;
    SDFlagsGuard& operator=(const SDFlagsGuard&) = delete;

private:
    LDAPBinding& binding_;
    int saved_;
};

class ACEntry {
public:
    ACEntry();
    ACEntry(const ACEntry&);
    ACEntry& operator=(const ACEntry&);
    virtual ~ACEntry();

    unsigned char getType() const { return type_; }
    void setType(unsigned char t) { type_ = t; }
    unsigned char getFlags() const { return flags_; }
    void setFlags(unsigned char f) { flags_ = f; }
    unsigned int getMask() const { return mask_; }
    void setMask(unsigned int m) { mask_ = m; }
    unsigned int getObjFlags() const { return objFlags_; }
    void setObjFlags(unsigned char f) { objFlags_ = f; }

    Guid& getObjGuid() { return objGuid_; }
    const Guid& getObjGuid() const { return objGuid_; }
    Guid& getInhObjGuid() { return inhObjGuid_; }
    const Guid& getInhObjGuid() const { return inhObjGuid_; }
    void setObjGuid(const Guid& g) { objGuid_ = g; }
    void setInhObjGuid(const Guid& g) { inhObjGuid_ = g; }

    SID& getSID() { return sid_; }
    const SID& getSID() const { return sid_; }
    void setSID(const SID& s) { sid_ = s; }

    // Bytes that follow the trustee inside the entry (callback ACEs carry
    // application data there); kept so that a decoded entry encodes back
    // unchanged.
    const std::string& getAppData() const { return appData_; }
    void setAppData(const std::string& d) { appData_ = d; }

    bool isDeny() const;
    bool isInherited() const { return (flags_ & ACE_FLAG_INHERITED) != 0; }
    static bool isObjectAceType(unsigned char type);

    // Object-type GUID, trustee, type, flags and mask; the inherited-object
    // GUID and the object flags do not count.
    bool operator==(const ACEntry& o) const;
    bool operator!=(const ACEntry& o) const { return !(*this == o); }

private:
    unsigned char type_;
    unsigned char flags_;
    unsigned int mask_;
    unsigned int objFlags_;
    Guid objGuid_;
    Guid inhObjGuid_;
    SID sid_;
    std::string appData_;
};

class ACEListImpl {
public:
    std::list<ACEntry> entries;
};

// A handle on a shared list of entries: copies see the same list.
class ACEList {
public:
    using iterator = std::list<ACEntry>::iterator;
    using const_iterator = std::list<ACEntry>::const_iterator;

    ACEList();
    ACEList(const ACEList&) = default;
    ACEList& operator=(const ACEList&) = default;
    ~ACEList();

    iterator begin() { return impl_->entries.begin(); }
    iterator end() { return impl_->entries.end(); }
    const_iterator begin() const { return impl_->entries.begin(); }
    const_iterator end() const { return impl_->entries.end(); }
    size_t size() const { return impl_->entries.size(); }
    bool empty() const { return impl_->entries.empty(); }
    void push_back(const ACEntry& e) { impl_->entries.push_back(e); }
    // Removes every entry equal to e; e may itself be one of the entries.
    void remove(const ACEntry& e);
    // A new list holding copies of the entries.
    ACEList clone() const;

private:
    std::shared_ptr<ACEListImpl> impl_;
};

// The DACL: entries in four lists, kept in the order in which they are
// written (direct deny, direct allow, inherited deny, inherited allow).
class ACList {
public:
    ACList();
    ACList(const ACList&) = default; // shares the four lists
    ACList& operator=(const ACList&) = default;
    virtual ~ACList();

    unsigned short getRevision() const { return revision_; }
    void setRevision(unsigned short r) { revision_ = r; }

    ACEList& getDirectDenyList() { return directDeny_; }
    ACEList& getDirectAllowList() { return directAllow_; }
    ACEList& getInheritedDenyList() { return inheritedDeny_; }
    ACEList& getInheritedAllowList() { return inheritedAllow_; }
    const ACEList& getDirectDenyList() const { return directDeny_; }
    const ACEList& getDirectAllowList() const { return directAllow_; }
    const ACEList& getInheritedDenyList() const { return inheritedDeny_; }
    const ACEList& getInheritedAllowList() const { return inheritedAllow_; }

    // Files the entry by kind: inherited or direct, deny or not (audit
    // and alarm entries go with the allow entries).
    void addACE(const ACEntry& e);

    virtual unsigned int count() const;
    virtual void add(ACEntry& e) { addACE(e); }

    // A list of its own holding copies of the entries.
    ACList clone() const;

private:
    unsigned short revision_;
    ACEList directDeny_;
    ACEList directAllow_;
    ACEList inheritedDeny_;
    ACEList inheritedAllow_;
};

class SecurityDescriptor {
public:
    explicit SecurityDescriptor(unsigned short revision = 1, unsigned short control = SD_NEW_CONTROL);
    SecurityDescriptor(const SecurityDescriptor&) = delete;
    SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;
    virtual ~SecurityDescriptor();

    unsigned short getRevision() const { return revision_; }
    unsigned short getType() const { return control_; }
    void setType(unsigned short control)
    {
        control_ = control;
        setModified(0x20);
    }
    unsigned int getModified() const { return modified_; }
    void setModified(unsigned int bits) { modified_ |= bits; }

    virtual SID& owner() { return owner_; }
    virtual void setOwner(SID s);
    virtual SID& group() { return group_; }
    virtual void setGroup(SID s);
    // Never null; the descriptor owns it.
    virtual ACList* dacl() { return &dacl_; }
    // Takes over copies of the entries of acl (which may be the
    // descriptor's own DACL); null gives an empty DACL.
    virtual void setDacl(ACList* acl);

    // The self-relative form. encode refuses what it cannot represent
    // (an entry without a trustee, lists past the format's 64 KiB);
    // decode refuses every length, offset or count that does not fit the
    // bytes and leaves the descriptor untouched then.
    virtual void encode(NetBuf& out) const;
    virtual void decode(const unsigned char* bytes, size_t len);
    void decode(const std::string& bytes)
    {
        decode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    }

    // A SACL read with the descriptor is kept as it came and written back.
    bool hasSacl() const { return !sacl_.empty(); }
    // True after decoding a descriptor that says "DACL present" with no
    // DACL at all (the null DACL); cleared by setDacl.
    bool isNullDacl() const { return nullDacl_; }

    // The SID of the domain of the object the descriptor belongs to, when
    // known (set when it is read from an object); null otherwise.
    const SID& domainSid() const { return domainSid_; }
    void setDomainSid(const SID& s) { domainSid_ = s; }

private:
    unsigned short revision_;
    unsigned short control_;
    unsigned char sbz1_;
    unsigned int modified_;
    SID owner_;
    SID group_;
    ACList dacl_;
    bool nullDacl_;
    std::string sacl_;
    SID domainSid_;
};

using SDPtr = std::shared_ptr<SecurityDescriptor>;

} // namespace vorn
