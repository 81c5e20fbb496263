// Rights, commands, restricted environments, roles and role assignments of
// stores on the test DC: made, read, changed, listed and deleted, with the
// refusals on the way.
#include "qm_dc_support.h"

#include <algorithm>

namespace {

// The result is a set: order is lost and equal names collapse into one. Tests that care about
// either check the list's size or build a vector instead.
template <class T> std::set<std::string> namesOf(const std::list<std::shared_ptr<T>>& list)
{
    std::set<std::string> out;
    for (const auto& x : list)
        out.insert(x->getName());
    return out;
}

// In a tree store the right's name forms the cn and the application string is a separate field. In
// a classic store the name is the application string itself, which is why the rules on allowed
// characters and duplicates differ between the two halves.
TEST_F(QMDcTest, PamRightsOfBothGenerations)
{
    QMStorePtr ng = store(2);
    // hierarchical: named by the cn, the application set apart
    PamAppPtr app = ng->newPamApp("  login all ");
    // The blanks around the name are trimmed before the cn is built: "  login all " becomes
    // pam-login all. Both sides are lowered because the comparison should not hang on the case of
    // the DN.
    EXPECT_EQ(lower("CN=pam-login all," + ng->containerDN(AZ_OP_CONTAINER)), lower(app->dn()));
    EXPECT_EQ("login all", app->getName());
    EXPECT_EQ("", app->getApp());
    // newPamApp only prepares the object in memory. The application is checked at the save, and
    // the refusal comes before anything is written.
    EXPECT_EQ("Must set PAM application string", Failure([&] { ng->savePamApp(app); }));
    EXPECT_FALSE(exists(app->dn()));
    app->setApp(" qmssh-* ");
    app->setDescription("every ssh service");
    ng->savePamApp(app);
    EXPECT_FALSE(app->isNew);
    EXPECT_NE("", app->getCreateTime()) << "read back after the write";
    // findRight takes the cn with its prefix and returns the base type. The cast gives null for
    // another kind of right, hence the ASSERT before it is used.
    auto found = std::dynamic_pointer_cast<PamApp>(ng->findRight("pam-login all"));
    ASSERT_TRUE(found);
    EXPECT_EQ("qmssh-*", found->getApp());
    EXPECT_EQ("every ssh service", found->getDescription());
    EXPECT_EQ("app=qmssh-*", read(app->dn()).getString(AZ_APP_DATA, ""));
    EXPECT_EQ("Right already in zone", Failure([&] { ng->newPamApp("login all"); }));
    // The asterisk is refused in a name although the application string saved above, qmssh-*,
    // contains one.
    EXPECT_EQ("Only alphanumeric, space, '.', '_' and '-' is valid in the name",
              Failure([&] { ng->newPamApp("qmssh-*"); }));
    std::list<PamAppPtr> apps;
    ng->listPamApps(apps);
    // One right was saved here, so a new tree store starts with 13 PAM rights. The refused names
    // added nothing.
    EXPECT_EQ(14u, apps.size());
    EXPECT_EQ(1u, namesOf(apps).count("login all"));
    // A right that was never saved cannot be deleted. Its preparation alone leaves no object
    // behind.
    EXPECT_EQ("PamApp has not been created", Failure([&] { ng->deletePamApp(ng->newPamApp("unsaved")); }));
    ng->deletePamApp(found);
    EXPECT_FALSE(exists(app->dn()));

    // classic: anything but empty, a GUID in the cn, applications unique
    QMStorePtr classic = store(1, "c");
    PamAppPtr dup = classic->newPamApp("ftp");
    // A new classic store already holds ftp. The clash is found when saving, not in newPamApp,
    // which is the reverse of the tree store's name check above.
    EXPECT_EQ("PAM application [ftp] already exists.", Failure([&] { classic->savePamApp(dup); }));
    PamAppPtr odd = classic->newPamApp(" my app* ");
    EXPECT_EQ("my app*", odd->getName());
    classic->savePamApp(odd);
    classic->savePamApp(odd); // its own application is no duplicate
    const std::string cn = vorn::DN::cnFromDn(odd->dn());
    // The first four characters of the cn are the prefix; the rest has to be a well-formed GUID.
    EXPECT_TRUE(vorn::Guid::isValidGuidStringFormat(cn.substr(4))) << cn;
    EXPECT_THROW(classic->findRight("pam-my app*"), LDAPException) << "the cn holds a GUID";
    // In a classic store a right is found by the cn read from its DN, because the GUID cannot be
    // derived from the name.
    EXPECT_EQ("my app*", std::dynamic_pointer_cast<PamApp>(classic->findRight(cn))->getApp());
}

TEST_F(QMDcTest, PrivilegedCommandsKeepWhatTheirGenerationStores)
{
    // Both generations run the same steps in zones of their own, z1 and z2, so the first round
    // leaves nothing that the second could run into.
    for (int version : {1, 2}) {
        SCOPED_TRACE(version);
        QMStorePtr s = store(version, "z" + std::to_string(version));
        QMCommandPtr c = s->newQMCommand(" ls ");
        // The defaults of a new command: the umask is octal 077, and priority and form are both
        // zero. The values set below differ from these, so reading them back proves that they were
        // stored.
        EXPECT_EQ(077, c->umask);
        EXPECT_EQ(16, c->flags);
        EXPECT_EQ(0, c->pri + c->form);
        EXPECT_EQ("Command cannot be empty", Failure([&] { s->saveQMCommand(c); }));
        // Blanks alone count as an empty command, yet the blanks around a real command are kept,
        // as the read back below shows.
        c->cmd = "   ";
        EXPECT_EQ("Command cannot be empty", Failure([&] { s->saveQMCommand(c); }));
        EXPECT_FALSE(exists(c->dn()));
        c->cmd = " /bin/ls -l ";
        c->form = 1;
        c->qmdo_runas = "root";
        c->qmsh_runas = "$";
        c->pri = 7;
        c->umask = 022;
        c->setKeepEnv("HOME");
        c->setDelEnv("LD_PRELOAD");
        c->path = "USERPATH";
        c->add = "A=1;B=%2";
        c->flags = 3;
        c->selinux_role = "sysadm_r";
        c->selinux_type = "sysadm_t";
        c->digest = "sha256:00ff";
        s->saveQMCommand(c);
        // The stored id tells the generations apart: 16777217 is 0x01000001 for classic and
        // 83886081 is 0x05000001 for tree stores. The foreign command further down is made by
        // giving it the id of the other generation.
        EXPECT_EQ(version == 1 ? "16777217" : "83886081", read(c->dn()).getString(AZ_OPERATION_ID, ""));

        auto back = std::dynamic_pointer_cast<QMCommand>(s->findRight("pc-ls"));
        ASSERT_TRUE(back);
        EXPECT_EQ("ls", back->getName());
        EXPECT_EQ(" /bin/ls -l ", back->getCommand()) << "stored as set";
        EXPECT_EQ((std::vector<int>{1, 7, 022, 3}), (std::vector<int>{back->form, back->pri, back->umask, back->flags}));
        EXPECT_EQ((std::vector<std::string>{"root", "HOME", "LD_PRELOAD", "USERPATH", "A=1;B=%2"}),
                  (std::vector<std::string>{back->qmdo_runas, back->getKeepEnv(), back->getDelEnv(), back->path,
                                            back->add}));
        // a classic store keeps one run-as and no SELinux or digest fields
        const std::string kept = back->qmsh_runas + back->selinux_role + back->selinux_type + back->digest;
        // Joining the four fields lets one comparison cover them: an empty string means that none
        // of them was kept. The qmdo run-as, checked above, survives in both generations.
        EXPECT_EQ(version == 1 ? "" : "$sysadm_rsysadm_tsha256:00ff", kept);

        // Saving an object that was read back updates the entry in place; the right is found again
        // under the same cn with the new priority.
        back->pri = 9;
        s->saveQMCommand(back);
        EXPECT_EQ(9, std::dynamic_pointer_cast<QMCommand>(s->findRight("pc-ls"))->pri);

        // commands of the other generation are not this store's
        vorn::ADObject foreign(vorn::DN::childDN(s->containerDN(AZ_OP_CONTAINER), "pc-other"));
        foreign["objectClass"] = "msDS-AzOperation";
        foreign[AZ_OPERATION_ID] = version == 1 ? 0x05000001 : 0x01000001;
        binding->add(foreign);
        std::list<QMCommandPtr> cmds;
        s->listQMCommands(cmds);
        // The listing passes over the foreign command silently, while a look-up that names it
        // throws. Code that walks a store therefore need not expect errors for such entries.
        EXPECT_EQ(std::set<std::string>{"ls"}, namesOf(cmds));
        EXPECT_EQ("unknown right type", Failure([&] { s->findRight("pc-other"); }));
        EXPECT_EQ(foreign.dn() + " is not a QM command", Failure([&] { s->getQMCommand(foreign.dn()); }));
        // The getters by DN check the kind of right they were asked for, so a valid DN of another
        // kind is an error, not a null result.
        EXPECT_EQ(c->dn() + " is not a PAM application right", Failure([&] { s->getPamApp(c->dn()); }));

        EXPECT_EQ("QM command has not been created", Failure([&] { s->deleteQMCommand(s->newQMCommand("new")); }));
        s->deleteQMCommand(back);
        EXPECT_FALSE(exists(c->dn()));
    }
}

TEST_F(QMDcTest, RestrictedEnvironmentsAndTheirCommands)
{
    QMStorePtr s = store(1);
    RSEnvPtr env = s->newRestrictEnv(" shell ");
    EXPECT_EQ("shell", env->getName());
    // A command may be prepared for an environment that is not saved yet. Only the save refuses
    // it, because the command's DN must be entered in the environment's own object.
    RestrictCommandPtr early = s->newRestrictCommand("ls", env);
    early->cmd = "/bin/ls";
    EXPECT_EQ("Restricted environment is not saved yet. Please save it before adding restricted commands",
              Failure([&] { s->saveRestrictCommand(early); }));
    EXPECT_FALSE(exists(early->dn()));
    env->setDescription("a small shell");
    s->saveRestrictEnv(env);
    EXPECT_EQ("Restricted environment already in zone", Failure([&] { s->newRestrictEnv("shell"); }));
    vorn::ADObject envObj = read(env->dn());
    // The default passed is true, so a missing attribute would fail here: the task has to be
    // marked explicitly as no role.
    EXPECT_FALSE(envObj.getBool(AZ_TASK_IS_ROLE, true));
    EXPECT_EQ("a small shell", envObj.getString(AD_DESCRIPTION, ""));

    RestrictCommandPtr ls = s->newRestrictCommand(" ls ", env);
    // The environment's name is part of both the cn, rs-shell-ls, and the command's name,
    // shell-ls. The same command name can thus be used in several environments.
    EXPECT_EQ(lower("CN=rs-shell-ls," + s->containerDN(AZ_OP_CONTAINER)), lower(ls->dn()));
    EXPECT_EQ("shell-ls", ls->getName());
    EXPECT_EQ(077, ls->umask);
    EXPECT_EQ("Command cannot be empty", Failure([&] { s->saveRestrictCommand(ls); }));
    ls->cmd = "/bin/ls";
    ls->qmsh_runas = "$";
    s->saveRestrictCommand(ls);
    // Saving a new command writes two places: the command's own object and the environment's list
    // of operations, which is read from the directory here.
    EXPECT_EQ(std::vector<std::string>{ls->dn()}, values(env->dn(), AZ_TASK_OPS));
    ls->pri = 4;
    s->saveRestrictCommand(ls); // an update: the member list is left alone
    EXPECT_EQ(std::vector<std::string>{ls->dn()}, values(env->dn(), AZ_TASK_OPS));
    RestrictCommandPtr cat = s->newRestrictCommand("cat", env);
    cat->cmd = "/bin/cat";
    s->saveRestrictCommand(cat);

    auto back = std::dynamic_pointer_cast<RestrictCommand>(s->findRight("rs-shell-ls"));
    ASSERT_TRUE(back);
    // The qmsh run-as survives in a classic store for a restricted command, whereas a privileged
    // command of the same generation comes back without it.
    EXPECT_EQ("$", back->qmsh_runas);
    EXPECT_EQ("", back->qmdo_runas);
    EXPECT_EQ(4, back->pri);
    EXPECT_FALSE(back->env) << "a command read back carries no environment";
    EXPECT_TRUE(back->isLocalSupported());

    // environments only, not roles or other task objects
    QMScopePtr scope = s->openNullScope();
    // The role takes the name of the environment and is still accepted, so the check for an
    // existing name does not reach across the two kinds.
    scope->saveRole(scope->newRole("shell"));
    vorn::ADObject other(vorn::DN::childDN(s->containerDN(AZ_TASK_CONTAINER), "task-x"));
    other["objectClass"] = "msDS-AzTask";
    binding->add(other);
    std::list<RSEnvPtr> envs;
    s->getRestrictEnvs(envs);
    EXPECT_EQ(std::set<std::string>{"shell"}, namesOf(envs));
    RSEnvPtr again = s->getRestrictEnv(" shell ");
    std::list<QMRightPtr> members;
    again->getRestrictEnvCmds(members);
    EXPECT_EQ((std::set<std::string>{"shell-ls", "shell-cat"}), namesOf(members));
    std::list<RestrictCommandPtr> all;
    s->listRestrictCommands(all);
    // Counts the commands by the store's listing, independent of the membership list that the
    // environment's own look-up goes through.
    EXPECT_EQ(2u, all.size());
    PamAppPtr pam;
    {
        std::list<PamAppPtr> apps;
        s->listPamApps(apps);
        // No PAM right was made in this test; front() relies on those that a new classic store
        // starts with.
        pam = apps.front();
    }
    EXPECT_EQ(pam->dn() + " is not a restricted command", Failure([&] { s->getRestrictCommand(pam->dn()); }));

    EXPECT_EQ("Restricted environment has not been created",
              Failure([&] { s->deleteRestrictEnv(s->newRestrictEnv("unsaved")); }));
    EXPECT_EQ("Restricted command has not been created",
              Failure([&] { s->deleteRestrictCommand(s->newRestrictCommand("x", env)); }));
    // Deleting the environment takes its commands ls and cat with it, but leaves the unrelated
    // task object in the same container alone.
    s->deleteRestrictEnv(again);
    EXPECT_FALSE(exists(env->dn()));
    EXPECT_FALSE(exists(ls->dn()));
    EXPECT_FALSE(exists(cat->dn()));
    EXPECT_TRUE(exists(other.dn()));
}

TEST_F(QMDcTest, HierarchicalRoles)
{
    QMStorePtr s = store(2);
    QMScopePtr scope = s->openNullScope();
    // A right that a new tree store already holds; its cn has hyphens where other names here have
    // blanks.
    QMRightPtr loginAll = s->findRight("pam-login-all");
    QMCommandPtr ls = s->newQMCommand("ls");
    ls->cmd = "/bin/ls";
    s->saveQMCommand(ls);

    QMRolePtr role = scope->newRole("  web admins ");
    EXPECT_EQ("web admins", role->getName());
    EXPECT_EQ(lower("CN=role-web admins," + scope->containerDN(AZ_TASK_CONTAINER)), lower(role->dn()));
    role->addRight(loginAll);
    role->addRight(ls);
    // The duplicate is refused in memory, before the role has been saved.
    EXPECT_EQ("Right already in role", Failure([&] { role->addRight(ls); }));
    role->setDescription("web");
    // Cleared first, so that the 0x5b read back below owes nothing to a default value.
    role->sysrights = 0;
    role->setSysrights(0x5b);
    role->setVisible(false);
    role->customattr = "k=v;x";
    // Twenty bytes of 0x01 and a last one of 0xff: none of them is printable text, so the read
    // back shows that the 21 bytes pass through storage as binary data.
    role->timebox = std::string(21, '\x01');
    role->timebox[20] = '\xff';
    scope->saveRole(role);
    EXPECT_EQ("Role already in zone", Failure([&] { scope->newRole("web admins"); }));

    QMRolePtr back = scope->findRole(" web admins ");
    EXPECT_FALSE(back->isNew);
    EXPECT_EQ(0x5bu, back->getSysrights());
    EXPECT_FALSE(back->visible);
    EXPECT_EQ("k=v;x", back->customattr);
    EXPECT_EQ(role->timebox, back->timebox);
    EXPECT_EQ("web", back->getDescription());
    std::list<QMRightPtr> rights;
    back->getRoleRights(rights);
    EXPECT_EQ((std::set<std::string>{"login-all", "ls"}), namesOf(rights));
    // The role was read anew, and ls is the object made before it, so the right is matched
    // although the role did not hand it out.
    back->removeRight(ls);
    back->removeRight(ls); // not held: nothing changes
    scope->saveRole(back);
    // The list is used a second time; names left over from the first read would hide whether the
    // removal was stored.
    rights.clear();
    scope->findRole("web admins")->getRoleRights(rights);
    EXPECT_EQ(std::set<std::string>{"login-all"}, namesOf(rights));

    // local users: no PAM rights, refused at the save of a new role
    QMRolePtr local = scope->newRole("local ops");
    local->setAllowLocalUser(true);
    // While the role is new, addRight accepts a right that does not fit and the save refuses it.
    // Once the role is saved, the same call throws at once, as checked below.
    local->addRight(loginAll);
    EXPECT_EQ("Cannot add login-all to current role. Current role supports local user role assignment while "
              "login-all does not",
              Failure([&] { scope->saveRole(local); }));
    EXPECT_FALSE(exists(local->dn()));
    // The failed save leaves the role marked as new, so the caller can remove the offending right
    // and save the same object again.
    EXPECT_TRUE(local->isNew);
    local->removeRight(loginAll);
    local->addRight(ls);
    scope->saveRole(local);
    QMRolePtr saved = scope->findRole("local ops");
    EXPECT_TRUE(saved->allowLocalUser);
    EXPECT_EQ("Right is not supported for this role", Failure([&] { saved->addRight(loginAll); }));
    EXPECT_EQ("allowLocalUser can only be set during role creation",
              Failure([&] { saved->setAllowLocalUser(false); }));

    std::list<QMRolePtr> roles;
    scope->getRoles(roles);
    EXPECT_EQ(11u, roles.size()) << "nine defaults and two";
    EXPECT_EQ("Role has not been created", Failure([&] { scope->deleteRole(scope->newRole("unsaved")); }));
    scope->deleteRole(saved);
    EXPECT_FALSE(exists(saved->dn()));
    // A missing role is reported by an exception, not by a null pointer.
    EXPECT_THROW(scope->findRole("local ops"), LDAPException);
}

// A classic role holds either privileged commands or one restricted environment. Setting one side
// drops the other, and the system rights follow: 8 without an environment, 0 with one.
TEST_F(QMDcTest, ClassicRolesHoldCommandsOrAnEnvironment)
{
    QMStorePtr s = store(1);
    QMScopePtr scope = s->openNullScope();
    QMCommandPtr ls = s->newQMCommand("ls");
    ls->cmd = "/bin/ls";
    s->saveQMCommand(ls);
    std::list<PamAppPtr> apps;
    s->listPamApps(apps);
    PamAppPtr ssh;
    // Classic cns hold GUIDs, so the right cannot be fetched as pam-ssh; the list is searched by
    // application string instead.
    for (const PamAppPtr& a : apps)
        if (a->getApp() == "ssh")
            ssh = a;
    ASSERT_TRUE(ssh);
    RSEnvPtr env = s->newRestrictEnv("shell");
    s->saveRestrictEnv(env);
    RestrictCommandPtr rcat = s->newRestrictCommand("cat", env);
    rcat->cmd = "/bin/cat";
    s->saveRestrictCommand(rcat);

    QMRolePtr role = scope->newRole("ops");
    EXPECT_EQ(8u, role->getSysrights());
    role->addRight(ls);
    role->addRight(ssh);
    role->timebox = std::string(21, 'T');
    scope->saveRole(role);
    QMRolePtr back = scope->findRole("ops");
    EXPECT_EQ(8u, back->getSysrights()) << "no environment";
    EXPECT_EQ(role->timebox, back->timebox);

    back->setRestrictEnv(env);
    // Setting the environment that the role already has is an error, even before the role is saved
    // with it.
    EXPECT_EQ("Restricted environment already in role", Failure([&] { back->setRestrictEnv(env); }));
    scope->saveRole(back);
    QMRolePtr withEnv = scope->findRole("ops");
    EXPECT_EQ(0u, withEnv->getSysrights());
    RSEnvPtr got;
    withEnv->getRoleRestrictEnv(got);
    ASSERT_TRUE(got);
    EXPECT_EQ("shell", got->getName());
    std::list<QMRightPtr> rights;
    withEnv->getRoleRights(rights);
    // the environment's commands, then the role's own rights: the command went
    EXPECT_EQ((std::vector<std::string>{"shell-cat", "ssh"}),
              ([&] {
                  // A vector, not namesOf, because the order is part of what is checked. Of the
                  // role's own rights ssh stays and ls is gone, while shell-cat comes from the
                  // environment.
                  std::vector<std::string> v;
                  for (const auto& r : rights)
                      v.push_back(r->getName());
                  return v;
              })());

    // a privileged command takes the environment's place
    withEnv->addRight(ls);
    scope->saveRole(withEnv);
    QMRolePtr cleared = scope->findRole("ops");
    EXPECT_EQ(8u, cleared->getSysrights());
    RSEnvPtr none;
    cleared->getRoleRestrictEnv(none);
    // The pointer passed in stays null when the role has no environment; no exception is thrown.
    EXPECT_FALSE(none);
}

// A role may hold rights of a store other than its own. Each right read back must carry the store
// it belongs to, since its zone name is taken from there.
TEST_F(QMDcTest, RightsOfAnotherZoneAreReadWithItsStore)
{
    QMStorePtr parent = store(2, "parent");
    QMStorePtr child = store(2, "child");
    // Taken from the parent's store and then added to a role of the child's, so the role refers to
    // an object outside its own zone.
    QMRightPtr inParent = parent->findRight("pam-ssh");
    QMScopePtr scope = child->openNullScope();
    QMRolePtr role = scope->newRole("cross");
    role->addRight(inParent);
    role->addRight(child->findRight("pam-sshd"));
    scope->saveRole(role);
    std::list<QMRightPtr> rights;
    scope->findRole("cross")->getRoleRights(rights);
    ASSERT_EQ(2u, rights.size());
    for (const QMRightPtr& r : rights) {
        if (r->getName() == "ssh") {
            EXPECT_EQ("parent", r->getZoneName());
            EXPECT_NE(child, r->store);
            // Compared by the DN of the application, not by pointer: the store behind the foreign
            // right need not be the object opened above, only stand for the same zone.
            EXPECT_EQ(parent->getApplication().dn(), r->store->getApplication().dn());
        } else {
            EXPECT_EQ("child", r->getZoneName());
            EXPECT_EQ(child, r->store) << "a right of the zone's own store is read with that store";
        }
    }
}

TEST_F(QMDcTest, AssignmentsOfEveryKind)
{
    QMStorePtr s = store(2);
    QMScopePtr scope = s->openNullScope();
    const std::string user = addUser("qmasg-u");
    const std::string group = addGroup("qmasg-g");
    // Both roles come with a new tree store. They are chosen because UNIX Login refuses local
    // assignees and local listed accepts them.
    QMRolePtr unixLogin = scope->findRole("UNIX Login");
    QMRolePtr localListed = scope->findRole("local listed");

    auto make = [&](const std::string& assignee, const std::string& ptype, const QMRolePtr& role) {
        AssignmentPtr a = std::make_shared<Assignment>(true);
        a->assignee = assignee;
        a->ptype = ptype;
        // The role is set last because setRole checks it against the kind of assignee. With "x"
        // and UNIX Login it throws here, before createAssignment is reached.
        a->setRole(role);
        return a;
    };
    AssignmentPtr toUser = make(user, "u", unixLogin);
    // The value exceeds 32 bits; cut to that width it would come back as 705032704.
    toUser->from = 5000000000LL; // past 2038
    toUser->to = -1;
    toUser->customattr = "c;1";
    toUser->setDescription("for the web");
    scope->createAssignment(toUser);
    // createAssignment fills in the object of the assignment, so the DN with its new GUID is known
    // to the caller afterwards.
    vorn::ADObject o = read(toUser->object.dn());
    const std::string cn = vorn::DN::cnFromDn(o.dn());
    EXPECT_EQ(0u, cn.find("ZPA_"));
    EXPECT_TRUE(vorn::Guid::isValidGuidStringFormat(cn.substr(4))) << cn;
    EXPECT_EQ(lower(unixLogin->dn()), lower(o.getString(AZ_ROLE_TASKS, "")));
    EXPECT_EQ(lower(user), lower(o.getString(AZ_ROLE_MEMBERS, "")));
    EXPECT_EQ("for the web", o.getString(AD_DESCRIPTION, ""));
    EXPECT_NE(std::string::npos, o.getString(AZ_APP_DATA, "").find("ptype=u"));
    // A fresh object with the same assignee and role is refused. The cn cannot reveal the clash,
    // as it holds a GUID.
    EXPECT_EQ("Role assignment already exists", Failure([&] { scope->createAssignment(make(user, "u", unixLogin)); }));
    EXPECT_FALSE(toUser->isNew) << "written, whatever follows";
    EXPECT_EQ("Cannot create old role assignment", Failure([&] { scope->createAssignment(toUser); }));

    scope->createAssignment(make(group, "g", unixLogin));
    AssignmentPtr allAd = make("all ad users", "a", unixLogin);
    scope->createAssignment(allAd);
    EXPECT_EQ("allAD", read(allAd->object.dn()).getString(AD_DISPLAY_NAME, ""));
    // An assignment to all AD users has no member value and is known by its display name alone,
    // whereas one to a user carries the user's DN as member.
    EXPECT_FALSE(read(allAd->object.dn()).attributeExists(AZ_ROLE_MEMBERS, true));
    EXPECT_EQ("Role is not allowed to be assigned to local user/group",
              Failure([&] { make("all unix users", "x", unixLogin); }));
    AssignmentPtr allUnix = make("all unix users", "x", localListed);
    scope->createAssignment(allUnix);
    EXPECT_EQ("allUnix", read(allUnix->object.dn()).getString(AD_DISPLAY_NAME, ""));
    scope->createAssignment(make("#1001@localhost", "#", localListed));
    scope->createAssignment(make("bob@localhost", "#", localListed)); // another local assignee
    scope->createAssignment(make("%wheel@localhost", "%", localListed));
    // Local assignees are no directory objects, yet a repeated pair of name and role is refused
    // for them too.
    EXPECT_EQ("Role assignment already exists",
              Failure([&] { scope->createAssignment(make("bob@localhost", "#", localListed)); }));

    struct Search {
        std::string trustee;
        size_t found;
    };
    // The two collective names match whatever their case. The user's DN finds one assignment only:
    // those to its group or to all AD users are not added to the result.
    for (const Search& q : std::vector<Search>{{"All AD Users", 1},
                                               {"ALL UNIX USERS", 1},
                                               {"bob@localhost", 1},
                                               {"%wheel@localhost", 1},
                                               {"nobody@localhost", 0},
                                               {user, 1},
                                               {group, 1}}) {
        std::list<AssignmentPtr> got;
        scope->getAssignments(q.trustee, got);
        EXPECT_EQ(q.found, got.size()) << q.trustee;
    }
    std::list<AssignmentPtr> byObject;
    scope->getAssignments(read(user), byObject);
    ASSERT_EQ(1u, byObject.size());
    AssignmentPtr mine = byObject.front();
    EXPECT_EQ(5000000000LL, mine->from);
    EXPECT_EQ(-1, mine->to);
    EXPECT_EQ("u", mine->ptype);
    EXPECT_EQ("c;1", mine->customattr);
    // The role's name is followed by a slash and the name of its zone, here the default z.
    EXPECT_EQ("UNIX Login/z", mine->getRoleName());
    std::list<AssignmentPtr> locals;
    scope->getAssignments("bob@localhost", locals);
    EXPECT_EQ("bob@localhost", locals.front()->assignee);
    std::list<AssignmentPtr> everyone;
    scope->getAssignments("all unix users", everyone);
    EXPECT_EQ("all unix users", everyone.front()->assignee);
    std::list<AssignmentPtr> all;
    scope->getAllAssignments(all, NoTest);
    // The user, the group, all AD users, all unix users, #1001, bob and %wheel make seven. The
    // refused attempts left nothing behind.
    EXPECT_EQ(7u, all.size());

    // an update that keeps the role is not checked; another role is
    mine->to = 6000000000LL;
    scope->updateAssignment(mine);
    EXPECT_EQ(6000000000LL, scope->getAssignmentByADCN(vorn::DN::cnFromDn(mine->object.dn()))->to);
    scope->createAssignment(make(user, "u", localListed));
    // The user now has a second assignment, to local listed. Setting the role's DN directly on the
    // first one makes the pair collide, and the update has to notice it.
    mine->role = localListed->dn();
    EXPECT_EQ("Role assignment already exists", Failure([&] { scope->updateAssignment(mine); }));
    EXPECT_EQ("Can not update new role assignment",
              Failure([&] { scope->updateAssignment(make(user, "u", unixLogin)); }));
    EXPECT_EQ("could not find assignment entry", Failure([&] { scope->getAssignmentByADCN("ZPA_nosuch"); }));
    // The assignment still carries the refused role in memory. The deletion nevertheless removes
    // the entry that its object names.
    scope->deleteAssignment(mine);
    EXPECT_FALSE(exists(mine->object.dn()));
}

TEST_F(QMDcTest, ClassicAssignmentsAreForDirectoryPrincipals)
{
    QMStorePtr s = store(1);
    QMScopePtr scope = s->openNullScope();
    QMRolePtr role = scope->newRole("ops");
    scope->saveRole(role);
    const std::string user = addUser("qmcasg-u");
    AssignmentPtr a = std::make_shared<Assignment>(true);
    a->assignee = "all ad users";
    a->ptype = "a";
    // The role's DN is put straight into the field, bypassing setRole, so the refusal below comes
    // from createAssignment itself.
    a->role = role->dn();
    EXPECT_EQ("Role in classic zone can only be assigned to aduser/adgroup.",
              Failure([&] { scope->createAssignment(a); }));
    // The same assignment is corrected and used again, as the refused creation leaves it fit for
    // another attempt.
    a->assignee = user;
    a->ptype = "u";
    a->customattr = "lost";
    a->from = 1;
    a->to = 2;
    scope->createAssignment(a);
    // Cleared by hand, so the refusal does not depend on what the creation left in the flag. The
    // classic message says "Can not", the tree one "Cannot".
    a->isNew = false;
    EXPECT_EQ("Can not create old role assignment", Failure([&] { scope->createAssignment(a); }));
    std::list<AssignmentPtr> got;
    scope->getAssignments(read(user), got);
    ASSERT_EQ(1u, got.size());
    // A classic store keeps the times but neither the kind of assignee nor the custom attribute;
    // both come back empty.
    EXPECT_EQ("", got.front()->ptype + got.front()->customattr);
    EXPECT_EQ(1, got.front()->from);
    EXPECT_EQ(2, got.front()->to);
    std::list<AssignmentPtr> none;
    scope->getAssignments("All AD Users", none);
    EXPECT_TRUE(none.empty()) << "a member value like any other";
}

TEST_F(QMDcTest, AssignmentSearchesPastOnePage)
{
    QMStorePtr s = store(2);
    QMScopePtr scope = s->openNullScope();
    const std::string role = scope->findRole("listed")->dn();
    const std::string user = addUser("qmpage-u");
    const std::string container = scope->containerDN(AZ_ROLE_CONTAINER);
    // More than a page of 100 of each kind, added plainly.
    auto add = [&](int i, const std::string& ptype, const char* attr, const std::string& value) {
        vorn::ADObject o(vorn::DN::childDN(container, "ZPA_bulk" + ptype + std::to_string(i)));
        o["objectClass"] = "msDS-AzRole";
        // The entries are written straight through the binding, because createAssignment would
        // refuse the second one with the same assignee and role.
        o[AZ_ROLE_TASKS] = role;
        if (attr)
            o[attr] = value;
        o[AZ_APP_DATA] = sam::SamParser::WriteV2AssignmentData(i, 0, ptype, "ptype=a");
        binding->add(o);
    };
    // With 105 entries of a kind, a search that stops after its first page of 100 would miss five.
    for (int i = 0; i < 105; ++i) {
        add(i, "a", AD_DISPLAY_NAME, "allAD");
        add(i, "u", AZ_ROLE_MEMBERS, user);
    }
    for (int i = 0; i < 102; ++i)
        add(i, "#", AD_DISPLAY_NAME, "bob@localhost");
    // The collective, directory and local trustees are searched by different attributes, so paging
    // is checked for each. The last trustee has no entries and must give an empty list, not an
    // error.
    for (const auto& [trustee, n] : std::vector<std::pair<std::string, size_t>>{
             {"all ad users", 105}, {user, 105}, {"bob@localhost", 102}, {"all unix users", 0}}) {
        std::list<AssignmentPtr> got;
        scope->getAssignments(trustee, got);
        EXPECT_EQ(n, got.size()) << trustee;
    }
    std::list<AssignmentPtr> all;
    scope->getAllAssignments(all, NoTest);
    // 105 for all AD users, 105 for the user and 102 for bob add up to 312, which takes the full
    // listing over several pages.
    EXPECT_EQ(312u, all.size());
}

} // namespace
