// The binary self-relative descriptor: decoding bytes built by hand from the
// wire layout, encoding back, and refusing everything that does not fit.
#include "sddl/sddl.h"
#include "zel/secdesc.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace vorn;

namespace {

// Little-endian byte assembly, independent of the encoder under test.
struct Bytes {
    std::string b;
    // Keeps only the low eight bits, so u16 and u32 can be built from it on a host of either byte
    // order. Each call returns the object itself, which lets a whole structure be written as one
    // chain.
    Bytes& u8(unsigned v) { b.push_back(char(v)); return *this; }
    Bytes& u16(unsigned v) { return u8(v & 0xff).u8((v >> 8) & 0xff); }
    Bytes& u32(uint32_t v) { return u16(v & 0xffff).u16(v >> 16); }
    Bytes& raw(const std::string& s) { b += s; return *this; }
    size_t size() const { return b.size(); }
};

// S-1-<auth>-<subs...> in binary.
std::string sidBytes(uint8_t auth, std::vector<uint32_t> subs)
{
    // A SID is a revision byte, a count of sub-authorities, a six-byte big-endian authority and
    // then little-endian 32-bit sub-authorities. Only the last authority byte is filled, so auth
    // is limited to 255. The length is 8 + 4 * count: {32, 544} gives 16 bytes.
    Bytes s;
    s.u8(1).u8(unsigned(subs.size()));
    for (int i = 0; i < 5; ++i)
        s.u8(0);
    s.u8(auth);
    for (uint32_t v : subs)
        s.u32(v);
    return s.b;
}

// The lengths matter to the offsets below: 12 bytes here, then 16, 12 and 28 for the next three.
const std::string kEveryone = sidBytes(1, {0});
const std::string kAdmins = sidBytes(5, {32, 544});
const std::string kSystem = sidBytes(5, {18});
const std::string kDomainAdmins = sidBytes(5, {21, 1, 2, 3, 512});

std::string guidBytes(unsigned char seed)
{
    // Sixteen consecutive values, so that a byte that is swapped or shifted on the way through the
    // codec shows up in the comparison.
    std::string g;
    for (int i = 0; i < 16; ++i)
        g.push_back(char(seed + i));
    return g;
}

std::string ace(uint8_t type, uint8_t flags, uint32_t mask, const std::string& sid,
                const std::string& obj = "", const std::string& inh = "", bool object = false)
{
    // Object entries carry an extra flags word after the mask that says which GUIDs follow: bit 1
    // for the object type, bit 2 for the inherited object type. An absent GUID takes no bytes, so
    // the reader has to rely on these bits to find the SID.
    Bytes body;
    body.u32(mask);
    if (object) {
        body.u32((obj.empty() ? 0 : 1) | (inh.empty() ? 0 : 2));
        body.raw(obj).raw(inh);
    }
    body.raw(sid);
    Bytes a;
    // The size field counts the four header bytes too: a plain entry for kEveryone is 4 + 4 + 12 =
    // 20.
    a.u8(type).u8(flags).u16(unsigned(4 + body.size())).raw(body.b);
    return a.b;
}

std::string acl(uint8_t rev, const std::vector<std::string>& aces)
{
    std::string all;
    for (auto& a : aces)
        all += a;
    Bytes l;
    // The size covers the eight-byte ACL header and the entries. The single bytes and the last
    // word of zero are the reserved fields.
    l.u8(rev).u8(0).u16(unsigned(8 + all.size())).u16(unsigned(aces.size())).u16(0).raw(all);
    return l.b;
}

// Header, DACL, owner, group: the layout the encoder writes.
std::string descriptor(uint16_t control, const std::string& dacl, const std::string& owner,
                       const std::string& group)
{
    // Offsets count from the start of the descriptor. An empty part gets offset 0 and takes no
    // room, so the next part moves up. For sampleDescriptor the DACL is 184 bytes at 20, the owner
    // lies at 204, the group at 220, and the total is 232.
    uint32_t off = 20;
    uint32_t offDacl = dacl.empty() ? 0 : off;
    off += uint32_t(dacl.size());
    uint32_t offOwner = owner.empty() ? 0 : off;
    off += uint32_t(owner.size());
    uint32_t offGroup = group.empty() ? 0 : off;
    Bytes d;
    // The header names owner, group, SACL, DACL in that order, unlike the order of the bodies
    // after it. The SACL offset is fixed at 0, so a test that needs a SACL lays out its own bytes.
    d.u8(1).u8(0).u16(control).u32(offOwner).u32(offGroup).u32(0).u32(offDacl);
    d.raw(dacl).raw(owner).raw(group);
    return d.b;
}

const std::string kObjGuid = guidBytes(0x10);
const std::string kInhGuid = guidBytes(0x40);

// A DACL in canonical order: direct deny, direct allow (plain and object),
// inherited allow.
std::string sampleDescriptor()
{
    // Bit 0x10 in the entry flags marks an inherited entry, so 0x12 puts the last one in the
    // inherited list while 0x0A and 0x02 stay direct.
    std::string dacl = acl(4, {
        ace(1, 0x00, 0x00010000, kEveryone),
        ace(0, 0x00, 0x00000030, kAdmins),
        ace(5, 0x0A, 0x00000020, kDomainAdmins, kObjGuid, kInhGuid, true),
        ace(5, 0x02, 0x00000001, kSystem, kObjGuid, "", true),
        ace(0, 0x12, 0x80000000, kEveryone),
    });
    // 0x9404 is self-relative (0x8000), DACL protected (0x1000), DACL auto-inherited (0x0400) and
    // DACL present (0x0004).
    return descriptor(0x9404, dacl, kAdmins, kSystem);
}

std::string encodeToString(const SecurityDescriptor& sd)
{
    NetBuf nb;
    sd.encode(nb);
    return nb.toString();
}

TEST(SdCodec, DecodesHandBuiltDescriptorAndEncodesItBackByteForByte)
{
    const std::string in = sampleDescriptor();
    SecurityDescriptor sd;
    sd.decode(in);
    EXPECT_EQ(0x9404, sd.getType());
    EXPECT_EQ(kAdmins, sd.owner().value());
    EXPECT_EQ(kSystem, sd.group().value());
    ACList* d = sd.dacl();
    // The counts are asserted before the iterator below is dereferenced and advanced, so a wrong
    // split ends the test instead of running off a list.
    ASSERT_EQ(5u, d->count());
    ASSERT_EQ(1u, d->getDirectDenyList().size());
    ASSERT_EQ(3u, d->getDirectAllowList().size());
    ASSERT_EQ(0u, d->getInheritedDenyList().size());
    ASSERT_EQ(1u, d->getInheritedAllowList().size());

    auto it = d->getDirectAllowList().begin();
    EXPECT_EQ(0, it->getType());
    EXPECT_EQ(0x30u, it->getMask());
    ++it;
    EXPECT_EQ(5, it->getType());
    EXPECT_EQ(0x0A, it->getFlags());
    // 3 means both GUIDs are present; the next entry has 1, so its inherited GUID must come out
    // null rather than hold leftover bytes.
    EXPECT_EQ(3u, it->getObjFlags());
    EXPECT_EQ(kObjGuid, it->getObjGuid().toBinary());
    EXPECT_EQ(kInhGuid, it->getInhObjGuid().toBinary());
    EXPECT_EQ(kDomainAdmins, it->getSID().value());
    ++it;
    EXPECT_EQ(1u, it->getObjFlags());
    EXPECT_TRUE(it->getInhObjGuid().isNull());
    EXPECT_EQ(0x80000000u, d->getInheritedAllowList().begin()->getMask());

    // Byte equality is possible only because the sample already has the entry order and the body
    // layout that the encoder produces.
    EXPECT_EQ(in, encodeToString(sd));
}

TEST(SdCodec, SddlTextEncodesToTheWireLayout)
{
    const std::string obj = Guid(reinterpret_cast<const unsigned char*>(kObjGuid.data())).toRealMSString();
    const std::string inh = Guid(reinterpret_cast<const unsigned char*>(kInhGuid.data())).toRealMSString();
    // The first entry is written as plain A but names GUIDs, so type 5 is expected for it. The
    // deny entry stands third in the text and must come out first, while the direct allow entries
    // keep their text order: the entry with both GUIDs therefore precedes the one for BA, unlike
    // in sampleDescriptor.
    SDPtr sd = ParseSddl("O:BAG:SYD:PAI(A;CIIO;WP;" + obj + ";" + inh + ";S-1-5-21-1-2-3-512)(A;;RPWP;;;BA)(D;;SD;;;WD)(A;IDCI;GR;;;WD)(OA;CI;CC;" + obj + ";;SY)");
    std::string dacl = acl(4, {
        ace(1, 0x00, 0x00010000, kEveryone),
        ace(5, 0x0A, 0x00000020, kDomainAdmins, kObjGuid, kInhGuid, true),
        ace(0, 0x00, 0x00000030, kAdmins),
        ace(5, 0x02, 0x00000001, kSystem, kObjGuid, "", true),
        ace(0, 0x12, 0x80000000, kEveryone),
    });
    EXPECT_EQ(descriptor(0x9404, dacl, kAdmins, kSystem), encodeToString(*sd));
}

TEST(SdCodec, EncodesNonCanonicalDaclInCanonicalOrder)
{
    // inherited allow, direct allow, direct deny, inherited deny
    std::string dacl = acl(2, {ace(0, 0x10, 1, kEveryone), ace(0, 0, 2, kEveryone), ace(1, 0, 4, kEveryone),
                               ace(1, 0x10, 8, kEveryone)});
    SecurityDescriptor sd;
    sd.decode(descriptor(0x8004, dacl, "", ""));
    // The masks serve as labels: read in the order 1, 2, 4, 8, the entries are written as 4, 2, 8,
    // 1. Direct entries precede inherited ones, and deny precedes allow within each group.
    std::string want = descriptor(0x8004, acl(2, {ace(1, 0, 4, kEveryone), ace(0, 0, 2, kEveryone),
                                                  ace(1, 0x10, 8, kEveryone), ace(0, 0x10, 1, kEveryone)}),
                                  "", "");
    EXPECT_EQ(want, encodeToString(sd));
}

TEST(SdCodec, AclRevisionFollowsObjectEntries)
{
    struct Case {
        const char* name;
        std::function<void(ACEntry&)> shape;
        uint8_t wantRevision;
        uint8_t wantType;
    };
    // Type 5 alone is enough for revision 4, even with no GUID. In the last two cases the type is
    // still plain when the entry is added, and the encoder has to raise it: 0 to 5 and 1 to 6.
    const std::vector<Case> cases = {
        {"plain allow", [](ACEntry&) {}, 2, 0},
        {"object allow without GUIDs", [](ACEntry& e) { e.setType(5); }, 4, 5},
        {"plain allow naming an attribute becomes object allow",
         [](ACEntry& e) {
             e.setObjGuid(Guid(reinterpret_cast<const unsigned char*>(kObjGuid.data())));
             e.setObjFlags(1);
         },
         4, 5},
        {"plain deny naming a class for inheritance becomes object deny",
         [](ACEntry& e) {
             e.setType(1);
             e.setInhObjGuid(Guid(reinterpret_cast<const unsigned char*>(kInhGuid.data())));
             e.setObjFlags(2);
         },
         4, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SecurityDescriptor sd(1, 0x8004);
        ACEntry e;
        e.setMask(0x20);
        e.setSID(SID(kEveryone));
        c.shape(e);
        sd.dacl()->add(e);
        std::string out = encodeToString(sd);
        // 20 bytes of descriptor header, 8 of ACL header and 4 of entry header must exist before
        // they are indexed. With no owner or group the DACL starts at 20, which makes out[20] its
        // revision and out[28] the type of its first entry.
        ASSERT_GE(out.size(), 20u + 8 + 4);
        EXPECT_EQ(c.wantRevision, uint8_t(out[20]));
        EXPECT_EQ(c.wantType, uint8_t(out[28]));
        SecurityDescriptor back;
        back.decode(out);
        ASSERT_EQ(1u, back.dacl()->count());
        const ACEntry& got = e.isDeny() ? *back.dacl()->getDirectDenyList().begin()
                                        : *back.dacl()->getDirectAllowList().begin();
        // Compared field by field because entry equality leaves out the inherited GUID and the
        // object flags.
        EXPECT_EQ(e.getObjGuid(), got.getObjGuid());
        EXPECT_EQ(e.getInhObjGuid(), got.getInhObjGuid());
        EXPECT_EQ(e.getObjFlags(), got.getObjFlags());
    }
}

TEST(SdCodec, EmptyDaclNoDaclAndNullDaclStayApart)
{
    // No DACL: no present bit, no offset.
    SecurityDescriptor none(1, 0x8000);
    none.setOwner(SID(kAdmins));
    std::string a = encodeToString(none);
    EXPECT_EQ(descriptor(0x8000, "", kAdmins, ""), a);

    // Empty DACL: present bit and an ACL without entries (denies everything).
    SecurityDescriptor empty(1, 0x8004);
    std::string b = encodeToString(empty);
    // Eight bytes of ACL header with a count of 0, which the offset 20 points to. A null DACL has
    // the same present bit but offset 0.
    EXPECT_EQ(descriptor(0x8004, acl(2, {}), "", ""), b);
    SecurityDescriptor emptyBack;
    emptyBack.decode(b);
    EXPECT_FALSE(emptyBack.isNullDacl());
    EXPECT_EQ(b, encodeToString(emptyBack));

    // Null DACL read from the directory is written back as a null DACL, not
    // as an empty one.
    std::string nullDacl = descriptor(0x8004, "", kAdmins, "");
    SecurityDescriptor n;
    n.decode(nullDacl);
    EXPECT_TRUE(n.isNullDacl());
    EXPECT_EQ(nullDacl, encodeToString(n));

    // Entries added to a descriptor without the present bit are not lost.
    SecurityDescriptor added(1, 0x8000);
    ACEntry e;
    e.setSID(SID(kEveryone));
    e.setMask(0x10);
    added.dacl()->add(e);
    SecurityDescriptor addedBack;
    // The control word given at construction lacks the present bit, so the encoder must set it
    // once there are entries; otherwise a reader would ignore the list.
    addedBack.decode(encodeToString(added));
    EXPECT_EQ(1u, addedBack.dacl()->count());
    EXPECT_TRUE(addedBack.getType() & SD_DACL_PRESENT);
}

TEST(SdCodec, KeepsSaclAndCallbackDataThroughARoundTrip)
{
    std::string sacl = acl(2, {ace(2, 0x40, 0x20, kEveryone)});
    // The helper writes a size of 20, which leaves out the eight bytes appended here. The
    // corrected size is 28 and fits the low byte, so the high byte can stay 0.
    std::string withData = ace(9, 0, 0x10, kEveryone) + "appdata!";
    // fix the size of the callback entry to include its data
    withData[2] = char(withData.size());
    std::string dacl = acl(2, {withData});
    Bytes d;
    uint32_t offSacl = 20, offDacl = uint32_t(20 + sacl.size()), offOwner = uint32_t(offDacl + dacl.size());
    // Built by hand with the SACL ahead of the DACL: the SACL takes 28 bytes at 20, the DACL 36 at
    // 48, and the owner starts at 84. 0x8014 has both present bits, 0x10 and 0x04.
    d.u8(1).u8(0).u16(0x8014).u32(offOwner).u32(0).u32(offSacl).u32(offDacl).raw(sacl).raw(dacl).raw(kAdmins);
    SecurityDescriptor sd;
    sd.decode(d.b);
    EXPECT_TRUE(sd.hasSacl());
    ASSERT_EQ(1u, sd.dacl()->count());
    EXPECT_EQ("appdata!", sd.dacl()->getDirectAllowList().begin()->getAppData());
    EXPECT_EQ(d.b, encodeToString(sd));
}

TEST(SdCodec, RefusesDescriptorsThatDoNotFitTheirBytes)
{
    const std::string good = sampleDescriptor();
    // Overwrites as many bytes as it is given, so the total length stays the same and each patched
    // case is wrong in one field only.
    auto patched = [&](size_t at, std::string bytes) {
        std::string s = good;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    auto le32 = [](uint32_t v) { return Bytes().u32(v).b; };
    auto le16 = [](unsigned v) { return Bytes().u16(v).b; };
    // Inside the ACL the size is at +2 and the count at +4; inside an entry the type is at +0 and
    // the size at +2. The first entry starts at 28.
    const size_t acl0 = 20, ace0 = acl0 + 8;
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The group SID is the last part, so its start is the total less its length, 232 - 12 = 220,
    // with the count byte one further on. A SID may hold at most 15 sub-authorities. An entry size
    // of 12 leaves 4 bytes for a SID that needs 12.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"shorter than the header", good.substr(0, 19)},
        {"unknown revision", patched(0, "\x02")},
        {"not self-relative", patched(2, le16(0x1404))},
        {"owner offset past the end", patched(4, le32(uint32_t(good.size())))},
        {"owner offset inside the header", patched(4, le32(8))},
        {"dacl offset huge", patched(16, le32(0xFFFFFFF0u))},
        {"group SID cut short", good.substr(0, good.size() - 1)},
        {"SID claims 16 sub-authorities", patched(good.size() - kSystem.size() + 1, "\x10")},
        {"SID of revision 2", patched(good.size() - kSystem.size(), "\x02")},
        {"ACL of revision 9", patched(acl0, "\x09")},
        {"ACL size past the end", patched(acl0 + 2, le16(0xFFFF))},
        {"ACL size below its header", patched(acl0 + 2, le16(4))},
        {"ACE count larger than the ACL holds", patched(acl0 + 4, le16(200))},
        {"ACE size zero", patched(ace0 + 2, le16(0))},
        {"ACE size past the ACL", patched(ace0 + 2, le16(0x7000))},
        {"ACE too short for its trustee", patched(ace0 + 2, le16(12))},
        {"unknown ACE type", patched(ace0, "\x7f")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SecurityDescriptor sd;
        // A known owner set beforehand shows whether a failed decode has already overwritten part
        // of the object.
        sd.setOwner(SID(kEveryone));
        EXPECT_THROW(sd.decode(c.bytes), BadDataException);
        // a refused value leaves the descriptor as it was
        EXPECT_EQ(kEveryone, sd.owner().value());
        EXPECT_EQ(0u, sd.dacl()->count());
    }
}

TEST(SdCodec, RefusesEveryTruncation)
{
    const std::string good = sampleDescriptor();
    // Runs from 0 to one byte short of the full length. The group SID ends the sample, so even the
    // longest cut loses a byte that is needed. This goes through the pointer and length overload.
    for (size_t n = 0; n < good.size(); ++n) {
        SecurityDescriptor sd;
        std::string cut = good.substr(0, n);
        EXPECT_THROW(sd.decode(reinterpret_cast<const unsigned char*>(cut.data()), cut.size()),
                     BadDataException)
            << "length " << n;
    }
}

TEST(SdCodec, ObjectAceClaimingGuidsItDoesNotHoldIsRefused)
{
    // object ACE of 4+4+4 bytes + SID whose flags announce two GUIDs
    Bytes body;
    // Flags 3 promise 32 bytes of GUIDs, but only the 12 bytes of the SID remain in the entry.
    body.u32(0x20).u32(3).raw(kEveryone);
    Bytes a;
    a.u8(5).u8(0).u16(unsigned(4 + body.size())).raw(body.b);
    SecurityDescriptor sd;
    EXPECT_THROW(sd.decode(descriptor(0x8004, acl(4, {a.b}), "", "")), BadDataException);
}

TEST(SdCodec, EncodeRefusesEntryWithoutTrustee)
{
    SecurityDescriptor sd;
    ACEntry e;
    e.setMask(1);
    // Adding an entry with no SID is accepted; the refusal comes only when the descriptor is
    // encoded.
    sd.dacl()->add(e);
    NetBuf nb;
    EXPECT_THROW(sd.encode(nb), BadDataException);
}

TEST(SdCodec, SetDaclWithItsOwnDaclKeepsTheEntries)
{
    SecurityDescriptor sd;
    sd.decode(sampleDescriptor());
    const std::string before = encodeToString(sd);
    // The argument is the list being replaced, so its entries must survive until they have been
    // taken over.
    sd.setDacl(sd.dacl());
    EXPECT_EQ(5u, sd.dacl()->count());
    EXPECT_EQ(before, encodeToString(sd));

    // A foreign ACL is copied: destroying it afterwards changes nothing.
    {
        auto foreign = std::make_unique<ACList>();
        ACEntry e;
        e.setSID(SID(kEveryone));
        e.setMask(4);
        foreign->add(e);
        sd.setDacl(foreign.get());
    }
    // One entry, not six: setDacl replaces the earlier five. The foreign list is already destroyed
    // at this point.
    ASSERT_EQ(1u, sd.dacl()->count());
    EXPECT_EQ(4u, sd.dacl()->getDirectAllowList().begin()->getMask());
}

TEST(SdValueTypes, EntryEqualityAndSharedLists)
{
    ACEntry a;
    a.setType(5);
    a.setMask(0x20);
    a.setSID(SID(kEveryone));
    a.setObjGuid(Guid(reinterpret_cast<const unsigned char*>(kObjGuid.data())));
    ACEntry b = a;
    b.setInhObjGuid(Guid(reinterpret_cast<const unsigned char*>(kInhGuid.data())));
    b.setObjFlags(3);
    EXPECT_EQ(3u, b.getObjFlags());
    EXPECT_TRUE(a == b); // inherited-object GUID and object flags do not count
    ACEntry c = a;
    c.setFlags(0x2);
    EXPECT_FALSE(a == c);

    // The order is a, c, b. At this point a and b compare equal, and c differs from both by its
    // flags.
    ACEList list;
    list.push_back(a);
    list.push_back(c);
    list.push_back(b);
    ACEList other = list; // shares
    // Changing the first entry's mask to 0x30 also makes it unequal to b, which still has 0x20, so
    // the removal below takes out one entry and not two.
    other.begin()->setMask(0x30);
    EXPECT_EQ(0x30u, list.begin()->getMask());
    list.remove(*std::next(list.begin(), 2)); // b itself, now unlike a
    EXPECT_EQ(2u, other.size());
    list.push_back(c);
    // Before this call the list is a, c, c, so removal must go on after the first match to leave
    // one entry. Both changes are checked through other, since the two lists share their entries.
    list.remove(c); // both copies of c go
    ASSERT_EQ(1u, other.size());
    EXPECT_EQ(0x30u, other.begin()->getMask());
}

TEST(SdValueTypes, SetTypeAlwaysMarksModified)
{
    SecurityDescriptor sd(1, 0x8014);
    EXPECT_EQ(0u, sd.getModified() & 0x20);
    // The same value as at construction: the 0x20 bit must be set by the call itself, not by a
    // difference in value.
    sd.setType(0x8014);
    EXPECT_EQ(0x20u, sd.getModified() & 0x20);
    EXPECT_EQ(0x8014, sd.getType());
}

} // namespace
