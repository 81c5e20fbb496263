/*
 * Turns SDDL text into descriptors and back, and edits single parts of a descriptor. ParseAce is
 * the common step on the way in: ParseSddl reaches it through ParseDacl and readDacl, while the
 * DACL edits call it directly. Composing runs from SDToString through ConvertAces to
 * RightsToString, over the same code tables. Domain-relative aliases come in with SIDs of the
 * placeholder domain and stay there until FixSD moves them.
 */
#include "sddl/sddl.h"

#include "sddl/sid_alias.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <cstdio>
#include <vector>

namespace {

// Pieces between any of the separator characters, empty pieces dropped.
std::vector<std::string> crack(const std::string& text, const std::string& seps)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (seps.find(c) != std::string::npos) {
            if (!cur.empty())
                out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        out.push_back(cur);
    return out;
}

// "0x30", "0X30" and "030" all mean 0x30; anything after the digits, and
// a value past 32 bits, is refused.
uint32_t parseHexRights(const std::string& field)
{
    size_t i = 0;
    if (field.size() > 1 && (field[1] == 'x' || field[1] == 'X'))
        i = 2;
    if (i >= field.size())
        THROW_BAD_DATA(0, "Bad ACE right: %s", field.c_str());
    uint64_t v = 0;
    for (; i < field.size(); ++i) {
        int d = hexDigitValue(field[i]);
        if (d < 0)
            THROW_BAD_DATA(0, "Bad ACE right: %s", field.c_str());
        v = (v << 4) | unsigned(d);
        // Checked after each digit: v holds at most 32 bits before the shift, so the 64-bit value
        // cannot overflow however long the field is.
        if (v > 0xFFFFFFFFull)
            THROW_BAD_DATA(0, "Bad ACE right: %s", field.c_str());
    }
    return uint32_t(v);
}

// Codes are two letters each and case matters: "CIOI" gives the CI bit combined with the OI bit.
// In a field of odd length the last piece is a single character, which matches no row and is
// refused. An empty field gives 0.
uint32_t codesToBits(const std::string& field, const AceCodeRow* table, uint32_t count, const char* what)
{
    uint32_t bits = 0;
    for (size_t i = 0; i < field.size(); i += 2) {
        std::string pair = field.substr(i, 2);
        uint32_t r = 0;
        while (r < count && pair != table[r].code)
            ++r;
        if (r == count)
            THROW_BAD_DATA(0, "Bad ACE %s: %s", what, pair.c_str());
        bits |= table[r].value;
    }
    return bits;
}

vorn::Guid parseGuid(const std::string& field)
{
    vorn::Guid g;
    if (!field.empty())
        g.fromRealMSString(field);
    return g;
}

// What a "D:" section says, kept apart from the descriptor until all of it has been read. control
// starts as the caller's control word; hasFlags tells whether anything stood between "D:" and the
// first ACE.
struct DaclText {
    unsigned short control;
    bool hasFlags;
    std::vector<vorn::ACEntry> entries;
};

// "D:PAI(A;;GA;;;SY)" splits at "(" into the head "D:PAI" and the piece "A;;GA;;;SY)". After the
// marker, "P" is read alone and the rest in pairs, so "P" is accepted only in front: "AIP" is
// refused. Flags are added to the control word and none is cleared.
DaclText readDacl(const std::string& text, unsigned short control)
{
    std::vector<std::string> pieces;
    split(text, '(', pieces);
    const std::string& head = pieces[0];
    DaclText d{control, head.size() > 2, {}};
    if (head.size() > 2) {
        size_t i = 2;
        if (head[i] == 'P') {
            d.control |= vorn::SD_DACL_PROTECTED;
            ++i;
        }
        for (; i < head.size(); i += 2) {
            std::string pair = head.substr(i, 2);
            if (pair == "AI")
                d.control |= vorn::SD_DACL_AUTO_INHERITED;
            else if (pair == "AR")
                d.control |= vorn::SD_DACL_AUTO_INHERIT_REQ;
            else
                THROW_BAD_DATA(0, "Bad DACL flag: %s", pair.c_str());
        }
    }
    for (size_t i = 1; i < pieces.size(); ++i) {
        const std::string& p = pieces[i];
        // An ACE without its closing parenthesis would lose its last
        // character (a digit of its SID) unnoticed.
        if (p.empty() || p.back() != ')')
            THROW_BAD_DATA(0, "Bad ACE format: %s ", p.c_str());
        d.entries.push_back(ParseAce(p.substr(0, p.size() - 1)));
    }
    return d;
}

// Cuts a section at the nearest of the given markers, or at the end of the text when there is none
// or the nearest stands before start.
size_t sectionEnd(const std::string& text, size_t start, std::initializer_list<size_t> ends)
{
    size_t best = std::string::npos;
    for (size_t e : ends)
        if (e != std::string::npos && e < best)
            best = e;
    if (best == std::string::npos || best < start)
        return text.size();
    return best;
}

} // namespace

// The six fields are type, flags, rights, object type, inherited object type and SID. Empty ones
// still count, so "A;;GA;;;SY" is complete.
vorn::ACEntry ParseAce(const std::string& text)
{
    std::vector<std::string> f;
    split(text, ';', f);
    if (f.size() != 6)
        THROW_BAD_DATA(0, "Bad ACE format: %s ", text.c_str());
    uint32_t t = 0;
    while (t < gAceTypesCount && f[0] != gAceTypes[t].code)
        ++t;
    if (t == gAceTypesCount)
        THROW_BAD_DATA(0, "Bad ACE type: %s", f[0].c_str());
    uint32_t flags = codesToBits(f[1], gAceFlags, gAceFlagsCount, "flag");
    uint32_t mask = 0;
    // No rights code begins with "0", so that digit alone tells a numeric mask from letter codes.
    if (!f[2].empty() && f[2][0] == '0')
        mask = parseHexRights(f[2]);
    else
        mask = codesToBits(f[2], gAceRights, gAceRightsCount, "right");
    vorn::Guid obj = parseGuid(f[3]);
    vorn::Guid inh = parseGuid(f[4]);
    vorn::SID sid = SidFromString(f[5]);

    vorn::ACEntry e;
    e.setType(static_cast<unsigned char>(gAceTypes[t].value));
    e.setFlags(static_cast<unsigned char>(flags));
    e.setMask(mask);
    e.setSID(sid);
    e.setObjGuid(obj);
    e.setInhObjGuid(inh);
    // The presence bits are derived from the GUIDs, so they cannot disagree with the two values
    // set above.
    e.setObjFlags(static_cast<unsigned char>((obj.isNull() ? 0 : vorn::ACE_OBJECT_TYPE_PRESENT) |
                                             (inh.isNull() ? 0 : vorn::ACE_INHERITED_OBJECT_TYPE_PRESENT)));
    return e;
}

void ParseDacl(const std::string& text, vorn::SDPtr& sd)
{
    // The whole section is read before the first change; a bad flag or ACE throws here and leaves
    // the descriptor alone.
    DaclText d = readDacl(text, sd->getType());
    sd->setDacl(sd->dacl());
    if (d.hasFlags)
        sd->setType(d.control);
    vorn::ACList* acl = sd->dacl();
    for (vorn::ACEntry& e : d.entries)
        acl->add(e);
}

vorn::SDPtr ParseSddl(const std::string& text)
{
    vorn::SDPtr sd = std::make_shared<vorn::SecurityDescriptor>();
    sd->setType(vorn::SD_SELF_RELATIVE);
    sd->dacl()->setRevision(4);

    // Sections are expected in the order O, G, D, S, as each looks for its end only among the
    // markers after it in that order. In "O:BAG:SYD:" they stand at 0, 4 and 8, so the owner is
    // "BA", the two characters from 2 on. "S:" only ends the section before it; its content is not
    // read.
    const size_t o = text.find("O:"), g = text.find("G:"), d = text.find("D:"), s = text.find("S:");
    if (o != std::string::npos) {
        size_t end = sectionEnd(text, o, {g, d, s});
        sd->setOwner(SidFromString(text.substr(o + 2, end - o - 2)));
    }
    if (g != std::string::npos) {
        size_t end = sectionEnd(text, g, {d, s});
        sd->setGroup(SidFromString(text.substr(g + 2, end - g - 2)));
    }
    if (d != std::string::npos) {
        size_t end = sectionEnd(text, d, {s});
        ParseDacl(text.substr(d, end - d), sd);
        // Set even when the section holds no ACE, so that a bare "D:" stays an empty DACL and
        // SDToString writes it again.
        sd->setType(sd->getType() | vorn::SD_DACL_PRESENT);
    }
    return sd;
}

std::string RightsToString(uint32_t mask)
{
    uint32_t named = 0;
    std::string codes;
    for (uint32_t i = 0; i < gAceRightsCount; ++i) {
        named |= gAceRights[i].value;
        if (mask & gAceRights[i].value)
            codes += gAceRights[i].code;
    }
    if (mask & ~named) {
        // Bits without a code would be lost in letter form.
        char buf[16];
        // The whole mask goes into the hex form, not just the bits without a code, and its leading
        // "0" is what ParseAce recognises.
        snprintf(buf, sizeof buf, "0x%x", mask);
        return buf;
    }
    return codes;
}

std::string ConvertAces(const vorn::ACEList& list, const vorn::SID& domainSid)
{
    std::string out;
    for (const vorn::ACEntry& e : list) {
        out += "(";
        for (uint32_t i = 0; i < gAceTypesCount; ++i)
            if (gAceTypes[i].value == e.getType()) {
                out += gAceTypes[i].code;
                break;
            }
        out += ";";
        for (uint32_t i = 0; i < gAceFlagsCount; ++i)
            if (e.getFlags() & gAceFlags[i].value)
                out += gAceFlags[i].code;
        out += ";";
        out += RightsToString(e.getMask());
        out += ";";
        if (!e.getObjGuid().isNull())
            out += e.getObjGuid().toRealMSString();
        out += ";";
        if (!e.getInhObjGuid().isNull())
            out += e.getInhObjGuid().toRealMSString();
        out += ";";
        out += SidToString(e.getSID(), false, domainSid);
        out += ")";
    }
    return out;
}

std::string SDToString(const vorn::SDPtr& sd)
{
    const vorn::SID& dom = sd->domainSid();
    std::string out;
    if (!sd->owner().isNull())
        out += "O:" + SidToString(sd->owner(), false, dom);
    if (!sd->group().isNull())
        out += "G:" + SidToString(sd->group(), false, dom);
    // AddAceToSD sets no present bit itself, so the count also decides whether a DACL section is
    // written.
    vorn::ACList* d = sd->dacl();
    const unsigned short control = sd->getType();
    // An empty DACL (nothing granted) is not the same as no DACL.
    if ((control & vorn::SD_DACL_PRESENT) || d->count() != 0) {
        out += "D:";
        if (control & vorn::SD_DACL_PROTECTED)
            out += "P";
        if (control & vorn::SD_DACL_AUTO_INHERITED)
            out += "AI";
        if (control & vorn::SD_DACL_AUTO_INHERIT_REQ)
            out += "AR";
        // Direct ACEs before inherited ones, and denials before grants within each: the canonical
        // order of a Windows DACL.
        out += ConvertAces(d->getDirectDenyList(), dom);
        out += ConvertAces(d->getDirectAllowList(), dom);
        out += ConvertAces(d->getInheritedDenyList(), dom);
        out += ConvertAces(d->getInheritedAllowList(), dom);
    }
    return out;
}

void SetOwnerInSD(vorn::SDPtr& sd, const std::string& sidText)
{
    sd->setOwner(SidFromString(sidText));
}

void SetGroupInSD(vorn::SDPtr& sd, const std::string& sidText)
{
    sd->setGroup(SidFromString(sidText));
}

// Parentheses act as separators, so "(x)(y)" yields the ACE texts x and y. The new list is
// complete before the descriptor is touched.
void SetDaclInSD(vorn::SDPtr& sd, const std::string& aclText)
{
    vorn::ACList acl;
    for (const std::string& piece : crack(aclText, "()")) {
        vorn::ACEntry e = ParseAce(piece);
        acl.addACE(e);
    }
    sd->setDacl(&acl);
}

void AddAceToSD(vorn::SDPtr& sd, const std::string& aceText)
{
    vorn::ACEntry e = ParseAce(aceText);
    sd->dacl()->add(e);
}

void RemoveAceFromSD(vorn::SDPtr& sd, const std::string& aceText)
{
    vorn::ACEntry e = ParseAce(aceText);
    vorn::ACList* d = sd->dacl();
    // Only the direct lists are searched, whatever flags the text holds. Audit and alarm types
    // have no list here and are refused.
    switch (e.getType()) {
    case vorn::ACE_ALLOW:
    case vorn::ACE_OBJECT_ALLOW:
        d->getDirectAllowList().remove(e);
        break;
    case vorn::ACE_DENY:
    case vorn::ACE_OBJECT_DENY:
        d->getDirectDenyList().remove(e);
        break;
    default:
        THROW_BAD_DATA(0, "Invalid ACE type");
    }
}
