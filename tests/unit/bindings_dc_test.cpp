// MyBinding and the object cache against the test domain controller: server
// requests counted with and without the cache, writes that drop entries, the
// file cache across interpreters, and a paged search over more than a
// thousand objects. Skipped without the DC. (Restarting or freezing the DC
// would disturb tests running beside these; that is bindings_serial.test.)
#include "directory/binding_create.h"
#include "directory/cache.h"
#include "directory/mybinding.h"
#include "directory/registry.h"
#include "marlok.h"
#include "tcl/cpptcl.h"
#include "test_support.h"
#include "zel/ldapbinding.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>
#include <tcl.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

namespace {

using Interp = CheckedInterp;

// The counter is a static of LDAPBinding, so only the difference between two readings says
// anything. Keep unrelated reads out of the measured span.
unsigned long requests() { return LDAPBinding::requestCount(); }

class DCTest : public ::testing::Test {
protected:
    // Carries the process id, so that runs side by side do not collide. It stays empty without a
    // DC, which tells TearDownTestSuite that there is nothing to delete.
    static std::string ou;   // this run's own container
    // Shared by all runs and left in place at teardown, so tests may only read it.
    static std::string bulk; // 1,100 containers
    // Becomes 1100 only after ldapadd and the recount have both succeeded; SetUp asserts it before
    // each test.
    static size_t seeded;

    // Runs once, before the first test. A failed seeding is not reported here: it leaves `seeded`
    // at 0, and every test then fails in SetUp with the message given there.
    static void SetUpTestSuite() {
        if (env("MARLOK_DC_REALM").empty())
            return;
        ou = "OU=mlkbind" + std::to_string(getpid()) + "," + env("MARLOK_DC_BASE");
        bulk = "OU=mlkbulk," + env("MARLOK_DC_BASE");
        std::string host = " -H ldap://" + env("MARLOK_DC_HOST");
        // Seed with ldapadd: this run's OU with a child, and once per DC an
        // OU of 1,100 containers (the -c run fills in whatever is missing).
        std::string ldif = std::string(::testing::TempDir()) + "/seed_" + std::to_string(getpid()) + ".ldif";
        {
            std::ofstream f(ldif);
            f << "dn: " << ou << "\nobjectClass: organizationalUnit\ndescription: start\n\n";
            f << "dn: CN=kid," << ou << "\nobjectClass: container\n\n";
        }
        // GSSAPI takes the caller's Kerberos ticket, so one must exist before the tests start.
        std::string cmd = "ldapadd -Q -Y GSSAPI" + host + " -f " + ldif + " >/dev/null";
        bool ok = system(cmd.c_str()) == 0;
        // Asking for attribute 1.1 returns entries without attributes, so counting the dn lines
        // counts the entries. The filter leaves out the OU itself, which makes the expected number
        // exactly 1100.
        std::string count = "test $(ldapsearch -Q -LLL -Y GSSAPI" + host + " -b '" + bulk +
                            "' '(objectClass=container)' 1.1 2>/dev/null | grep -c '^dn:') = 1100";
        if (ok && system(count.c_str()) != 0) {
            // Opening the file again truncates it, so the first batch is not sent a second time.
            std::ofstream f(ldif);
            f << "dn: " << bulk << "\nobjectClass: organizationalUnit\n\n";
            for (int i = 0; i < 1100; ++i)
                f << "dn: CN=c" << i << "," << bulk << "\nobjectClass: container\n\n";
            // The stream is still in scope when ldapadd runs; without the close, the end of the
            // LDIF could still sit in its buffer.
            f.close();
            cmd = "ldapadd -c -Q -Y GSSAPI" + host + " -f " + ldif + " >/dev/null 2>&1";
            // With -c, entries that already exist still give a nonzero status, so the status
            // decides nothing; the recount below does.
            if (system(cmd.c_str()) != 0) {
            }
        }
        if (ok && system(count.c_str()) == 0)
            seeded = 1100;
        unlink(ldif.c_str());
    }

    static void TearDownTestSuite() {
        if (ou.empty())
            return;
        // Both names are tried because the rename test may stop between its two renames. The name
        // that does not exist merely fails, with its output discarded.
        std::string cmd = "ldapdelete -Q -r -Y GSSAPI -H ldap://" + env("MARLOK_DC_HOST") + " '" + ou +
                          "' >/dev/null 2>&1; ldapdelete -Q -r -Y GSSAPI -H ldap://" + env("MARLOK_DC_HOST") +
                          " 'OU=renamed" + std::to_string(getpid()) + "," + env("MARLOK_DC_BASE") + "' >/dev/null 2>&1";
        if (system(cmd.c_str()) != 0) {
        }
    }

    void SetUp() override {
        // The skip comes before the assertion: without a DC nothing was seeded, and the tests
        // would fail instead of being skipped.
        if (env("MARLOK_DC_REALM").empty())
            GTEST_SKIP() << "no test DC";
        ASSERT_EQ(1100u, seeded) << "seeding with ldapadd failed";
        // The bind command enters the binding in the current interpreter's registry, where
        // GetBinding then looks it up, so the two cannot change places.
        interp.eval("bind " + env("MARLOK_DC_DOMAIN"));
        b = GetBinding(env("MARLOK_DC_DOMAIN"));
    }

    // Declared before `b`, so that the binding pointer is released before the interpreter goes.
    Interp interp;
    MyBindingPtr b;
};

std::string DCTest::ou;
std::string DCTest::bulk;
size_t DCTest::seeded = 0;

const char* kAttrs[] = {"description", nullptr};

TEST_F(DCTest, MemoryCacheAnswersTheSecondReadWithoutTheServer) {
    interp.eval("cache off");
    unsigned long r0 = requests();
    b->fetch(ou, kAttrs, "");
    b->fetch(ou, kAttrs, "");
    EXPECT_EQ(2u, requests() - r0) << "cache off: every read reaches the server";

    interp.eval("cache on");
    // The baseline is taken anew after the switch. The two uncached reads above stored nothing, so
    // the first read here still costs one request.
    r0 = requests();
    vorn::ADObject first = b->fetch(ou, kAttrs, "");
    vorn::ADObject second = b->fetch(ou, kAttrs, "");
    EXPECT_EQ(1u, requests() - r0);
    EXPECT_EQ(first.dn(), second.dn());
    EXPECT_FALSE(second.guid().isNull());
    // Another attribute list is another entry.
    b->fetch(ou, nullptr, "");
    // Counted from the same baseline: one request for kAttrs and one for the null list.
    EXPECT_EQ(2u, requests() - r0);
}

TEST_F(DCTest, AnUpdateDropsTheEntryAndTheNextReadSeesTheNewValue) {
    interp.eval("cache on");
    vorn::ADObject o = b->fetch(ou, kAttrs, "");
    // The time makes the value differ from the seeded "start", so a stale copy would be noticed.
    std::string fresh = "changed " + std::to_string(time(nullptr));
    o["description"] = fresh;
    b->update(o, 2);
    // Read after the update, so that only the following fetch is counted.
    unsigned long r0 = requests();
    vorn::ADObject again = b->fetch(ou, kAttrs, "");
    EXPECT_EQ(1u, requests() - r0);
    EXPECT_EQ(fresh, again.getString("description", ""));
}

TEST_F(DCTest, RenameDropsTheCachedSubtree) {
    interp.eval("cache on");
    std::string kid = "CN=kid," + ou;
    // The child is cached before its parent is renamed; otherwise the read at the old DN would
    // reach the server whatever the cache did.
    b->fetch(kid, kAttrs, "");
    vorn::ADObject parent = b->fetch(ou, kAttrs, "");
    std::string newName = "renamed" + std::to_string(getpid());
    b->rename(parent, newName);
    std::string moved = "OU=" + newName + "," + env("MARLOK_DC_BASE");
    // rename also updates the object passed in, which is why `parent` can be renamed back below
    // without another fetch.
    EXPECT_EQ(moved, parent.dn());
    try {
        b->fetch(kid, kAttrs, "");
        ADD_FAILURE() << "the child was served from the cache under its old DN";
    } catch (const LDAPException& e) {
        // 32 is LDAP's noSuchObject, which only the server can have answered.
        EXPECT_EQ(32, e.rc());
    }
    EXPECT_FALSE(b->fetch("CN=kid," + moved, kAttrs, "").isNull());
    // The static `ou` names this container for the other tests, so the old name has to come back.
    b->rename(parent, "mlkbind" + std::to_string(getpid()));
    EXPECT_EQ(ou, parent.dn());
}

TEST_F(DCTest, FileCacheKeptAcrossInterpretersServesWithoutTheServer) {
    std::string path = std::string(::testing::TempDir()) + "/dccache_" + std::to_string(getpid());
    unlink(path.c_str());
    interp.eval("cache -file " + path + " on");
    b->fetch(ou, kAttrs, "");
    // Done with it, as a run that ends: what it stored is in the file.
    interp.eval("cache off");
    {
        Interp other;
        other.eval("cache -file " + path + " -keep on");
        // Binding may send requests of its own, so it comes before the baseline.
        other.eval("bind " + env("MARLOK_DC_DOMAIN"));
        MyBindingPtr ob = GetBinding(env("MARLOK_DC_DOMAIN"));
        unsigned long r0 = requests();
        vorn::ADObject o = ob->fetch(ou, kAttrs, "");
        EXPECT_EQ(0u, requests() - r0);
        EXPECT_EQ(lower(ou), lower(o.dn()));
    }
    // The inner interpreter was the current one and is now gone; the fixture's has to be current
    // again before anything looks up its context.
    SetCurrentInterp(interp.ip);
    // SQLite keeps its write-ahead log and shared-memory index in files beside the database.
    for (const char* beside : {"", "-wal", "-shm"})
        unlink((path + beside).c_str());
}

TEST_F(DCTest, PagedSearchReturnsEveryObjectOnce) {
    const char* cn[] = {"cn", nullptr};
    vorn::ADObjectList all = b->search("(objectClass=container)", bulk, cn, 2, 0);
    std::set<std::string> dns;
    // The set folds letter case and drops duplicates, so equal sizes of list and set show that no
    // object came twice.
    for (const auto& o : all)
        dns.insert(lower(o.dn()));
    EXPECT_EQ(1100u, all.size());
    EXPECT_EQ(1100u, dns.size());
    // A limit stops the search after one page (and a release of the paging
    // state when the server kept one); the connection stays usable.
    unsigned long r0 = requests();
    EXPECT_EQ(5u, b->search("(objectClass=container)", bulk, cn, 2, 5).size());
    // At most two: the page itself and, if needed, the release.
    EXPECT_GE(2u, requests() - r0);
    r0 = requests();
    b->search("(objectClass=container)", bulk, cn, 2, 0);
    unsigned long pages = requests() - r0;
    // 1,100 objects in pages of 100 fill 11 pages. A server that reports the end only with a
    // further, empty page makes it 12.
    EXPECT_TRUE(pages == 11 || pages == 12) << pages << " requests for pages of 100";
    // A caller that drops a paged list early releases the server's paging
    // state: one more request, after which paging starts afresh.
    r0 = requests();
    {
        // Goes to the underlying binding directly, since MyBinding's search reads on to the end or
        // the limit. The inner block ends the list's life before the requests are counted.
        PagedObjectList p = b->getBinding()->pagedSearch(100, "(objectClass=container)", bulk, cn, 2, 0, 0);
        EXPECT_EQ(100u, p.getList().size());
        EXPECT_FALSE(p.last());
    }
    EXPECT_EQ(2u, requests() - r0);
    EXPECT_EQ(1100u, b->search("(objectClass=container)", bulk, cn, 1, 0).size());
}

TEST_F(DCTest, RecursiveRemoveDeletesATree) {
    vorn::ADObject top(std::string("OU=tree,") + ou);
    top["objectClass"] = "organizationalUnit";
    // The parent has to exist before the leaf can be added below it.
    b->add(top);
    vorn::ADObject leaf(std::string("CN=leaf,OU=tree,") + ou);
    leaf["objectClass"] = "container";
    b->add(leaf);
    b->remove(top, true);
    try {
        b->fetch(leaf.dn(), kAttrs, "");
        ADD_FAILURE() << "the leaf survived";
    } catch (const LDAPException& e) {
        EXPECT_EQ(32, e.rc());
    }
}

} // namespace

namespace {

// Owner and group offsets of a self-relative security descriptor.
std::pair<uint32_t, uint32_t> ownerGroupOffsets(const std::string& sd) {
    // The fixed header takes 20 bytes. A shorter value yields 0xffffffff and not 0, because 0
    // means that the part is absent.
    if (sd.size() < 20)
        return {0xffffffff, 0xffffffff};
    auto le32 = [&](size_t at) {
        // Each byte passes through uint8_t first: a plain char may be signed, and 0x80 or above
        // would then fill the upper bits with ones. The bytes 14 00 00 00 give 20.
        return uint32_t(uint8_t(sd[at])) | uint32_t(uint8_t(sd[at + 1])) << 8 | uint32_t(uint8_t(sd[at + 2])) << 16 |
               uint32_t(uint8_t(sd[at + 3])) << 24;
    };
    // The header holds the owner's offset at byte 4 and the group's at byte 8.
    return {le32(4), le32(8)};
}

TEST_F(DCTest, SecurityDescriptorFlagsChooseThePartsRead) {
    // Both descriptor reads use the same DN and attribute list, so with the cache on the second
    // would return the first one's answer.
    interp.eval("cache off");
    const char* sdAttr[] = {"nTSecurityDescriptor", nullptr};
    auto ad = b->getBinding();
    vorn::setSDFlag(ad, false);
    // The flags are bits: owner 1, group 2, DACL 4. So 4 reads the DACL alone and 7 reads all
    // three.
    EXPECT_EQ(4, ad->getSDFlag());
    std::string daclOnly = b->fetch(ou, sdAttr, "")["nTSecurityDescriptor"].toString();
    vorn::setSDFlag(ad, true);
    EXPECT_EQ(7, ad->getSDFlag());
    unsigned long r0 = requests();
    vorn::setSDFlag(ad, true);
    EXPECT_EQ(0u, requests() - r0) << "an unchanged flag does not reconnect";
    std::string full = b->fetch(ou, sdAttr, "")["nTSecurityDescriptor"].toString();
    auto [o4, g4] = ownerGroupOffsets(daclOnly);
    auto [o7, g7] = ownerGroupOffsets(full);
    EXPECT_EQ(0u, o4);
    EXPECT_EQ(0u, g4);
    EXPECT_NE(0u, o7);
    EXPECT_NE(0u, g7);
}

} // namespace

namespace {

TEST_F(DCTest, GlobalCatalogSearchesTheForestAndCachesApart) {
    interp.eval("bind -gc " + env("MARLOK_DC_DOMAIN"));
    interp.eval("cache on");
    MyBindingPtr gc = GetGCBinding("");
    EXPECT_TRUE(gc->isGC());
    const char* cn[] = {"cn", nullptr};
    // This search stores the object under the global catalog, with the same DN and attribute list
    // as the two fetches below. Only the kind of binding tells the entries apart.
    vorn::ADObjectList users = gc->search("(sAMAccountName=Administrator)", "", cn, 2, 0);
    ASSERT_EQ(1u, users.size());
    std::string dn = users.begin()->dn();
    unsigned long r0 = requests();
    b->fetch(dn, cn, "");
    EXPECT_EQ(1u, requests() - r0) << "a domain read is not answered with the global catalog's copy";
    gc->fetch(dn, cn, "");
    // Still one in all: the global catalog's fetch is answered by what the search stored.
    EXPECT_EQ(1u, requests() - r0);
}

} // namespace

namespace {

TEST_F(DCTest, APartlyReadAttributeIsNeverWrittenBackUntilLoadedWhole) {
    interp.eval("cache off");
    std::string dn = "CN=Administrators,CN=Builtin," + env("MARLOK_DC_BASE");
    // A range option asks for the first two values only. The group needs more members than that,
    // or the answer would be complete and not count as truncated.
    const char* part[] = {"member;range=0-1", nullptr};
    vorn::ADObject g = b->fetch(dn, part, "");
    ASSERT_FALSE(g.isNull());
    EXPECT_TRUE(g["member"].truncated());
    EXPECT_EQ(2u, g["member"].size());
    g["member"].addVal("CN=Guest,CN=Users," + env("MARLOK_DC_BASE"), true, true);
    // Writing the three values known here could lose the members not read. The refusal is a
    // BadDataException and not an LDAPException.
    EXPECT_THROW(b->update(g, 2), vorn::BadDataException);
    // Loads the whole list in place of the partial one, so the value added above is gone and the
    // attribute counts as unchanged.
    b->getAttributeValues(g, "member");
    EXPECT_FALSE(g["member"].truncated());
    EXPECT_FALSE(g["member"].isChanged());
    const char* whole[] = {"member", nullptr};
    EXPECT_EQ(b->fetch(dn, whole, "")["member"].getValues(), g["member"].getValues());
}

} // namespace

namespace {

TEST_F(DCTest, ChildrenComeWithAllAttributesAndTheBindingKnowsItsUser) {
    const char* cn[] = {"cn", nullptr};
    vorn::ADObjectList kids = b->children(b->fetch(ou, cn, ""), cn);
    ASSERT_EQ(1u, kids.size());
    EXPECT_EQ(lower("CN=kid," + ou), lower(kids.begin()->dn()));
    // Only cn was asked for, yet whenCreated is there.
    EXPECT_TRUE(kids.begin()->attributeExists("whenCreated", true));
    EXPECT_EQ("Administrator@" + env("MARLOK_DC_REALM"), vorn::getBindingUser(b->getBinding()));
    // The braces keep Tcl from substituting characters in the password. `b` is not looked up
    // again, so the checks below show that a second bind changes the connection inside the
    // existing MyBinding.
    interp.eval("bind " + env("MARLOK_DC_DOMAIN") + " Administrator {" + env("MARLOK_DC_ADMINPASS") + "}");
    EXPECT_EQ(0u, b->getCCName().rfind("MEMORY:", 0)) << b->getCCName();
    EXPECT_EQ("Administrator@" + env("MARLOK_DC_REALM"), vorn::getBindingUser(b->getBinding()));
}

} // namespace
