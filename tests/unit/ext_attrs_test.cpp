// The extended attribute tables and the name lists the help texts show.
#include "schema/ext_attrs.h"
#include "tcl_help.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ExtAttrs, TableSizesWithAndWithoutLocalEntries)
{
    struct {
        const ExtendedAttributes& table;
        size_t all, nonLocal;
    } cases[] = {{AixUserExtendedAttributes::Instance(), 88, 78},
                 {AixGroupExtendedAttributes::Instance(), 8, 7},
                 {HpuxUserExtendedAttributes::Instance(), 27, 13},
                 {ZoneExtendedAttributes::Instance(), 48, 48}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.all, c.table.getAttrNames(false).size());
        EXPECT_EQ(c.nonLocal, c.table.getAttrNames(true).size());
    }
    EXPECT_EQ(&AixUserExtendedAttributes::Instance(), &AixUserExtendedAttributes::Instance());
}

TEST(ExtAttrs, LookupsMatchExactlyAndHonourLocalMarks)
{
    const auto& aix = AixUserExtendedAttributes::Instance();
    const auto& hp = HpuxUserExtendedAttributes::Instance();
    const auto& zone = ZoneExtendedAttributes::Instance();
    EXPECT_TRUE(aix.isExtendedAttribute("aix.rcmds", true));
    EXPECT_FALSE(aix.isExtendedAttribute("AIX.RCMDS", false));
    EXPECT_FALSE(aix.isExtendedAttribute("aix.rcmds ", false));
    EXPECT_FALSE(aix.getExtendedAttribute("aix.rcmds", false).isMultiValue());
    EXPECT_TRUE(aix.getExtendedAttribute("aix.hostsallowedlogin", false).isMultiValue());
    EXPECT_EQ(EXT_ATTR_INT, aix.getExtendedAttribute("aix.maxulogs", false).type());
    EXPECT_TRUE(hp.isExtendedAttribute("hpu.u_exp", false));
    EXPECT_FALSE(hp.isExtendedAttribute("hpu.u_exp", true)); // local
    EXPECT_FALSE(hp.isExtendedAttribute("hpux.u_exp", false));
    EXPECT_TRUE(zone.isExtendedAttribute("provisioning_primarygroup_priority*", true));
    EXPECT_FALSE(zone.isExtendedAttribute("provisioning_primarygroup_priority1", true));
    EXPECT_TRUE(zone.getExtendedAttribute("sid2iddomainmap", true).isMultiValue());
    EXPECT_FALSE(zone.getExtendedAttribute("description", true).isMultiValue());
    // empty text is a default, not its absence
    EXPECT_EQ("", aix.getExtendedAttribute("aix.admgroups", false).defaultValue());
    EXPECT_EQ(KZV_NO_DEFAULT, aix.getExtendedAttribute("aix.rcmds", false).defaultValue());
    try {
        hp.getExtendedAttribute("hpu.u_exp", true);
        ADD_FAILURE() << "a local entry was handed out";
    } catch (const vorn::NotFoundException& e) {
        EXPECT_STREQ("No such attribute 'hpu.u_exp'", e.what());
    }
    try {
        aix.getExtendedAttribute("", false);
        ADD_FAILURE() << "the empty name was found";
    } catch (const vorn::NotFoundException& e) {
        EXPECT_STREQ("No such attribute ''", e.what());
    }
}

TEST(ExtAttrs, NameListsJoinBothUserTables)
{
    std::string a = getAllExtUserAttrsStr(true);
    std::string b = getAllExtUserAttrsStr(false);
    // the last AIX name and the first HP-UX name are joined like any two
    EXPECT_NE(std::string::npos, a.find("aix.utocount, hpux.u_bootauth"));
    EXPECT_NE(std::string::npos, b.find("aix.utocount, hpu.u_exp, hpux.u_acct_expire"));
    EXPECT_EQ(std::string::npos, a.find("aix.auth1"));
    EXPECT_NE(std::string::npos, b.find("aix.auth1, aix.auth2"));
    for (const std::string& s : {a, b, getAllExtGroupAttrsStr(true), getAllExtGroupAttrsStr(false)}) {
        EXPECT_NE(',', s.front());
        EXPECT_NE(' ', s.back());
        EXPECT_EQ(std::string::npos, s.find(",,"));
        EXPECT_EQ(std::string::npos, s.find("  "));
    }
    EXPECT_EQ("aix.admin, aix.adms, aix.dce_export, aix.efs_ks_access, aix.efs_ks_algo, aix.efs_ks_mode, "
              "aix.projects",
              getAllExtGroupAttrsStr(true));
    EXPECT_EQ("aix.admin, aix.adms, aix.dce_export, aix.efs_ks_access, aix.efs_ks_algo, aix.efs_ks_mode, "
              "aix.projects, aix.registry",
              getAllExtGroupAttrsStr(false));
}

} // namespace
