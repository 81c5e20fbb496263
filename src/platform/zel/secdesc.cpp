/*
 * Converts Windows security descriptors between their self-relative binary form and an editable
 * model of owner, group and access lists. Decoding checks each offset and length through a
 * bounds-checked reader, builds the parts in locals and commits them only when all are accepted.
 * The DACL's entries are sorted into four lists by origin and by deny or not, and encoding writes
 * those lists back in a fixed order; the SACL is validated but carried as raw bytes. A scope guard
 * sets a binding's descriptor flags and puts the earlier ones back.
 */
#include "zel/secdesc.h"

#include "zel/ldapbinding.h"
#include "zel/vorn_exception.h"

#include <algorithm>

namespace vorn {

// Reads the current flag into saved_ before the body replaces it, so the destructor can put it
// back on normal exit and when an exception unwinds. The binding is held by reference and must
// outlive the guard.
SDFlagsGuard::SDFlagsGuard(LDAPBinding& binding, int flags) : binding_(binding), saved_(binding.getSDFlag())
{
    binding_.setSDFlag(flags);
}

SDFlagsGuard::~SDFlagsGuard() { binding_.setSDFlag(saved_); }

// ---- entries and lists ------------------------------------------------------

ACEntry::ACEntry() : type_(0), flags_(0), mask_(0), objFlags_(0) {}
ACEntry::ACEntry(const ACEntry&) = default;
ACEntry& ACEntry::operator=(const ACEntry&) = default;
ACEntry::~ACEntry() = default;

bool ACEntry::isObjectAceType(unsigned char t)
{
    switch (t) {
    case 0x05: case 0x06: case 0x07: case 0x08: // object allow, deny, audit, alarm
    case 0x0B: case 0x0C: case 0x0F: case 0x10: // their callback forms
        return true;
    default:
        return false;
    }
}

// Covers the plain, object, callback and callback-object deny types. ACList::addACE relies on it
// to choose the list, so a deny type missing here would be filed among the allows.
bool ACEntry::isDeny() const
{
    return type_ == 0x01 || type_ == 0x06 || type_ == 0x0A || type_ == 0x0C;
}

bool ACEntry::operator==(const ACEntry& o) const
{
    return objGuid_ == o.objGuid_ && sid_ == o.sid_ && type_ == o.type_ && flags_ == o.flags_ &&
           mask_ == o.mask_;
}

// Allocates the shared state at once, which lets remove and clone use impl_ without a null test.
ACEList::ACEList() : impl_(std::make_shared<ACEListImpl>()) {}
ACEList::~ACEList() = default;

void ACEList::remove(const ACEntry& e)
{
    const ACEntry probe(e); // e may live in the list itself
    // Drops every equal entry, not just the first.
    impl_->entries.remove_if([&](const ACEntry& x) { return x == probe; });
}

// Copies the entries into a newly allocated list, so later changes to either one do not show in
// the other.
ACEList ACEList::clone() const
{
    ACEList c;
    c.impl_->entries = impl_->entries;
    return c;
}

ACList::ACList() : revision_(2) {}
ACList::~ACList() = default;

// Files the entry by origin and kind, keeping arrival order within each list. Types that isDeny
// does not name, audit ones included, go to an allow list.
void ACList::addACE(const ACEntry& e)
{
    if (e.isInherited())
        (e.isDeny() ? inheritedDeny_ : inheritedAllow_).push_back(e);
    else
        (e.isDeny() ? directDeny_ : directAllow_).push_back(e);
}

unsigned int ACList::count() const
{
    return unsigned(directDeny_.size() + directAllow_.size() + inheritedDeny_.size() + inheritedAllow_.size());
}

ACList ACList::clone() const
{
    ACList c;
    c.revision_ = revision_;
    c.directDeny_ = directDeny_.clone();
    c.directAllow_ = directAllow_.clone();
    c.inheritedDeny_ = inheritedDeny_.clone();
    c.inheritedAllow_ = inheritedAllow_.clone();
    return c;
}

// ---- descriptor ----------------------------------------------------------------

SecurityDescriptor::SecurityDescriptor(unsigned short revision, unsigned short control)
    : revision_(revision), control_(control), sbz1_(0), modified_(0), nullDacl_(false) {}

SecurityDescriptor::~SecurityDescriptor() = default;

void SecurityDescriptor::setOwner(SID s)
{
    // Each setter marks its own part as modified with a separate bit: 0x1 for the owner, 0x2 for
    // the group and 0x4 for the DACL.
    owner_ = s;
    setModified(0x1);
}

void SecurityDescriptor::setGroup(SID s)
{
    group_ = s;
    setModified(0x2);
}

void SecurityDescriptor::setDacl(ACList* acl)
{
    // Copy first: acl may be our own DACL, and the caller may destroy a
    // foreign one afterwards.
    ACList fresh = acl ? acl->clone() : ACList();
    dacl_ = fresh;
    nullDacl_ = false;
    setModified(0x4);
}

namespace {

const size_t kHeaderSize = 20;
const size_t kAclHeaderSize = 8;
const size_t kMaxSubAuthorities = 15;
const size_t kMaxField = 0xFFFF;

[[noreturn]] void bad(const char* what)
{
    THROW_BAD_DATA(0, "Invalid security descriptor: %s", what);
}

// Bounds-checked little-endian reads over one buffer.
class Reader {
public:
    Reader(const unsigned char* p, size_t n) : p_(p), n_(n) {}
    size_t size() const { return n_; }
    // Compares by subtraction because at + len could wrap around. With 20 bytes, at 18 and len 4,
    // the test is 4 <= 2 and fails; an at beyond the end is refused before the subtraction.
    bool fits(size_t at, size_t len) const { return at <= n_ && len <= n_ - at; }
    uint8_t u8(size_t at) const
    {
        need(at, 1);
        return p_[at];
    }
    uint16_t u16(size_t at) const
    {
        need(at, 2);
        return uint16_t(p_[at] | (p_[at + 1] << 8));
    }
    uint32_t u32(size_t at) const
    {
        need(at, 4);
        // Each byte is widened to uint32_t before its shift; as a plain int, a top byte of 0x80 or
        // more would be shifted into the sign bit.
        return uint32_t(p_[at]) | (uint32_t(p_[at + 1]) << 8) | (uint32_t(p_[at + 2]) << 16) |
               (uint32_t(p_[at + 3]) << 24);
    }
    const unsigned char* at(size_t at, size_t len) const
    {
        need(at, len);
        return p_ + at;
    }

private:
    void need(size_t at, size_t len) const
    {
        if (!fits(at, len))
            bad("field past the end of the data");
    }
    const unsigned char* p_;
    size_t n_;
};

// The length of the SID at `at`, which must end at or before `limit`.
size_t sidLength(const Reader& r, size_t at, size_t limit)
{
    // The 8 fixed bytes must fit before the count at byte 1 can be trusted to exist. The limit is
    // the end of the enclosing ACE, or of the whole buffer for owner and group.
    if (limit > r.size() || at > limit || limit - at < 8)
        bad("SID past the end of its field");
    if (r.u8(at) != 1)
        bad("SID of unknown revision");
    size_t count = r.u8(at + 1);
    if (count > kMaxSubAuthorities)
        bad("SID with too many sub-authorities");
    // 8 fixed bytes and 4 for each sub-authority: 5 of them give 28 bytes, and the maximum of 15
    // gives 68.
    size_t len = 8 + 4 * count;
    if (limit - at < len)
        bad("SID past the end of its field");
    return len;
}

SID readSid(const Reader& r, size_t at, size_t limit)
{
    size_t len = sidLength(r, at, limit);
    return SID(r.at(at, len), len);
}

ACEntry readAce(const Reader& r, size_t at, size_t aceSize)
{
    const size_t end = at + aceSize;
    ACEntry e;
    e.setType(r.u8(at));
    e.setFlags(r.u8(at + 1));
    // readAcl has vouched for only 4 bytes, enough for type, flags and size. The mask needs 8, and
    // this test also keeps end - pos from going below zero further down.
    if (aceSize < 8)
        bad("ACE too short");
    e.setMask(r.u32(at + 4));
    size_t pos = at + 8;
    if (ACEntry::isObjectAceType(e.getType())) {
        if (end - pos < 4)
            bad("object ACE too short");
        uint32_t of = r.u32(pos);
        pos += 4;
        // Each GUID is there only if its flag is set, so the SID starts 12, 28 or 44 bytes into an
        // object ACE.
        if (of & ACE_OBJECT_TYPE_PRESENT) {
            if (end - pos < 16)
                bad("object ACE too short");
            e.setObjGuid(Guid(r.at(pos, 16)));
            pos += 16;
        }
        if (of & ACE_INHERITED_OBJECT_TYPE_PRESENT) {
            if (end - pos < 16)
                bad("object ACE too short");
            e.setInhObjGuid(Guid(r.at(pos, 16)));
            pos += 16;
        }
        e.setObjFlags(static_cast<unsigned char>(of));
    } else if (e.getType() > 0x13) {
        bad("unknown ACE type");
    }
    size_t sl = sidLength(r, pos, end);
    e.setSID(SID(r.at(pos, sl), sl));
    pos += sl;
    // What follows the SID within the ACE is kept as application data and written back by
    // writeAce. An ACE of 40 bytes with a 28-byte SID has 40 - 8 - 28 = 4 such bytes.
    if (pos < end)
        e.setAppData(std::string(reinterpret_cast<const char*>(r.at(pos, end - pos)), end - pos));
    return e;
}

// Reads the ACL at `at` into acl; returns nothing on failure but throws.
void readAcl(const Reader& r, size_t at, ACList& acl)
{
    if (!r.fits(at, kAclHeaderSize))
        bad("ACL past the end of the data");
    uint8_t rev = r.u8(at);
    if (rev < 2 || rev > 4)
        bad("ACL of unknown revision");
    size_t aclSize = r.u16(at + 2);
    size_t count = r.u16(at + 4);
    if (aclSize < kAclHeaderSize || !r.fits(at, aclSize))
        bad("ACL size past the end of the data");
    const size_t end = at + aclSize;
    size_t pos = at + kAclHeaderSize;
    acl.setRevision(rev);
    for (size_t i = 0; i < count; ++i) {
        // pos never passes end, because each ACE size is checked against what is left; the
        // unsigned subtraction therefore cannot wrap.
        if (end - pos < 4)
            bad("ACE count does not fit the ACL");
        size_t aceSize = r.u16(pos + 2);
        // The minimum of 4 also guarantees that pos moves forward, and the upper bound is what
        // readAce relies on when it computes its own end.
        if (aceSize < 4 || aceSize > end - pos)
            bad("ACE size does not fit the ACL");
        acl.addACE(readAce(r, pos, aceSize));
        pos += aceSize;
    }
}

void writeSid(NetBuf& out, const SID& s)
{
    // The value is already in binary form and carries its own sub-authority count, so no length is
    // written before it.
    const std::string& v = s.value();
    out.append(v.data(), v.size());
}

// The type an entry is written with: an entry that names object types is
// written as the object form of its kind, never as a plain entry that
// would apply to every property and class.
unsigned char wireType(const ACEntry& e)
{
    unsigned char t = e.getType();
    bool names = (e.getObjFlags() & (ACE_OBJECT_TYPE_PRESENT | ACE_INHERITED_OBJECT_TYPE_PRESENT)) != 0;
    if (names && t <= ACE_ALARM)
        return static_cast<unsigned char>(t + 5);
    return t;
}

void writeAce(NetBuf& out, const ACEntry& e)
{
    if (e.getSID().isNull())
        THROW_BAD_DATA(0, "Invalid security descriptor: ACE without a trustee");
    // The size is known only after the variable parts are written, so a zero is put in its place
    // and overwritten at start + 2. A plain ACE with a 28-byte SID ends up as 36.
    size_t start = out.getSize();
    unsigned char t = wireType(e);
    out.putU8(t);
    out.putU8(e.getFlags());
    out.putU16(0); // size, set below
    out.putU32(e.getMask());
    if (ACEntry::isObjectAceType(t)) {
        uint32_t of = e.getObjFlags();
        out.putU32(of);
        if (of & ACE_OBJECT_TYPE_PRESENT)
            out.append(e.getObjGuid().bytes(), 16);
        if (of & ACE_INHERITED_OBJECT_TYPE_PRESENT)
            out.append(e.getInhObjGuid().bytes(), 16);
    }
    writeSid(out, e.getSID());
    out.append(e.getAppData().data(), e.getAppData().size());
    size_t len = out.getSize() - start;
    if (len > kMaxField)
        THROW_BAD_DATA(0, "Invalid security descriptor: ACE too large");
    out.setU16(start + 2, uint16_t(len));
}

void writeAcl(NetBuf& out, const ACList& acl)
{
    // This order decides access, since Windows evaluates ACEs from first to last: direct entries
    // go before inherited ones, and denies before allows within each group.
    const ACEList* lists[] = {&acl.getDirectDenyList(), &acl.getDirectAllowList(),
                              &acl.getInheritedDenyList(), &acl.getInheritedAllowList()};
    bool objects = false;
    size_t count = 0;
    for (const ACEList* l : lists)
        for (const ACEntry& e : *l) {
            // Tests the type that will be written, not the stored one, because wireType may turn a
            // plain entry into an object entry.
            objects = objects || ACEntry::isObjectAceType(wireType(e));
            ++count;
        }
    if (count > kMaxField)
        THROW_BAD_DATA(0, "Invalid security descriptor: too many ACEs");
    size_t start = out.getSize();
    // The revision follows from the entries, 4 when an object ACE is among them and 2 otherwise;
    // the revision stored in the list is not used.
    out.putU8(objects ? 4 : 2);
    out.putU8(0);
    out.putU16(0); // size, set below
    out.putU16(uint16_t(count));
    out.putU16(0);
    for (const ACEList* l : lists)
        for (const ACEntry& e : *l)
            writeAce(out, e);
    size_t len = out.getSize() - start;
    if (len > kMaxField)
        THROW_BAD_DATA(0, "Invalid security descriptor: ACL too large");
    out.setU16(start + 2, uint16_t(len));
}

} // namespace

void SecurityDescriptor::decode(const unsigned char* bytes, size_t len)
{
    if (!bytes && len)
        bad("no data");
    Reader r(bytes, len);
    if (len < kHeaderSize)
        bad("shorter than its header");
    if (r.u8(0) != 1)
        bad("unknown revision");
    uint16_t control = r.u16(2);
    if (!(control & SD_SELF_RELATIVE))
        bad("not in self-relative form");
    const uint32_t offOwner = r.u32(4), offGroup = r.u32(8), offSacl = r.u32(12), offDacl = r.u32(16);
    // Zero means the part is absent. Any other offset must point past the 20-byte header and
    // inside the data; whether the whole part fits is checked when it is read.
    for (uint32_t off : {offOwner, offGroup, offSacl, offDacl})
        if (off != 0 && (off < kHeaderSize || off >= len))
            bad("offset out of range");

    // Everything is read into locals first, so a refused value changes nothing.
    SID owner, group;
    if (offOwner)
        owner = readSid(r, offOwner, len);
    if (offGroup)
        group = readSid(r, offGroup, len);
    std::string sacl;
    if (offSacl && (control & SD_SACL_PRESENT)) {
        // This list is parsed only to validate the SACL and is then dropped. The raw bytes are
        // kept, so encode can write them back exactly as they came.
        ACList check;
        readAcl(r, offSacl, check);
        size_t aclSize = r.u16(offSacl + 2);
        sacl.assign(reinterpret_cast<const char*>(r.at(offSacl, aclSize)), aclSize);
    }
    ACList dacl;
    bool nullDacl = false;
    if (control & SD_DACL_PRESENT) {
        // A present DACL without an offset is a null DACL, which grants everyone full access,
        // while an empty one grants nothing. The flag keeps the two apart.
        if (offDacl)
            readAcl(r, offDacl, dacl);
        else
            nullDacl = true;
    }

    revision_ = 1;
    control_ = control;
    sbz1_ = r.u8(1);
    owner_ = owner;
    group_ = group;
    sacl_ = sacl;
    dacl_ = dacl;
    nullDacl_ = nullDacl;
}

void SecurityDescriptor::encode(NetBuf& out) const
{
    // Built in a local buffer and copied to out at the end, so an exception from an ACE or ACL
    // leaves out as it was.
    NetBuf b;
    b.resize(kHeaderSize);
    uint16_t control = control_ | SD_SELF_RELATIVE;
    uint32_t offSacl = 0, offDacl = 0, offOwner = 0, offGroup = 0;
    if (!sacl_.empty()) {
        offSacl = uint32_t(b.getSize());
        b.append(sacl_.data(), sacl_.size());
        control |= SD_SACL_PRESENT;
    }
    // Entries in the list are enough to make the DACL present, even if the control word did not
    // have the bit.
    bool present = (control_ & SD_DACL_PRESENT) || dacl_.count() != 0;
    // A null DACL with no entries keeps offset 0 but still gets the present bit below, the form
    // decode recognises. Once entries have been added it is written as an ordinary ACL.
    if (present && !(nullDacl_ && dacl_.count() == 0)) {
        offDacl = uint32_t(b.getSize());
        writeAcl(b, dacl_);
    }
    if (present)
        control |= SD_DACL_PRESENT;
    else
        control &= uint16_t(~SD_DACL_PRESENT);
    if (!owner_.isNull()) {
        offOwner = uint32_t(b.getSize());
        writeSid(b, owner_);
    }
    if (!group_.isNull()) {
        offGroup = uint32_t(b.getSize());
        writeSid(b, group_);
    }
    // Fills in the header reserved at the start, now that the offsets are known. The low byte is
    // revision 1 and the high byte is sbz1_, matching bytes 0 and 1 in decode.
    b.setU16(0, uint16_t(1 | (sbz1_ << 8)));
    b.setU16(2, control);
    b.setU32(4, offOwner);
    b.setU32(8, offGroup);
    b.setU32(12, offSacl);
    b.setU32(16, offDacl);
    out = b;
}

} // namespace vorn
