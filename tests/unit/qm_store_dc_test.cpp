// Stores on the test DC: the layout and default objects each generation
// writes, opening it again, the change times, scopes and delegation.
#include "qm_dc_support.h"

#include "zel/guid.h"

#include <map>
#include <thread>

namespace {

// Keyed by application, because the cn of a classic PAM right ends in a generated GUID and cannot
// be known beforehand. The map is compared whole, so a missing, extra or reworded entry fails.
const std::map<std::string, std::string> kClassicApps = {
    {"ftp", "PAM application for ftp on Solaris, HP-UX, Debian, IRIX, CentOS, Ubuntu"},
    {"login", "PAM application for: telnet - on Debian, Ubuntu, HPUX, SuSE. rlogin - on HPUX, SuSE 11. rsh - on HPUX"},
    {"remote", "PAM application for: telnet - on RedHat, Fedora, CentOS, ESX 3.5, Oracle Linux, Scientific Linux. "
               "rlogin - on RedHat, Fedora, CentOS. rsh - on RedHat, Fedora, CentOS"},
    {"sshd-kbdint", "PAM application for ssh on Solaris 10."},
    {"dtlogin",
     "PAM application for logging in from the UI on Solaris and HP-UX for the Common Desktop Environment (CDE)"},
    {"pure-ftpd", "PAM application for ftp on SuSE 9"},
    {"gdm", "PAM application for logging in from the UI on RedHat 9, Debian 4, RedHat Enterprise Desktop 5.2, "
            "Oracle Linux 5, Fedora, CentOS, Scientific Linux. Ubuntu"},
    {"vsftpd", "PAM application for ftp on RedHat 9, RedHat Enterprise Desktop 5.2, ESX 3.5, Oracle Linux 5, "
               "Fedora, Scientific Linux"},
    {"rlogin", "PAM application for: rlogin - on SuSE, Solaris. rsh - on SuSE, Solaris"},
    {"xdm", "PAM application for logging in from the UI on IRIX and SuSE 9."},
    {"sshd", "PAM application for: ssh - on all Linux and UNIX systems except Debian, AIX, and Ubuntu 6, 7"},
    {"ssh", "PAM application for: ssh - on Debian, Ubuntu 6, 7"},
    {"gdm-password", "PAM application for logging in from the UI on RHEL6.x"},
    {"su", "PAM application for su on all Linux and UNIX servers."},
};

// The texts are compared as stored, so data is the raw attribute value and not a parsed
// application name.
struct NGRight {
    const char* data;
    const char* description;
};
// Keyed by cn, which is fixed for these rights. The roles in the next table refer to the same
// keys, so renaming one here means changing it there too.
const std::map<std::string, NGRight> kNGRights = {
    {"pam-login-all", {"app=*", "Predefined global PAM permission. Do not delete"}},
    {"pam-ssh", {"app=ssh", "PAM application for: ssh - on Ubuntu 6, 7"}},
    {"pam-sshd", {"app=sshd", "PAM application for: ssh - on all Linux and UNIX systems except Ubuntu 6, 7"}},
    {"pam-qmssh-all", {"app=qmssh-*", "All of ssh services"}},
    {"pam-qmssh-shell", {"app=qmssh-shell", "Terminal tty/pty"}},
    {"pam-qmssh-exec", {"app=qmssh-exec", "Command execution"}},
    {"pam-qmssh-scp", {"app=qmssh-scp", "scp"}},
    {"pam-qmssh-sftp", {"app=qmssh-sftp", "sftp"}},
    {"pam-qmssh-direct-tcpip", {"app=qmssh-direct-tcpip", "Local/Dynamic port forwarding, ssh -L, ssh -D"}},
    {"pam-qmssh-tcpip-forward", {"app=qmssh-tcpip-forward", "Remote port forwarding, ssh -R"}},
    {"pam-qmssh-tunnel", {"app=qmssh-tunnel", "Tunnel device forwarding"}},
    {"pam-qmssh-x11-forwarding", {"app=qmssh-x11-forwarding", "X11 forwarding"}},
    {"pam-qmssh-subsystem", {"app=qmssh-subsystem", "External subsystem, except subsystem sftp"}},
};

// Holds the parsed values of a role, while rights lists the cns of the operations it links to. An
// empty list means that the link attribute must be absent.
struct NGRole {
    uint32_t sysrights;
    bool allowLocal, visible;
    std::vector<std::string> rights;
    const char* description;
};
// The four roles that link rights all carry 0xb, that is 8 + 2 + 1. The other five have no links
// and differ in their bits and flags.
const std::map<std::string, NGRole> kNGRoles = {
    {"role-listed", {0, false, true, {}, "Predefined system role for visible but non-login users."}},
    {"role-local listed", {0, true, true, {}, "Predefined system role for visible local users."}},
    {"role-always permit login",
     {0x40, true, true, {},
      "Predefined system role for users who are allowed to log in even when Logvane is not functioning."}},
    {"role-require MFA for login",
     {0x200, false, true, {},
      "Predefined system role for multi-factor authentication of users during login. Users must be enrolled in the "
      "Halvorin Cloud."}},
    {"role-Windows Login", {0x580, true, false, {}, "Predefined system role for general Windows login users."}},
    {"role-UNIX Login", {0xb, false, true, {"pam-login-all"}, "Predefined system role for general UNIX login users."}},
    {"role-scp",
     {0xb, false, true, {"pam-ssh", "pam-sshd", "pam-qmssh-scp"},
      "Predefined system role for granting scp right without explicit SSH login."}},
    {"role-sftp",
     {0xb, false, true, {"pam-ssh", "pam-sshd", "pam-qmssh-sftp"},
      "Predefined system role for granting sftp right without explicit SSH login."}},
    {"role-winscp",
     {0xb, false, true, {"pam-ssh", "pam-sshd", "pam-qmssh-shell"}, "Predefined system role for granting winscp right."}},
};

// The object class attribute has several values, since it also lists the parent classes, so each
// one is compared. The comparison is exact, including case.
bool hasClass(const vorn::ADObject& o, const char* cls)
{
    for (const std::string& c : o[AD_OBJECT_CLASS].getValues())
        if (c == cls)
            return true;
    return false;
}

// The layout both generations share; returns the application's cn.
std::string checkLayout(QMDcTest& t, const std::string& zoneDn, int version)
{
    const std::string storeDn = "CN=Authorization," + zoneDn;
    vorn::ADObject storeObj = t.read(storeDn);
    EXPECT_TRUE(hasClass(storeObj, "msDS-AzAdminManager"));
    // The application's cn is generated, so it is found by elimination: the store must have two
    // children, and the one left after removing the group container is the application.
    std::set<std::string> below = t.childNames(storeDn);
    EXPECT_EQ(2u, below.size());
    EXPECT_EQ(1u, below.count("AzGroupObjectContainer-Authorization"));
    below.erase("AzGroupObjectContainer-Authorization");
    // Taking begin() of an empty set would be undefined. The empty string makes the GUID check
    // fail with a message instead.
    const std::string g = below.empty() ? "" : *below.begin();
    EXPECT_TRUE(vorn::Guid::isValidGuidStringFormat(g)) << g;
    vorn::ADObject app = t.read("CN=" + g + "," + storeDn);
    EXPECT_TRUE(hasClass(app, "msDS-AzApplication"));
    EXPECT_EQ("SystemAuthorization", app.getString(AZ_APP_NAME, ""));
    // The version is the end of this marker, so version 1 is expected as
    // "$VornQMContainerVersion1". Opening a store later depends on the same text.
    EXPECT_EQ("$VornQMContainerVersion" + std::to_string(version), app.getString(AZ_APP_VERSION, ""));
    // The containers repeat the application's cn in their own. The inner parentheses keep the
    // macro from splitting the braced list at its commas.
    EXPECT_EQ((std::set<std::string>{"AzGroupObjectContainer-" + g, "AzOpObjectContainer-" + g,
                                     "AzRoleObjectContainer-" + g, "AzTaskObjectContainer-" + g}),
              t.childNames(app.dn()));
    for (const std::string& c : t.childNames(app.dn()))
        EXPECT_TRUE(hasClass(t.read("CN=" + c + "," + app.dn()), "container")) << c;
    return g;
}

// Creates a classic store, then checks it twice: as raw directory objects and through a second
// store object that has to load everything afresh.
TEST_F(QMDcTest, ClassicStoreLayoutDefaultsAndDescriptor)
{
    vorn::ADObject z = zone("classic-dynamic");
    // The window opens before the creation and closes after it, so a stored time can be checked
    // without knowing its exact value.
    TimeWindow w;
    // The pointer is kept for the whole test. The change time read below was therefore written
    // during the creation and not when the store was released.
    QMStorePtr created = QMStore::Create(binding, z, 1, false);
    w.close();
    const std::string g = checkLayout(*this, z.dn(), 1);
    const std::string storeDn = "CN=Authorization," + z.dn();
    vorn::ADObject storeObj = read(storeDn);
    EXPECT_EQ("AzMan store created by Halvorin Marlok, store name: Authorization",
              storeObj.getString(AD_DESCRIPTION, ""));
    EXPECT_EQ("1", storeObj.getString(AZ_MAJOR_VERSION, ""));
    EXPECT_EQ("0", storeObj.getString(AZ_MINOR_VERSION, ""));
    EXPECT_EQ("AzMan application created by Halvorin Marlok, application name: SystemAuthorization",
              read("CN=" + g + "," + storeDn).getString(AD_DESCRIPTION, ""));

    // one change time for everything, written when the creation ended
    const std::string path = storeObj.getString(AD_WBEM_PATH, "");
    // The prefix is 13 characters long, and the rest is a file time in decimal. The assertion
    // stops the test here, because the substr(13) calls below rely on that prefix.
    ASSERT_EQ(0u, path.find("smartrefresh:")) << path;
    EXPECT_TRUE(w.holds(FileTimeToTime(Int64(path.substr(13))))) << path;

    QMStorePtr opened = QMStore::Open(binding, z);
    // Open returns the base type; the cast proves that it chose the classic class from the marker
    // in the directory.
    auto classic = std::dynamic_pointer_cast<QMClassicStore>(opened);
    ASSERT_TRUE(classic);
    EXPECT_EQ(1, opened->getVersion());
    EXPECT_EQ(g, opened->getApplicationCn());
    EXPECT_EQ(FileTimeToTime(Int64(path.substr(13))), classic->getLastWritten()) << "loaded at open";

    std::list<PamAppPtr> apps;
    opened->listPamApps(apps);
    std::map<std::string, std::string> got;
    // Each right is checked on two sides: the cn is "pam-" and a GUID, which substr(4) isolates,
    // while the name shown to callers is the application itself.
    for (const PamAppPtr& a : apps) {
        got[a->getApp()] = a->getDescription();
        const std::string cn = vorn::DN::cnFromDn(a->dn());
        EXPECT_EQ(0u, cn.find("pam-"));
        EXPECT_TRUE(vorn::Guid::isValidGuidStringFormat(cn.substr(4))) << cn;
        EXPECT_EQ(a->getApp(), a->getName());
        EXPECT_EQ("33554433", a->object.getString(AZ_OPERATION_ID, ""));
    }
    EXPECT_EQ(kClassicApps, got);

    // the creating account and the domain admins, nothing inherited
    vorn::SDPtr sd = descriptor(storeDn);
    // With the protected bit set, entries of the zone above must not flow in, which the empty
    // inherited list confirms. The 18 direct entries are those of the store's descriptor template.
    EXPECT_EQ(0x1000, sd->getType() & 0x1000) << "protected";
    EXPECT_EQ(18u, sd->dacl()->getDirectAllowList().size());
    EXPECT_EQ(0u, sd->dacl()->getInheritedAllowList().size());
    // The creator is the account this connection is bound as, so the SID put into the template has
    // to be resolved from the binding. Its seven entries match the seven places of the template.
    const std::string creator = GetPrincipal(vorn::getBindingUser(binding->getBinding())).sid().toMSString();
    EXPECT_EQ(7, entriesFor(storeDn, creator));
    // The relative identifier 512 is the Domain Admins group of the domain.
    EXPECT_EQ(10, entriesFor(storeDn, binding->getDomainSid().toMSString() + "-512"));
}

TEST_F(QMDcTest, HierarchicalStoreLayoutAndDefaults)
{
    vorn::ADObject z = zone("tree-rfc");
    TimeWindow w;
    // The returned store is dropped at once, so whatever its release might write also falls inside
    // the time window.
    QMStore::Create(binding, z, 2, false);
    w.close();
    const std::string g = checkLayout(*this, z.dn(), 2);
    const std::string storeDn = "CN=Authorization," + z.dn();
    const std::string appDn = "CN=" + g + "," + storeDn;
    vorn::ADObject storeObj = read(storeDn);
    // These attributes are written by a classic store. A hierarchical one must leave them absent,
    // not empty.
    for (const char* none : {AD_DESCRIPTION, AZ_MAJOR_VERSION, AZ_MINOR_VERSION, AD_WBEM_PATH})
        EXPECT_FALSE(storeObj.attributeExists(none, true)) << none;
    EXPECT_FALSE(read(appDn).attributeExists(AD_DESCRIPTION, true));

    // The parser returns the times for assignments, roles and rights in this order. All three must
    // be equal at creation, so later differences show which kind changed.
    Int64 a, ro, ri;
    sam::SamParser::ParseV2StoreData(storeObj.getString(AZ_APP_DATA, ""), a, ro, ri);
    EXPECT_TRUE(w.holds(FileTimeToTime(a)));
    EXPECT_EQ(a, ro);
    EXPECT_EQ(a, ri);

    const std::string ops = "CN=AzOpObjectContainer-" + g + "," + appDn;
    // Maps the lowercased DN of each right to its cn, so that the links of the roles can be turned
    // back into names below. The rights have to be read before the roles for this reason.
    std::map<std::string, std::string> rightDns;
    for (const vorn::ADObject& o : binding->children(vorn::ADObject(ops), nullptr)) {
        const std::string cn = vorn::DN::cnFromDn(o.dn());
        auto want = kNGRights.find(cn);
        // A right that the table does not know ends the test here, before the end iterator would
        // be dereferenced.
        ASSERT_NE(kNGRights.end(), want) << cn;
        EXPECT_EQ(want->second.data, o.getString(AZ_APP_DATA, "")) << cn;
        EXPECT_EQ(want->second.description, o.getString(AD_DESCRIPTION, "")) << cn;
        EXPECT_EQ("33554433", o.getString(AZ_OPERATION_ID, "")) << cn;
        rightDns[lower(o.dn())] = cn;
    }
    // Every cn read was found in the table and every DN is counted once, so equal sizes mean that
    // no expected right is missing.
    EXPECT_EQ(kNGRights.size(), rightDns.size());

    const std::string tasks = "CN=AzTaskObjectContainer-" + g + "," + appDn;
    size_t roles = 0;
    for (const vorn::ADObject& o : binding->children(vorn::ADObject(tasks), nullptr)) {
        const std::string cn = vorn::DN::cnFromDn(o.dn());
        auto want = kNGRoles.find(cn);
        ASSERT_NE(kNGRoles.end(), want) << cn;
        ++roles;
        EXPECT_TRUE(o.getBool(AZ_TASK_IS_ROLE, false)) << cn;
        std::string tb, ca;
        // Starts at a value that no role in the table has, so a parser that left it untouched
        // would be noticed.
        uint32_t bits = 99;
        bool local = false, visible = false;
        sam::SamParser::ParseV2RoleData(o.getString(AZ_APP_DATA, ""), tb, bits, local, visible, ca);
        EXPECT_EQ(want->second.sysrights, bits) << cn;
        EXPECT_EQ(want->second.allowLocal, local) << cn;
        EXPECT_EQ(want->second.visible, visible) << cn;
        EXPECT_EQ("", tb + ca);
        EXPECT_EQ(want->second.description, o.getString(AD_DESCRIPTION, "")) << cn;
        // A role without rights must have no link attribute at all, whereas one with rights must
        // have it.
        EXPECT_EQ(!want->second.rights.empty(), o.attributeExists(AZ_TASK_OPS, false)) << cn;
        // The DC keeps links in an order of its own.
        std::set<std::string> rights;
        // The DNs are lowered on both sides because their case may differ. A link to an object not
        // read above would look up as "" and make the sets differ.
        for (const std::string& dn : o[AZ_TASK_OPS].getValues())
            rights.insert(rightDns[lower(dn)]);
        EXPECT_EQ(std::set<std::string>(want->second.rights.begin(), want->second.rights.end()), rights) << cn;
    }
    EXPECT_EQ(kNGRoles.size(), roles);

    QMStorePtr opened = QMStore::Open(binding, z);
    auto ng = std::dynamic_pointer_cast<QMNGStore>(opened);
    ASSERT_TRUE(ng);
    EXPECT_EQ(2, ng->getVersion());
    // The three times were shown to be equal above, so this checks that opening loads the time,
    // not which of the three it picks.
    EXPECT_EQ(FileTimeToTime(ro), ng->getRoleTime());
    // the default rights read back as the store reads any right
    QMRightPtr all = opened->findRight("pam-login-all");
    ASSERT_TRUE(std::dynamic_pointer_cast<PamApp>(all));
    EXPECT_EQ("*", std::dynamic_pointer_cast<PamApp>(all)->getApp());
    EXPECT_EQ("z", all->getZoneName());
}

// One store is used throughout: its marker is rewritten directly in the directory and the zone
// opened again for each case.
TEST_F(QMDcTest, OpenTakesTheWholeVersionAndRefusesWhatIsNoStore)
{
    QMStorePtr s = store(2);
    vorn::ADObject z = read(s->zoneDN());
    struct Case {
        const char* marker;
        int version; // 0: refused
    };
    // The number has to be read whole, positive and after the exact prefix. "12" must give 12, not
    // 2, while a missing number, a letter, a zero and another prefix are all refused.
    const Case cases[] = {
        {"$VornQMContainerVersion1", 1},
        {"$VornQMContainerVersion2", 2},
        {"$VornQMContainerVersion12", 12}, // not its last digit
        {"$VornQMContainerVersion", 0},
        {"$VornQMContainerVersionX", 0},
        {"$VornQMContainerVersion0", 0},
        {"SomeOtherVersion2", 0},
    };
    for (const Case& c : cases) {
        // The object is read again for each case, so each update starts from what the directory
        // holds at that moment.
        vorn::ADObject app = read(s->getApplication().dn());
        app[AZ_APP_VERSION] = c.marker;
        binding->update(app, 2);
        if (c.version) {
            QMStorePtr o = QMStore::Open(binding, z);
            EXPECT_EQ(c.version, o->getVersion()) << c.marker;
            // Only version 1 gives a classic store. Version 12 is accepted too, but must not come
            // back as one.
            EXPECT_EQ(c.version == 1, bool(std::dynamic_pointer_cast<QMClassicStore>(o))) << c.marker;
        } else {
            // The message quotes the marker and the DN, so the damaged object can be found from
            // the error alone.
            EXPECT_EQ("Bad QM version marker \"" + std::string(c.marker) + "\" in " + app.dn(),
                      Failure([&] { QMStore::Open(binding, z); }));
        }
    }

    // no application of the system's name
    vorn::ADObject app = read(s->getApplication().dn());
    // The marker is still the refused "SomeOtherVersion2" left by the last case. The different
    // message expected here shows that the application is looked for by name before its version is
    // judged.
    app[AZ_APP_NAME] = "OtherApplication";
    binding->update(app, 2);
    EXPECT_EQ("Cannot find QM definition (corrupted zone?)", Failure([&] { QMStore::Open(binding, z); }));

    // a zone without a store: the directory's own answer
    vorn::ADObject bare = zone("tree-dynamic", "bare");
    try {
        QMStore::Open(binding, bare);
        ADD_FAILURE() << "opened";
    } catch (const LDAPException& e) {
        // Result code 32 is LDAP's noSuchObject. The error is passed on unchanged and not turned
        // into the store's own message about a corrupted zone.
        EXPECT_EQ(32, e.rc());
    }

    // a store that exists already is not made twice
    EXPECT_THROW(QMStore::Create(binding, z, 2, true), LDAPException);
}

// Sets known old times, makes one kind of change after another and checks each time which of the
// values moved.
TEST_F(QMDcTest, ChangeTimesMoveForTheKindChangedOnly)
{
    QMStorePtr created = store(2);
    const std::string storeDn = created->getStoreObject().dn();
    // known, old times for the three kinds
    const int64_t asg = 1000000000, roles = 1100000000, rights = 1200000000;
    vorn::ADObject so = read(storeDn);
    so[AZ_APP_DATA] =
        sam::SamParser::WriteV2StoreData(TimeToFileTime(asg), TimeToFileTime(roles), TimeToFileTime(rights));
    binding->update(so, 2);
    // Reads the directory on every call and returns assignments, roles and rights in that order,
    // so the checks see what was written and not what a store object remembers.
    auto times = [&] {
        Int64 a, ro, ri;
        sam::SamParser::ParseV2StoreData(read(storeDn).getString(AZ_APP_DATA, ""), a, ro, ri);
        return std::vector<int64_t>{FileTimeToTime(a), FileTimeToTime(ro), FileTimeToTime(ri)};
    };

    {
        // opened and released without a change: nothing written
        const std::string usn = read(storeDn).getString(AD_USN_CHANGED, "");
        QMStorePtr idle = QMStore::Open(binding, read(created->zoneDN()));
        auto ng = std::dynamic_pointer_cast<QMNGStore>(idle);
        EXPECT_EQ((std::vector<int64_t>{asg, roles, rights}),
                  (std::vector<int64_t>{ng->getAsgTime(), ng->getRoleTime(), ng->getRightTime()}));
        // Releasing the store must happen before the number is read again, since a write made on
        // release would otherwise be missed.
        idle.reset();
        EXPECT_EQ(usn, read(storeDn).getString(AD_USN_CHANGED, ""));
    }

    // Opened only after the old times were written, so this store starts from them.
    QMStorePtr s = QMStore::Open(binding, read(created->zoneDN()));
    TimeWindow w;
    PamAppPtr app = s->newPamApp("web");
    app->setApp("httpd");
    s->savePamApp(app);
    w.close();
    // The store is still open here, so the rights time has to be in the directory once the save
    // returns.
    std::vector<int64_t> t = times();
    EXPECT_EQ(asg, t[0]);
    EXPECT_EQ(roles, t[1]);
    EXPECT_TRUE(w.holds(t[2])) << t[2];

    // A role change in memory writes nothing until the role is saved.
    QMScopePtr scope = s->openNullScope();
    QMRolePtr role = scope->newRole("web");
    role->addRight(app);
    // The right is attached to the role in memory only; comparing all three times covers the new
    // role and the link together.
    EXPECT_EQ(t, times());
    TimeWindow w2;
    scope->saveRole(role);
    w2.close();
    std::vector<int64_t> t2 = times();
    EXPECT_EQ(asg, t2[0]);
    EXPECT_TRUE(w2.holds(t2[1]));
    // Giving a role an existing right is a change to the role alone, even though a right takes
    // part in it.
    EXPECT_EQ(t[2], t2[2]) << "the rights time stays";

    // the classic store's one time
    QMStorePtr classic = store(1, "c");
    const std::string classicDn = classic->getStoreObject().dn();
    vorn::ADObject cso = read(classicDn);
    // The classic store keeps its time as text after a prefix, so the old value is written in that
    // form before the store is opened.
    cso[AD_WBEM_PATH] = "smartrefresh:" + TimeToFileTime(asg).toString();
    binding->update(cso, 2);
    QMStorePtr c = QMStore::Open(binding, read(classic->zoneDN()));
    EXPECT_EQ(asg, std::dynamic_pointer_cast<QMClassicStore>(c)->getLastWritten());
    TimeWindow w3;
    // The role is made through one scope object and saved through another. Both stand for the
    // zone's own scope, so this has to work and renew the time.
    QMRolePtr classicRole = c->openNullScope()->newRole("ops");
    c->openNullScope()->saveRole(classicRole);
    w3.close();
    const std::string path = read(classicDn).getString(AD_WBEM_PATH, "");
    // The file time is whatever follows the first colon.
    EXPECT_TRUE(w3.holds(FileTimeToTime(Int64(path.substr(path.find(':') + 1))))) << path;
}

TEST_F(QMDcTest, ScopesOfEachKind)
{
    QMStorePtr s = store(2);
    // Two scopes may share a name because their cns are generated GUIDs. What tells them apart is
    // the marker in the display name.
    QMScopePtr czone = s->createMachineScope("web01");
    QMScopePtr crole = s->createAccessZoneScope("web01"); // same name, other kind
    for (const auto& [scope, marker] : {std::make_pair(czone, "$VornComputerZone1"),
                                        std::make_pair(crole, "$VornAccessZone1")}) {
        vorn::ADObject o = read(scope->getScopeObject().dn());
        EXPECT_TRUE(hasClass(o, "msDS-AzScope"));
        EXPECT_EQ("web01", o.getString(AZ_SCOPE_NAME, ""));
        EXPECT_EQ(marker, o.getString(AD_DISPLAY_NAME, ""));
        EXPECT_FALSE(o.attributeExists(AD_DESCRIPTION, true));
        const std::string cn = vorn::DN::cnFromDn(o.dn());
        EXPECT_TRUE(vorn::Guid::isValidGuidStringFormat(cn));
        // A scope has three containers where the application has four: there is none for
        // operations. The delegation test below depends on this difference.
        EXPECT_EQ((std::set<std::string>{"AzGroupObjectContainer-" + cn, "AzRoleObjectContainer-" + cn,
                                         "AzTaskObjectContainer-" + cn}),
                  childNames(o.dn()));
        EXPECT_EQ(s->getApplication().dn(), vorn::DN::parent(o.dn()));
    }
    // The check for duplicates applies within each kind, so both calls fail although the two
    // scopes with the same name were allowed above.
    EXPECT_EQ("Zone web01 already exists", Failure([&] { s->createMachineScope("web01"); }));
    EXPECT_EQ("Zone web01 already exists", Failure([&] { s->createAccessZoneScope("web01"); }));
    // The marker picks the computer role out of the two scopes named "web01"; the name alone would
    // fit both.
    EXPECT_EQ(crole->getScopeObject().dn(),
              s->openAccessZoneScope("web01", "$VornAccessZone1")->getScopeObject().dn());
    // An empty marker searches by name only, as the lookup of the odd name below also shows.
    EXPECT_EQ("Scope nosuch not found", Failure([&] { s->openAccessZoneScope("nosuch", ""); }));
    EXPECT_THROW(s->openAccessZoneScope("nosuch", "$VornComputerZone1"), vorn::NotFoundException);
    std::list<QMScopePtr> all;
    s->getScopes(all);
    // The zone's own scope is not part of the list, so only the two created ones are counted.
    EXPECT_EQ(2u, all.size());
    // The zone's own scope has no object of its own but stands for the application, which is why
    // deleting it is refused further down.
    EXPECT_EQ(s->getApplication().dn(), s->openNullScope()->getScopeObject().dn());

    // Special characters of filters are names like any other.
    const std::string odd = "a(b)*\\c";
    QMScopePtr oddScope = s->createAccessZoneScope(odd);
    EXPECT_EQ(odd, s->openAccessZoneScope(odd, "")->getScopeName());
    // A shorter name must not find the longer one, so the match has to be on the whole name.
    EXPECT_EQ("Scope a(b) not found", Failure([&] { s->openAccessZoneScope("a(b)", ""); }));

    // Removing the computer role's scope leaves the computer zone's.
    s->deleteScopeObject(crole);
    EXPECT_FALSE(exists(crole->getScopeObject().dn()));
    EXPECT_TRUE(exists(czone->getScopeObject().dn()));
    EXPECT_EQ("The zone's own scope cannot be deleted", Failure([&] { s->deleteScopeObject(s->openNullScope()); }));
    EXPECT_EQ("Cannot find nosuch", Failure([&] { s->deleteScope("nosuch"); }));
    s->deleteScope(odd);
    EXPECT_FALSE(exists(oddScope->getScopeObject().dn()));

    // a classic store tells scopes apart by name alone
    QMStorePtr c = store(1, "c");
    const std::string sid = "S-1-5-21-1-2-3-1234";
    QMScopePtr machine = c->createMachineScope(sid);
    vorn::ADObject mo = read(machine->getScopeObject().dn());
    EXPECT_EQ("AzMan scope created by Halvorin Marlok extension, mapped to Halvorin computer: " + sid,
              mo.getString(AD_DESCRIPTION, ""));
    // Classic scopes carry no marker, so for them the name is the only thing that can reveal a
    // duplicate.
    EXPECT_FALSE(mo.attributeExists(AD_DISPLAY_NAME, true));
    EXPECT_TRUE(std::dynamic_pointer_cast<QMClassicScope>(machine));
    EXPECT_EQ("Zone " + sid + " already exists", Failure([&] { c->createMachineScope(sid); }));
    EXPECT_EQ("Cannot create access zone in classic zone.", Failure([&] { c->createAccessZoneScope("r"); }));
}

TEST_F(QMDcTest, ScopeDataOfAComputerRole)
{
    QMStorePtr s = store(2);
    QMScopePtr role = s->createAccessZoneScope("db");
    // Both strings start filled, so the check below proves that a scope without data clears them
    // instead of leaving old values in place.
    std::string group = "x", custom = "x";
    role->getAccessZoneData(group, custom);
    EXPECT_EQ("", group + custom);
    vorn::ADObject& o = role->getScopeObject();
    // The custom text contains a semicolon and an equals sign, the characters that also separate
    // entries and values in the stored data. It has to come back unchanged.
    o[AZ_APP_DATA] = sam::SamParser::WriteV2ScopeData("dbhosts@" + domain, "a;b=c");
    binding->update(o, 2);
    // The scope is opened anew, so the values come from the directory and not from the object
    // changed above.
    s->openAccessZoneScope("db", "$VornAccessZone1")->getAccessZoneData(group, custom);
    EXPECT_EQ("dbhosts@" + domain, group);
    EXPECT_EQ("a;b=c", custom);
}

// Counts the user's entries on each object before and after a task. The difference shows where the
// task wrote, without fixing how many entries it adds.
TEST_F(QMDcTest, DelegationSubTasksLandOnTheirObjects)
{
    QMStorePtr s = store(2);
    const std::string user = addUser("qmdeleg");
    const std::string sid = sidOf(user);
    QMScopePtr zoneScope = s->openNullScope();
    QMScopePtr crole = s->createAccessZoneScope("r1");
    const std::string app = s->getApplication().dn();
    const std::string storeDn = s->getStoreObject().dn();
    const std::string cn = s->getApplicationCn();
    // Builds the DN of a container below a scope: its cn is the prefix followed by the cn of the
    // scope it belongs to.
    auto in = [&](const char* prefix, const std::string& scopeDn) {
        return "CN=" + std::string(prefix) + vorn::DN::cnFromDn(scopeDn) + "," + scopeDn;
    };
    struct Case {
        QMScopePtr scope;
        const char* task;
        std::vector<std::string> objects; // each gains entries for the user
    };
    // The first task touches three objects: the task container, the operation container and the
    // store. The others touch one each, down to the scope or the application itself.
    const std::vector<Case> cases = {
        {zoneScope, "manage_roles_and_rights", {in(AZ_TASK_CONTAINER, app), in(AZ_OP_CONTAINER, app), storeDn}},
        {crole, "manage_role_assignments_in_czone_crole", {in(AZ_ROLE_CONTAINER, crole->getScopeObject().dn())}},
        {crole, "add_computer_role", {crole->getScopeObject().dn()}},
        {zoneScope, "modify_computer_role", {app}},
    };
    vorn::setSDFlag(binding->getBinding(), true);
    for (const Case& c : cases) {
        std::map<std::string, int> before;
        for (const std::string& dn : c.objects)
            before[dn] = entriesFor(dn, sid);
        // Set again after the counting reads, so that the value checked after delegateRight
        // reflects that call.
        vorn::setSDFlag(binding->getBinding(), true);
        c.scope->delegateRight(c.task, nameOf(user));
        EXPECT_EQ(7, binding->getBinding()->getSDFlag()) << c.task << ": the flags come back";
        for (const std::string& dn : c.objects)
            EXPECT_LT(before[dn], entriesFor(dn, sid)) << c.task << " on " << dn;
    }
    // "manage_role_assignments" goes to the store object twice over
    const int storeBefore = entriesFor(storeDn, sid);
    zoneScope->delegateRight("manage_role_assignments", nameOf(user));
    EXPECT_LT(storeBefore, entriesFor(storeDn, sid));

    vorn::setSDFlag(binding->getBinding(), true);
    EXPECT_EQ("Unknown right: no_such_task", Failure([&] { zoneScope->delegateRight("no_such_task", nameOf(user)); }));
    // The flags must also come back when the task fails, or later reads on the same connection
    // would work with the wrong ones.
    EXPECT_EQ(7, binding->getBinding()->getSDFlag());
    // A computer role's scope has no operation container: the task
    // container's sub-task stays written, the next one fails.
    const std::string roleTasks = in(AZ_TASK_CONTAINER, crole->getScopeObject().dn());
    // The sub-tasks are written one after another and are not undone. A failure part of the way
    // leaves the earlier entries in place, and this count proves it.
    const int tasksBefore = entriesFor(roleTasks, sid);
    EXPECT_NE("", Failure([&] { crole->delegateRight("manage_roles_and_rights", nameOf(user)); }));
    EXPECT_LT(tasksBefore, entriesFor(roleTasks, sid));

    // a hierarchical store grants nothing when made
    QMStorePtr plain = QMStore::Create(binding, zone("tree-dynamic", "t2"), 2, false);
    // The protected bit is clear, so the store keeps inheriting from the zone above it, unlike the
    // classic store, which replaces its descriptor.
    EXPECT_EQ(0, descriptor(plain->getStoreObject().dn())->getType() & 0x1000);
}

} // namespace
