// What a write lost on its way is judged to have done, attribute syntax by
// syntax, on the in-memory directory with its schema: text is kept as
// written, case included, so a change of letter case not performed is no
// success; only integers, booleans, times, DNs and classes are spelled the
// directory's own way. Each write is tried performed (its answer late) and
// not performed (timed out), and the verdict must agree with what the
// directory holds.
#include "directory/attr_syntax.h"
#include "fake_directory.h"
#include "scenario_support.h"
#include "zel/attrsyntax.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

std::string lateText(FakeDirectory& dir)
{
    return "LDAP server " + dir.getServer() + " did not answer within " + std::to_string(dir.getTimeout2()) +
           " seconds";
}

struct Case {
    const char* what;
    const char* attr;
    V before; // held before the write (objectClass: the classes of the object's add)
    int flags; // 0 adds, 1 deletes, 2 replaces
    V sent;
    V after; // held once performed, as the directory spells it
};

TEST(WriteVerdicts, EachSyntaxIsComparedAsTheDirectoryKeepsIt)
{
    const std::string users = "CN=Users,DC=example,DC=test";
    const Case cases[] = {
        {"a case-only change of text", "description", {"bars case"}, 2, {"Bars Case"}, {"Bars Case"}},
        {"a case-only change of a keyword", "keywords", {"login:bvcase", "uid:1"}, 2, {"login:BVCase", "uid:1"},
         {"login:BVCase", "uid:1"}},
        {"a case-only change of IA5 text", "loginShell", {"/bin/sh"}, 2, {"/BIN/sh"}, {"/BIN/sh"}},
        {"an integer in a form of its own", "uidNumber", {"41"}, 2, {"0042"}, {"42"}},
        {"a boolean", "showInAdvancedViewOnly", {"FALSE"}, 2, {"true"}, {"TRUE"}},
        {"a time without its fraction", "msTSExpireDate", {"20250101000000.0Z"}, 2, {"20261227101500Z"},
         {"20261227101500.0Z"}},
        {"a DN spelled otherwise", "managedBy", {"CN=m2," + users}, 2, {"cn=M1,cn=users,dc=EXAMPLE,dc=test"},
         {"CN=m1," + users}},
        {"a DN added by SID", "member", {"CN=m2," + users}, 0, {"<SID=S-1-5-21-1000-2000-3000-1200>"},
         {"CN=m2," + users, "CN=m1," + users}},
        {"a value added", "description", {"alice"}, 0, {"Bob"}, {"alice", "Bob"}},
        {"a value deleted in another case", "description", {"alice", "bob"}, 1, {"ALICE"}, {"bob"}},
        {"a DN deleted in another case", "member", {"CN=m1," + users, "CN=m2," + users}, 1,
         {"cn=M2,CN=Users,DC=example,DC=test"}, {"CN=m1," + users}},
        {"every value deleted", "description", {"alice", "bob"}, 1, {}, {}},
        {"a class dropped", "objectClass", {"serviceConnectionPoint", "posixAccount"}, 2, {"serviceConnectionPoint"},
         {"top", "leaf", "connectionPoint", "serviceConnectionPoint"}},
        {"classes in another spelling", "objectClass", {"serviceConnectionPoint"}, 2,
         {"serviceconnectionpoint", "POSIXACCOUNT"},
         {"top", "leaf", "connectionPoint", "serviceConnectionPoint", "POSIXACCOUNT"}},
    };
    for (const Case& c : cases) {
        for (bool performed : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (performed ? ", performed" : ", not performed"));
            FakeShell shell;
            FakeDirectory& dir = *shell.d.dir;
            dir.seedUser("m1", "", "S-1-5-21-1000-2000-3000-1200");
            dir.seedUser("m2", "", "S-1-5-21-1000-2000-3000-1201");
            const std::string dn = "CN=target," + dir.domainDN();
            const bool classes = std::string(c.attr) == "objectClass";
            FakeDirectory::Attrs seed = {{"objectClass", classes ? c.before : V{"serviceConnectionPoint"}}};
            if (!classes)
                seed.push_back({c.attr, c.before});
            dir.seed(dn, seed);
            const V held = dir.values(dn, c.attr);

            vorn::ADObject obj = dir.get(dn);
            vorn::ADAttribute& a = obj[c.attr];
            a.clear();
            for (const std::string& v : c.sent)
                a.addVal(v, true, false);
            dir.clearRequests();
            if (performed)
                dir.answerLate(FakeOp::Update);
            else
                dir.failNext(FakeOp::Update, 1, dir.lateCode, lateText(dir));
            std::string error;
            bool unknown = false;
            try {
                shell.d.binding->update(obj, c.flags);
            } catch (const OutcomeUnknownException& e) {
                unknown = true;
                error = e.what();
            } catch (const std::exception& e) {
                error = e.what();
            }
            EXPECT_FALSE(dir.faults.empty());
            EXPECT_FALSE(unknown) << error;
            EXPECT_EQ(1, dir.count(FakeOp::Update));
            if (performed) {
                EXPECT_EQ("", error);
                EXPECT_EQ(Sorted(c.after), Sorted(dir.values(dn, c.attr)));
                EXPECT_FALSE(obj[c.attr].isChanged());
            } else {
                EXPECT_EQ(lateText(dir), error);
                EXPECT_EQ(held, dir.values(dn, c.attr));
                EXPECT_TRUE(obj[c.attr].isChanged());
            }
        }
    }
}

TEST(WriteVerdicts, BytesThatMatchNeedNoSchema)
{
    FakeShell shell;
    FakeDirectory& dir = *shell.d.dir;
    const std::string dn = "CN=target," + dir.domainDN();
    dir.seed(dn, {{"objectClass", {"serviceConnectionPoint"}}, {"keywords", {"a"}}});
    vorn::ADObject obj(dn);
    obj["keywords"] = "b";
    obj["keywords"].addVal("c", true, false);
    dir.clearRequests();
    dir.answerLate(FakeOp::Update);
    shell.d.binding->update(obj, 2);
    EXPECT_EQ((V{"b", "c"}), dir.values(dn, "keywords"));
    // The read back, and nothing of the schema.
    EXPECT_EQ(0, dir.count(FakeOp::Search));
    EXPECT_EQ(1, dir.count(FakeOp::Fetch));
}

TEST(WriteVerdicts, AnAttributeTheSchemaLacksIsLookedUpAgain)
{
    FakeShell shell;
    FakeDirectory& dir = *shell.d.dir;
    EXPECT_EQ(vorn::ValueMatching::Exact, MatchingOf(dir, "carLicense"));
    dir.seed("CN=carLicense," + dir.rootDSE().schemaNamingContext,
             {{"objectClass", {"attributeSchema"}}, {"lDAPDisplayName", {"carLicense"}}, {"attributeSyntax", {"2.5.5.9"}}});
    EXPECT_EQ(vorn::ValueMatching::Integer, MatchingOf(dir, "carLicense"));
    // Found, it is kept.
    dir.clearRequests();
    EXPECT_EQ(vorn::ValueMatching::Integer, MatchingOf(dir, "carLicense"));
    EXPECT_EQ(0, dir.count(FakeOp::Search));
}

TEST(WriteVerdicts, SuperclassesComeFromTheSchemaOnce)
{
    FakeShell shell;
    FakeDirectory& dir = *shell.d.dir;
    EXPECT_EQ((std::set<std::string>{"top", "person", "organizationalperson", "user"}),
              SuperclassesOf(dir, {"computer", "posixAccount"}));
    dir.clearRequests();
    EXPECT_EQ((std::set<std::string>{"top", "leaf", "connectionpoint"}), SuperclassesOf(dir, {"serviceConnectionPoint"}));
    // Only the classes not read before: serviceConnectionPoint, then
    // connectionPoint and leaf, top being known.
    EXPECT_EQ(3, dir.count(FakeOp::Search));
    dir.clearRequests();
    SuperclassesOf(dir, {"computer", "serviceConnectionPoint"});
    EXPECT_EQ(0, dir.count(FakeOp::Search));
}

TEST(WriteVerdicts, ValueFormsTellApartOnlyWhatTheDirectoryKeepsApart)
{
    using M = vorn::ValueMatching;
    struct Pair {
        M m;
        const char* a;
        const char* b;
        bool same;
    } pairs[] = {
        {M::CaseIgnore, "Alice", "alice", false},
        {M::Exact, "Alice", "Alice ", false},
        {M::OwnSpelling, "TRUE", "true", true},
        {M::Classes, "serviceConnectionPoint", "SERVICECONNECTIONPOINT", true},
        {M::Integer, "-0042", "-42", true},
        {M::Integer, "42", "43", false},
        {M::Integer, "4x", "4X", false}, // no number: as written
        {M::Time, "20261227101500Z", "20261227101500.0Z", true},
        {M::Time, "20261227111500+0100", "20261227101500.0Z", true},
        {M::Time, "261227101500Z", "20261227101500.000Z", true},
        {M::Time, "20261227101500.5Z", "20261227101500.50Z", true},
        {M::Time, "20261227101500.5Z", "20261227101500Z", false},
        {M::Time, "20261227101501Z", "20261227101500.0Z", false},
        {M::DN, R"(CN=a\,b, OU=X,DC=example)", R"(cn=A\2Cb,ou=x,dc=EXAMPLE)", true},
        {M::DN, "CN=a,DC=example", "CN=b,DC=example", false},
        {M::DN, "B:4:AB01:CN=x,DC=t", "b:4:ab01:cn=X,dc=T", true},
        {M::DN, "B:4:AB01:CN=x,DC=t", "B:4:AB02:CN=x,DC=t", false},
        {M::DN, "S:3:Abc:CN=x,DC=t", "S:3:abc:CN=x,DC=t", false},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(std::string(p.a) + " / " + p.b);
        EXPECT_EQ(p.same, vorn::KeptForm(p.m, p.a) == vorn::KeptForm(p.m, p.b));
    }
    // What a delete takes: case-ignore text without case, the rest as kept.
    EXPECT_EQ(vorn::EqualityForm(M::CaseIgnore, "Alice"), vorn::EqualityForm(M::CaseIgnore, "ALICE"));
    EXPECT_NE(vorn::EqualityForm(M::Exact, "Alice"), vorn::EqualityForm(M::Exact, "ALICE"));
}

} // namespace
