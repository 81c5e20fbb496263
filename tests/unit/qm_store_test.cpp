// The authorization store over the in-memory directory: what happens when
// the directory fails part-way, members that cannot be read, the order the
// default objects are written in, and stores of other domains.
#include "authz/qm.h"

#include "fake_directory.h"
#include "test_support.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/samparser.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"
#include "zone_fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Each test builds a zone in the in-memory directory, creates a store on it, then edits the
// directory behind the store's back or makes a coming request fail, and checks both the objects in
// hand and what the directory holds. A failure set with failNext waits for the next request of its
// kind, so it has to be set directly before the call it is meant for. Values put in with
// d.dir->set do not reach objects already read, which is why tests open, find or fetch again
// afterwards.
struct QMFake : ::testing::Test, FakeShell {
    // The shell is a base class, so d is already built when this initializer runs.
    std::string zones = "OU=zones," + d.dir->domainDN();

    void SetUp() override { d.dir->seedContainer(zones); }
    // The name forms the DN, so a test that needs two zones must give the second another name.
    vorn::ADObject zone(const char* kind, const std::string& name = "z")
    {
        const std::string dn = "CN=" + name + "," + zones;
        addZone(*d.binding, zoneKind(kind), dn);
        return d.dir->get(dn);
    }
    QMStorePtr store(int version, const std::string& name = "z")
    {
        return QMStore::Create(d.binding, zone(version == 1 ? "classic-rfc" : "tree-rfc", name), version, true);
    }
    // Reads the times from the directory, not from the store in hand. Assignments come first, then
    // the two times that saving a role moves. They are turned into seconds so that they compare
    // with time().
    std::vector<int64_t> ngTimes(const QMStorePtr& s)
    {
        Int64 a, ro, ri;
        sam::SamParser::ParseV2StoreData(d.dir->get(s->getStoreObject().dn()).getString(AZ_APP_DATA, ""), a, ro, ri);
        return {FileTimeToTime(a), FileTimeToTime(ro), FileTimeToTime(ri)};
    }
    // Old, known times on the store object, loaded by a fresh open.
    QMStorePtr withOldTimes(const QMStorePtr& s)
    {
        // Three different values, so that a time written to the wrong place shows.
        d.dir->set(s->getStoreObject().dn(), AZ_APP_DATA,
                   {sam::SamParser::WriteV2StoreData(TimeToFileTime(100), TimeToFileTime(200), TimeToFileTime(300))});
        return QMStore::Open(d.binding, d.dir->get(s->zoneDN()));
    }
};

TEST_F(QMFake, AFailedTimeWriteIsReportedAndWrittenWithTheNextChange)
{
    QMStorePtr s = withOldTimes(store(2));
    PamAppPtr app = s->newPamApp("web");
    app->setApp("httpd");
    // A new right goes out as an add, so the first update is the one that writes the change time.
    // Only that second step fails.
    d.dir->failNext(FakeOp::Update, 1, 50, "Insufficient access");
    EXPECT_EQ("Saved " + app->dn() + ", but could not write the change time: Insufficient access",
              Failure([&] { s->savePamApp(app); }));
    EXPECT_TRUE(d.dir->exists(app->dn())) << "the right itself was written";
    EXPECT_FALSE(app->isNew);
    EXPECT_EQ((std::vector<int64_t>{100, 200, 300}), ngTimes(s));

    // The mark stayed: the next change of any kind writes the rights time.
    const int64_t before = time(nullptr);
    // The clock was read before this save, so a time written within the same second still passes
    // the comparison below.
    QMScopePtr scope = s->openNullScope();
    scope->saveRole(scope->newRole("web"));
    std::vector<int64_t> t = ngTimes(s);
    EXPECT_EQ(100, t[0]) << "assignments untouched";
    EXPECT_GE(t[1], before);
    EXPECT_GE(t[2], before);
}

TEST_F(QMFake, AFailedWriteLeavesTheObjectsInMemoryAsTheyWere)
{
    QMStorePtr s = store(1);
    auto classic = std::dynamic_pointer_cast<QMClassicStore>(s);
    // If a change were already due here, the same check after the failed writes would prove
    // nothing.
    ASSERT_FALSE(classic->isChanged());
    struct Case {
        const char* what;
        FakeOp op;
        // Returns a reference, so that the checks look at the object in hand after the failed
        // write and not at a copy.
        std::function<vorn::ADObject&()> object;
        std::function<void()> write;
        std::function<bool()> stillNew;
    };
    PamAppPtr app = s->newPamApp("web");
    app->setApp("httpd");
    QMCommandPtr cmd = s->newQMCommand("ls");
    cmd->cmd = "/bin/ls";
    QMScopePtr scope = s->openNullScope();
    QMRolePtr role = scope->newRole("ops");
    RSEnvPtr env = s->newRestrictEnv("shell");
    const std::vector<Case> cases = {
        {"PAM right", FakeOp::Add, [&]() -> vorn::ADObject& { return app->object; }, [&] { s->savePamApp(app); },
         [&] { return app->isNew; }},
        {"command", FakeOp::Add, [&]() -> vorn::ADObject& { return cmd->object; }, [&] { s->saveQMCommand(cmd); },
         [&] { return cmd->isNew; }},
        {"role", FakeOp::Add, [&]() -> vorn::ADObject& { return role->object; }, [&] { scope->saveRole(role); },
         [&] { return role->isNew; }},
        {"environment", FakeOp::Add, [&]() -> vorn::ADObject& { return env->object; },
         [&] { s->saveRestrictEnv(env); }, [&] { return env->isNew; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Compared before and after instead of expected to be absent: what matters is that the
        // failed save neither adds the data nor drops it.
        const bool hadData = c.object().attributeExists(AZ_APP_DATA, false);
        d.dir->failNext(c.op, 1, 53, "Unwilling to perform");
        EXPECT_EQ("Unwilling to perform", Failure(c.write));
        EXPECT_TRUE(c.stillNew());
        EXPECT_EQ(hadData, c.object().attributeExists(AZ_APP_DATA, false));
        EXPECT_FALSE(d.dir->exists(c.object().dn()));
        // From the second case on, this also shows that the successful save before it left no
        // change time waiting.
        EXPECT_FALSE(classic->isChanged()) << "no change time is due";
        c.write(); // and the same save works once the directory does
        EXPECT_FALSE(c.stillNew());
    }

    // an update that fails keeps the edit for the next try
    cmd->pri = 5;
    // The loop has saved the command, so it is no longer new and this save is an update, not an
    // add.
    d.dir->failNext(FakeOp::Update, 1, 53, "Unwilling to perform");
    EXPECT_NE("", Failure([&] { s->saveQMCommand(cmd); }));
    s->saveQMCommand(cmd);
    // The command "ls" is stored, and looked up, as "pc-ls".
    EXPECT_EQ(5, std::dynamic_pointer_cast<QMCommand>(s->findRight("pc-ls"))->pri);
}

TEST_F(QMFake, OnlyAMissingObjectCountsAsAbsent)
{
    QMStorePtr classic = store(1);
    QMStorePtr ng = store(2, "t");
    const std::vector<std::pair<const char*, std::function<void()>>> checks = {
        {"role", [&] { classic->openNullScope()->newRole("ops"); }},
        {"right", [&] { ng->newPamApp("web"); }},
        {"command", [&] { classic->newQMCommand("ls"); }},
        {"environment", [&] { classic->newRestrictEnv("shell"); }},
    };
    for (const auto& [what, check] : checks) {
        SCOPED_TRACE(what);
        // One failure is set and each check runs twice: the first call meets the refused read, the
        // second finds that the object does not exist and goes on.
        d.dir->failNext(FakeOp::Fetch, 1, 50, "Insufficient access");
        EXPECT_EQ("Insufficient access", Failure(check)) << "a refused read is no answer";
        EXPECT_EQ("", Failure(check)) << "a missing object is";
    }
    // Creating the stores has already added objects, so only a rise above this count would mean a
    // write.
    const int adds = d.dir->count(FakeOp::Add);
    d.dir->failNext(FakeOp::Search, 1, 51, "Busy");
    EXPECT_EQ("Busy", Failure([&] { ng->createMachineScope("web01"); }));
    EXPECT_EQ(adds, d.dir->count(FakeOp::Add)) << "nothing written";
    // The failure is used up, so the same call must now succeed; an exception here fails the test.
    ng->createMachineScope("web01");
}

TEST_F(QMFake, UnreadableMembersAreReportedAndLeftOut)
{
    QMStorePtr s = store(1);
    QMScopePtr scope = s->openNullScope();
    RSEnvPtr env = s->newRestrictEnv("shell");
    s->saveRestrictEnv(env);
    RestrictCommandPtr cat = s->newRestrictCommand("cat", env);
    cat->cmd = "/bin/cat";
    s->saveRestrictCommand(cat);
    QMCommandPtr ls = s->newQMCommand("ls");
    ls->cmd = "/bin/ls";
    s->saveQMCommand(ls);
    QMRolePtr role = scope->newRole("ops");
    role->addRight(ls);
    scope->saveRole(role);
    // Members whose objects went away behind the store's back (a directory
    // that keeps dangling links), and one that is no right at all.
    const std::string gone = "CN=pc-gone," + s->containerDN(AZ_OP_CONTAINER);
    // This object exists and can be read, so it takes another path than the missing one: it fails
    // on its type.
    const std::string odd = s->getApplication().dn();
    // The good right stands between two bad ones, so the listing has to carry on after an
    // unreadable member.
    d.dir->set(role->dn(), AZ_TASK_OPS, {gone, ls->dn(), odd});
    d.dir->set(env->dn(), AZ_TASK_OPS, {cat->dn(), gone});

    testing::internal::CaptureStderr();
    std::list<QMRightPtr> rights;
    // Looked up anew, since the role in hand was saved with ls alone.
    scope->findRole("ops")->getRoleRights(rights);
    std::list<QMRightPtr> cmds;
    s->getRestrictEnv("shell")->getRestrictEnvCmds(cmds);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(1u, rights.size());
    EXPECT_EQ("ls", rights.front()->getName());
    ASSERT_EQ(1u, cmds.size());
    EXPECT_EQ("shell-cat", cmds.front()->getName());
    EXPECT_NE(std::string::npos, err.find("Warning: cannot read right " + gone + " of role ops")) << err;
    EXPECT_NE(std::string::npos, err.find("Warning: cannot read right " + odd + " of role ops: unknown right type"))
        << err;
    EXPECT_NE(std::string::npos, err.find("Warning: cannot read command " + gone + " of restricted environment shell"))
        << err;

    // a directory that cannot answer ends the listing
    QMRolePtr again = scope->findRole("ops");
    // Set after the role was found, so the failure hits the read of a member. Busy does not mean
    // missing, so it is passed on instead of becoming a warning.
    d.dir->failNext(FakeOp::Fetch, 1, 51, "Busy");
    EXPECT_EQ("Busy", Failure([&] {
                  std::list<QMRightPtr> r;
                  again->getRoleRights(r);
              }));
}

TEST_F(QMFake, ACommandAlreadyListedIsRefusedBeforeAnythingIsWritten)
{
    QMStorePtr s = store(1);
    RSEnvPtr env = s->newRestrictEnv("shell");
    s->saveRestrictEnv(env);
    RestrictCommandPtr ls = s->newRestrictCommand("ls", env);
    ls->cmd = "/bin/ls";
    // listed as the directory may spell it
    d.dir->set(env->dn(), AZ_TASK_OPS, {lower(ls->dn())});
    // Refreshes the environment in hand so that it carries the edited list.
    env->object = d.dir->get(env->dn());
    d.dir->clearRequests();
    EXPECT_EQ("Restricted command already in this environment", Failure([&] { s->saveRestrictCommand(ls); }));
    EXPECT_EQ(0, d.dir->count(FakeOp::Add) + d.dir->count(FakeOp::Update));
    EXPECT_FALSE(d.dir->exists(ls->dn()));

    // When the environment cannot take the command, the command goes too.
    d.dir->set(env->dn(), AZ_TASK_OPS, {});
    env->object = d.dir->get(env->dn());
    // The command is added first and the environment updated after it, so this failure comes when
    // the command already exists and must be taken back.
    d.dir->failNext(FakeOp::Update, 1, 53, "Unwilling to perform");
    EXPECT_EQ("Unwilling to perform; the command " + ls->dn() + " was removed again",
              Failure([&] { s->saveRestrictCommand(ls); }));
    EXPECT_FALSE(d.dir->exists(ls->dn()));
    EXPECT_TRUE(ls->isNew);
    // A link left here in memory would make the retry below fail as already listed.
    EXPECT_TRUE(env->object[AZ_TASK_OPS].empty());
    s->saveRestrictCommand(ls);
    EXPECT_EQ(std::vector<std::string>{ls->dn()}, d.dir->values(env->dn(), AZ_TASK_OPS));
}

TEST_F(QMFake, DefaultRolesListTheirRightsInOrder)
{
    QMStorePtr s = store(2);
    const std::string ops = s->containerDN(AZ_OP_CONTAINER);
    const std::string tasks = s->containerDN(AZ_TASK_CONTAINER);
    auto right = [&](const char* cn) { return vorn::DN::childDN(ops, cn); };
    // Lowers the case, as spelling does not matter here, but keeps the order of the values, which
    // does.
    auto held = [&](const char* role) {
        std::vector<std::string> out;
        for (const std::string& v : d.dir->values(vorn::DN::childDN(tasks, role), AZ_TASK_OPS))
            out.push_back(lower(v));
        return out;
    };
    EXPECT_EQ((std::vector<std::string>{lower(right("pam-ssh")), lower(right("pam-sshd")),
                                        lower(right("pam-qmssh-shell"))}),
              held("role-winscp"));
    EXPECT_EQ(std::vector<std::string>{lower(right("pam-login-all"))}, held("role-UNIX Login"));
    // A role without rights has no such attribute at all, rather than an empty one.
    EXPECT_FALSE(d.dir->get(vorn::DN::childDN(tasks, "role-Windows Login")).attributeExists(AZ_TASK_OPS, false));
}

TEST_F(QMFake, RightsOfAZoneInAnotherDomainComeWithThatStore)
{
    FakeDomain other("other.test", "S-1-5-21-7-8-9");
    // Both domains are bound in one interpreter, so a DN can lead to the binding of its own
    // domain.
    other.bindIn(interp.ctx());
    const std::string otherZones = "OU=zones," + other.dir->domainDN();
    other.dir->seedContainer(otherZones);
    addZone(*other.binding, zoneKind("tree-rfc"), "CN=parent," + otherZones);
    QMStorePtr parent = QMStore::Create(other.binding, other.dir->get("CN=parent," + otherZones), 2, true);
    QMStorePtr child = store(2);

    // The child has a pam-sshd of its own, so the zone name below tells which of the two came
    // back.
    QMRightPtr r = child->fetchRight(parent->findRight("pam-sshd")->dn());
    EXPECT_EQ("parent", r->getZoneName());
    ASSERT_TRUE(r->store);
    EXPECT_EQ(other.binding, r->store->getBinding());
    // A DN of the child's own zone gives back the same store object, not a second one opened for
    // it.
    EXPECT_EQ(child, child->storeFromDN(child->findRight("pam-sshd")->dn()));
}

TEST_F(QMFake, CorruptStoreDataNamesTheStoreObject)
{
    QMStorePtr s = store(2);
    d.dir->set(s->getStoreObject().dn(), AZ_APP_DATA, {"roles=soon"});
    EXPECT_EQ("Bad authorization data in " + s->getStoreObject().dn() + ": Malformed store data: roles \"soon\"",
              Failure([&] { QMStore::Open(d.binding, d.dir->get(s->zoneDN())); }));
    QMStorePtr c = store(1, "c");
    // Starts with digits on purpose: a parser that stopped at the first other character would take
    // it as 12.
    d.dir->set(c->getStoreObject().dn(), AD_WBEM_PATH, {"smartrefresh:12x"});
    EXPECT_NE(std::string::npos,
              Failure([&] { QMStore::Open(d.binding, d.dir->get(c->zoneDN())); }).find("Bad change time in "));
}

} // namespace
