// MyBinding, the object cache and the registry over the in-memory directory,
// which can lose its connection on demand.
#include "directory/cache.h"
#include "directory/mybinding.h"
#include "directory/registry.h"
#include "fake_directory.h"
#include "marlok.h"
#include "tcl/cpptcl.h"
#include "test_support.h"
#include "zel/ldapbinding.h"
#include "zel/text.h"
#include "zel/sqlite_db.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>
#include <tcl.h>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace {

// Builds an object as if read from a directory. Without a SID or account name the attribute is
// left out, and the cache then has no such key for the object. Each call generates a new GUID, so
// two objects made for one DN differ in it.
vorn::ADObject makeObject(const std::string& dn, const std::string& description, const char* sid = nullptr,
                          const char* category = nullptr, const char* sam = nullptr) {
    vorn::ADObject o(dn);
    o["description"].load({description}, false);
    if (sid)
        o.setSid(vorn::SID(std::string(sid)));
    // The caller passes the short class name: "Person" becomes
    // CN=Person,CN=Schema,CN=Configuration,DC=fake.
    if (category)
        o["objectCategory"].load({std::string("CN=") + category + ",CN=Schema,CN=Configuration,DC=fake"}, false);
    if (sam)
        o["sAMAccountName"].load({sam}, false);
    vorn::Guid g;
    g.generate();
    o.setGuid(g);
    return o;
}

// Made current again after every script, so that MyBinding finds its cache.
struct Interp : CurrentInterp {
    int eval(const std::string& s) {
        int rc = CurrentInterp::eval(s);
        SetCurrentInterp(ip);
        return rc;
    }
};

const char* kUserDN = "CN=u1,CN=Users,DC=fake";
// Lies below kUserDN, so a plain remove of u1 is refused and a subtree operation has something to
// take along.
const char* kChildDN = "CN=child,CN=u1,CN=Users,DC=fake";
// The domain part, S-1-5-21-1-2-3, is the SID that makeFake gives its directory.
const char* kSid = "S-1-5-21-1-2-3-1105";

// The user u1 with a child below it, and two OUs to move things to.
void seedFake(FakeDirectory& d) {
    // The account name together with the domain gives the look-up name u1@fake used by the cache
    // tests.
    d.seed(kUserDN, {{"objectClass", {"user"}}, {"description", {"first"}}, {"objectSid", {kSid}},
                     {"sAMAccountName", {"u1"}}, {"member", {"CN=a,DC=fake", "CN=b,DC=fake"}}});
    d.seed(kChildDN, {{"objectClass", {"container"}}, {"description", {"kid"}}});
    d.seedContainer("OU=elsewhere,DC=fake");
    d.seedContainer("OU=x,DC=fake");
}

// Returns a separate directory each time, with the same contents and its request counts at zero,
// so a test can discard one that its writes have changed.
std::shared_ptr<FakeDirectory> makeFake(const char* domain = "fake", bool gc = false) {
    auto d = std::make_shared<FakeDirectory>(domain, "S-1-5-21-1-2-3", gc);
    seedFake(*d);
    return d;
}

// `fake` is declared before `mb`, which is constructed from it. A test that replaces `fake` must
// also pass the new one to mb.setBinding, or the calls go to the old directory while the counts
// come from the new.
struct Fixture : ::testing::Test {
    Interp interp;
    std::shared_ptr<FakeDirectory> fake = makeFake();
    MyBinding mb{fake};
    void SetUp() override {
        // Every test here starts with an empty memory cache that is on; the expected fetch counts
        // depend on it.
        interp.cache().memory();
        interp.cache().enable(true);
    }
    int calls(FakeOp op) const { return fake->count(op); }
};

// ---- reconnect-once ----

using Step = std::function<void(MyBinding&)>;
// `op` names the request that is made to fail and is counted. `run` may send others too, such as
// the fetch before an update, and those go through undisturbed.
struct OpCase {
    const char* name;
    FakeOp op;
    Step run;
};

// Each succeeds on the directory seedFake makes.
const OpCase kOps[] = {
    {"add", FakeOp::Add,
     [](MyBinding& b) {
         vorn::ADObject o("CN=new,CN=Users,DC=fake");
         o["objectClass"] = "contact";
         b.add(o);
     }},
    {"update", FakeOp::Update,
     [](MyBinding& b) {
         vorn::ADObject o = b.fetch(kUserDN, nullptr, "");
         o["description"] = "changed";
         b.update(o, 2);
     }},
    {"rename", FakeOp::Rename,
     [](MyBinding& b) {
         // An object with nothing but its DN is enough for rename, remove and move, so no fetch is
         // needed first.
         vorn::ADObject o(kUserDN);
         b.rename(o, "new");
     }},
    {"remove", FakeOp::Remove,
     [](MyBinding& b) {
         vorn::ADObject o(kUserDN);
         // Recursive, because u1 has a child and a plain remove would fail for that reason.
         b.remove(o, true);
     }},
    {"move", FakeOp::Move,
     [](MyBinding& b) {
         vorn::ADObject o(kUserDN);
         b.move(o, "OU=elsewhere,DC=fake");
     }},
    {"fetch", FakeOp::Fetch, [](MyBinding& b) { b.fetch(kUserDN, nullptr, ""); }},
    {"search", FakeOp::Search, [](MyBinding& b) { b.search("(cn=*)", "", nullptr, 2, 0); }},
    {"values", FakeOp::Values,
     [](MyBinding& b) {
         vorn::ADObject o(kUserDN);
         b.getAttributeValues(o, "member");
     }},
};

// Runs `check` for every operation on a freshly seeded directory whose next
// `failures` requests of the operation fail, dropping the connection each
// time when `down`.
void forEachOp(Fixture& f, int failures, bool down, const std::function<void(const OpCase&)>& check) {
    for (const auto& op : kOps) {
        SCOPED_TRACE(op.name);
        // Entries from the previous operation would answer the fetch case without a request, and
        // the failure prepared for it would never happen.
        f.interp.cache().clear();
        // The operations really change the directory: after the rename, u1 is no longer at kUserDN
        // for the next one.
        f.fake = makeFake();
        f.mb.setBinding(f.fake);
        // 81 is the LDAP library's code for a lost server, and 53 is unwillingToPerform, an answer
        // from a server that is still there. Only the first kind may lead to a repeat.
        f.fake->failNext(op.op, failures, down ? 81 : 53, down ? "Can't contact LDAP server" : "Unwilling", down);
        check(op);
    }
}

TEST_F(Fixture, EveryOperationIsRepeatedOnceWhenTheConnectionDropped) {
    forEachOp(*this, 1, true, [&](const OpCase& op) {
        EXPECT_NO_THROW(op.run(mb));
        // The failed request and its repeat, with a single reconnection between them.
        EXPECT_EQ(2, calls(op.op));
        EXPECT_EQ(1, calls(FakeOp::Connect));
    });
}

TEST_F(Fixture, FailureWithTheConnectionUpIsNotRepeated) {
    forEachOp(*this, 1, false, [&](const OpCase& op) {
        EXPECT_THROW(op.run(mb), LDAPException);
        // The single failure is already used up, so a repeat would have succeeded; the exception
        // and the count of one both show that none was made.
        EXPECT_EQ(1, calls(op.op));
    });
}

TEST_F(Fixture, ThereIsNeverAThirdAttempt) {
    // Five failures are prepared so that a longer series of attempts would also fail and show up
    // as a count above 2.
    forEachOp(*this, 5, true, [&](const OpCase& op) {
        EXPECT_THROW(op.run(mb), LDAPException);
        EXPECT_EQ(2, calls(op.op));
    });
}

TEST_F(Fixture, RepeatedRemoveKeepsItsRecursiveFlag) {
    // u1 has a child: had the repeat turned recursive, it would be gone.
    vorn::ADObject o(kUserDN);
    // The remaining arguments keep their defaults, under which the connection drops, so the remove
    // is sent twice.
    fake->failNext(FakeOp::Remove, 1);
    try {
        mb.remove(o, false);
        FAIL() << "removed an object with a child";
    } catch (const LDAPException& e) {
        // 66 is notAllowedOnNonLeaf: the repeat reached the directory and was refused there
        // because of the child, and not for the lost connection.
        EXPECT_EQ(66, e.rc());
    }
    EXPECT_EQ(2, calls(FakeOp::Remove));
    EXPECT_TRUE(fake->exists(kChildDN));
}

TEST_F(Fixture, SearchReconnectsBeforeItsRepeat) {
    fake->failNext(FakeOp::Search, 1);
    mb.search("(cn=*)", "", nullptr, 2, 0);
    EXPECT_EQ(1, calls(FakeOp::Connect));
}

// ---- cache through MyBinding ----

TEST_F(Fixture, SecondReadIsAnsweredByTheCacheUnderTheSameAttributeList) {
    // The DN stays the same throughout, so the second fetch request below can only come from the
    // different attribute list.
    const char* a1[] = {"description", nullptr};
    const char* a2[] = {"cn", nullptr};
    mb.fetch(kUserDN, a1, "");
    mb.fetch(kUserDN, a1, "");
    EXPECT_EQ(1, calls(FakeOp::Fetch));
    mb.fetch(kUserDN, a2, "");
    EXPECT_EQ(2, calls(FakeOp::Fetch));
    // The letter case of the DN does not matter.
    mb.fetch("cn=U1,cn=users,dc=FAKE", a1, "");
    EXPECT_EQ(2, calls(FakeOp::Fetch));
}

TEST_F(Fixture, CachedObjectsArePrivateCopies) {
    vorn::ADObject first = mb.fetch(kUserDN, nullptr, "");
    // Were the cached object shared, this edit would appear in the next read. The count of one
    // shows that the next read did come from the cache.
    first["description"] = "edited, not saved";
    vorn::ADObject again = mb.fetch(kUserDN, nullptr, "");
    EXPECT_EQ("first", again.getString("description", ""));
    EXPECT_EQ(1, calls(FakeOp::Fetch));
}

TEST_F(Fixture, WritesDropTheObjectEvenWhenTheyFail) {
    using Write = std::function<void(vorn::ADObject&)>;
    const std::vector<std::pair<FakeOp, Write>> writes = {
        {FakeOp::Update, [&](vorn::ADObject& o) { mb.update(o, 2); }},
        {FakeOp::Add, [&](vorn::ADObject& o) { mb.add(o); }},
        {FakeOp::Remove, [&](vorn::ADObject& o) { mb.remove(o, false); }},
        {FakeOp::Rename, [&](vorn::ADObject& o) { mb.rename(o, "n"); }},
    };
    // Each round reads, lets the write fail, and reads again. The second read costs a request only
    // if the failed write dropped the entry: the outcome of a failed write may be unknown, so the
    // old copy is not kept.
    for (auto& [op, write] : writes) {
        SCOPED_TRACE(fakeOpName(op));
        interp.cache().clear();
        // Resets the counts, so that every round expects the same two fetches.
        fake->clearRequests();
        vorn::ADObject o = mb.fetch(kUserDN, nullptr, "");
        o["description"] = "changed";
        // Prepared after the first read, with the connection up, so the write is tried just once
        // and its error reaches the caller.
        fake->failNext(op, 1, 53, "Unwilling");
        EXPECT_THROW(write(o), LDAPException);
        mb.fetch(kUserDN, nullptr, "");
        EXPECT_EQ(2, calls(FakeOp::Fetch));
    }
}

TEST_F(Fixture, SubtreeWritesDropTheCachedChildren) {
    // Served from a stale cache entry, the child would still be found at
    // its old DN.
    using Write = std::function<void(vorn::ADObject&)>;
    const std::vector<std::pair<const char*, Write>> writes = {
        {"rename", [&](vorn::ADObject& o) { mb.rename(o, "n"); }},
        {"move", [&](vorn::ADObject& o) { mb.move(o, "OU=x,DC=fake"); }},
        {"recursive remove", [&](vorn::ADObject& o) { mb.remove(o, true); }},
    };
    for (auto& [name, write] : writes) {
        SCOPED_TRACE(name);
        // The write of the previous round has moved or deleted u1, so every round needs a new
        // directory.
        fake = makeFake();
        mb.setBinding(fake);
        interp.cache().clear();
        // Parent and child both have to be in the cache before the write; the child's entry is the
        // one under test.
        mb.fetch(kChildDN, nullptr, "");
        vorn::ADObject parent = mb.fetch(kUserDN, nullptr, "");
        write(parent);
        try {
            mb.fetch(kChildDN, nullptr, "");
            ADD_FAILURE() << "the child is still read at its old DN";
        } catch (const LDAPException& e) {
            // noSuchObject, so the question went to the directory.
            EXPECT_EQ(32, e.rc());
        }
        // The child, the parent, and the child once more after the write.
        EXPECT_EQ(3, calls(FakeOp::Fetch));
    }
    // A plain remove keeps the children's entries.
    fake = makeFake();
    mb.setBinding(fake);
    interp.cache().clear();
    mb.fetch(kChildDN, nullptr, "");
    vorn::ADObject parent = mb.fetch(kUserDN, nullptr, "");
    // Refused because u1 has a child. The child was not touched, so its entry is still valid and
    // answers the next read: two requests in all.
    EXPECT_THROW(mb.remove(parent, false), LDAPException);
    mb.fetch(kChildDN, nullptr, "");
    EXPECT_EQ(2, calls(FakeOp::Fetch));
}

TEST_F(Fixture, MoveToTheSameParentInOtherCaseSendsNothingButDropsTheEntry) {
    vorn::ADObject o = mb.fetch(kUserDN, nullptr, "");
    // The target is u1's present parent, CN=Users,DC=fake, in other letter case. DNs compare
    // without regard to case, so there is nothing to move.
    mb.move(o, "cn=USERS,dc=fake");
    EXPECT_EQ(0, calls(FakeOp::Move));
    mb.fetch(kUserDN, nullptr, "");
    // The second read costs a request although nothing was sent for the move: the entry is dropped
    // all the same.
    EXPECT_EQ(2, calls(FakeOp::Fetch));
}

TEST_F(Fixture, SearchResultsAreCachedAndLookedUpBySidAndName) {
    // The name key needs sAMAccountName among the values read.
    const char* attrs[] = {"description", "sAMAccountName", nullptr};
    ASSERT_EQ(1u, mb.search("(cn=u1)", "", attrs, 2, 0).size());
    Cache& c = interp.cache();
    EXPECT_FALSE(c.lookupSid(vorn::SID(std::string(kSid)), attrs).isNull());
    // The look-up name joins sAMAccountName and the domain and ignores letter case, so U1@FAKE
    // finds u1 in DC=fake.
    EXPECT_FALSE(c.lookupUser("U1@FAKE", attrs).isNull());
    // The attribute list is part of this key too: the object was stored under `attrs`, not under
    // the null list.
    EXPECT_TRUE(c.lookupUser("u1@fake", nullptr).isNull());
    // A global-catalog read is not served to a domain look-up.
    EXPECT_TRUE(c.lookupSid(vorn::SID(std::string(kSid)), attrs, true).isNull());
}

TEST_F(Fixture, SearchLimitCountsAcrossPages) {
    for (const char* n : {"a0", "a1", "a2", "b0", "b1", "b2"})
        fake->seed(std::string("CN=") + n + ",DC=fake", {{"objectClass", {"contact"}}});
    // The six matching objects need two pages. A limit of 4 takes three from the first page and
    // one from the second, so a limit applied per page would give the wrong count.
    fake->maxPageSize = 3;
    // Pairs of limit and expected size. Both 0 and -1 mean no limit, and a limit above the number
    // of matches returns them all.
    const std::vector<std::pair<int, size_t>> cases = {{1, 1}, {4, 4}, {0, 6}, {-1, 6}, {10, 6}};
    for (auto [limit, expected] : cases) {
        SCOPED_TRACE(limit);
        EXPECT_EQ(expected, mb.search("(|(cn=a*)(cn=b*))", "", nullptr, 2, limit).size());
    }
    EXPECT_EQ(0u, mb.search("(cn=zz*)", "", nullptr, 2, 0).size());
}

TEST_F(Fixture, RootDSEsOfTwoDomainsAreKeptApart) {
    auto other = std::make_shared<FakeDirectory>("other");
    // The root is addressed by the empty DN, which is the same in each domain. The DN alone
    // therefore cannot tell the two cache entries apart.
    fake->set("", "description", {"root of fake"});
    other->set("", "description", {"root of other"});
    MyBinding mb2(other);
    EXPECT_EQ("root of fake", mb.fetch("", nullptr, "").getString("description", ""));
    EXPECT_EQ("root of other", mb2.fetch("", nullptr, "").getString("description", ""));
    // The second domain was asked itself and not answered with the first one's entry.
    EXPECT_EQ(1, other->count(FakeOp::Fetch));
}

TEST_F(Fixture, GlobalCatalogReadsAreKeptApartFromDomainReads) {
    auto gc = makeFake("fake", true);
    gc->set(kUserDN, "description", {"partial from gc"});
    MyBinding gcb(gc);
    // The global catalog is read first. DN, domain and attribute list are the same as in the next
    // read, so a shared entry would return the partial copy there.
    EXPECT_EQ("partial from gc", gcb.fetch(kUserDN, nullptr, "").getString("description", ""));
    EXPECT_EQ("first", mb.fetch(kUserDN, nullptr, "").getString("description", ""));
}

TEST_F(Fixture, ForestAndSidAreReadOnceAndSurviveSetBinding) {
    // The forest name is made from the DC parts of this DN: DC=Forest,DC=Root gives Forest.Root,
    // compared here in lower case.
    fake->set("", "rootDomainNamingContext", {"DC=Forest,DC=Root"});
    // Replaces the SID the directory was created with, so the value found below must have been
    // read from this object.
    fake->set("DC=fake", "objectSid", {vorn::SID(std::string("S-1-5-21-7-8-9")).value()});
    // With the object cache off, an answer without a request can only be what MyBinding itself
    // remembers.
    interp.cache().enable(false);
    EXPECT_EQ("forest.root", lower(mb.getForest()));
    EXPECT_EQ("S-1-5-21-7-8-9", mb.getDomainSid().toMSString());
    auto other = makeFake();
    mb.setBinding(other);
    EXPECT_EQ("forest.root", lower(mb.getForest()));
    // The new directory has no forest root set and is not asked: the name comes from before
    // setBinding.
    EXPECT_EQ(0, other->count(FakeOp::Fetch));
}

TEST_F(Fixture, MissingRootObjectIsReportedAndRetriedNextTime) {
    fake->erase("");
    // The failure must not be remembered as an answer. Once the root object is back, the same
    // MyBinding reads it on the next call.
    EXPECT_THROW(mb.getForest(), std::exception);
    fake->set("", "rootDomainNamingContext", {"DC=fake"});
    EXPECT_EQ("fake", mb.getForest());
    EXPECT_EQ("S-1-5-21-1-2-3", mb.getDomainSid().toMSString());
}

// ---- cache on its own ----

TEST(CacheHash, AttributeListHashes) {
    const char* empty[] = {nullptr};
    const char* abc[] = {"abc", nullptr};
    const char* cnsn[] = {"cn", "sn", nullptr};
    const char* cnsn2[] = {"c", "nsn", nullptr};
    // No list and an empty list hash differently, so a read without a list and one with an empty
    // list never share an entry.
    EXPECT_EQ(":0", ComputeAttrHash(nullptr));
    EXPECT_EQ(":1", ComputeAttrHash(empty));
    // The Adler-32 of "abc" in decimal. The low sum is 1+97+98+99 = 295 and the high sum
    // 98+196+295 = 589, so the value is 589 * 65536 + 295 = 38600999.
    EXPECT_EQ(":38600999", ComputeAttrHash(abc));
    // Both lists join to "cnsn", so the place where one name ends and the next begins has to enter
    // the hash.
    EXPECT_NE(ComputeAttrHash(cnsn), ComputeAttrHash(cnsn2));
    // The well-known Adler-32 example value, as a check of the checksum by itself.
    EXPECT_EQ(0x11E60398u, adler32(reinterpret_cast<const unsigned char*>("Wikipedia"), 9));
}

// The process id keeps parallel runs apart. Within one process a name always gives the same path,
// so tests delete what an earlier one may have left there.
std::string tempPath(const char* name) {
    return std::string(::testing::TempDir()) + "/" + name + "_" + std::to_string(getpid());
}

// Binary mode, because the result is compared byte for byte. A file that cannot be opened gives an
// empty string.
std::string readFile(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs each test on both forms of the cache, true for memory and false for file, so that the two
// keep the same behaviour.
struct CacheForm : ::testing::TestWithParam<bool> {
    Interp interp; // lookups need no binding, but the cache lives in a Context
    // A cache of the test's own, apart from the one that belongs to the interpreter.
    Cache cache;
    std::string path = tempPath("cacheform");
    void SetUp() override {
        unlink(path.c_str());
        if (GetParam())
            cache.memory();
        else
            cache.open(path, false);
        cache.enable(true);
    }
    void TearDown() override {
        for (const char* beside : {"", "-journal", "-wal", "-shm"})
            unlink((path + beside).c_str());
    }
};

TEST_P(CacheForm, StoresOnceAndFindsByEveryKey) {
    vorn::ADObject u = makeObject(kUserDN, "one", kSid, "Person", "u1");
    cache.cacheObject(u, nullptr, "");
    vorn::ADObject changed = makeObject(kUserDN, "two", kSid, "Person", "u1");
    // Storing under a key that is already there changes nothing, so "one" is still found. New
    // content gets in only after a remove, as the last step shows.
    cache.cacheObject(changed, nullptr, "");
    EXPECT_EQ("one", cache.lookupDN(kUserDN, nullptr, "").getString("description", ""));
    EXPECT_EQ("one", cache.lookupSid(vorn::SID(std::string(kSid)), nullptr).getString("description", ""));
    EXPECT_EQ("one", cache.lookupUser("U1@Fake", nullptr).getString("description", ""));
    cache.remove(kUserDN);
    EXPECT_TRUE(cache.lookupDN(kUserDN, nullptr, "").isNull());
    cache.cacheObject(changed, nullptr, "");
    EXPECT_EQ("two", cache.lookupDN(kUserDN, nullptr, "").getString("description", ""));
}

TEST_P(CacheForm, SwitchedOffItMissesButStillForgetsWrites) {
    vorn::ADObject u = makeObject(kUserDN, "one", kSid, "Person", "u1");
    cache.cacheObject(u, nullptr, "");
    cache.enable(false);
    EXPECT_TRUE(cache.lookupDN(kUserDN, nullptr, "").isNull());
    // A write made while the cache is off must still delete the entry, or switching it on again
    // would bring the outdated object back.
    cache.remove(kUserDN);
    cache.enable(true);
    EXPECT_TRUE(cache.lookupDN(kUserDN, nullptr, "").isNull());
    // The removal was by DN, yet the entry can no longer be found by SID either.
    EXPECT_TRUE(cache.lookupSid(vorn::SID(std::string(kSid)), nullptr).isNull());
}

TEST_P(CacheForm, SubtreeRemovalTakesChildrenButNotLookAlikes) {
    // The flag says whether the object should be gone. OU=ab and OU=a_ begin like OU=a but are its
    // siblings, so a comparison of name beginnings or a loose pattern would take them too.
    const std::vector<std::pair<std::string, bool>> objs = {
        {"OU=a,DC=fake", true},         {"CN=x,OU=a,DC=fake", true},   {"CN=y,CN=x,OU=a,DC=fake", true},
        {"OU=ab,DC=fake", false},       {"CN=z,OU=ab,DC=fake", false}, {"OU=a_,DC=fake", false},
    };
    for (auto& [dn, gone] : objs)
        cache.cacheObject(makeObject(dn, "v"), nullptr, "");
    // Given in other letter case than the stored DNs, which must make no difference.
    cache.removeSubtree("ou=A,dc=fake");
    for (auto& [dn, gone] : objs) {
        SCOPED_TRACE(dn);
        EXPECT_EQ(gone, cache.lookupDN(dn, nullptr, "").isNull());
    }
}

// Long enough that the file form writes it in several transactions.
TEST_P(CacheForm, EveryObjectOfALongListingIsStored) {
    vorn::ADObjectList list;
    for (int i = 0; i < 600; ++i)
        list.insert(makeObject("CN=u" + std::to_string(i) + ",DC=fake", std::to_string(i)));
    cache.cacheList(list, nullptr);
    // Nothing is flushed before these look-ups, so they have to find entries in the file as well
    // as those still waiting to be written.
    for (int i = 0; i < 600; ++i)
        EXPECT_EQ(std::to_string(i),
                  cache.lookupDN("CN=u" + std::to_string(i) + ",DC=fake", nullptr, "").getString("description", ""));
}

TEST_P(CacheForm, ValuesRoundTripByteForByte) {
    vorn::ADObject o = makeObject(kUserDN, "x");
    // The length is passed explicitly because the first byte is NUL: a constructor taking a C
    // string would stop there and give an empty value.
    std::string binary("\0\x01\xff\x80 end", 7);
    o["objectGUIDish"].load({binary, "plain"}, false);
    cache.cacheObject(o, nullptr, "");
    vorn::ADObject back = cache.lookupDN(kUserDN, nullptr, "");
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ((vorn::ADAttribute::Values{binary, "plain"}), back["objectGUIDish"].getValues());
}

// Names the two runs by form, so that a failure reads "memory" or "file" and not an index.
INSTANTIATE_TEST_SUITE_P(Forms, CacheForm, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "memory" : "file"; });

TEST(CacheFile, RefusesWhatIsNotItsOwnDatabaseAndLeavesItAlone) {
    Interp interp;
    std::string p = tempPath("notacache");
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const std::vector<Case> cases = {
        {"text file", [&] { std::ofstream(p) << "precious data\n"; }},
        {"foreign database",
         [&] {
             // A proper SQLite database, so recognising the file format is not enough to accept
             // it.
             sqlite3* db = nullptr;
             sqlite3_open(p.c_str(), &db);
             sqlite3_exec(db, "create table t(x); insert into t values(42);", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         }},
        {"database with an extra table",
         [&] {
             sqlite3* db = nullptr;
             sqlite3_open(p.c_str(), &db);
             // Contains everything the cache itself creates, plus one table of somebody else's.
             // Finding its own tables is therefore not enough either: the file may hold other
             // data.
             sqlite3_exec(db, Cache::SCHEMA, nullptr, nullptr, nullptr);
             sqlite3_exec(db, "create table mine(x);", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         }},
    };
    for (auto& c : cases) {
        // Without keep the cache would replace the contents and with keep add to them, so both
        // ways of opening must refuse.
        for (bool keep : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (keep ? " keep" : ""));
            unlink(p.c_str());
            c.make();
            // Taken before the open, to show that a refused file does not change by a single byte.
            std::string before = readFile(p);
            Cache cache;
            EXPECT_THROW(cache.open(p, keep), vorn::BadDataException);
            EXPECT_FALSE(cache.opened());
            EXPECT_EQ(before, readFile(p));
        }
    }
    unlink(p.c_str());
}

TEST(CacheFile, KeepReusesRowsAndFreshOpenStartsEmpty) {
    Interp interp;
    std::string p = tempPath("keepcache");
    unlink(p.c_str());
    {
        // The block ends the cache's life, which writes the waiting entry to the file and closes
        // it before the next open.
        Cache c;
        c.open(p, false);
        c.enable(true);
        c.cacheObject(makeObject(kUserDN, "kept"), nullptr, "");
    }
    {
        Cache c;
        c.open(p, true);
        c.enable(true);
        EXPECT_EQ("kept", c.lookupDN(kUserDN, nullptr, "").getString("description", ""));
    }
    {
        Cache c;
        // Opening without keep empties even a proper cache file.
        c.open(p, false);
        c.enable(true);
        EXPECT_TRUE(c.lookupDN(kUserDN, nullptr, "").isNull());
    }
    for (const char* beside : {"", "-wal", "-shm"})
        unlink((p + beside).c_str());
}

// Two interpreters, or two processes, on one file: a look-up that found its
// row leaves the file free for the other's writes.
TEST(CacheFile, AHitLeavesTheFileFreeForAnotherWriter) {
    Interp interp;
    std::string p = tempPath("sharedcache");
    unlink(p.c_str());
    // A writer that finds the file locked waits this many milliseconds before it fails. The short
    // time lets a lock left by the reader show up quickly as an error from flush.
    Sqlite::DB::setBusyTimeout(200);
    {
        Cache reader, writer;
        reader.open(p, false);
        // Opened with keep, because a fresh open would start the file again under the reader.
        writer.open(p, true);
        reader.enable(true);
        writer.enable(true);
        writer.cacheObject(makeObject(kUserDN, "one"), nullptr, "");
        // Makes the entry visible to the other connection; until then it waits inside `writer`.
        writer.flush();
        EXPECT_EQ("one", reader.lookupDN(kUserDN, nullptr, "").getString("description", ""));
        writer.cacheObject(makeObject("CN=other,DC=fake", "two"), nullptr, "");
        // The reader has just had a hit. A query left unfinished there would hold its lock and
        // make this write fail.
        EXPECT_NO_THROW(writer.flush());
        EXPECT_EQ("two", reader.lookupDN("CN=other,DC=fake", nullptr, "").getString("description", ""));
    }
    // The timeout is a static setting, so it is set back for the tests that follow.
    Sqlite::DB::setBusyTimeout(5000);
    unlink(p.c_str());
}

// What the file form stores waits in the process until a batch is written:
// its own look-ups find it at once, another connection once it is written,
// by a full batch, the cache switched off or destroyed, or the process
// exiting.
TEST(CacheFile, StoredEntriesReachTheFileABatchAtATime) {
    Interp interp;
    std::string p = tempPath("batchcache");
    // Looks with a connection of its own that lasts for one call, so it sees only what is in the
    // file and does not stay on it. Opening with keep is essential: otherwise the check would
    // empty the file.
    auto seenElsewhere = [&](const std::string& dn) {
        Cache other;
        other.open(p, true);
        other.enable(true);
        return !other.lookupDN(dn, nullptr, "").isNull();
    };
    struct Case {
        // Takes the owning pointer by reference, so that the "destroyed" case can delete the
        // cache.
        const char* name;
        std::function<void(std::unique_ptr<Cache>&)> write;
    };
    const std::vector<Case> cases = {
        {"switched off", [](std::unique_ptr<Cache>& c) { c->enable(false); }},
        {"destroyed", [](std::unique_ptr<Cache>& c) { c.reset(); }},
        {"a full batch",
         [](std::unique_ptr<Cache>& c) {
             // With the entry stored before, these make 301, more than one batch. That first entry
             // goes out with the first full batch, while later ones may still be waiting.
             for (int i = 0; i < 300; ++i)
                 c->cacheObject(makeObject("CN=b" + std::to_string(i) + ",DC=fake", "b"), nullptr, "");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* beside : {"", "-wal", "-shm"})
            unlink((p + beside).c_str());
        auto cache = std::make_unique<Cache>();
        cache->open(p, false);
        cache->enable(true);
        cache->cacheObject(makeObject(kUserDN, "one", kSid, "Person", "u1"), nullptr, "");
        EXPECT_EQ("one", cache->lookupUser("u1@fake", nullptr).getString("description", ""));
        // Shows that the entry was still waiting, so that its appearance below is due to the step
        // under test.
        EXPECT_FALSE(seenElsewhere(kUserDN));
        c.write(cache);
        EXPECT_TRUE(seenElsewhere(kUserDN));
    }
    // A tclsh that ends deletes no interpreter: the process's exit writes,
    // and closes the file.
    for (const char* beside : {"", "-wal", "-shm"})
        unlink((p + beside).c_str());
    // The exit of a whole process can only be tried in a child; the parent then looks at the file
    // it left.
    pid_t child = fork();
    if (child == 0) {
        // Never deleted, so the destructor cannot be what writes the entry.
        Cache* left = new Cache;
        left->open(p, false);
        left->enable(true);
        left->cacheObject(makeObject("CN=late,DC=fake", "late"), nullptr, "");
        // Must be exit and not _exit, which would skip the exit handlers and with them the
        // writing.
        exit(0);
    }
    int status = 0;
    // The parent waits first: before the child has ended, the file may not be complete.
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Closed at the exit, the log went into the file.
    EXPECT_NE(0, access((p + "-wal").c_str(), F_OK));
    EXPECT_TRUE(seenElsewhere("CN=late,DC=fake"));
    for (const char* beside : {"", "-wal", "-shm"})
        unlink((p + beside).c_str());
}

// An entry read before another process removed it (that process wrote the
// object) is never written after the removal: the file would serve the
// object as it was. Entries stored after the removal, and the removals of
// the process itself, keep the rest.
TEST(CacheFile, AnEntryReadBeforeAnotherProcesssRemovalIsNotFiled) {
    Interp interp;
    std::string p = tempPath("removedcache");
    for (const char* beside : {"", "-wal", "-shm"})
        unlink((p + beside).c_str());
    // Two caches with a connection each take the parts of the two processes.
    Cache mine, theirs;
    mine.open(p, false);
    theirs.open(p, true);
    mine.enable(true);
    theirs.enable(true);
    mine.cacheObject(makeObject(kUserDN, "old"), nullptr, "");
    mine.cacheObject(makeObject("CN=kept,DC=fake", "kept"), nullptr, "");
    mine.remove("CN=kept,DC=fake");
    // Stored again after this cache's own removal, but still before the removal by `theirs`, so it
    // is dropped with the older entries below.
    mine.cacheObject(makeObject("CN=kept,DC=fake", "new"), nullptr, "");
    theirs.remove(kUserDN);
    mine.cacheObject(makeObject("CN=after,DC=fake", "after"), nullptr, "");
    mine.flush();
    EXPECT_TRUE(theirs.lookupDN(kUserDN, nullptr, "").isNull());
    // The other process removed only u1, yet this entry is not filed either: a removal by another
    // discards everything that was stored before it, whatever its DN. The cost is one more read
    // from the directory.
    EXPECT_TRUE(theirs.lookupDN("CN=kept,DC=fake", nullptr, "").isNull());
    EXPECT_EQ("after", theirs.lookupDN("CN=after,DC=fake", nullptr, "").getString("description", ""));
    // With nothing removed by another meanwhile, a removal of its own keeps
    // what the process stored before it.
    mine.cacheObject(makeObject("CN=mine,DC=fake", "mine"), nullptr, "");
    // Names an object that was never stored; what matters is that the removal comes from this
    // cache itself.
    mine.remove("CN=other,DC=fake");
    mine.flush();
    EXPECT_EQ("mine", theirs.lookupDN("CN=mine,DC=fake", nullptr, "").getString("description", ""));
    // What counts is the removals before the look-up that missed, made
    // before the directory was read: one between that read and the store
    // drops the entry too.
    EXPECT_TRUE(mine.lookupDN("CN=raced,DC=fake", nullptr, "").isNull());
    // Stands for another process writing the object after this one has read it from the directory
    // but before it has stored the result.
    theirs.remove("CN=raced,DC=fake");
    mine.cacheObject(makeObject("CN=raced,DC=fake", "raced"), nullptr, "");
    mine.flush();
    EXPECT_TRUE(theirs.lookupDN("CN=raced,DC=fake", nullptr, "").isNull());
    // The dropped entry must not live on in the process that stored it, either.
    EXPECT_TRUE(mine.lookupDN("CN=raced,DC=fake", nullptr, "").isNull());
    for (const char* beside : {"", "-wal", "-shm"})
        unlink((p + beside).c_str());
}

// ---- registry ----

TEST(Registry, KeysAreLowerCaseAndErrorsRepeatTheCallersName) {
    Interp interp;
    // The context belongs to the current interpreter, so `interp` has to exist first.
    Context* ctx = GetContext();
    auto a = std::make_shared<MyBinding>(std::make_shared<FakeDirectory>("a"));
    auto b = std::make_shared<MyBinding>(std::make_shared<FakeDirectory>("b"));
    // Entered directly, so the key must already be in lower case: GetBinding folds the name it is
    // given and would not find a key in mixed case.
    ctx->bindings["example.test"] = a;
    EXPECT_EQ(a, GetBinding("Example.TEST"));
    try {
        GetBinding("Other.Test");
        FAIL();
    } catch (const vorn::NotFoundException& e) {
        EXPECT_STREQ("No binding for domain Other.Test", e.what());
        // The return code stays 0, as no directory server was involved.
        EXPECT_EQ(0, e.rc());
    }
    try {
        GetGCBinding("");
        FAIL();
    } catch (const vorn::NotFoundException& e) {
        // The message ends in a space because the forest name it repeats is empty.
        EXPECT_STREQ("No binding for GC in forest ", e.what());
    }
    ctx->gcBindings["zeta.test"] = b;
    ctx->gcBindings["alpha.test"] = a;
    // With no forest named, the first in alphabetical order is taken. zeta was entered first, so
    // the order of entry would have given `b`.
    EXPECT_EQ(a, GetGCBinding(""));
    EXPECT_EQ(b, GetGCBinding("ZETA.test"));
    std::vector<MyBindingPtr> out{b, b};
    GetBindings(out);
    // GetBindings appends: the two entries already there stay in front, and only the one domain
    // binding is added. The two global catalog bindings are not.
    ASSERT_EQ(3u, out.size());
    EXPECT_EQ(b, out[0]);
    EXPECT_EQ(a, out[2]);
}

TEST(Registry, RememberedForestNeedsNoNetwork) {
    Interp interp;
    GetContext()->forestCache["sub.example.test"] = "Example.TEST";
    // The key is matched in lower case, but the forest name comes back exactly as it was stored.
    EXPECT_EQ("Example.TEST", GetForestFromDomain("SUB.example.test", false));
}

TEST(Registry, FailedForestReadForgetsTheDomain) {
    Interp interp;
    GetContext()->forestCache["unreachable.invalid"] = "old";
    // Keeps the failing attempt short. The default applies beyond this test, so it is set back
    // right after.
    LDAPBinding::setDefaultTimeout(2);
    // Passing true asks for a new read although a value is remembered.
    EXPECT_ANY_THROW(GetForestFromDomain("unreachable.invalid", true));
    LDAPBinding::setDefaultTimeout(300);
    // The old value is gone and not kept as a fallback, so the next question has to find out
    // again.
    EXPECT_EQ(0u, GetContext()->forestCache.count("unreachable.invalid"));
}

// ---- command shapes that need no server ----

TEST(Commands, CacheAndBindInfoRefuseBadShapes) {
    Interp interp;
    struct Case {
        const char* script;
        const char* error;
    };
    // All of these stop before a server is needed. The two get_bind_info lines differ only in the
    // case of the last word, and both get as far as the missing binding.
    const Case cases[] = {
        {"cache -memory -file x on", "wrong # args: should be [-memory] [-file <name>] [-keep] on | off | clear"},
        {"cache -memory -keep on", "wrong # args: should be [-memory] [-file <name>] [-keep] on | off | clear"},
        {"cache", "wrong # args: should be [-memory] [-file <name>] [-keep] on | off | clear"},
        {"cache on off", "wrong # args: should be [-memory] [-file <name>] [-keep] on | off | clear"},
        {"get_bind_info nowhere.test forest", "No binding for domain nowhere.test"},
        {"get_bind_info nowhere.test Forest", "No binding for domain nowhere.test"},
        {"bind", "wrong # args: should be [-gc] [-write] [-machine] <[server@]domain> [<user> [<password>]]"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(TCL_ERROR, interp.eval(c.script));
        EXPECT_EQ(c.error, interp.result());
    }
}

TEST(Commands, CacheWordsChooseTheFormOnce) {
    Interp interp;
    std::string p = tempPath("nevermade");
    unlink(p.c_str());
    Cache& c = interp.cache();
    ASSERT_EQ(TCL_OK, interp.eval("cache ON"));
    // A bare "on" only switches the cache on, and "clear" opens nothing either.
    EXPECT_FALSE(c.opened());
    ASSERT_EQ(TCL_OK, interp.eval("cache clear"));
    EXPECT_FALSE(c.opened());
    ASSERT_EQ(TCL_OK, interp.eval("cache -keep on"));
    EXPECT_TRUE(c.opened());
    // With -keep but no file name, the cache opens at once, in memory.
    EXPECT_TRUE(c.isMemory());
    EXPECT_TRUE(c.enabled());
    ASSERT_EQ(TCL_OK, interp.eval("cache -file " + p + " on"));
    // Once open, the cache keeps its form: naming a file afterwards succeeds but has no effect,
    // and the file is not even created.
    EXPECT_TRUE(c.isMemory());
    EXPECT_NE(0, access(p.c_str(), F_OK));
    ASSERT_EQ(TCL_OK, interp.eval("cache off"));
    EXPECT_FALSE(c.enabled());
}

} // namespace

namespace {

TEST_F(Fixture, TraceShowsStoreThenHitAndNothingWhileOff) {
    interp.cache().trace(true);
    ::testing::internal::CaptureStdout();
    mb.fetch(kUserDN, nullptr, "");
    mb.fetch(kUserDN, nullptr, "");
    interp.cache().enable(false);
    mb.fetch(kUserDN, nullptr, "");
    std::string out = ::testing::internal::GetCapturedStdout();
    // The comparison is with the whole output, so it also shows that the first, missed look-up is
    // not reported and that the third read leaves no line, although it reaches the directory.
    EXPECT_EQ(std::string("cache store ") + kUserDN + "\ncache hit " + kUserDN + "\n", out);
}

} // namespace

namespace {

TEST(Commands, CacheOnRefusesAFileThatIsNotACacheAndStaysOff) {
    Interp interp;
    std::string p = tempPath("precious");
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the command looks at it.
    std::ofstream(p) << "keep me\n";
    EXPECT_EQ(TCL_ERROR, interp.eval("cache -file " + p + " on"));
    // The wording follows what would have happened: without -keep the file would be replaced, with
    // -keep it would be used.
    EXPECT_EQ(p + " exists and is not an object cache database; not replacing it", interp.result());
    EXPECT_EQ(TCL_ERROR, interp.eval("cache -file " + p + " -keep on"));
    EXPECT_EQ(p + " is not an object cache database; not using it", interp.result());
    EXPECT_FALSE(interp.cache().opened());
    // A failed open must not leave the cache switched on without a form.
    EXPECT_FALSE(interp.cache().enabled());
    EXPECT_EQ("keep me\n", readFile(p));
    unlink(p.c_str());
}

} // namespace
