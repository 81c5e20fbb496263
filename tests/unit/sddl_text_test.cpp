// SDDL text: parse and compose, malformed text, and the edits of one part of
// a descriptor.
#include "sddl/sddl.h"
#include "sddl/sid_alias.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The two GUIDs differ only in their first group, so object type and inherited object type swapped
// or mixed up shows in the composed text. They are in the bare lower-case form that composing
// gives; one case below wraps the first in braces and expects the braces to be gone.
const char* const G1 = "bf967a86-0de6-11d0-a285-00aa003049e2";
const char* const G2 = "bf967aba-0de6-11d0-a285-00aa003049e2";

// Makes a std::string of a literal so that + can join it to G1 and G2; two plain char pointers
// cannot be added.
std::string S(const std::string& a) { return a; }

// Each case pairs an input with the one form in which it is written back. Flags and rights may
// come in another order than the table's, and ACEs in another order than the DACL's; composing
// sorts both. A SACL is accepted and then dropped: the S: part of the second case is absent from
// its output.
TEST(SddlText, ParsesAndComposes)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // Masks are read as hex with or without 0x: 030 gives 0x30, which is RP (0x10) plus WP (0x20),
    // where an octal reading would give 0x18, SW plus RP. Names are written when they cover the
    // whole mask, as for 0xf01ff. One bit without a name turns the whole mask to hex: 0x1200a9
    // stays a number because of its 0x100000 bit.
    const std::vector<Case> cases = {
        {"O:BAG:DUD:PAI(A;;RPWP;;;AU)", "O:BAG:DUD:PAI(A;;RPWP;;;AU)"},
        {"D:(A;;RP;;;WD)S:(AU;SA;WP;;;WD)", "D:(A;;RP;;;WD)"},
        // every type; deny entries first, the rest with the allow entries
        {"D:(A;;CC;;;WD)(D;;DC;;;WD)(OA;;LC;;;WD)(OD;;SW;;;WD)(AU;SA;RP;;;WD)(OU;FA;WP;;;WD)(OL;;DT;;;WD)",
         "D:(D;;DC;;;WD)(OD;;SW;;;WD)(A;;CC;;;WD)(OA;;LC;;;WD)(AU;SA;RP;;;WD)(OU;FA;WP;;;WD)(OL;;DT;;;WD)"},
        // every flag, written in table order
        {"D:(A;OICINPIOSAFA;RP;;;WD)", "D:(A;CIOINPIOSAFA;RP;;;WD)"},
        {"D:(A;IDOI;RP;;;WD)", "D:(A;OIID;RP;;;WD)"},
        // every right, written in table order
        {"D:(A;;CRLODTWPRPSWLCDCCCGAGXGWGRWOWDRCSD;;;WD)", "D:(A;;SDRCWDWOGRGWGXGACCDCLCSWRPWPDTLOCR;;;WD)"},
        // hex masks
        {"D:(A;;0x30;;;WD)", "D:(A;;RPWP;;;WD)"},
        {"D:(A;;0X30;;;WD)", "D:(A;;RPWP;;;WD)"},
        {"D:(A;;030;;;WD)", "D:(A;;RPWP;;;WD)"},
        {"D:(A;;0;;;WD)", "D:(A;;;;;WD)"},
        {"D:(A;;;;;WD)", "D:(A;;;;;WD)"},
        {"D:(A;;0x200;;;WD)", "D:(A;;0x200;;;WD)"},
        {"D:(A;;0x1200a9;;;WD)", "D:(A;;0x1200a9;;;WD)"},
        {"D:(A;;0xf01ff;;;WD)", "D:(A;;SDRCWDWOCCDCLCSWRPWPDTLOCR;;;WD)"},
        // object ACEs
        {S("D:(OA;CI;WP;") + G1 + ";;S-1-5-21-1-2-3-1105)", S("D:(OA;CI;WP;") + G1 + ";;S-1-5-21-1-2-3-1105)"},
        {S("D:(OA;CIIO;WP;") + G1 + ";" + G2 + ";AU)", S("D:(OA;CIIO;WP;") + G1 + ";" + G2 + ";AU)"},
        {S("D:(OA;CIIO;GR;;") + G2 + ";AU)", S("D:(OA;CIIO;GR;;") + G2 + ";AU)"},
        {S("D:(OA;;CC;{") + G1 + "};;AU)", S("D:(OA;;CC;") + G1 + ";;AU)"},
        {"D:(OA;;RP;;;WD)", "D:(OA;;RP;;;WD)"},
        // DACL flags
        {"D:P(A;;RP;;;WD)", "D:P(A;;RP;;;WD)"},
        {"D:AI(A;;RP;;;WD)", "D:AI(A;;RP;;;WD)"},
        {"D:AR(A;;RP;;;WD)", "D:AR(A;;RP;;;WD)"},
        {"D:ARAI(A;;RP;;;WD)", "D:AIAR(A;;RP;;;WD)"},
        {"D:PAIAR(A;;RP;;;WD)", "D:PAIAR(A;;RP;;;WD)"},
        // an empty DACL is kept apart from a missing one
        {"D:", "D:"},
        {"D:P", "D:P"},
        {"O:BAD:PAI", "O:BAD:PAI"},
        {"O:BA", "O:BA"},
        {"G:SY", "G:SY"},
        {"", ""},
        // order: direct deny, direct allow, inherited deny, inherited allow
        {"D:(A;ID;RP;;;WD)(D;ID;RP;;;WD)(A;;RP;;;WD)(D;;RP;;;WD)",
         "D:(D;;RP;;;WD)(A;;RP;;;WD)(D;ID;RP;;;WD)(A;ID;RP;;;WD)"},
        // SIDs outside the tables
        {"O:S-1-5-21-1-2-3-1105G:S-1-5-32-999", "O:S-1-5-21-1-2-3-1105G:S-1-5-32-999"},
        {"O:s-1-5-18", "O:SY"},
        {"O:S-1-5-21-0-0-0-1234", "O:S-1-5-21-0-0-0-1234"},
        // a domain-relative SID of an unknown domain keeps its own text
        {"O:S-1-5-21-1-2-3-512D:(A;;RP;;;S-1-5-21-1-2-3-513)", "O:S-1-5-21-1-2-3-512D:(A;;RP;;;S-1-5-21-1-2-3-513)"},
        {"O:S-1-5-21-0-0-0-512", "O:DA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        vorn::SDPtr sd;
        // A throw ends the whole test here, since sd would hold no parsed descriptor for the lines
        // below; the later cases are then not run.
        ASSERT_NO_THROW(sd = ParseSddl(c.in));
        EXPECT_EQ(c.out, SDToString(sd));
        // composing is stable: the output parses back to itself
        EXPECT_EQ(c.out, SDToString(ParseSddl(c.out)));
    }
}

// Walks both alias tables, so an entry added to either is covered without an edit here. Codes are
// compared as text: if two codes stood for one SID, at least one of them would come back as the
// other and fail.
TEST(SddlText, EveryAliasComposesBackToItself)
{
    for (uint32_t i = 0; i < gWellKnownSidsCount; ++i) {
        std::string t = S("O:") + gWellKnownSids[i].code + "G:" + gWellKnownSids[i].code + "D:(A;;RP;;;" +
                        gWellKnownSids[i].code + ")";
        EXPECT_EQ(t, SDToString(ParseSddl(t)));
    }
    // These codes name a rid within a domain, and no domain is set here, so the round trip goes
    // through a domain of zeros: DA is read as S-1-5-21-0-0-0-512 and that SID is written as DA
    // again.
    for (uint32_t i = 0; i < gWellKnownRidsCount; ++i) {
        std::string t = S("O:") + gWellKnownRids[i].code + "D:(A;;RP;;;" + gWellKnownRids[i].code + ")";
        EXPECT_EQ(t, SDToString(ParseSddl(t)));
    }
}

TEST(SddlText, ControlWordAndFields)
{
    vorn::SDPtr sd = ParseSddl("O:BAG:DUD:PAI(A;;RPWP;;;AU)");
    // The control word is the sum of self-relative (0x8000), protected for P (0x1000),
    // auto-inherited for AI (0x0400) and DACL present (0x0004).
    EXPECT_EQ(0x9404, sd->getType());
    EXPECT_EQ("S-1-5-32-544", sd->owner().toMSString());
    // DU carries no domain in the text, so the parser fills the three domain numbers with zeros
    // and keeps the rid, 513.
    EXPECT_EQ("S-1-5-21-0-0-0-513", sd->group().toMSString());
    // Must be fatal: the next line dereferences begin(), which an empty list does not allow.
    ASSERT_EQ(1u, sd->dacl()->getDirectAllowList().size());
    EXPECT_EQ(0x30u, sd->dacl()->getDirectAllowList().begin()->getMask());

    // Without a D: part the 0x0004 bit stays off. D:P has no ACE either, yet sets it, and this bit
    // is what tells an empty DACL from a missing one.
    EXPECT_EQ(0x8000, ParseSddl("O:BA")->getType());
    EXPECT_EQ(0x9004, ParseSddl("D:P")->getType());
    EXPECT_EQ(0x8104, ParseSddl("D:AR")->getType());
    EXPECT_EQ(0u, ParseSddl("D:P")->dacl()->count());
    // Even an empty DACL gets revision 4, the one that permits object ACEs, so adding such an ACE
    // later needs no change of revision.
    EXPECT_EQ(4, ParseSddl("D:")->dacl()->getRevision());
}

// The object flags are derived from which GUID fields are filled, not from the ACE type: 1 for an
// object type, 2 for an inherited object type, 3 for both. Hence OA without GUIDs has 0, and a
// plain A with a GUID has 1 while its type stays 0.
TEST(SddlText, ObjectFlagsFollowTheGuids)
{
    struct Case {
        std::string ace;
        unsigned objFlags;
        unsigned char type;
    };
    const std::vector<Case> cases = {
        {"OA;;RP;;;WD", 0, 5},
        {S("A;;WP;") + G1 + ";;WD", 1, 0},
        {S("OA;;WP;;") + G2 + ";WD", 2, 5},
        {S("OD;;WP;") + G1 + ";" + G2 + ";WD", 3, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ace);
        vorn::ACEntry e = ParseAce(c.ace);
        EXPECT_EQ(c.objFlags, e.getObjFlags());
        EXPECT_EQ(c.type, e.getType());
    }
}

// Pins the full message of each refusal, down to the space that ends a format error, so a change
// of wording has to be made here too.
TEST(SddlText, RefusesMalformedText)
{
    struct Case {
        std::string in;
        std::string message;
    };
    // The messages show how the text is cut. Flags and rights are taken two letters at a time and
    // the remainder is quoted: CIC leaves C, RPX leaves X. DACL flags are cut the same way, with P
    // accepted in first place only, so AIP stops at P. A missing bracket is a format error before
    // the SID is looked at, and codes are case-sensitive although the S of a SID is not.
    const std::vector<Case> cases = {
        {"D:(A;;RP;;WD)", "Bad ACE format: A;;RP;;WD "},
        {"D:(A;;RP;;;;WD)", "Bad ACE format: A;;RP;;;;WD "},
        {"D:(A;;RP;;;WD", "Bad ACE format: A;;RP;;;WD "},
        {"D:(A;;RP;;;S-1-5-21-1-2-3-5121", "Bad ACE format: A;;RP;;;S-1-5-21-1-2-3-5121 "},
        {"D:(X;;RP;;;WD)", "Bad ACE type: X"},
        {"D:(a;;RP;;;WD)", "Bad ACE type: a"},
        {"D:(;;RP;;;WD)", "Bad ACE type: "},
        {"D:(A;XX;RP;;;WD)", "Bad ACE flag: XX"},
        {"D:(A;CIC;RP;;;WD)", "Bad ACE flag: C"},
        {"D:(A;;RPX;;;WD)", "Bad ACE right: X"},
        {"D:(A;;rp;;;WD)", "Bad ACE right: rp"},
        {"D:(A;;0x30zz;;;WD)", "Bad ACE right: 0x30zz"},
        {"D:(A;;030 ;;;WD)", "Bad ACE right: 030 "},
        {"D:(A;;0x;;;WD)", "Bad ACE right: 0x"},
        {"D:(A;;0x100000000;;;WD)", "Bad ACE right: 0x100000000"},
        {"D:AIP(A;;RP;;;WD)", "Bad DACL flag: P"},
        {"D:PX(A;;RP;;;WD)", "Bad DACL flag: X"},
        {"D:PAIA(A;;RP;;;WD)", "Bad DACL flag: A"},
        {"D:(A;;RP;;;XY)", "Bad SID: XY"},
        {"D:(A;;RP;;;wd)", "Bad SID: wd"},
        {"D:(A;;RP;;;)", "Bad SID: "},
        {"O:da", "Bad SID: da"},
        {"O:", "Bad SID: "},
        {"O:S-1-5-21-x", "Bad SID: S-1-5-21-x"},
        {"O:S-1", "Bad SID: S-1"},
        {"G:BAO:DA", "Bad SID: BAO:DA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        try {
            ParseSddl(c.in);
            // Reached only when the parser returned. It records the failure without throwing, so
            // the loop goes on to the next case.
            ADD_FAILURE() << "accepted";
        } catch (const vorn::BadDataException& e) {
            EXPECT_EQ(c.message, e.what());
            // Malformed text carries code 0, so the message alone tells these refusals apart.
            EXPECT_EQ(0, e.rc());
        }
    }
    // For a bad GUID only the exception type is fixed. The second text is a valid GUID with one
    // character too many, so a parser that stopped after the last expected digit would fail here.
    EXPECT_THROW(ParseSddl("D:(OA;;RP;not-a-guid;;WD)"), vorn::BadDataException);
    EXPECT_THROW(ParseSddl(S("D:(OA;;RP;;") + G1 + "x;WD)"), vorn::BadDataException);
}

// Each edit runs on a freshly parsed descriptor and the whole composed text is compared, so a
// change to any part other than the edited one fails as well.
TEST(SddlText, EditsOnePartOfADescriptor)
{
    using Edit = std::function<void(vorn::SDPtr&)>;
    struct Case {
        const char* name;
        std::string in;
        Edit edit;
        std::string out;
    };
    const std::string objAce = S("OA;;WP;") + G1 + ";" + G2 + ";WD";
    // Has the type, mask, object type and trustee of objAce but no inherited object type; removing
    // it must still take objAce out. The edit captures this string by reference, so it has to
    // outlive the loop that runs the edits.
    const std::string sameButInherited = S("OA;;WP;") + G1 + ";;WD";
    // Removal compares parsed values, not text: A;;0x10;;;S-1-1-0 takes out both copies of
    // A;;RP;;;WD. Additions are not checked for duplicates. SetDaclInSD takes ACEs alone, without
    // D: or flags; it sorts them and leaves PAI as it was, and an empty string leaves an empty
    // DACL rather than none.
    const std::vector<Case> cases = {
        {"add deny goes first", "O:BAD:(A;;RP;;;WD)", [](vorn::SDPtr& sd) { AddAceToSD(sd, "D;;WP;;;BU"); },
         "O:BAD:(D;;WP;;;BU)(A;;RP;;;WD)"},
        {"add to a descriptor without DACL", "O:BA", [](vorn::SDPtr& sd) { AddAceToSD(sd, "A;;RP;;;WD"); },
         "O:BAD:(A;;RP;;;WD)"},
        {"add twice keeps both", "D:", [](vorn::SDPtr& sd) {
             AddAceToSD(sd, "A;;RP;;;WD");
             AddAceToSD(sd, "A;;RP;;;WD");
         },
         "D:(A;;RP;;;WD)(A;;RP;;;WD)"},
        {"remove one of two", "D:(A;;RP;;;WD)(A;;WP;;;WD)", [](vorn::SDPtr& sd) { RemoveAceFromSD(sd, "A;;RP;;;WD"); },
         "D:(A;;WP;;;WD)"},
        {"remove every copy", "D:(A;;RP;;;WD)(A;;WP;;;WD)(A;;RP;;;WD)",
         [](vorn::SDPtr& sd) { RemoveAceFromSD(sd, "A;;0x10;;;S-1-1-0"); }, "D:(A;;WP;;;WD)"},
        {"remove deny", "D:(D;;RP;;;WD)(A;;RP;;;WD)", [](vorn::SDPtr& sd) { RemoveAceFromSD(sd, "D;;RP;;;WD"); },
         "D:(A;;RP;;;WD)"},
        {"remove ignores the inherited object type", S("D:(") + objAce + ")",
         [&](vorn::SDPtr& sd) { RemoveAceFromSD(sd, sameButInherited); }, "D:"},
        {"remove of an absent ACE changes nothing", "D:(A;;RP;;;WD)",
         [](vorn::SDPtr& sd) { RemoveAceFromSD(sd, "A;;RP;;;BU"); }, "D:(A;;RP;;;WD)"},
        {"remove never touches inherited entries", "D:(A;ID;RP;;;WD)",
         [](vorn::SDPtr& sd) { RemoveAceFromSD(sd, "A;ID;RP;;;WD"); }, "D:(A;ID;RP;;;WD)"},
        {"owner", "O:BAG:BA", [](vorn::SDPtr& sd) { SetOwnerInSD(sd, "SY"); }, "O:SYG:BA"},
        {"owner as SID text", "G:BA", [](vorn::SDPtr& sd) { SetOwnerInSD(sd, "S-1-5-21-1-2-3-1105"); },
         "O:S-1-5-21-1-2-3-1105G:BA"},
        {"group", "O:BAG:BA", [](vorn::SDPtr& sd) { SetGroupInSD(sd, "DU"); }, "O:BAG:DU"},
        {"dacl replaced, flags kept", "O:BAD:PAI(A;;RP;;;WD)",
         [](vorn::SDPtr& sd) { SetDaclInSD(sd, "(A;;WP;;;AU)(D;;RP;;;BU)"); }, "O:BAD:PAI(D;;RP;;;BU)(A;;WP;;;AU)"},
        {"dacl emptied", "O:BAD:PAI(A;;RP;;;WD)", [](vorn::SDPtr& sd) { SetDaclInSD(sd, ""); }, "O:BAD:PAI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vorn::SDPtr sd = ParseSddl(c.in);
        c.edit(sd);
        EXPECT_EQ(c.out, SDToString(sd));
    }
}

// An edit has to read all of its text before it touches the descriptor. A caller that catches the
// error can then go on with the descriptor it had.
TEST(SddlText, RefusedEditsChangeNothing)
{
    using Edit = std::function<void(vorn::SDPtr&)>;
    struct Case {
        const char* name;
        Edit edit;
        std::string message;
    };
    // In the last case the first ACE is valid and the second is not: storing ACEs as they are read
    // would leave the old list lost or the BU entry in place. Audit ACEs parse well enough but are
    // refused by the removal itself, hence the different message.
    const std::vector<Case> cases = {
        {"remove of an audit ACE", [](vorn::SDPtr& sd) { RemoveAceFromSD(sd, "AU;SA;RP;;;WD"); }, "Invalid ACE type"},
        {"remove of an object audit ACE", [](vorn::SDPtr& sd) { RemoveAceFromSD(sd, "OU;SA;RP;;;WD"); },
         "Invalid ACE type"},
        {"add of bad text", [](vorn::SDPtr& sd) { AddAceToSD(sd, "A;;RP;;WD"); }, "Bad ACE format: A;;RP;;WD "},
        {"owner alias in lower case", [](vorn::SDPtr& sd) { SetOwnerInSD(sd, "sy"); }, "Bad SID: sy"},
        {"group of junk", [](vorn::SDPtr& sd) { SetGroupInSD(sd, "S-1-5-"); }, "Bad SID: S-1-5-"},
        {"dacl with a marker", [](vorn::SDPtr& sd) { SetDaclInSD(sd, "D:(A;;RP;;;WD)"); }, "Bad ACE format: D: "},
        {"dacl with a bad second ACE", [](vorn::SDPtr& sd) { SetDaclInSD(sd, "(A;;RP;;;BU)(A;;QQ;;;WD)"); },
         "Bad ACE right: QQ"},
    };
    // Already in composed form, deny entry first and flags in order, so an untouched descriptor
    // comes back as exactly this string.
    const std::string start = "O:BAG:SYD:PAI(D;;WP;;;BU)(A;;RP;;;WD)";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vorn::SDPtr sd = ParseSddl(start);
        try {
            c.edit(sd);
            ADD_FAILURE() << "accepted";
        } catch (const vorn::BadDataException& e) {
            EXPECT_EQ(c.message, e.what());
        }
        EXPECT_EQ(start, SDToString(sd));
    }
}

// Whether a domain SID is written as an alias depends on the domain set on the descriptor, not on
// the SID alone.
TEST(SddlText, OwnDomainSidsUseDomainRelativeAliases)
{
    vorn::SDPtr sd = ParseSddl("O:S-1-5-21-1-2-3-512G:S-1-5-21-9-9-9-513D:(A;;RP;;;S-1-5-21-1-2-3-519)");
    EXPECT_EQ("O:S-1-5-21-1-2-3-512G:S-1-5-21-9-9-9-513D:(A;;RP;;;S-1-5-21-1-2-3-519)", SDToString(sd));
    // From here on rids 512 and 519 of domain 1-2-3 are written as DA and EA. The group has the
    // well-known rid 513 but belongs to domain 9-9-9, and as DU it would be read back as another
    // domain's group, so it keeps its full text.
    sd->setDomainSid(vorn::SID(std::string("S-1-5-21-1-2-3")));
    EXPECT_EQ("O:DAG:S-1-5-21-9-9-9-513D:(A;;RP;;;EA)", SDToString(sd));
}

} // namespace
