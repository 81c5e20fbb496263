// Descriptors and delegation against the test domain controller: read a real
// descriptor, edit it, write it with the SD-flags control, read it back.
// Skipped unless the DC harness exported its environment.
#include "directory/mybinding.h"
#include "directory/registry.h"
#include "directory/binding_create.h"
#include "marlok.h"
#include "tcl/cpptcl.h"
#include "test_support.h"
#include "sddl/delegation.h"
#include "sddl/sd_directory_live.h"
#include "zel/ldapbinding.h"
#include "sddl/sd_object.h"
#include "sddl/sddl.h"
#include "sddl/sid_alias.h"
#include "zel/adobject.h"
#include "zel/constants.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>
#include <tcl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* kSdAttrs[] = {"nTSecurityDescriptor", nullptr};

struct SddlDc : ::testing::Test {
    Tcl_Interp* ip = nullptr;
    MyBindingPtr b;
    std::string base, ou, userDn, userSid, groupDn, groupSid, distDn;
    std::string domain;

    void SetUp() override
    {
        if (env("MARLOK_DC_HOST").empty())
            GTEST_SKIP() << "no test DC";
        domain = env("MARLOK_DC_DOMAIN");
        base = env("MARLOK_DC_BASE");
        ip = Tcl_CreateInterp();
        ASSERT_EQ(TCL_OK, Marlok_Init(ip));
        ASSERT_EQ(TCL_OK, Tcl_Eval(ip, ("bind " + domain).c_str())) << Tcl_GetStringResult(ip);
        SetCurrentInterp(ip);
        b = GetBinding(domain);
        // names of their own, so that parallel runs do not meet
        const std::string tag = "sddl" + std::to_string(getpid()) + "x" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ou = "OU=" + tag + "," + base;
        vorn::ADObject o(ou);
        o["objectClass"] = "organizationalUnit";
        b->add(o);
        const std::string shortTag = "s" + std::to_string(getpid() % 100000) + std::to_string(rand() % 1000);
        userDn = makeAccount("u" + shortTag, "user", "");
        groupDn = makeAccount("g" + shortTag, "group", "-2147483646");
        distDn = makeAccount("d" + shortTag, "group", "2");
        userSid = sidOf(userDn);
        groupSid = sidOf(groupDn);
    }
    void TearDown() override
    {
        if (b && !ou.empty()) {
            try {
                vorn::ADObject o = b->fetch(ou, nullptr, AD_ALL_OBJECTS);
                b->remove(o, true);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "cleanup: " << e.what();
            }
        }
        b.reset();
        if (ip) {
            SetCurrentInterp(nullptr);
            Tcl_DeleteInterp(ip);
        }
    }
    std::string makeAccount(const std::string& name, const std::string& cls, const std::string& groupType)
    {
        std::string dn = "CN=" + name + "," + ou;
        vorn::ADObject o(dn);
        o["objectClass"] = cls;
        o["sAMAccountName"] = name;
        if (!groupType.empty())
            o["groupType"] = groupType;
        else
            o["userPrincipalName"] = name + "@" + domain;
        b->add(o);
        return dn;
    }
    std::string sidOf(const std::string& dn)
    {
        return b->fetch(dn, nullptr, AD_ALL_OBJECTS).sid().toMSString();
    }
    // account@domain of an account made here
    std::string nameOf(const std::string& dn) { return dn.substr(3, dn.find(',') - 3) + "@" + domain; }

    // The OU as read with owner, group and DACL.
    vorn::ADObject readOu()
    {
        vorn::setSDFlag(b->getBinding(), true);
        return b->fetch(ou, kSdAttrs, AD_ALL_OBJECTS);
    }
    void write(vorn::ADObject& o) { b->update(o, -1); }
    static std::string direct(const vorn::SDPtr& sd)
    {
        return ConvertAces(sd->dacl()->getDirectDenyList(), sd->domainSid()) +
               ConvertAces(sd->dacl()->getDirectAllowList(), sd->domainSid());
    }
    // Generic rights as the DC maps them on entries that apply to the object.
    static uint32_t mapped(uint32_t m)
    {
        uint32_t r = m & 0x0FFFFFFFu;
        if (m & 0x80000000u) r |= 0x20094; // GR: RC LC RP LO
        if (m & 0x40000000u) r |= 0x20028; // GW: RC SW WP
        if (m & 0x20000000u) r |= 0x20004; // GX: RC LC
        if (m & 0x10000000u) r |= 0xF01FF; // GA
        return r;
    }
    // Whether the descriptor holds an entry like `want` as it is written (a
    // plain type naming object types is stored as its object form). An entry
    // that applies to the object itself may come back with its generic
    // rights mapped, without its inheritance part.
    static bool holds(const vorn::SDPtr& sd, const vorn::ACEntry& want)
    {
        vorn::ACEntry w = want;
        if (w.getObjFlags() && w.getType() <= 3)
            w.setType(static_cast<unsigned char>(w.getType() + 5));
        const bool effective = !(w.getFlags() & 0x08);
        for (const vorn::ACEntry& e : sd->dacl()->getDirectAllowList()) {
            if (e.getInhObjGuid() != w.getInhObjGuid())
                continue;
            if (e == w)
                return true;
            if (effective && (w.getMask() & 0xF0000000u) && e.getType() == w.getType() &&
                e.getObjGuid() == w.getObjGuid() && e.getSID() == w.getSID() && e.getMask() == mapped(w.getMask()) &&
                (e.getFlags() == w.getFlags() || e.getFlags() == (w.getFlags() & ~0x03)))
                return true;
        }
        return false;
    }
};

TEST_F(SddlDc, SchemaNamesAreTheForestsOwn)
{
    // published GUIDs of the standard schema, in the text form of SDDL
    EXPECT_EQ("bf967a8b-0de6-11d0-a285-00aa003049e2", SchemaStringToGuid("Container"));
    EXPECT_EQ("28630ec1-41d5-11d1-a9c1-0000f80367c1", SchemaStringToGuid("Service-Connection-Point"));
    EXPECT_EQ("bf967aba-0de6-11d0-a285-00aa003049e2", SchemaStringToGuid("User"));
    EXPECT_EQ("850fcc8f-9c6b-47e1-b671-7c654be4d5b3", SchemaStringToGuid("UidNumber"));
    vorn::Guid user;
    user.fromRealMSString("bf967aba-0de6-11d0-a285-00aa003049e2");
    EXPECT_EQ("User", SchemaGuidToName(user));
    vorn::Guid reset;
    reset.fromRealMSString("00299570-246d-11d0-a768-00aa006e0529");
    EXPECT_EQ("User-Force-Change-Password", ObjectTypeName(reset));
    vorn::Guid none;
    none.fromRealMSString("01234567-89ab-cdef-0123-456789abcdef");
    EXPECT_EQ("01234567-89ab-cdef-0123-456789abcdef", SchemaGuidToName(none));
    EXPECT_THROW(SchemaStringToGuid("No-Such-Schema-Object"), std::exception);
    EXPECT_THROW(SchemaStringToGuid("User,cn=Container"), std::exception);
}

TEST_F(SddlDc, ExplainsARealDescriptor)
{
    vorn::ADObject o = readOu();
    vorn::SDPtr sd = GetSD(o);
    ASSERT_FALSE(sd->owner().isNull());
    std::string text = ExplainSD(sd);
    EXPECT_EQ(0u, text.find("Owner: "));
    EXPECT_NE(std::string::npos, text.find("Dacl: "));
    // the default descriptor of an OU names classes and extended rights
    EXPECT_NE(std::string::npos, text.find(" | User"));
    EXPECT_NE(std::string::npos, text.find("Domain Admins"));
    // no GUID was left unnamed that the forest knows
    AddAceToSD(sd, "OA;;CR;00299570-246d-11d0-a768-00aa006e0529;bf967aba-0de6-11d0-a285-00aa003049e2;" + userSid);
    text = ExplainSD(sd);
    EXPECT_NE(std::string::npos,
              text.find(" Allow |  | control access, | User-Force-Change-Password | User | " + nameOf(userDn) + "\n"))
        << text;
}

TEST_F(SddlDc, EditedDescriptorIsWrittenAndReadBack)
{
    vorn::ADObject o = readOu();
    vorn::SDPtr sd = GetSD(o);
    AddAceToSD(sd, "A;;RPWP;;;" + userSid);
    AddAceToSD(sd, "D;;DT;;;" + groupSid);
    AddAceToSD(sd, "OA;CI;WP;850fcc8f-9c6b-47e1-b671-7c654be4d5b3;bf967aba-0de6-11d0-a285-00aa003049e2;" + groupSid);
    SetOwnerInSD(sd, "DA");
    SetGroupInSD(sd, "DU");
    const std::string want = direct(sd);
    SetSD(o, sd);
    write(o);

    vorn::ADObject read = readOu();
    vorn::SDPtr back = GetSD(read);
    EXPECT_EQ("DA", SidToString(back->owner(), false, back->domainSid()));
    EXPECT_EQ("DU", SidToString(back->group(), false, back->domainSid()));
    EXPECT_EQ(b->getDomainSid().toMSString() + "-512", back->owner().toMSString());
    EXPECT_EQ(want, direct(back));

    // removing what was added gives the first descriptor's entries back
    RemoveAceFromSD(back, "A;;RPWP;;;" + userSid);
    RemoveAceFromSD(back, "D;;DT;;;" + groupSid);
    vorn::ADObject again = readOu();
    SetSD(again, back);
    write(again);
    vorn::ADObject fresh = readOu();
    const std::string now = direct(GetSD(fresh));
    EXPECT_EQ(std::string::npos, now.find("(A;;RPWP;;;" + userSid + ")"));
    EXPECT_EQ(std::string::npos, now.find("(D;;DT;;;" + groupSid + ")"));
    EXPECT_NE(std::string::npos, now.find(groupSid + ")"));
}

TEST_F(SddlDc, DelegatedTasksLandWithTheirGuidsAndFlags)
{
    struct Case {
        const char* task;
        bool toGroup;
        int schema;
    };
    const Case cases[] = {
        {"join", false, 0},                 // plain rights and a class-restricted inherited entry
        {"change_zone", false, 0},          // object ACEs on attributes
        {"modify_computer_role", false, 0}, // attribute rights written as object ACEs
        {"change_user", false, 2},          // the RFC 2307 rows
        {"change_group", true, 2},
        {"add_nismap", true, 0},            // one entry for Owner Rights
        {"zone_creator", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.task);
        vorn::ADObject o = readOu();
        const std::string who = c.toGroup ? groupSid : userSid;
        DelegateRightBySDDL(o, c.task, nameOf(c.toGroup ? groupDn : userDn), c.schema);
        write(o);
        vorn::ADObject fresh = readOu();
        vorn::SDPtr sd = GetSD(fresh);
        size_t n = 0;
        for (const DelegationRow* r : DelegationRowsFor(c.task, c.schema)) {
            std::string obj = *r->objectType ? SchemaStringToGuid(r->objectType) : "";
            std::string inh = *r->inheritedObjectType ? SchemaStringToGuid(r->inheritedObjectType) : "";
            std::string text = std::string(r->type) + ";" + r->flags + ";" + r->rights + ";" + obj + ";" + inh + ";" +
                               (r->ownerRights ? std::string(OWNER_RIGHTS_SID) : who);
            EXPECT_TRUE(holds(sd, ParseAce(text))) << text << "\n" << SDToString(sd);
            ++n;
        }
        EXPECT_EQ(DelegationRowsFor(c.task, c.schema).size(), n);
    }
    vorn::ADObject o = readOu();
    EXPECT_THROW(DelegateRightBySDDL(o, "join", nameOf(distDn), 0), vorn::BadDataException);
}

TEST_F(SddlDc, DescriptorIsLoadedWhenTheObjectWasReadWithoutIt)
{
    vorn::setSDFlag(b->getBinding(), true);
    const char* attrs[] = {"ou", nullptr};
    vorn::ADObject o = b->fetch(ou, attrs, AD_ALL_OBJECTS);
    vorn::SDPtr sd = GetSD(o);
    EXPECT_FALSE(sd->owner().isNull());
    EXPECT_NE(0u, sd->dacl()->count());
    EXPECT_FALSE(o[AD_NT_SECDESC].isChanged());

    // nothing to load: an error, and nothing left for a save to send
    vorn::ADObject gone(std::string("OU=no-such-ou,") + ou);
    try {
        GetSD(gone);
        ADD_FAILURE() << "read";
    } catch (const vorn::NotFoundException& e) {
        EXPECT_STREQ("Security Descriptor not present", e.what());
    }
    EXPECT_FALSE(gone[AD_NT_SECDESC].isChanged());
}

TEST_F(SddlDc, DescriptorFlagsComeBackAfterTheScope)
{
    vorn::setSDFlag(b->getBinding(), true);
    {
        SdFlagsScope scope(b, false);
        EXPECT_EQ(4, b->getBinding()->getSDFlag());
        // the DACL alone is read: no owner
        vorn::ADObject o = b->fetch(ou, kSdAttrs, AD_ALL_OBJECTS);
        EXPECT_TRUE(GetSD(o)->owner().isNull());
    }
    EXPECT_EQ(7, b->getBinding()->getSDFlag());
    vorn::ADObject o = b->fetch(ou, kSdAttrs, AD_ALL_OBJECTS);
    EXPECT_FALSE(GetSD(o)->owner().isNull());
}

TEST_F(SddlDc, EmptyPrincipalDelegatesToTheOwner)
{
    vorn::ADObject o = readOu();
    vorn::SDPtr sd = GetSD(o);
    SetOwnerInSD(sd, "DA");
    SetSD(o, sd);
    write(o);
    vorn::ADObject owned = readOu();
    DelegateRightBySDDL(owned, "deleg_perm_czone_in_qmstore", "", 0);
    write(owned);
    vorn::ADObject fresh = readOu();
    EXPECT_TRUE(holds(GetSD(fresh), ParseAce("A;OI;GRWD;;;" + b->getDomainSid().toMSString() + "-512")));
}

} // namespace
