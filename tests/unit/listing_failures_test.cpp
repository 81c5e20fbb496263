// Listing commands whose directory fails part-way. Each listing is run once
// to learn its requests, then again with the directory failing at each of
// them in turn: a lost connection, a time-out, a refused read or a server
// that is unavailable ends the command with that error at the first failure,
// never with a short list. Entries that are gone or cannot be decoded are
// still left out with a warning, and the rest listed.
#include "authz/qm.h"

#include "fake_directory.h"
#include "test_support.h"
#include "zone_fixtures.h"
#include "zel/dn.h"
#include "zel/text.h"

#include <gtest/gtest.h>
#include <tcl.h>

#include <string>
#include <vector>

namespace {

const char DOMAIN_DN[] = "DC=example,DC=test";

// What a script did: its result code and result, what it printed.
struct Outcome {
    int rc = TCL_OK;
    std::string result;
    std::string out;
    std::string err;
};

struct Failure {
    int code;
    const char* text;
};
// The failures a listing must not take for an end of its data.
const Failure kFailures[] = {
    {81, "Server down (injected)"},
    {85, "Timed out (injected)"},
    {50, "Insufficient access (injected)"},
    {52, "Unavailable (injected)"},
};

struct Shell : FakeShell {
    Outcome outcome(const std::string& script)
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        Outcome o;
        o.rc = interp.eval(script);
        o.result = interp.result();
        o.out = testing::internal::GetCapturedStdout();
        o.err = testing::internal::GetCapturedStderr();
        return o;
    }
    // The requests a script makes, reconnections left out.
    int requests(const std::string& script)
    {
        d.dir->clearRequests();
        outcome(script);
        return d.dir->count(FakeOp::Any);
    }
    std::string principal(const std::string& account) const { return account + "@example.test"; }
};

// Runs the listing with the directory failing from each of its requests
// on, and once at each of them alone; want is what it gives when nothing
// fails.
void FailAtEachRequest(Shell& t, const std::string& script, const Outcome& want)
{
    const int n = t.requests(script);
    ASSERT_GT(n, 0) << script;
    ASSERT_EQ(n, t.requests(script)) << script << ": not the same requests twice";
    for (int at = 0; at < n; ++at) {
        for (const Failure& f : kFailures) {
            SCOPED_TRACE(script + ": request " + std::to_string(at) + " of " + std::to_string(n) + ", code " +
                         std::to_string(f.code));
            // The directory stays away, a new connection or not.
            t.d.dir->clearRequests();
            t.d.dir->failAfter(at, FakeOp::Any, 1000, f.code, f.text);
            Outcome got = t.outcome(script);
            t.d.dir->clearFailures();
            EXPECT_EQ(TCL_ERROR, got.rc) << got.result << got.out;
            EXPECT_NE(std::string::npos, got.result.find(f.text)) << got.result;
            // The failed request, and at most its repeat on a new connection:
            // nobody waits once per entry.
            const bool lost = f.code == 81 || f.code == 52;
            EXPECT_LE(t.d.dir->count(FakeOp::Any), at + (lost ? 2 : 1));

            // One failure alone: a lost connection is made again and the
            // request repeated; anything else is the user's to see.
            t.d.dir->failAfter(at, FakeOp::Any, 1, f.code, f.text);
            got = t.outcome(script);
            t.d.dir->clearFailures();
            if (lost) {
                EXPECT_EQ(TCL_OK, got.rc) << got.result;
                EXPECT_EQ(want.result, got.result);
                EXPECT_EQ(want.out, got.out);
            } else {
                EXPECT_EQ(TCL_ERROR, got.rc) << got.result << got.out;
                EXPECT_NE(std::string::npos, got.result.find(f.text)) << got.result;
            }
        }
    }
    // Nothing left behind: the listing is whole again.
    Outcome after = t.outcome(script);
    EXPECT_EQ(want.result, after.result) << script;
    EXPECT_EQ(want.out, after.out) << script;
}

// A zone of the kind with two user, group and computer profiles of live
// accounts, one of an account deleted since (an orphan, listed), one that
// cannot be decoded (left out with a warning), a pending user and group,
// and, where the zone has them, local users and groups and a NIS map.
struct ProfileShell : Shell {
    std::string zoneDn = "CN=z,DC=example,DC=test";
    bool tree;

    // A tree zone made by the zone commands, or a zone of the kind laid out
    // by plain adds (the commands make no zones of the oldest versions).
    explicit ProfileShell(const char* kind) : tree(std::string(kind) == "tree")
    {
        if (tree) {
            run("create_zone -nonisserversgroup -notdelegateanyright tree " + zoneDn + " rfc; select_zone " + zoneDn);
        } else {
            addZone(*d.binding, zoneKind(kind), zoneDn);
            interp.ctx().zone = openTestZone(d.binding, zoneDn);
        }
        const std::string users = "CN=Users," + std::string(DOMAIN_DN);
        int id = 1000;
        for (const std::string name : {"ann", "bob", "gone"}) {
            const std::string n = std::to_string(++id);
            d.dir->seedUser(name);
            run("newzu " + principal(name) + "; szuf uid " + n + "; szuf gid 100; szuf uname " + name +
                "; szuf shell /bin/sh; szuf home /home/" + name + "; svzu");
            d.dir->set(d.dir->seedGroup("g" + name).dn(), "groupType", {"-2147483646"});
            run("newzg " + principal("g" + name) + "; szgf gid " + n + "; szgf name g" + name + "; svzg");
            d.dir->seedComputer("pc" + name);
            run("newzc " + principal("PC" + name + "$") + "; svzc");
        }
        // Accounts deleted since their profiles were made: orphans.
        d.dir->erase("CN=gone," + users);
        d.dir->erase("CN=ggone," + users);
        d.dir->erase("CN=pcgone,CN=Computers," + std::string(DOMAIN_DN));
        broken("Users", "ann");
        broken("Groups", "gann");
        broken("Computers", "pcann.example.test");
        pending("Users", "$VornPendingUserVersion1", "bob");
        pending("Groups", "$VornPendingGroupVersion1", "gbob");
        if (tree) {
            run("newlup lu1; slupf uid 3001; svlup; newlup lu2; slupf uid 3002; svlup");
            run("newlgp lg1; slgpf gid 4001; svlgp; newlgp lg2; slgpf gid 4002; svlgp");
        }
        run("newnm hosts; svnm; ame web 10.0.0.1; ame db 10.0.0.2; newnm services; svnm; slnm hosts");
    }
    std::string container(const std::string& name) const { return zoneChildDN(zoneDn, name); }
    // A profile beside the one of `like`, with its marker, whose parentLink
    // is no SID.
    void broken(const std::string& in, const std::string& like)
    {
        std::string marker;
        for (const std::string& dn : d.dir->subtree(container(in)))
            if (lower(dn).find("cn=" + like + ",") == 0 || lower(dn).find("cn=" + like + "@") == 0)
                marker = d.dir->values(dn, "displayName").at(0);
        ASSERT_FALSE(marker.empty()) << in << " " << like;
        d.dir->seed(vorn::DN::childDN(container(in), "broken"),
                    {{"objectClass", {"serviceConnectionPoint"}},
                     {"displayName", {marker}},
                     {"keywords", {"parentLink:not-a-sid", "login:broken"}}});
    }
    void pending(const std::string& in, const std::string& marker, const std::string& account)
    {
        const std::string sid = d.dir->get("CN=" + account + ",CN=Users," + DOMAIN_DN).sid().toMSString();
        d.dir->seed(vorn::DN::childDN(container(in), "pending"),
                    {{"objectClass", {"serviceConnectionPoint"}},
                     {"displayName", {marker}},
                     {"keywords", {"parentLink:" + sid, "uid:77", "gid:77", "login:pend"}}});
    }
};

struct ListingCase {
    const char* script;
    std::vector<std::string> listed;  // in the result or the printed lines
    std::vector<std::string> skipped; // named by a warning
};

void CheckListings(const char* kind, const std::vector<ListingCase>& cases)
{
    ProfileShell t(kind);
    for (const ListingCase& c : cases) {
        SCOPED_TRACE(std::string(kind) + ": " + c.script);
        const Outcome want = t.outcome(c.script);
        ASSERT_EQ(TCL_OK, want.rc) << want.result;
        const std::string shown = want.result + want.out;
        for (const std::string& name : c.listed)
            EXPECT_NE(std::string::npos, shown.find(name)) << name << " not in: " << shown;
        EXPECT_EQ(std::string::npos, shown.find("broken")) << shown;
        for (const std::string& what : c.skipped)
            EXPECT_NE(std::string::npos, want.err.find("Warning: skipping " + what + " profile CN=broken,"))
                << what << ": " << want.err;
        if (c.skipped.empty())
            EXPECT_EQ("", want.err);
        FailAtEachRequest(t, c.script, want);
    }
}

TEST(ListingFailures, ProfileListingsOfATreeZone)
{
    CheckListings("tree", {
                                  {"gzu", {"ann@example.test", "bob@example.test", "*S-1-5-21-"}, {"zone user"}},
                                  {"gzu -upn", {"ann@example.test", "bob@example.test"}, {"zone user"}},
                                  {"lszu", {"ann", "bob"}, {"zone user"}},
                                  {"gpzu", {"CN=pending,CN=Users,CN=z"}, {}},
                                  {"lpzu", {"pend"}, {}},
                                  {"gzg", {"gann@example.test", "gbob@example.test", "*S-1-5-21-"}, {"group"}},
                                  {"lszg", {"gann", "gbob"}, {"group"}},
                                  {"gpzg", {"CN=pending,CN=Groups,CN=z", "pend"}, {}},
                                  {"lpzg", {"pend"}, {}},
                                  {"gzc", {"PCANN$@example.test", "PCBOB$@example.test", "*S-1-5-21-"},
                                   {"computer"}},
                                  {"lszc", {"pcbob"}, {"computer"}},
                                  {"glup", {"lu1", "lu2"}, {}},
                                  {"lslup", {"lu1", "lu2"}, {}},
                                  {"glgp", {"lg1", "lg2"}, {}},
                                  {"lslgp", {"lg1", "lg2"}, {}},
                                  {"gnms", {"hosts", "services"}, {}},
                                  {"gnm", {"web", "db"}, {}},
                                  {"lsnmwc", {"web", "db"}, {}},
                              });
}

// In zones of version 3 and below each profile names its account by
// managedBy, read one by one.
TEST(ListingFailures, ProfileListingsOfAnOldClassicZone)
{
    CheckListings("classic-dynamic-v3", {
                                            {"gzu", {"ann@example.test", "bob@example.test", "*S-1-5-21-"},
                                             {"zone user"}},
                                            {"lszu", {"ann", "bob"}, {"zone user"}},
                                            {"gpzu", {"CN=pending,CN=Users,CN=z"}, {}},
                                            {"gzg", {"gann@example.test", "gbob@example.test"}, {"group"}},
                                            {"lszg", {"gann", "gbob"}, {"group"}},
                                            {"gzc", {"PCANN$@example.test", "PCBOB$@example.test"}, {"computer"}},
                                            {"gnm", {"web", "db"}, {}},
                                        });
}

TEST(ListingFailures, GroupMembers)
{
    Shell t;
    std::vector<std::string> members;
    for (const char* name : {"ann", "bob", "cid"})
        members.push_back(t.d.dir->seedUser(name).dn());
    vorn::ADObject inner = t.d.dir->seedGroup("inner");
    t.d.dir->set(inner.dn(), "member", {t.d.dir->seedUser("dan").dn()});
    members.push_back(inner.dn());
    // No binding reaches this one: named in a warning, the rest listed.
    const std::string elsewhere = "CN=eve,CN=Users,DC=elsewhere,DC=test";
    members.push_back(elsewhere);
    vorn::ADObject group = t.d.dir->seedGroup("staff");
    t.d.dir->set(group.dn(), "member", members);

    struct Case {
        const char* script;
        std::vector<std::string> listed;
    } cases[] = {
        {"ggm staff@example.test", {"ann@example.test", "bob@example.test", "cid@example.test", "dan@example.test"}},
        {"ggm -upn staff@example.test", {"ann@example.test", "cid@example.test", "dan@example.test"}},
        // DNs of the direct members
        {"ggm -ad staff@example.test", {"CN=ann,", "CN=cid,", "CN=inner,"}},
    };
    for (const Case& c : cases) {
        const std::string script = c.script;
        SCOPED_TRACE(script);
        const Outcome want = t.outcome(script);
        ASSERT_EQ(TCL_OK, want.rc) << want.result;
        for (const std::string& name : c.listed)
            EXPECT_NE(std::string::npos, want.result.find(name)) << want.result;
        EXPECT_NE(std::string::npos, want.err.find("Warning: cannot read member " + elsewhere)) << want.err;
        FailAtEachRequest(t, script, want);
    }
}

// Roles, rights, restricted environments and role assignments of a tree and
// a classic zone made by the zone commands.
TEST(ListingFailures, AuthorizationListings)
{
    Shell t;
    const std::string tree = "CN=t,DC=example,DC=test";
    const std::string classic = "CN=c,DC=example,DC=test";
    for (const char* name : {"ann", "bob", "gone"})
        t.d.dir->seedUser(name);
    vorn::ADObject ops = t.d.dir->seedGroup("ops");
    t.d.dir->set(ops.dn(), "groupType", {"-2147483646"});
    t.run("create_zone -nonisserversgroup -notdelegateanyright tree " + tree + " std");
    t.run("create_zone -nonisserversgroup -notdelegateanyright classic " + classic + " std");

    const char* grants = "newqmc lister; sqmcf cmd /bin/ls; svqmc; newqmc editor; sqmcf cmd /bin/vi; svqmc;"
                         "newpam mlkpam; spf application mlkpam; svpam; newr admins; acr lister; acr editor; apr mlkpam; svr; newr hidden;"
                         "srf visible false; svr;"
                         "newra ann@example.test; sraf role admins; svra; newra ops@example.test; sraf role admins;"
                         "svra; newra gone@example.test; sraf role hidden; svra";
    t.run("select_zone " + tree + "; " + grants);
    // The store as manage_qm writes it, less the delegation, which needs the
    // binding's account.
    QMStore::Create(t.d.binding, t.d.dir->get(classic), 1, true);
    t.run("select_zone -nc " + classic +
          "; newqmc lister; sqmcf cmd /bin/ls; svqmc; newr admins; acr lister; svr;"
          "newrse shell; svrse; newrsc run; srscf cmd /bin/run; svrsc; newr jailed; srse shell; svr;"
          "newra bob@example.test; sraf role admins; svra; newra gone@example.test; sraf role jailed; svra");
    // An assignment whose principal is gone lists as invalid.
    t.d.dir->erase("CN=gone,CN=Users,DC=example,DC=test");

    struct Case {
        const std::string* zone;
        const char* script;
        std::vector<std::string> listed;
    } cases[] = {
        {&tree, "getr", {"admins", "hidden"}},
        {&tree, "lsr", {"admins", "hidden"}},
        {&tree, "gqmc", {"lister", "editor"}},
        {&tree, "lsqmc", {"/bin/ls", "/bin/vi"}},
        {&tree, "gpam", {"mlkpam"}},
        {&tree, "lspa", {"mlkpam"}},
        {&tree, "slr admins; grc", {"lister", "editor"}},
        {&tree, "slr admins; grap", {"mlkpam"}},
        {&tree, "slr admins; lsrr", {"lister", "mlkpam"}},
        {&tree, "gra", {"ann@example.test/admins", "ops@example.test/admins"}},
        {&tree, "gra -visible", {"ann@example.test/admins"}},
        {&tree, "gra -invalid", {"!"}},
        {&tree, "lsra", {"admins"}},
        {&classic, "getr", {"admins", "jailed"}},
        {&classic, "grse", {"shell"}},
        {&classic, "lsrse", {"shell"}},
        {&classic, "grsc", {"run"}},
        {&classic, "lsrsc", {"/bin/run"}},
        {&classic, "slrse shell; grsec", {"run"}},
        {&classic, "slr jailed; grrsc", {"run"}},
        {&classic, "gra", {"bob@example.test/admins"}},
    };
    for (const Case& c : cases) {
        const std::string script = "select_zone " + *c.zone + "; " + c.script;
        SCOPED_TRACE(script);
        const Outcome want = t.outcome(script);
        ASSERT_EQ(TCL_OK, want.rc) << want.result;
        for (const std::string& name : c.listed)
            EXPECT_NE(std::string::npos, (want.result + want.out).find(name)) << want.result << want.out;
        FailAtEachRequest(t, script, want);
    }
}

} // namespace
