// What a write lost on its way is judged to have done, form by form, on the
// in-memory directory, which keeps and matches values as the test DC was
// measured to: text as written (case-ignore text matched without case,
// beyond ASCII too, its spaces collapsed; IA5 text exactly), 32-bit integers
// wrapped to signed, times in whole seconds, a class given by OID by its
// name. Each write is tried performed (its answer late) and not performed
// (timed out): the verdict must be the one the directory's state allows,
// and unknown where what it holds cannot tell.
#include "directory/dc_measured.h"
#include "directory/schema_syntax.h"
#include "fake_directory.h"
#include "scenario_support.h"
#include "directory/value_forms.h"
#include "zel/sid.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

const char MAYBE[] = "; it may have been applied";

// The objectGUID of the user m1 of the cases: 33221100-5544-7766-8899-aabbccddeeff.
const vorn::Guid M1_GUID(std::string("00112233445566778899aabbccddeeff"));

std::string lateText(FakeDirectory& dir)
{
    return "LDAP server " + dir.getServer() + " did not answer within " + std::to_string(dir.getTimeout2()) +
           " seconds";
}

enum class Seen { Ok, Timeout, Maybe };

const char* seenName(Seen s) { return s == Seen::Ok ? "ok" : s == Seen::Timeout ? "timeout" : "maybe"; }

struct Case {
    const char* what;
    const char* attr;
    V before; // held before the write (objectClass: the classes of the object's add)
    int flags; // 0 adds, 1 deletes, 2 replaces
    V sent;
    V after; // held once performed, as the directory spells it (not checked when empty and unknown)
    Seen performed;
    Seen notPerformed;
    const char* objectClass = "serviceConnectionPoint"; // of the object written
};

// The next update, from a fresh record: performed with its answer late, or
// not performed and answered with the time-out.
void ArmUpdate(FakeDirectory& dir, bool performed)
{
    dir.clearRequests();
    if (performed)
        dir.answerLate(FakeOp::Update);
    else
        dir.failNext(FakeOp::Update, 1, dir.lateCode, lateText(dir));
}

// One update of the case on a fresh directory, performed with its answer
// late or not performed at all; checks what the directory then holds.
void Judged(const Case& c, bool performed, const std::function<void(FakeDirectory&)>& setup = {})
{
    SCOPED_TRACE(std::string(c.what) + (performed ? ", performed" : ", not performed"));
    FakeShell shell;
    FakeDirectory& dir = *shell.d.dir;
    dir.set(dir.seedUser("m1", "", "S-1-5-21-1000-2000-3000-1200").dn(), "objectGUID", {M1_GUID.toBinary()});
    dir.seedUser("m2", "", "S-1-5-21-1000-2000-3000-1201");
    dir.seedUser("Émile", "", "S-1-5-21-1000-2000-3000-1202");
    const std::string dn = "CN=target," + dir.domainDN();
    const bool classes = std::string(c.attr) == "objectClass";
    FakeDirectory::Attrs seed = {{"objectClass", classes ? c.before : V{c.objectClass}}};
    if (!classes && !c.before.empty())
        seed.push_back({c.attr, c.before});
    dir.seed(dn, seed);
    if (setup)
        setup(dir);
    const V held = dir.values(dn, c.attr);

    vorn::ADObject obj = dir.get(dn);
    vorn::ADAttribute& a = obj[c.attr];
    a.clear();
    for (const std::string& v : c.sent)
        a.addVal(v, true, false);
    ArmUpdate(dir, performed);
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
    EXPECT_EQ(1, dir.count(FakeOp::Update));
    const Seen seen = unknown ? Seen::Maybe : error.empty() ? Seen::Ok : Seen::Timeout;
    EXPECT_STREQ(seenName(performed ? c.performed : c.notPerformed), seenName(seen)) << error;
    if (seen != Seen::Ok) {
        EXPECT_EQ(lateText(dir) + (seen == Seen::Maybe ? MAYBE : ""), error);
    }
    if (performed && !c.after.empty()) {
        EXPECT_EQ(Sorted(c.after), Sorted(dir.values(dn, c.attr)));
    }
    if (!performed) {
        EXPECT_EQ(held, dir.values(dn, c.attr));
    }
    if (seen != Seen::Maybe) {
        EXPECT_EQ(seen == Seen::Timeout, obj[c.attr].isChanged());
    }
}

TEST(WriteVerdicts, EachFormIsComparedAsTheDirectoryKeepsIt)
{
    const std::string users = "CN=Users,DC=example,DC=test";
    const Seen ok = Seen::Ok, timeout = Seen::Timeout, maybe = Seen::Maybe;
    const Case cases[] = {
        {"a case-only change of text", "description", {"bars case"}, 2, {"Bars Case"}, {"Bars Case"}, ok, timeout},
        {"a case-only change of a keyword", "keywords", {"login:bvcase", "uid:1"}, 2, {"login:BVCase", "uid:1"},
         {"login:BVCase", "uid:1"}, ok, timeout},
        {"a case-only change beyond ASCII", "description", {"élan"}, 2, {"Élan"}, {"Élan"}, ok, timeout},
        {"a case-only change of IA5 text", "loginShell", {"/bin/sh"}, 2, {"/BIN/sh"}, {"/BIN/sh"}, ok, timeout},
        {"a uid past 2^31, kept wrapped", "uidNumber", {"41"}, 2, {"3000000001"}, {"-1294967295"}, ok, timeout},
        {"a group type, kept wrapped", "groupType", {"2"}, 2, {"2147483650"}, {"-2147483646"}, ok, timeout},
        {"an integer with a sign and blanks", "uidNumber", {"41"}, 2, {" +42"}, {"42"}, ok, timeout},
        {"an integer the DC reads as octal", "uidNumber", {"41"}, 2, {"0042"}, {"34"}, maybe, maybe},
        {"a large integer with a blank", "accountExpires", {"0"}, 2, {" 42"}, {"42"}, ok, timeout},
        {"a time kept in whole seconds", "msTSExpireDate", {"20250101000000.0Z"}, 2, {"20261227101500.5Z"},
         {"20261227101500.0Z"}, ok, timeout},
        {"a time with microseconds", "msTSExpireDate", {"20250101000000.0Z"}, 2, {"20261227101500.123456Z"},
         {"20261227101500.0Z"}, ok, timeout},
        {"a DN spelled otherwise", "managedBy", {"CN=m2," + users}, 2, {"cn=M1,cn=users,dc=EXAMPLE,dc=test"},
         {"CN=m1," + users}, ok, timeout},
        {"a DN in another case beyond ASCII", "managedBy", {"CN=m2," + users}, 2,
         {"cn=émile,cn=users,dc=example,dc=test"}, {"CN=Émile," + users}, ok, timeout},
        {"a DN added by SID", "member", {"CN=m2," + users}, 0, {"<SID=S-1-5-21-1000-2000-3000-1200>"},
         {"CN=m2," + users, "CN=m1," + users}, ok, timeout},
        // References as the DC takes them: the word in any case, SIDs and
        // GUIDs as text or as the hex of their bytes, well-known objects.
        {"a DN added by SID, the word in lower case", "member", {"CN=m2," + users}, 0,
         {"<sid=S-1-5-21-1000-2000-3000-1200>"}, {"CN=m2," + users, "CN=m1," + users}, ok, timeout},
        {"a DN added by the bytes of its SID", "member", {"CN=m2," + users}, 0,
         {"<Sid=010500000000000515000000e8030000d0070000b80b0000b0040000>"}, {"CN=m2," + users, "CN=m1," + users},
         ok, timeout},
        {"a DN deleted by SID in lower case", "member", {"CN=m1," + users, "CN=m2," + users}, 1,
         {"<sid=S-1-5-21-1000-2000-3000-1201>"}, {"CN=m1," + users}, ok, timeout},
        {"a DN set by GUID in lower case", "managedBy", {"CN=m2," + users}, 2,
         {"<guid=33221100-5544-7766-8899-AABBCCDDEEFF>"}, {"CN=m1," + users}, ok, timeout},
        {"a DN set by the bytes of its GUID", "managedBy", {"CN=m2," + users}, 2,
         {"<GUID=00112233445566778899aabbccddeeff>"}, {"CN=m1," + users}, ok, timeout},
        {"a DN set by its well-known GUID", "managedBy", {"CN=m2," + users}, 2,
         {"<wkguid=ab1d30f3768811d1aded00c04fd8d5cd,DC=example,DC=test>"}, {"CN=System,DC=example,DC=test"}, ok,
         timeout},
        // A SID of another domain: the DC makes a foreign principal for it.
        {"a member of another domain added by SID", "member", {"CN=m2," + users}, 0, {"<SID=S-1-5-21-9-9-9-1001>"},
         {"CN=m2," + users, "CN=S-1-5-21-9-9-9-1001,CN=ForeignSecurityPrincipals,DC=example,DC=test"}, ok,
         timeout},
        {"a value added", "description", {"alice"}, 0, {"Bob"}, {"alice", "Bob"}, ok, timeout},
        {"a value added where there was none", "description", {}, 0, {"Bob"}, {"Bob"}, ok, timeout},
        {"a value deleted in another case", "description", {"alice", "bob"}, 1, {"ALICE"}, {"bob"}, ok, timeout},
        {"a value deleted in another case beyond ASCII", "description", {"élan", "bob"}, 1, {"ÉLAN"}, {"bob"}, ok,
         timeout},
        // The DC folds final sigma with sigma and capital sigma: a class of
        // three, each of its letters measured.
        {"a value deleted in a letter the DC folds with two others", "description", {"ς", "bob"}, 1, {"Σ"}, {"bob"},
         ok, timeout},
        // The DC takes runs of spaces for one.
        {"a value deleted with spaces the DC collapses", "description", {"a b", "bob"}, 1, {"a  b"}, {"bob"}, maybe,
         maybe},
        {"a DN deleted in another case", "member", {"CN=m1," + users, "CN=m2," + users}, 1,
         {"cn=M2,CN=Users,DC=example,DC=test"}, {"CN=m1," + users}, ok, timeout},
        {"every value deleted", "description", {"alice", "bob"}, 1, {}, {}, ok, timeout},
        {"a class dropped", "objectClass", {"serviceConnectionPoint", "posixAccount"}, 2, {"serviceConnectionPoint"},
         {"top", "leaf", "connectionPoint", "serviceConnectionPoint"}, ok, timeout},
        {"classes in another spelling", "objectClass", {"serviceConnectionPoint"}, 2,
         {"serviceconnectionpoint", "POSIXACCOUNT"},
         {"top", "leaf", "connectionPoint", "serviceConnectionPoint", "posixAccount"}, ok, timeout},
        {"a class added by OID", "objectClass", {"serviceConnectionPoint"}, 0, {"1.3.6.1.1.1.2.1"},
         {"top", "leaf", "connectionPoint", "serviceConnectionPoint", "shadowAccount"}, ok, timeout},
    };
    for (const Case& c : cases)
        for (bool performed : {true, false})
            Judged(c, performed);
}

// A value of a DN attribute that names no object in a form the DC takes
// is refused there: lost on its way, it may be anything, never a value of
// its letters.
TEST(WriteVerdicts, DnValuesTheDirectoryRefusesAreDoubtful)
{
    const std::string m1 = "CN=m1,CN=Users,DC=example,DC=test";
    for (const std::string& v : {std::string("hello"), std::string("=x,DC=example,DC=test"),
                                "<GUID=33221100-5544-7766-8899-aabbccddeeff>;<SID=S-1-5-21-1000-2000-3000-1200>;" + m1,
                                std::string("<SID=s-1-5-21-1000-2000-3000-1200>"),
                                std::string("<GUID={33221100-5544-7766-8899-aabbccddeeff}>"), std::string("<SID= S-1-5-11>")}) {
        SCOPED_TRACE(v);
        FakeShell shell;
        FakeDirectory& dir = *shell.d.dir;
        dir.set(dir.seedUser("m1", "", "S-1-5-21-1000-2000-3000-1200").dn(), "objectGUID", {M1_GUID.toBinary()});
        const std::string dn = "CN=target," + dir.domainDN();
        dir.seed(dn, {{"objectClass", {"serviceConnectionPoint"}}, {"managedBy", {m1}}});
        vorn::ADObject obj = dir.get(dn);
        obj["managedBy"] = v;
        // Answered, the refusal.
        try {
            shell.d.binding->update(obj, 2);
            ADD_FAILURE() << "taken";
        } catch (const LDAPException& e) {
            EXPECT_EQ(34, e.rc());
        }
        obj["managedBy"] = v;
        ArmUpdate(dir, false);
        try {
            shell.d.binding->update(obj, 2);
            ADD_FAILURE() << "no error";
        } catch (const OutcomeUnknownException& e) {
            EXPECT_EQ(lateText(dir) + MAYBE, e.what());
        }
        EXPECT_EQ(V{m1}, dir.values(dn, "managedBy"));
    }
}

TEST(WriteVerdicts, ValuesRewrittenOrNotReadBackAreUnknown)
{
    const Seen ok = Seen::Ok, timeout = Seen::Timeout, maybe = Seen::Maybe;
    auto hidden = [](FakeDirectory& dir) { dir.unreadable.insert("description"); };
    auto noDescriptors = [](FakeDirectory& dir) { dir.descriptorsReadable = false; };
    // A caller of Authenticated Users only: reading, but no control access.
    auto plainUser = [](FakeDirectory& dir) {
        dir.set("", "tokenGroups", {vorn::SID("S-1-1-0").value(), vorn::SID("S-1-5-11").value()});
    };
    const struct {
        Case c;
        std::function<void(FakeDirectory&)> setup;
    } cases[] = {
        {{"pwdLastSet -1, kept as the current time", "pwdLastSet", {"0"}, 2, {"-1"}, {}, maybe, maybe, "user"}, {}},
        {{"pwdLastSet 0", "pwdLastSet", {"133000000000000000"}, 2, {"0"}, {"0"}, ok, timeout, "user"}, {}},
        // Bits the DC computes itself it drops (lockout 0x10, password
        // expired 0x800000), and an account of no kind it makes a normal one.
        {{"an account disabled with the lockout bit", "userAccountControl", {"512"}, 2, {"530"}, {"514"}, maybe, maybe,
          "user"},
         {}},
        {{"an account with the password-expired bit", "userAccountControl", {"512"}, 2, {"8389120"}, {"512"}, maybe,
          maybe, "user"},
         {}},
        {{"an account of no kind", "userAccountControl", {"514"}, 2, {"0"}, {"512"}, maybe, maybe, "user"}, {}},
        {{"an account disabled", "userAccountControl", {"512"}, 2, {"514"}, {"514"}, ok, timeout, "user"}, {}},
        {{"bits the DC keeps, together", "userAccountControl", {"512"}, 2, {"66050"}, {"66050"}, ok, timeout, "user"},
         {}},
        {{"a workstation disabled", "userAccountControl", {"4096"}, 2, {"4098"}, {"4098"}, ok, timeout, "computer"},
         {}},
        {{"a password, never read back", "unicodePwd", {}, 2, {"\"Pass-w0rd\""}, {}, maybe, maybe}, {}},
        {{"a value the caller may not read", "description", {"old"}, 2, {"new"}, {}, maybe, maybe}, hidden},
        {{"a value deleted the caller may not read", "description", {"old"}, 1, {"old"}, {}, maybe, maybe}, hidden},
        {{"a confidential value, read by an administrator", "unixUserPassword", {}, 0, {"crypt"}, {"crypt"}, ok,
          timeout},
         {}},
        {{"a confidential value, its reader without control access", "unixUserPassword", {}, 0, {"crypt"}, {},
          maybe, maybe},
         plainUser},
        // Seen held, it is readable: only its absence needs the descriptor.
        {{"a value added, no descriptor to read", "description", {}, 0, {"new"}, {"new"}, ok, maybe}, noDescriptors},
    };
    for (const auto& row : cases)
        for (bool performed : {true, false})
            Judged(row.c, performed, row.setup);
}

// Members given by SID are found five hundred to a read, whatever their
// number; the verdict is the one their DNs give.
TEST(WriteVerdicts, MembersBySidAreFoundInBatches)
{
    for (bool performed : {true, false}) {
        SCOPED_TRACE(performed ? "performed" : "not performed");
        FakeShell shell;
        FakeDirectory& dir = *shell.d.dir;
        const std::string group = "CN=many," + dir.domainDN();
        dir.seed(group, {{"objectClass", {"group"}}, {"member", {dir.seedUser("first").dn()}}});
        vorn::ADObject obj = dir.get(group);
        obj["member"].clear();
        for (int i = 0; i < 600; ++i)
            obj["member"].addVal("<SID=" + dir.seedUser("m" + std::to_string(i)).sid().toMSString() + ">", true, false);
        ArmUpdate(dir, performed);
        std::string error;
        try {
            shell.d.binding->update(obj, 0);
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_EQ(performed ? "" : lateText(dir), error);
        EXPECT_EQ(performed ? 601u : 1u, dir.values(group, "member").size());
        // The read back, the schema's key and the member attribute's
        // syntax, and two batches.
        EXPECT_EQ(2, dir.count(FakeOp::Fetch));
        EXPECT_EQ(3, dir.count(FakeOp::Search));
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
    EXPECT_STREQ("kept as written", FormsOf(dir, "carLicense").name);
    dir.seed("CN=carLicense," + dir.rootDSE().schemaNamingContext,
             {{"objectClass", {"attributeSchema"}}, {"lDAPDisplayName", {"carLicense"}}, {"attributeSyntax", {"2.5.5.9"}}});
    EXPECT_STREQ("32-bit integer", FormsOf(dir, "carLicense").name);
    // Found, it is kept.
    dir.clearRequests();
    EXPECT_STREQ("32-bit integer", FormsOf(dir, "carLicense").name);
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

// Two forests whose schema naming contexts have one DN (a lab forest named
// like production) each keep the schema of their own.
TEST(WriteVerdicts, SchemaKnowledgeBelongsToOneForest)
{
    FakeDomain lab, production;
    ASSERT_EQ(lab.dir->rootDSE().schemaNamingContext, production.dir->rootDSE().schemaNamingContext);
    const std::string schema = lab.dir->rootDSE().schemaNamingContext;
    auto define = [&](FakeDirectory& dir, const char* syntax) {
        dir.seed("CN=mlkExtra," + schema, {{"objectClass", {"attributeSchema"}},
                                           {"lDAPDisplayName", {"mlkExtra"}},
                                           {"attributeSyntax", {syntax}}});
    };
    define(*lab.dir, "2.5.5.10");        // octets there
    define(*production.dir, "2.5.5.12"); // text here
    EXPECT_TRUE(IsBinaryAttribute(lab.binding, "mlkExtra"));
    EXPECT_FALSE(IsBinaryAttribute(production.binding, "mlkExtra"));
    EXPECT_STREQ("kept as written", SchemaOf(*lab.dir)->forms(*lab.dir, "mlkExtra").name);
    EXPECT_STREQ("case-ignore text", SchemaOf(*production.dir)->forms(*production.dir, "mlkExtra").name);

    // A binding's forest is known once found: nothing more is read for it,
    // neither through the binding nor by a verdict's reference to it.
    for (FakeDomain* d : {&lab, &production}) {
        d->dir->clearRequests();
        IsBinaryAttribute(d->binding, "mlkExtra");
        SchemaOf(*d->dir)->forms(*d->dir, "mlkExtra");
        EXPECT_EQ(0, d->dir->count(FakeOp::Any));
    }
    // Another binding of the forest finds its key once and shares what the
    // first one read.
    FakeDomain labAgain;
    EXPECT_NE(SchemaOf(lab.dir), SchemaOf(labAgain.dir));
    // A binding to another server of the lab forest: its schema has the
    // same GUID.
    auto sameForest = std::make_shared<FakeDirectory>(lab.dir->getDomain());
    sameForest->set(schema, "objectGUID", lab.dir->values(schema, "objectGUID"));
    sameForest->clearRequests();
    EXPECT_EQ(SchemaOf(lab.dir), SchemaOf(std::static_pointer_cast<ADBinding>(sameForest)));
    EXPECT_EQ(1, sameForest->count(FakeOp::Fetch));
}

// The schema's key is read once for the binding object, however many
// verdicts need the schema.
TEST(WriteVerdicts, TheSchemaIsFoundOnceForFourLateVerdicts)
{
    FakeShell shell;
    FakeDirectory& dir = *shell.d.dir;
    const std::string dn = "CN=target," + dir.domainDN();
    dir.seed(dn, {{"objectClass", {"serviceConnectionPoint"}}, {"description", {"held"}}});
    const std::string schema = dir.rootDSE().schemaNamingContext;
    int reads = 0;
    for (int i = 0; i < 4; ++i) {
        vorn::ADObject obj = dir.get(dn);
        obj["description"] = "lost " + std::to_string(i);
        ArmUpdate(dir, false);
        EXPECT_THROW(shell.d.binding->update(obj, 2), WriteNotSeenException);
        for (const FakeRequest& r : dir.requests)
            reads += r.op == FakeOp::Fetch && r.dn == schema;
    }
    EXPECT_EQ(1, reads);
}

// The form table against the DC's answers to the edge values of each
// syntax: a value the DC refused is doubtful (but an empty one: none is
// ever held), one it kept is in the form it read back.
TEST(WriteVerdicts, TheFormTableKeepsWhatTheDcKept)
{
    for (const auto& row : dc_measured::kSyntaxValues) {
        SCOPED_TRACE(std::string(row.syntax) + " " + row.written + " -> " + row.kept);
        const vorn::SyntaxForms& f = vorn::FormsOfSyntax(row.syntax);
        const vorn::ValueForm written = f.kept(row.written);
        if (row.kept[0] == '!') {
            EXPECT_TRUE(written.doubtful || !*row.written);
        } else if (!written.doubtful) {
            EXPECT_EQ(f.kept(row.kept).key, written.key);
        }
    }
}

TEST(WriteVerdicts, ValueFormsTellApartOnlyWhatTheDirectoryKeepsApart)
{
    const vorn::SyntaxForms *exact = &vorn::FormsOfSyntax("2.5.5.5"), *caseIgnore = &vorn::FormsOfSyntax("2.5.5.12"),
                            *boolean = &vorn::FormsOfSyntax("2.5.5.8"), *classes = &vorn::ClassForms(),
                            *oid = &vorn::FormsOfSyntax("2.5.5.2"), *integer = &vorn::FormsOfSyntax("2.5.5.9"),
                            *large = &vorn::FormsOfSyntax("2.5.5.16"), *time = &vorn::FormsOfSyntax("2.5.5.11"),
                            *dn = &vorn::DnForms();
    enum Expect { Same, Apart, Maybe };
    struct Pair {
        const vorn::SyntaxForms* m;
        bool equality; // as a delete matches, else as kept
        const char* a;
        const char* b;
        Expect expect;
    } pairs[] = {
        {caseIgnore, false, "Alice", "alice", Apart},
        {exact, false, "Alice", "Alice ", Apart},
        {exact, true, "Alice", "ALICE", Apart},
        {boolean, false, "TRUE", "TRUE", Same},
        {boolean, false, "TRUE", "FALSE", Apart},
        // Refused by the DC: no form of TRUE.
        {boolean, false, "TRUE", "true", Maybe},
        {classes, false, "serviceConnectionPoint", "SERVICECONNECTIONPOINT", Same},
        // Only the schema knows what an OID names.
        {classes, false, "1.3.6.1.1.1.2.1", "shadowAccount", Maybe},
        {oid, false, "objectGUID", "objectguid", Same},
        {integer, false, "-42", "-42", Same},
        {integer, false, "3000000001", "-1294967295", Same},
        {integer, false, "2147483650", "-2147483646", Same},
        {integer, false, "4294967295", "-1", Same},
        {integer, false, " +42", "42", Same},
        {integer, false, "42", "43", Apart},
        {integer, false, "0042", "34", Maybe},      // octal to the test DC
        {integer, false, "4294967296", "0", Maybe}, // wrapped there, refused elsewhere
        {integer, false, "4x", "4", Maybe},
        {large, false, "3000000001", "-1294967295", Apart},
        {large, false, "9223372036854775807", "9223372036854775807", Same},
        {time, false, "20261227101500.5Z", "20261227101500.0Z", Same},
        {time, false, "20261227101500.123456Z", "20261227101500.0Z", Same},
        {time, false, "20261227101501.0Z", "20261227101500.0Z", Apart},
        // Refused by the DC: without a fraction, with an offset.
        {time, false, "20261227101500Z", "20261227101500.0Z", Maybe},
        {time, false, "20261227111500.0+0100", "20261227101500.0Z", Maybe},
        {time, false, "202612271015Z", "20261227101500.0Z", Maybe}, // the test DC reads it as 2022
        {time, false, "261227101500Z", "20261227101500.0Z", Maybe},
        {time, false, "20261301101500.0Z", "20270101101500.0Z", Maybe}, // no month 13
        {dn, false, R"(CN=a\,b, OU=X,DC=example)", R"(cn=A\2Cb,ou=x,dc=EXAMPLE)", Same},
        {dn, false, "CN=a,DC=example", "CN=b,DC=example", Apart},
        {dn, false, "CN=émile,DC=t", "cn=ÉMILE,dc=T", Same},
        {dn, false, "CN=Émile,DC=t", "CN=Emile,DC=t", Apart},
        // Measured: DŽ and dž are one to the DC, Dž is neither.
        {dn, false, "CN=Ǆ,DC=t", "CN=ǆ,DC=t", Same},
        {dn, false, "CN=ǅ,DC=t", "CN=ǆ,DC=t", Apart},
        {dn, false, "CN=a  b,DC=t", "CN=a b,DC=t", Maybe},
        {dn, false, "B:4:AB01:CN=x,DC=t", "b:4:ab01:cn=X,dc=T", Same},
        {dn, false, "B:4:AB01:CN=x,DC=t", "B:4:AB02:CN=x,DC=t", Apart},
        {dn, false, "S:3:Abc:CN=x,DC=t", "S:3:abc:CN=x,DC=t", Apart},
        // Text that is no DN: the DC refuses it, and it is the same as no
        // DN of its letters.
        {dn, false, "hello", "HELLO", Maybe},
        {dn, false, "=x,DC=t", "=X,DC=t", Maybe},
        {dn, false, "<GUID=x>;CN=a,DC=t", "CN=a,DC=t", Maybe},
        {caseIgnore, true, "Alice", "ALICE", Same},
        {caseIgnore, true, "élan", "ÉLAN", Same},
        {caseIgnore, true, "Ωμέγα", "ΩΜΈΓΑ", Same},
        {caseIgnore, true, "Жёлудь", "ЖЁЛУДЬ", Same},
        {caseIgnore, true, "中文", "中文", Same},
        {caseIgnore, true, "中", "文", Apart},
        {caseIgnore, true, "x", "y", Apart},
        {caseIgnore, true, "élan", "elan", Apart},
        // Final sigma is one with sigma, and each has its class.
        {caseIgnore, true, "σ", "ς", Same},
        {caseIgnore, true, "Σ", "ς", Same},
        // Letters the DC was measured to keep apart though Unicode pairs
        // them: sharp s, dotless i, full-width letters, a combining accent.
        {caseIgnore, true, "straße", "STRASSE", Apart},
        {caseIgnore, true, "ı", "I", Apart},
        {caseIgnore, true, "Ａ", "A", Apart},
        {caseIgnore, true, "Ａ", "ａ", Same},
        {caseIgnore, true, "é", "e\xcc\x81", Apart},
        // Letters not measured; spaces the DC collapses; no UTF-8.
        {caseIgnore, true, "\xf0\x90\x90\x80", "\xf0\x90\x90\xa8", Maybe}, // Deseret, beyond the BMP
        {caseIgnore, true, "5 \xe2\x82\xac", "5 E", Maybe},                  // the euro sign
        {caseIgnore, true, "a b", "a  b", Maybe},
        {caseIgnore, true, "a b", " a b", Maybe},
        {caseIgnore, true, "\xff", "\xfe", Maybe},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(std::string(p.m->name) + ": " + p.a + " / " + p.b);
        auto formOf = [&](const char* v) { return p.equality && p.m->equality ? p.m->equality(v) : p.m->kept(v); };
        const vorn::ValueForm a = formOf(p.a), b = formOf(p.b);
        const Expect got = a.key == b.key ? Same : a.doubtful || b.doubtful ? Maybe : Apart;
        EXPECT_EQ(p.expect, got);
    }
}

} // namespace
