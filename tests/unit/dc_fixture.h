// The fixture of gtest DC tests: an interpreter bound to the test DC and a
// scratch OU of the test's own, removed with everything below it when the
// test ends, so the DC is left as it was found. Without the DC's environment
// (tests/dc/dc.sh env) the test is skipped.
//
//   TEST_F(DcTest, Something) {
//       ZoneLayout z = addZone(*binding, zoneKind("tree-rfc"), "CN=z1," + scratch);
//       ...
//   }
#pragma once

#include "directory/ldap_lookup.h"
#include "directory/mybinding.h"
#include "directory/registry.h"
#include "test_support.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>
#include <tcl.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// Whether the object has the class; the DC spells class names its own way.
inline bool HoldsClass(const vorn::ADObject& o, const std::string& cls)
{
    const std::vector<std::string> v = o.attributeExists(AD_OBJECT_CLASS, false) ? o[AD_OBJECT_CLASS].getValues()
                                                                                   : std::vector<std::string>();
    return std::any_of(v.begin(), v.end(), [&](const std::string& c) { return strcasecmp(c.c_str(), cls.c_str()) == 0; });
}

class DcTest : public ::testing::Test {
public:
    // The object as the DC has it now, every attribute.
    vorn::ADObject read(const std::string& dn) { return binding->fetch(dn, nullptr, AD_ALL_OBJECTS); }
    std::vector<std::string> values(const std::string& dn, const char* attr) { return read(dn)[attr].getValues(); }
    // Only "no such object" is absence; any other failure fails the test.
    bool exists(const std::string& dn)
    {
        try {
            read(dn);
            return true;
        } catch (const std::exception& e) {
            if (!IsAbsence(e))
                throw;
            return false;
        }
    }

protected:
    void SetUp() override
    {
        if (env("MARLOK_DC_REALM").empty())
            GTEST_SKIP() << "no test DC (MARLOK_DC_REALM unset)";
        domain = env("MARLOK_DC_DOMAIN");
        base = env("MARLOK_DC_BASE");
        interp = std::make_unique<CurrentInterp>();
        eval("bind " + domain);
        binding = GetBinding(domain);
        std::string dn = "OU=" + scratchName() + "," + base;
        vorn::ADObject ou(dn);
        ou["objectClass"] = "organizationalUnit";
        binding->add(ou);
        scratch = dn;
        if (uncached)
            eval("cache off");
    }

    void TearDown() override
    {
        removeScratch();
        SetCurrentInterp(nullptr);
    }

    // Removes the scratch OU with its subtree (TearDown does it too).
    void removeScratch()
    {
        if (!binding || scratch.empty())
            return;
        SetCurrentInterp(interp->ip);
        vorn::ADObject ou(scratch);
        try {
            binding->remove(ou, true);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "removing " << scratch << ": " << e.what();
        }
        scratchRemoved = scratch;
        scratch.clear();
    }

    // Adds a SID to the object's sIDHistory, with the harness's script (LDAP
    // cannot write it).
    void addSidHistory(const std::string& dn, const std::string& sid)
    {
        const std::string here = __FILE__;
        const std::string script = here.substr(0, here.rfind('/')) + "/../dc/sid_history.py";
        auto q = [](const std::string& s) { return "'" + s + "'"; };
        const std::string cmd =
            "/usr/bin/python3 " + q(script) + " " + q(env("MARLOK_DC_SMBCONF")) + " " + q(dn) + " " + q(sid);
        ASSERT_EQ(0, std::system(cmd.c_str())) << "sIDHistory of " << dn;
    }

    // Runs a script in the bound interpreter; a failure fails the test.
    std::string eval(const std::string& script)
    {
        int rc = interp->eval(script);
        // Commands may switch the current interpreter; MyBinding finds its
        // cache through it.
        SetCurrentInterp(interp->ip);
        EXPECT_EQ(TCL_OK, rc) << script << ": " << interp->result();
        return interp->result();
    }

    std::string domain;  // MARLOK_DC_DOMAIN, "example.test"
    std::string base;    // MARLOK_DC_BASE, "DC=example,DC=test"
    std::unique_ptr<CurrentInterp> interp;
    MyBindingPtr binding;
    std::string scratch; // this test's OU, directly below base
    std::string scratchRemoved;
    // Set in a fixture's constructor: the interpreter's object cache goes
    // off, so that every read reaches the DC.
    bool uncached = false;

private:
    // "mlk-<test name>-<pid>-<n>", within the 64 characters an OU name may
    // have.
    static std::string scratchName()
    {
        static int counter = 0;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name;
        for (char c : std::string(info->name()))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
        std::string tail = "-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
        return "mlk-" + name.substr(0, 64 - 4 - tail.size()) + tail;
    }
};
