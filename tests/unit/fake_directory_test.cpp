// The in-memory directory itself: every other unit test trusts that it
// answers as the DC does.
#include "directory/registry.h"
#include "fake_directory.h"
#include "test_support.h"
#include "zel/dn.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

// The container's own name is "t". A subtree search from here can return it besides the objects
// below it, so expected name sets must either list "t" or drop it first.
const std::string kBase = "OU=t,DC=example,DC=test";

// Turns a call into a number that a table can hold: 0 when it returns normally, otherwise the code
// of the LDAPException. An exception of an unrelated type is not caught here and fails the test,
// so it cannot pass for a result code.
int rcOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const LDAPException& e) {
        return e.rc();
    }
    return 0;
}

// A set drops order and duplicates, so the tests compare which objects were found and not how the
// directory sorts them. An object without a name shows up as "?" instead of vanishing from the
// result.
std::set<std::string> names(const vorn::ADObjectList& list) {
    std::set<std::string> out;
    for (const auto& o : list)
        out.insert(o.getString("name", "?"));
    return out;
}

// gtest builds a new fixture for each test, so every test starts from its own directory with the
// same five objects in kBase. Tests may therefore rename, remove or inject failures without
// cleaning up. The objects differ in class, description and number just enough for the filter
// table to tell them apart.
struct FakeDirectoryTest : ::testing::Test {
    std::shared_ptr<FakeDirectory> dir = std::make_shared<FakeDirectory>();
    vorn::ADObject alice, bob;

    void SetUp() override {
        dir->seedContainer(kBase);
        alice = dir->seed("CN=alice," + kBase, {{"objectClass", {"user"}},
                                                {"description", {"Head of Ops"}},
                                                {"uidNumber", {"1500"}}});
        // The description is the text a*b(c)\d, which holds the characters that have a meaning of
        // their own in a filter. The uidNumber 900 against 1500 tells number order from text
        // order, since as text "900" comes after "1000".
        bob = dir->seed("CN=bob," + kBase, {{"objectClass", {"user"}},
                                            {"description", {"a*b(c)\\d"}},
                                            {"uidNumber", {"900"}}});
        dir->seed("CN=staff," + kBase, {{"objectClass", {"group"}}, {"member", {"CN=alice," + kBase}}});
        dir->seed("CN=host1," + kBase, {{"objectClass", {"computer"}}});
        dir->seed("CN=carol," + kBase, {{"objectClass", {"contact"}}});
    }

    // Reads only the first page, so the result is complete only while everything found fits in it.
    // The paging test calls this helper before it lowers maxPageSize. Scope 0 is the base object
    // alone, 1 its direct children, 2 the base with everything below it.
    std::set<std::string> find(const std::string& filter, int scope = 2, const std::string& base = kBase) {
        PagedObjectList pages = dir->pagedSearch(100, filter, base, nullptr, scope, 0, 0);
        std::set<std::string> out = names(pages.getList());
        return out;
    }
};

TEST_F(FakeDirectoryTest, FiltersAreEvaluatedAsADDoes) {
    // The directory chose this SID when alice was seeded, so the table takes it from her. It is
    // tried in two spellings, as escaped bytes and as S-1 text, and both must find her.
    std::string sid = alice.sid().toEscapedString();
    struct Case {
        std::string filter;
        std::set<std::string> hits;
    };
    // Each row names the objects below kBase that the filter must find. In (cn=h*1*1) the middle
    // piece uses up the only 1 of host1 and nothing is left for the last piece, so there is no
    // hit. In (description=a\2a*) the first star is a literal character and the second a wildcard.
    // The backslashes are doubled only for C++.
    const std::vector<Case> cases = {
        {"(cn=ALICE)", {"alice"}},
        {"(CN=alice)", {"alice"}},
        {"cn=alice", {"alice"}},
        // A computer is a user too; a contact is filed as a person.
        {"(objectClass=user)", {"alice", "bob", "host1"}},
        {"(objectCategory=person)", {"alice", "bob", "carol"}},
        {"(objectCategory=CN=Computer,CN=Schema,CN=Configuration,DC=example,DC=test)", {"host1"}},
        {"(&(objectClass=user)(!(objectCategory=computer)))", {"alice", "bob"}},
        {"(|(cn=alice)(cn=carol))", {"alice", "carol"}},
        {"(description=*)", {"alice", "bob"}},
        {"(cn=a*)", {"alice"}},
        {"(cn=*o*)", {"bob", "carol", "host1"}},
        {"(cn=*E)", {"alice"}},
        {"(cn=h*t*1)", {"host1"}},
        {"(cn=h*1*1)", {}},
        // Numbers compare as numbers: "900" is below "1000".
        {"(uidNumber>=1000)", {"alice"}},
        {"(uidNumber<=1000)", {"bob"}},
        {"(description=a\\2ab\\28c\\29\\5cd)", {"bob"}},
        {"(description=a\\2a*)", {"bob"}},
        {"(description=a*)", {"bob"}},
        {"(member=cn=ALICE," + kBase + ")", {"staff"}},
        {"(objectSid=" + sid + ")", {"alice"}},
        {"(objectSid=" + alice.sid().toMSString() + ")", {"alice"}},
        {"(cn=nobody)", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        std::set<std::string> hits = find(c.filter);
        // Some filters could also match the container itself. It is taken out of every result so
        // that the rows need list only the objects below it; erasing a name that is not there does
        // nothing.
        hits.erase("t");
        EXPECT_EQ(c.hits, hits);
    }
    // Filters that cannot be parsed must fail with -7 and not just find nothing. The rows cover a
    // missing closing parenthesis, one too many, an escape that is not hexadecimal, an empty
    // attribute name and a bare parenthesis inside a value.
    for (const char* bad : {"(cn=alice", "(&(cn=a)", "(cn=a))", "(cn=a\\zz)", "(=a)", "(cn=a(b)"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(-7, rcOf([&] { find(bad); }));
    }
}

// Adds two levels below the fixture's objects, so that the three scopes give three different
// answers: only "t", then its six children without "deep", then all of them.
TEST_F(FakeDirectoryTest, ScopesLimitsPagesAndNamingContexts) {
    dir->seedContainer("OU=inner," + kBase);
    dir->seedContainer("CN=deep,OU=inner," + kBase);
    EXPECT_EQ(std::set<std::string>{"t"}, find("(objectClass=*)", 0));
    EXPECT_EQ((std::set<std::string>{"alice", "bob", "staff", "host1", "carol", "inner"}), find("(objectClass=*)", 1));
    // Eight is the base, the five objects of the fixture, "inner" and "deep".
    EXPECT_EQ(8u, find("(objectClass=*)", 2).size());
    // The domain's subtree stops at the configuration naming context.
    EXPECT_TRUE(find("(cn=posixAccount)", 2, "").empty());
    EXPECT_EQ(std::set<std::string>{"posixAccount"}, find("(cn=posixAccount)", 2, "CN=Schema,CN=Configuration,DC=example,DC=test"));
    EXPECT_EQ(32, rcOf([&] { find("(cn=*)", 2, "OU=missing," + kBase); }));

    // The directory's own page limit wins over the 100 asked for below. The size limit of 5 then
    // cuts the eight matches, so the pages hold 2, 2 and 1 objects.
    dir->maxPageSize = 2;
    dir->clearRequests();
    PagedObjectList pages = dir->pagedSearch(100, "(objectClass=*)", kBase, nullptr, 2, 5, 0);
    size_t total = 0, count = 0;
    // The search has already delivered its first page, so the loop counts a page before it asks
    // for another. Testing last() before nextPage() avoids a request past the end, which is why
    // three pages cost exactly three searches.
    for (;;) {
        total += pages.getList().size();
        ++count;
        if (pages.last())
            break;
        pages.nextPage();
    }
    EXPECT_EQ(5u, total);
    EXPECT_EQ(3u, count);
    EXPECT_EQ(3, dir->count(FakeOp::Search));
}

TEST_F(FakeDirectoryTest, ReadsReturnWhatWasAskedAndWhatEveryReadNeeds) {
    // The list ends with a null pointer, which marks its end for the reader. The attribute is
    // asked for as "Description" and read back as "description", because names match without
    // regard to case.
    const char* attrs[] = {"Description", nullptr};
    vorn::ADObject o = dir->fetch("cn=ALICE,ou=T,dc=example,dc=test", attrs, "", 0);
    EXPECT_EQ("CN=alice," + kBase, o.dn());
    EXPECT_EQ("Head of Ops", o.getString("description", ""));
    // uidNumber was seeded but not asked for, so it must be absent. GUID, SID and category were
    // not asked for either, yet they come with the read.
    EXPECT_FALSE(o.attributeExists("uidNumber", true));
    EXPECT_FALSE(o.guid().isNull());
    EXPECT_EQ(dir->domainSid(), o.sid().domainSID());
    EXPECT_EQ("Person", o.category());
    // The GUID names the object too.
    EXPECT_EQ("CN=alice," + kBase, dir->fetch(o.guid().toDN(), nullptr, "", 0).dn());
    // A filter that the object does not pass gives no object; a missing one
    // is an error.
    EXPECT_TRUE(dir->fetch(o.dn(), nullptr, "(cn=bob)", 0).isNull());
    EXPECT_EQ(32, rcOf([&] { dir->fetch("CN=nobody," + kBase, nullptr, "", 0); }));

    // Server-kept attributes of a new object.
    vorn::ADObject staff = dir->get("CN=staff," + kBase);
    // Only "group" was seeded; the directory adds the parent class "top" in front of it.
    EXPECT_EQ((FakeDirectory::Values{"top", "group"}), staff["objectClass"].getValues());
    EXPECT_EQ("staff", staff.getString("cn", ""));
    // The GUID is held as its 16 raw bytes, not as text.
    EXPECT_EQ(16u, staff.getString("objectGUID", "").size());
    EXPECT_FALSE(staff.getString("whenCreated", "").empty());
    // Each account has a SID of its own, so the group's must differ from alice's. A contact gets
    // none, which the next check relies on.
    EXPECT_NE(alice.sid(), staff.sid());
    EXPECT_TRUE(dir->get("CN=carol," + kBase).sid().isNull());
}

// With three values to a read, the seven members do not fit. The fetch brings the first three and
// marks the attribute truncated, and getAttributeValues has to collect the rest.
TEST_F(FakeDirectoryTest, ManyValuesAreReadInRanges) {
    dir->rangeLimit = 3;
    FakeDirectory::Values members;
    for (int i = 0; i < 7; ++i)
        members.push_back("CN=m" + std::to_string(i) + "," + kBase);
    // None of these members exists as an object; set stores the names without looking them up.
    dir->set("CN=staff," + kBase, "member", members);
    vorn::ADObject g = dir->fetch("CN=staff," + kBase, nullptr, "", 0);
    EXPECT_EQ(3u, g["member"].size());
    EXPECT_TRUE(g["member"].truncated());
    // A truncated attribute is never written back from its part.
    g["member"].addVal("CN=extra," + kBase, true, false);
    dir->clearRequests();
    // The refusal comes before anything is sent, as the zero count below shows. Otherwise a
    // replace with three old values and one new one would wipe out the four members that were not
    // read.
    EXPECT_THROW(dir->update(g, 2), vorn::BadDataException);
    EXPECT_EQ(0, dir->count(FakeOp::Any));
    // Reads 3 + 3 + 1 values in three requests, starting again from the first value. The complete
    // list takes the place of the partial one, so the locally added CN=extra is gone as well.
    dir->getAttributeValues(g, "member", 0);
    EXPECT_EQ(members, g["member"].getValues());
    EXPECT_EQ(3, dir->count(FakeOp::Values));
}

TEST_F(FakeDirectoryTest, UpdatesSendOnlyChangedAttributesByMode) {
    const std::string dn = "CN=alice," + kBase;
    dir->set(dn, "otherMailbox", {"one", "two"});
    using V = FakeDirectory::Values;
    struct Case {
        const char* name;
        int mode;
        std::function<void(vorn::ADObject&)> edit;
        V after;
        int rc;
    };
    // Modes 2 and -1 replace the values, 0 adds to them and 1 deletes from them. An attribute with
    // no values means deleting it whole under 2 and 1. Adding compares exactly, so "ONE" joins
    // "one", while deleting ignores case, so "One" removes "one". Rows with a code other than 0
    // must leave the stored values as they were.
    const std::vector<Case> cases = {
        {"replace", 2, [](vorn::ADObject& o) { o["otherMailbox"] = "three"; }, {"three"}, 0},
        {"replace -1", -1, [](vorn::ADObject& o) { o["otherMailbox"] = "three"; }, {"three"}, 0},
        {"replace with none deletes", 2, [](vorn::ADObject& o) { o["otherMailbox"].clear(); }, {}, 0},
        {"add", 0, [](vorn::ADObject& o) { o["otherMailbox"].addVal("three", true, false); }, {"one", "two", "three"}, 0},
        {"add held value", 0, [](vorn::ADObject& o) { o["otherMailbox"].addVal("one", true, false); }, {"one", "two"}, 20},
        // The DC keeps text as written, and takes it in another case too.
        {"add in another case", 0, [](vorn::ADObject& o) { o["otherMailbox"].addVal("ONE", true, false); },
         {"one", "two", "ONE"}, 0},
        {"delete value", 1, [](vorn::ADObject& o) { o["otherMailbox"] = "One"; }, {"two"}, 0},
        {"delete missing value", 1, [](vorn::ADObject& o) { o["otherMailbox"] = "four"; }, {"one", "two"}, 16},
        {"delete attribute", 1, [](vorn::ADObject& o) { o["otherMailbox"].clear(); }, {}, 0},
        {"rename by modify", 2, [](vorn::ADObject& o) { o["cn"] = "other"; }, {"one", "two"}, 67},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts both values back, so that no row depends on what the row before it left.
        dir->set(dn, "otherMailbox", {"one", "two"});
        vorn::ADObject o(dn); // holds only the edit, as a caller of modes 0 and 1 does
        c.edit(o);
        EXPECT_EQ(c.rc, rcOf([&] { dir->update(o, c.mode); }));
        EXPECT_EQ(c.after, dir->values(dn, "otherMailbox"));
        // The change marks go away only when the update succeeded. After a refusal they stay, so
        // the edit is still pending in the object and is not taken for saved. "cn" is checked too
        // because the rename row edits that instead of otherMailbox.
        EXPECT_EQ(c.rc == 0, !o["otherMailbox"].isChanged() && !o["cn"].isChanged());
    }

    // A read object: only the attribute edited goes out, so a value written
    // by someone else meanwhile stays; a second save sends nothing.
    vorn::ADObject o = dir->fetch(dn, nullptr, "", 0);
    // Stored after the object was read, so o knows nothing of this value and could only destroy it
    // by sending more than its own edit.
    dir->set(dn, "info", {"written elsewhere"});
    o["description"] = "new";
    dir->clearRequests();
    dir->update(o, 2);
    dir->update(o, 2);
    EXPECT_EQ(1, dir->count(FakeOp::Update));
    EXPECT_EQ(V{"written elsewhere"}, dir->values(dn, "info"));
    EXPECT_EQ(V{"new"}, dir->values(dn, "description"));
}

TEST_F(FakeDirectoryTest, AddChecksWhatTheServerChecks) {
    struct Case {
        const char* name;
        std::string dn;
        std::string cls;
        int rc;
    };
    // Each refusal has its own code: 68 for a name already taken, 32 for a missing parent, 65 for
    // a missing class, 64 for a CN name on a class that is named by OU. The last row succeeds, and
    // the checks after the loop read the object it made.
    const std::vector<Case> cases = {
        {"taken, in other case", "cn=ALICE,ou=T,dc=example,dc=test", "user", 68},
        {"no parent", "CN=x,OU=missing," + kBase, "container", 32},
        {"no class", "CN=x," + kBase, "", 65},
        {"wrong RDN type", "CN=x," + kBase, "organizationalUnit", 64},
        {"fine", "OU=x," + kBase, "organizationalUnit", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vorn::ADObject o(c.dn);
        if (!c.cls.empty())
            o["objectClass"] = c.cls;
        // Every row carries a GUID of the caller's. add must leave it out: the text has 10
        // characters, while the object read back below has a 16-byte value made by the directory.
        o["objectGUID"] = "never sent";
        EXPECT_EQ(c.rc, rcOf([&] { dir->add(o); }));
    }
    vorn::ADObject made = dir->get("OU=x," + kBase);
    EXPECT_EQ(16u, made.getString("objectGUID", "").size());
    // The caller set only the class. The naming attribute comes from the DN, and the category from
    // the class.
    EXPECT_EQ("x", made.getString("ou", ""));
    EXPECT_EQ("CN=Organizational-Unit,CN=Schema,CN=Configuration,DC=example,DC=test",
              made.getString("objectCategory", ""));
    // A new user is given a SID of the domain.
    vorn::ADObject u("CN=newuser," + kBase);
    u["objectClass"] = "user";
    dir->add(u);
    EXPECT_EQ(dir->domainSid(), dir->get(u.dn()).sid().domainSID());
}

TEST_F(FakeDirectoryTest, RenameMoveAndRemoveTakeTheSubtree) {
    dir->seedContainer("OU=a," + kBase);
    dir->seedContainer("CN=k,OU=a," + kBase);
    dir->seedContainer("CN=g,CN=k,OU=a," + kBase);
    dir->seedContainer("OU=t2,DC=example,DC=test");
    // A comma inside a name is written \, in a DN, so that it does not start a new component. The
    // C++ literal doubles the backslash.
    const std::string moved = "CN=g,CN=k,OU=b\\,c," + kBase;

    // The object is addressed as "ou=A" though it was seeded as "OU=a". After the rename the
    // caller's object keeps its own spelling "ou=", while the DNs that the directory stores keep
    // "OU=".
    vorn::ADObject a("ou=A," + kBase);
    // rename takes the bare value and escapes it for the DN itself; the attributes "ou" and "name"
    // then hold "b,c" unescaped. It also updates the DN in the object passed in, so a can be used
    // for the next request.
    dir->rename(a, "b,c");
    EXPECT_EQ("ou=b\\,c," + kBase, a.dn());
    EXPECT_FALSE(dir->exists("CN=k,OU=a," + kBase));
    ASSERT_TRUE(dir->exists(moved));
    EXPECT_EQ(moved, dir->get(moved).dn());
    EXPECT_EQ("b,c", dir->get(a.dn()).getString("ou", ""));
    EXPECT_EQ("b,c", dir->get(a.dn()).getString("name", ""));
    // Another letter case of its own name is no clash.
    vorn::ADObject k("CN=k,OU=b\\,c," + kBase);
    // The clash check must not find the object itself when only the letter case changes. Another
    // object's name is still refused with 68, as bob finds below.
    dir->rename(k, "K");
    EXPECT_EQ("K", dir->get(k.dn()).getString("cn", ""));
    vorn::ADObject bob2("CN=bob," + kBase);
    EXPECT_EQ(68, rcOf([&] { dir->rename(bob2, "alice"); }));

    // Moving an object below its own child would cut the branch off from the tree, so it is
    // refused with 53. This and the missing target after it change nothing, and the real move can
    // start from the same DN.
    EXPECT_EQ(53, rcOf([&] { dir->move(a, "CN=k," + a.dn()); }));
    EXPECT_EQ(32, rcOf([&] { dir->move(a, "OU=missing,DC=example,DC=test"); }));
    dir->move(a, "OU=t2,DC=example,DC=test");
    EXPECT_EQ("ou=b\\,c,OU=t2,DC=example,DC=test", a.dn());
    // \2C and \, are two spellings of the same comma, so either one finds the object.
    EXPECT_TRUE(dir->exists("CN=g,CN=k,OU=b\\2Cc,OU=t2,DC=example,DC=test"));
    EXPECT_FALSE(dir->exists(moved));

    // Without the recursive flag an object that has children is refused with 66. All three
    // objects, the OU, K and g, must still be there afterwards.
    EXPECT_EQ(66, rcOf([&] { dir->remove(a, false); }));
    EXPECT_EQ(3u, dir->subtree(a.dn()).size());
    // Takes the whole branch but leaves its parent OU=t2. A second removal reports 32, since there
    // is nothing left to remove.
    dir->remove(a, true);
    EXPECT_FALSE(dir->exists("CN=g,CN=k,OU=b\\,c,OU=t2,DC=example,DC=test"));
    EXPECT_TRUE(dir->exists("OU=t2,DC=example,DC=test"));
    EXPECT_EQ(32, rcOf([&] { dir->remove(a, true); }));
}

TEST_F(FakeDirectoryTest, InjectedFailuresAndTheRecord) {
    vorn::ADObject o("CN=x," + kBase);
    o["objectClass"] = "container";
    dir->clearRequests();
    // The next two adds fail with this code and text, and the third goes through.
    dir->failNext(FakeOp::Add, 2, 50, "Insufficient access");
    for (int i = 0; i < 2; ++i) {
        try {
            dir->add(o);
            ADD_FAILURE() << "no failure";
        } catch (const LDAPException& e) {
            EXPECT_EQ(50, e.rc());
            EXPECT_STREQ("Insufficient access", e.what());
        }
    }
    // An ordinary refusal such as 50 keeps the connection and stores nothing, unlike the codes 52
    // and 81 further down, which drop it.
    EXPECT_TRUE(dir->isConnected());
    EXPECT_FALSE(dir->exists(o.dn()));
    dir->add(o);
    EXPECT_TRUE(dir->exists(o.dn()));
    // Failed requests are recorded too: two refused adds and one that passed make three.
    EXPECT_EQ(3, dir->count(FakeOp::Add));

    // A lost connection: the next request reconnects first.
    dir->failNext(FakeOp::Any, 1, 52, "Unavailable");
    EXPECT_EQ(52, rcOf([&] { dir->fetch(o.dn(), nullptr, "", 0); }));
    EXPECT_FALSE(dir->isConnected());
    dir->fetch(o.dn(), nullptr, "", 0);
    EXPECT_EQ(1, dir->count(FakeOp::Connect));
    // A server that stays away.
    dir->failNext(FakeOp::Fetch, 1, 81);
    // The first fetch uses up the Fetch failure and loses the connection. The second has to
    // reconnect, meets the Connect failure and never gets as far as fetching, so the last entry in
    // the record is a Connect.
    dir->failNext(FakeOp::Connect, 1, 81);
    EXPECT_EQ(81, rcOf([&] { dir->fetch(o.dn(), nullptr, "", 0); }));
    EXPECT_EQ(81, rcOf([&] { dir->fetch(o.dn(), nullptr, "", 0); }));
    EXPECT_FALSE(dir->isConnected());
    // A reference into the record, so it must be read before clearRequests empties it.
    const FakeRequest& last = dir->requests.back();
    EXPECT_EQ(FakeOp::Connect, last.op);

    // The third fetch and the one after it fail; other kinds pass meanwhile.
    dir->clearRequests();
    // Lets two fetches pass, then fails two. The searches between them do not use up the count, so
    // the codes are 0, 0, 85, 85, 0 and all five searches are recorded.
    dir->failAfter(2, FakeOp::Fetch, 2, 85, "Timed out");
    std::vector<int> codes;
    for (int i = 0; i < 5; ++i) {
        dir->pagedSearch(10, "(objectClass=*)", o.dn(), nullptr, 0, 0, 0);
        codes.push_back(rcOf([&] { dir->fetch(o.dn(), nullptr, "", 0); }));
    }
    EXPECT_EQ((std::vector<int>{0, 0, 85, 85, 0}), codes);
    EXPECT_EQ(5, dir->count(FakeOp::Search));
}

TEST(FakeDomain, MyBindingReadsItsDomainAndIsFoundByName) {
    // The binding is put into this interpreter's context, and GetBinding is given nothing but a
    // name. So the interpreter has to be current before the lookup.
    CurrentInterp interp;
    FakeDomain d("sub.example.test", "S-1-5-21-7-8-9");
    d.bindIn(interp.ctx());
    EXPECT_EQ(d.binding, GetBinding("SUB.example.test"));
    EXPECT_EQ("S-1-5-21-7-8-9", d.binding->getDomainSid().toMSString());
    EXPECT_EQ("sub.example.test", d.binding->getForest());
    vorn::ADObject u = d.dir->seedUser("u1");
    // A SID that is passed in is used as it is; the user above gets one from the directory, which
    // must belong to the domain.
    EXPECT_EQ("S-1-5-21-7-8-9-4242", d.dir->seedGroup("g1", "", "S-1-5-21-7-8-9-4242").sid().toMSString());
    vorn::ADObject c = d.dir->seedComputer("Host1");
    EXPECT_EQ("CN=u1,CN=Users,DC=sub,DC=example,DC=test", u.dn());
    EXPECT_EQ("S-1-5-21-7-8-9", u.sid().domainSID().toMSString());
    // A computer's account name is its name in capitals with a $ at the end.
    EXPECT_EQ("HOST1$", c.getString("sAMAccountName", ""));
    EXPECT_EQ("Computer", c.category());
    EXPECT_EQ(1u, d.binding->search("(sAMAccountName=u1)", "", nullptr, 2, 0).size());
}

} // namespace
