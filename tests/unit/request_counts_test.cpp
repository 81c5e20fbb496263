// Requests the write and listing commands send, counted on the in-memory
// directory beyond the first command of their kind (zone, store and
// schema are read by then): each command asks the directory once for what
// it needs. A count that rises past its bound is a fault; what the
// commands write, print and refuse stays as it was.
#include "authz/qm.h"
#include "fake_directory.h"
#include "test_support.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zone/zone.h"

#include <gtest/gtest.h>
#include <tcl.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using V = std::vector<std::string>;

const char ZONE[] = "CN=z,DC=example,DC=test";

// A shell with the zone of that kind ("tree std", "classic4 rfc", ...)
// current.
struct Shell : FakeShell {
    explicit Shell(const std::string& kind)
    {
        const size_t blank = kind.find(' ');
        run("create_zone -nonisserversgroup -notdelegateanyright " + kind.substr(0, blank) + " " + ZONE + " " +
            kind.substr(blank + 1));
        run("select_zone " + std::string(ZONE));
    }
    // The requests of a script that must succeed.
    int requests(const std::string& script)
    {
        d.dir->clearRequests();
        run(script);
        return static_cast<int>(d.dir->requests.size());
    }
    std::string requestLog() const
    {
        std::string log;
        for (const FakeRequest& r : d.dir->requests)
            log += std::string(fakeOpName(r.op)) + " " + r.dn + " " + r.detail + "\n";
        return log;
    }
};

std::string NewZoneUser(const std::string& name, int uid)
{
    return "new_zone_user " + name + "@example.test; set_zone_user_field uid " + std::to_string(uid) +
           "; set_zone_user_field gid 100; set_zone_user_field uname " + name + "; set_zone_user_field home /home/" +
           name + "; set_zone_user_field shell /bin/sh; save_zone_user";
}

TEST(RequestCounts, AZoneUserMadeWithNewSetSave)
{
    // The account by name, the profile it may have, the two duplicate
    // checks, the add and the profile read after it.
    const int bound = 6;
    for (const char* kind : {"tree std", "tree rfc", "classic4 std", "classic4 rfc", "classic3 std"}) {
        SCOPED_TRACE(kind);
        Shell t(kind);
        for (const char* name : {"first", "second", "third", "fourth"})
            t.d.dir->seedUser(name);
        t.run(NewZoneUser("first", 1000));
        const int n = t.requests(NewZoneUser("second", 1001));
        EXPECT_LE(n, bound) << t.requestLog();

        // Written and held as before.
        EXPECT_EQ("second", t.run("get_zone_user_field uname"));
        EXPECT_EQ("1001", t.run("get_zone_user_field uid"));
        const std::string dn = t.run("get_zone_user_field dn");
        ASSERT_TRUE(t.d.dir->exists(dn));
        EXPECT_EQ(t.d.dir->get(dn).getString(AD_WHEN_CREATED, ""), t.run("get_zone_user_field createTime"));
        EXPECT_EQ(t.d.dir->get("CN=second,CN=Users,DC=example,DC=test").dn(), t.run("get_zone_user_field addn"));

        // The checks still refuse, with their messages.
        EXPECT_EQ("User already exists", t.errorOf("new_zone_user second@example.test"));
        EXPECT_EQ("Duplicate Unix name", t.errorOf("new_zone_user third@example.test; set_zone_user_field uid 1002; "
                                                   "set_zone_user_field gid 100; set_zone_user_field uname first; "
                                                   "set_zone_user_field home /h; set_zone_user_field shell /s; "
                                                   "save_zone_user"));
        EXPECT_EQ("Duplicate uname with AD user name in the same domain",
                  t.errorOf("set_zone_user_field uname fourth; save_zone_user"));
    }
}

} // namespace
