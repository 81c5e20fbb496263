// Which requests carry the security-descriptor flags control once a save
// has left the binding's flags set: reads that may want an object's
// descriptor do, listings never, so that they do not bring every object's
// descriptor along.
// The real binding's requests: tests/integration/request_controls.test.
#include "directory/binding_create.h"
#include "fake_directory.h"
#include "test_support.h"
#include "zone/zone.h"
#include "zone_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Shell : FakeShell {
    std::string zoneDn = "CN=z1,DC=example,DC=test";

    Shell()
    {
        addZone(*d.binding, zoneKind("tree-rfc"), zoneDn);
        auto zone = openTestZone(d.binding, zoneDn);
        interp.ctx().zone = zone;
        for (int i = 0; i < 3; ++i) {
            const std::string name = "u" + std::to_string(i);
            d.dir->seedUser(name);
            auto u = zone->newNssZUser(name + "@example.test");
            u->setUid({true, static_cast<uint32_t>(3000 + i)});
            u->setGid({true, 100});
            u->setUnixName({true, name});
            u->setShell({true, "/bin/sh"});
            u->setHome({true, "/home/" + name});
            zone->saveNssZUser(u);
        }
        d.dir->seedGroup("g0");
    }

    // The requests of a script, and how many of them carried the control
    // with which flags.
    struct Sent {
        size_t requests = 0;
        std::vector<int> controls; // the flags of each request that carried one
    };
    Sent sent(const std::string& script)
    {
        d.dir->clearRequests();
        run(script);
        Sent s;
        for (const FakeRequest& r : d.dir->requests) {
            if (r.op == FakeOp::Connect)
                continue;
            ++s.requests;
            if (r.sdControl)
                s.controls.push_back(r.sdControl);
        }
        return s;
    }
};

TEST(SdControl, ListingsAfterASaveSendNoneAndCostNoMore)
{
    const char* listings[] = {
        "get_zone_users",
        "get_zone_users -upn",
        "get_objects DC=example,DC=test (objectClass=user)",
        "get_objects -depth one CN=Users,CN=z1,DC=example,DC=test (objectClass=*)",
    };
    Shell t;
    std::vector<Shell::Sent> before;
    for (const char* l : listings)
        before.push_back(t.sent(l));

    t.run("new_object CN=c1,DC=example,DC=test");
    t.run("set_object_field objectClass contact");
    t.run("save_object");
    ASSERT_EQ(7, t.d.dir->getSDFlag()) << "the save leaves its flags on the binding";

    for (size_t i = 0; i < std::size(listings); ++i) {
        SCOPED_TRACE(listings[i]);
        const Shell::Sent after = t.sent(listings[i]);
        EXPECT_GT(after.requests, 0u);
        EXPECT_EQ(before[i].requests, after.requests);
        EXPECT_EQ(std::vector<int>{}, after.controls);
    }
}

TEST(SdControl, ReadsOfOneObjectOrOfItsDescriptorKeepTheFlags)
{
    struct Case {
        bool full;          // the flags a save or a delegation left: 7, else 4
        std::string script;
        std::vector<int> controls;
    };
    const std::string dn = "CN=u0,CN=Users,DC=example,DC=test";
    const Case cases[] = {
        {true, "select_object " + dn, {7}},
        {false, "select_object " + dn, {4}},
        // Named, with the attributes read alongside it.
        {true, "select_object -attrs cn,nTSecurityDescriptor " + dn, {7}},
        {true, "select_object -attrs cn,description " + dn, {}},
        // The descriptor is absent from the object selected: read on its own.
        {false, "select_object -attrs cn " + dn + "; get_object_field nTSecurityDescriptor", {4}},
        {true, "select_object -attrs cn " + dn + "; get_object_field description", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Shell t;
        vorn::setSDFlag(t.d.binding->getBinding(), c.full);
        EXPECT_EQ(c.controls, t.sent(c.script).controls);
    }
    // Without flags set there is no control to send.
    Shell t;
    EXPECT_EQ(std::vector<int>{}, t.sent("select_object " + dn + "; get_object_field nTSecurityDescriptor").controls);
}

} // namespace
