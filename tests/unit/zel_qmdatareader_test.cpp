// The authorization cache reader over cache files built with the SQLite
// wrapper.
#include "zel/qmdatareader.h"

#include "zel/constants.h"
#include "zel/sqlite_db.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Every cache file in these tests gets all four tables, even when no rows follow. The role columns
// of the last two tables point at roles.id by value only, with no foreign key, so a test can
// insert a membership for a role that does not exist.
const char SCHEMA[] =
    "create table cache_info (name text primary key not null, value text not null);"
    "create table roles (id integer primary key, guid text not null, sysrights integer not null,"
    " visible integer not null, acquired integer not null, indexed integer not null);"
    "create table role_attributes (role integer not null, position integer not null, name text not null,"
    " value blob not null);"
    "create table role_members (role integer not null, kind text not null, member text not null);";

// Each test gets its own temporary directory. Every path handed out is recorded in files_, because
// TearDown has to empty the directory first: rmdir removes only an empty one.
class QMDataReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the XXXXXX, so this has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/qmreader-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        // The result of unlink is ignored because files_ also holds paths from missing(), which
        // normally do not exist, and may hold the same path twice.
        for (const std::string& f : files_)
            unlink(f.c_str());
        rmdir(dir_.c_str());
    }
    // A cache file with the info rows and the statements in sql.
    std::string cache(const std::string& name, const std::string& kind, const std::string& complete,
                      const std::string& sql)
    {
        std::string path = dir_ + "/" + name;
        files_.push_back(path);
        Sqlite::DB db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        db.execute(SCHEMA);
        // The version is fixed at 1, so a test provokes a version mismatch through the argument to
        // Open. The kind and the complete flag are bound and can vary from file to file.
        auto st = db.prepare("insert into cache_info values ('version', '1'), ('kind', ?1), ('complete', ?2)");
        st->bind(1, kind);
        st->bind(2, complete);
        st->execute();
        db.execute(sql);
        return path;
    }
    // The path is recorded although nothing is created here, so that a file made there by mistake
    // would not keep the directory from being removed.
    std::string missing()
    {
        std::string path = dir_ + "/missing.db";
        files_.push_back(path);
        return path;
    }

    std::string dir_;
    std::vector<std::string> files_;
};

// Builds only the category and the group list. The DN is not set here, it goes to setCurrentUser
// separately, which lets a case match by DN, by group or by both.
vorn::ADObject user(const std::vector<std::string>& sids)
{
    vorn::ADObject u;
    u[VORN_OBJECT_CATEGORY] = AD_USER_CATEGORY;
    for (const std::string& s : sids)
        u[VORN_GROUPS].addVal(s, true, false);
    return u;
}

// The two rights values have no bit in common: 1 is the lowest bit and 4294967294 is all the
// others, so a union of both roles shows up as 4294967295. Member names are stored in mixed case
// to show that matching ignores case, and the attributes of role 1 are inserted out of position
// order.
const char ROLES[] =
    "insert into roles values (1, '0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0', 1, 0, 10, 1);"
    "insert into role_attributes values (1, 2, 'cn', 'one'), (1, 1, 'description', 'first');"
    "insert into role_members values (1, 'user', 'CN=Bob,DC=x'), (1, 'group', 's-1-5-32-544');"
    "insert into roles values (2, '11111111-2222-3333-4444-555555555555', 4294967294, 1, 20, 0);"
    "insert into role_attributes values (2, 1, 'cn', 'two');"
    "insert into role_members values (2, 'group', 'S-1-5-32-545'), (2, 'group', 'S-1-5-32-544');"
    // A membership of a role that is not in the cache grants nothing.
    "insert into role_members values (9, 'user', 'cn=bob,dc=x');";

TEST_F(QMDataReaderTest, AnswersForTheRolesThatApply)
{
    struct Case {
        const char* dn;
        std::vector<std::string> groups;
        bool found;
        uint32_t sysrights;
        bool visible;
        std::vector<std::string> roles; // cn of each object, in order
    };
    // In the third row the group belongs to both roles, so the rights are 1 | 4294967294 =
    // 4294967295, and the result is visible because role 2 is. In the fourth row role 1 matches by
    // DN and by group, and role 2 by two groups, yet each role is listed once.
    const Case cases[] = {
        {"cn=bob,dc=x", {}, true, 1, false, {"one"}},
        {"cn=carol,dc=x", {"S-1-5-32-545"}, true, 4294967294u, true, {"two"}},
        {"cn=carol,dc=x", {"S-1-5-32-544"}, true, 4294967295u, true, {"one", "two"}},
        {"cn=bob,dc=x", {"s-1-5-32-545", "S-1-5-32-544"}, true, 4294967295u, true, {"one", "two"}},
        {"cn=carol,dc=x", {"S-1-5-32-546"}, false, 0, false, {}},
        // A DN must match whole, not as a pattern.
        {"cn=%", {"S-1-5-32-%"}, false, 0, false, {}},
    };
    auto reader = sam::QMDataReader::Open(true, cache("a.db", "tree", "1", ROLES), 1, true);
    ASSERT_TRUE(reader && reader->isInited());
    // One reader serves all the cases, so setCurrentUser must fully replace the previous user. The
    // rows that find nothing come after rows that found both roles and would expose leftovers.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dn + ::testing::PrintToString(c.groups));
        reader->setCurrentUser(user(c.groups), c.dn);
        // No case expects 77, so a call that reports success without writing the rights is
        // noticed.
        uint32_t bits = 77;
        bool visible = false;
        EXPECT_EQ(c.found, reader->getSysRights(bits, visible, false));
        if (c.found) {
            EXPECT_EQ(c.sysrights, bits);
            EXPECT_EQ(c.visible, visible);
        }
        std::vector<std::string> names;
        for (const vorn::ADObject& o : reader->getRolesForUser())
            names.push_back(o.getString("cn", "?"));
        EXPECT_EQ(c.roles, names);
    }
}

TEST_F(QMDataReaderTest, RoleObjectsCarryTheCachedData)
{
    auto reader = sam::QMDataReader::Open(false, cache("b.db", "classic", "1", ROLES), 1, true);
    reader->setCurrentUser(user({}), "cn=bob,dc=x");
    vorn::ADObjectList list = reader->getRolesForUser();
    // This one is an ASSERT because the next line dereferences begin(), which is invalid on an
    // empty list.
    ASSERT_EQ(1u, list.size());
    const vorn::ADObject& o = *list.begin();
    // The first three groups of the stored text come back with their bytes reversed, the last two
    // as written: 0f1e2d3c becomes 3c2d1e0f, 4b5a becomes 5a4b, and 8796 stays.
    EXPECT_EQ("3c2d1e0f5a4b78698796a5b4c3d2e1f0", o.guid().toString());
    EXPECT_EQ(10, o.getAcquired());
    EXPECT_TRUE(o.isIndexed());
    EXPECT_EQ("first", o.getString("description", "?"));
    EXPECT_FALSE(o["cn"].isChanged());
}

TEST_F(QMDataReaderTest, NoUserOrNoRoleGivesNoRightsUnlessDefaulted)
{
    // The complete flag is 0 here. Such a file still opens, at least with readOnly false, but the
    // reader reports itself as not initialised.
    auto reader = sam::QMDataReader::Open(true, cache("c.db", "tree", "0", ROLES), 1, false);
    EXPECT_FALSE(reader->isInited());
    // Both outputs start at values that differ from the defaults, so the final checks prove that
    // the defaulted call really wrote 0 and false.
    uint32_t bits = 5;
    bool visible = true;
    EXPECT_FALSE(reader->getSysRights(bits, visible, false));
    EXPECT_TRUE(reader->getRolesForUser().empty());
    reader->setCurrentUser(user({}), "cn=nobody");
    EXPECT_FALSE(reader->getSysRights(bits, visible, false));
    // Same user, still without a role: only the last argument changes, and it turns "not found"
    // into success with empty rights.
    EXPECT_TRUE(reader->getSysRights(bits, visible, true));
    EXPECT_EQ(0u, bits);
    EXPECT_FALSE(visible);
}

TEST_F(QMDataReaderTest, RefusesWhatIsNotSuchACache)
{
    std::string tree = cache("d.db", "tree", "1", "");
    struct Case {
        const char* what;
        bool isTree;
        std::string path;
        int version;
        bool readOnly;
    };
    // Each row differs from a good call in the path, the kind or the version. The tree file itself
    // is valid, so its two rows fail only because of the arguments. The writable row matters for
    // the check after the loop, since that is the mode in which a file could be created.
    const Case cases[] = {
        {"missing file", true, missing(), 1, true},
        {"missing file, writable", true, missing(), 1, false},
        {"kind differs", false, tree, 1, true},
        {"version not understood", true, tree, 2, true},
        {"a directory", true, dir_, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(sam::QMDataReader::Open(c.isTree, c.path, c.version, c.readOnly), std::exception);
    }
    // Opening never makes a file.
    EXPECT_NE(0, access(missing().c_str(), F_OK));
}

} // namespace
