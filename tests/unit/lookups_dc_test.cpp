// Group test, subtree walk and zone-profile search against the test domain
// controller (tests/dc/dc.sh). Run inside its namespace with its env.sh
// sourced; without MARLOK_DC_REALM they skip.
#include "directory/ldap_lookup.h"
#include "directory/mybinding.h"
#include "directory/registry.h"
#include "marlok.h"
#include "tcl/cpptcl.h"
#include "test_support.h"
#include "zel/settings.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>
#include <tcl.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

namespace {

// Seeds an OU in the test domain through a Python script, binds a Tcl interpreter to the domain,
// then calls the C++ lookups directly on the seeded objects. SetUp leaves the tests a base DN, a
// binding and the name/value pairs the script printed, such as the SID of the seeded user. The
// script runs again before every test, so SetUp must finish before a test body looks anything up.
std::string shq(const std::string& s) { return "'" + s + "'"; }

class DcLookups : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (env("MARLOK_DC_REALM").empty())
            GTEST_SKIP() << "no test DC (MARLOK_DC_REALM unset)";
        vorn::Props(true);
        std::string here = __FILE__;
        std::string seed = here.substr(0, here.rfind('/')) + "/../integration/lookups_seed.py";
        std::string cmd = "/usr/bin/python3 " + shq(seed) + " " + shq(env("MARLOK_DC_SMBCONF")) + " " +
                          shq(env("MARLOK_DC_HOST")) + " 'Lu-Passw0rd!1' --unit";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(nullptr, p);
        char buf[512];
        // Each output line is a name and a value split at whitespace, so a line starting with
        // luuser.sid fills seeded_["luuser.sid"].
        while (fgets(buf, sizeof buf, p)) {
            std::istringstream line(buf);
            std::string k, v;
            line >> k >> v;
            seeded_[k] = v;
        }
        ASSERT_EQ(0, pclose(p));
        ip_ = Tcl_CreateInterp();
        ASSERT_EQ(TCL_OK, Marlok_Init(ip_));
        ASSERT_EQ(TCL_OK, Tcl_Eval(ip_, "bind example.test")) << Tcl_GetStringResult(ip_);
        SetCurrentInterp(ip_);
        base_ = "OU=luUnit," + env("MARLOK_DC_BASE");
        binding_ = GetBinding("example.test");
    }
    void TearDown() override
    {
        // TearDown also runs after a skip, when ip_ is still null. The current interpreter is
        // cleared first so that it does not outlive the deletion.
        if (ip_) {
            SetCurrentInterp(nullptr);
            Tcl_DeleteInterp(ip_);
        }
    }

    std::map<std::string, std::string> seeded_;
    Tcl_Interp* ip_ = nullptr;
    std::string base_;
    MyBindingPtr binding_;
};

TEST_F(DcLookups, IsGroupOnlyForGroups)
{
    EXPECT_TRUE(IsGroup("CN=lugroup," + base_));
    EXPECT_FALSE(IsGroup("CN=luuser," + base_));
    EXPECT_FALSE(IsGroup(base_));
    EXPECT_FALSE(IsGroup("CN=nosuch," + base_));
}

TEST_F(DcLookups, ZoneProfileBySidOrByOwner)
{
    vorn::ADObject zone = GetADObjectByDN("OU=luZone," + base_);
    vorn::SID user(seeded_["luuser.sid"]);
    // The owner given here names nobody, so only the SID can match, and the container name decides
    // between scp1 and scp3.
    EXPECT_EQ("CN=scp1,CN=Computers,OU=luZone," + base_,
              FindScpBySid(binding_, zone, user, "Computers", "CN=nobody," + base_).dn());
    EXPECT_EQ("CN=scp3,CN=Groups,OU=luZone," + base_,
              FindScpBySid(binding_, zone, user, "Groups", "CN=nobody," + base_).dn());
    // The owner's DN keeps its escaped comma; its "*" matches only itself.
    vorn::SID other("S-1-5-21-1-2-3-4");
    EXPECT_EQ("CN=scp2,CN=Computers,OU=luZone," + base_,
              FindScpBySid(binding_, zone, other, "Computers", "CN=lu\\,comma*," + base_).dn());
    // Put into a filter unescaped, the first and last owners would act as wildcards, and the
    // second would close its clause and add (cn=*).
    for (std::string owner : {"CN=lu\\,c*," + base_, "CN=lu\\,comma*," + base_ + ")(cn=*", std::string("*")}) {
        try {
            FindScpBySid(binding_, zone, other, "Computers", owner);
            ADD_FAILURE() << owner << ": found";
        } catch (const vorn::NotFoundException& e) {
            EXPECT_STREQ("could not find zone entry", e.what()) << owner;
        }
    }
}

TEST_F(DcLookups, DeleteTreeEmptiesTheObjectAndKeepsIt)
{
    vorn::ADObject tree = GetADObjectByDN("OU=luTree," + base_);
    // Without this check the test would also pass on a tree that was never filled.
    ASSERT_FALSE(binding_->children(tree, nullptr).empty());
    DeleteTree(binding_, tree);
    EXPECT_TRUE(binding_->children(tree, nullptr).empty());
    vorn::ADObjectList left =
        binding_->search("(|(ou=a)(cn=b)(cn=c)(cn=d)(cn=lutreeuser))", "OU=luTree," + base_, nullptr, 2, 0);
    EXPECT_EQ(0u, left.size());
    EXPECT_EQ("OU=luTree," + base_, GetADObjectByDN("OU=luTree," + base_).dn());
}

} // namespace
