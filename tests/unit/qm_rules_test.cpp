// The authorization store's rules that need no directory: names and their
// limits, the store descriptor template, time conversions, the generation
// checks, and what rights, roles and assignments make of their objects.
#include "authz/qm.h"

#include "sddl/sddl.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/samparser.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The message of f's vorn::BadDataException, "" when it returns.
std::string refusal(const std::function<void()>& f)
{
    // Other exception types pass through and fail the test. Since "" stands for a normal return, a
    // table row with an empty message means the name is accepted.
    try {
        f();
    } catch (const vorn::BadDataException& e) {
        return e.what();
    }
    return "";
}

const char kEmpty[] = "name cannot be empty or contains spaces only.";
// The message writes the tab as the four letters-and-brackets form [tab]; the loop that uses this
// text feeds a real tab character.
const char kChars[] = "These characters are not allowed in the name: [\\/:*?\"<>|[tab]+=,;#]";
const char kAlnum[] = "Only alphanumeric, space, '.', '_' and '-' is valid in the name";

// Repeats a whole string, because the std::string(n, c) constructor can repeat one byte only and a
// two-byte letter needs both.
std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Runs rules of both generations through one table. The command, environment and PAM checks belong
// to the store and the role check to the scope, so each is wrapped in a lambda of the same
// signature.
TEST(QMNames, EachStoreRuleAcceptsAndRefusesWithItsMessage)
{
    auto classic = std::make_shared<QMClassicStore>();
    auto ng = std::make_shared<QMNGStore>(2);
    QMClassicScope classicScope(classic);
    QMNGScope ngScope(ng);
    using Rule = std::function<void(const std::string&)>;
    const Rule qmcClassic = [&](const std::string& n) { classic->checkQMCName(n); };
    const Rule rscClassic = [&](const std::string& n) { classic->checkRSCName(n); };
    const Rule rseClassic = [&](const std::string& n) { classic->checkRSEName(n); };
    const Rule roleClassic = [&](const std::string& n) { classicScope.checkRoleName(n); };
    const Rule pamClassic = [&](const std::string& n) { classic->checkPamName(n); };
    const Rule pamNG = [&](const std::string& n) { ng->checkPamName(n); };
    const Rule qmcNG = [&](const std::string& n) { ng->checkQMCName(n); };
    const Rule roleNG = [&](const std::string& n) { ngScope.checkRoleName(n); };
    struct Case {
        const char* what;
        Rule rule;
        std::string name;
        std::string message; // "" accepted
    };
    // Each limit is tried as a pair, the last accepted length and the first refused one: 60/61 for
    // commands, 29/30 for restricted commands, 30/31 for environments and 58/59 for roles. A
    // changed limit must move both rows. The 58 accented letters take 116 bytes and still pass, so
    // a byte count would fail here.
    const std::vector<Case> cases = {
        {"command at its limit", qmcClassic, std::string(60, 'c'), ""},
        {"command over it", qmcClassic, std::string(61, 'c'), "Length of the name cannot be greater than 60"},
        {"restricted command at its limit", rscClassic, std::string(29, 'c'), ""},
        {"restricted command over it", rscClassic, std::string(30, 'c'),
         "Length of the name cannot be greater than 29"},
        {"environment at its limit", rseClassic, std::string(30, 'e'), ""},
        {"environment over it", rseClassic, std::string(31, 'e'), "Length of the name cannot be greater than 30"},
        {"role at its limit", roleClassic, std::string(58, 'r'), ""},
        {"role over it", roleClassic, std::string(59, 'r'), "Length of the name cannot be greater than 58"},
        // characters, not bytes: 58 two-byte letters fit
        {"role of non-ASCII letters", roleClassic, repeat("\xc3\xa9", 58), ""},
        {"role of one more", roleClassic, repeat("\xc3\xa9", 59), "Length of the name cannot be greater than 58"},
        {"classic names may hold blanks", qmcClassic, "list files", ""},
        {"empty classic name", qmcClassic, "", kEmpty},
        // the length is judged before the characters
        {"long and forbidden", qmcClassic, std::string(61, ','), "Length of the name cannot be greater than 60"},
        {"classic PAM takes anything", pamClassic, "qmssh-* a;b", ""},
        {"classic PAM not empty", pamClassic, "", kEmpty},
        {"hierarchical PAM", pamNG, "login-all 2.x_y", ""},
        {"hierarchical PAM pattern", pamNG, "qmssh-*", kAlnum},
        {"hierarchical PAM star", pamNG, "*", kAlnum},
        {"hierarchical PAM empty", pamNG, "", kEmpty},
        {"hierarchical command", qmcNG, "pc/x", kAlnum},
        {"hierarchical role non-ASCII", roleNG, "r\xc3\xa9le", kAlnum},
        {"hierarchical role tab", roleNG, "a\tb", kAlnum},
        {"hierarchical names have no limit", roleNG, std::string(200, 'r'), ""},
    };
    // The lambda holds c by reference, which is fine because refusal() runs it before the loop
    // moves on.
    for (const Case& c : cases)
        EXPECT_EQ(c.message, refusal([&] { c.rule(c.name); })) << c.what;
    // Fifteen characters against four classic rules make 60 checks. The character sits between two
    // letters, so a rule that looked only at the ends of a name would fail.
    for (char forbidden : std::string("\\/:*?\"<>|\t+=,;#")) {
        const std::string name = std::string("a") + forbidden + "b";
        // The hierarchical rules are left out because they answer a bad character with kAlnum, as
        // the table shows.
        for (const Rule& rule : {qmcClassic, rscClassic, rseClassic, roleClassic})
            EXPECT_EQ(kChars, refusal([&] { rule(name); })) << "character " << int(forbidden);
    }
}

// The command is built with a null store, so the environment setters and getters tested here have
// to work without one.
TEST(QMNames, EnvironmentListsRefuseEqualsAndKeepTheirValue)
{
    QMCommand c(vorn::ADObject(), nullptr, true);
    c.setKeepEnv("HOME PATH");
    c.setDelEnv("LD_PRELOAD");
    // A refused value must not replace the earlier one, which is why both getters are read after
    // these two calls. The equals sign is refused in the middle of a string and also when it
    // stands alone.
    EXPECT_EQ("The environment string cannot contains character [=]", refusal([&] { c.setKeepEnv("A=1"); }));
    EXPECT_EQ("The environment string cannot contains character [=]", refusal([&] { c.setDelEnv("="); }));
    EXPECT_EQ("HOME PATH", c.getKeepEnv());
    EXPECT_EQ("LD_PRELOAD", c.getDelEnv());
    // An empty list is a legal value and clears the earlier one.
    c.setKeepEnv("");
    EXPECT_EQ("", c.getKeepEnv());
}

// The template writes LA where the creating account belongs. The test first proves that the text
// can be replaced mechanically, then does so with a sample SID and parses the result.
TEST(QMStoreTemplate, GrantsTheCreatorAndTheDomainAdmins)
{
    const std::string& t = QMStoreSddlTemplate();
    // The exact length pins the template, so any edit to it that adds or drops a character has to
    // change this number too.
    EXPECT_EQ(1047u, t.size());
    size_t la = 0, trustee = 0;
    for (size_t at = t.find("LA"); at != std::string::npos; at = t.find("LA", at + 1))
        ++la;
    // This counts LA only in the trustee place that ends an entry. Equal counts mean the two
    // letters occur nowhere else, so replacing them cannot damage another field.
    for (size_t at = t.find(";LA)"); at != std::string::npos; at = t.find(";LA)", at + 1))
        ++trustee;
    EXPECT_EQ(7u, la);
    EXPECT_EQ(7u, trustee); // every LA is a trustee

    const std::string creator = "S-1-5-21-1-2-3-1107";
    std::string sddl = t;
    // The search resumes at the same position. That still ends, because the inserted text
    // ";S-1-5-21-1-2-3-1107)" does not contain ";LA)".
    for (size_t at = sddl.find(";LA)"); at != std::string::npos; at = sddl.find(";LA)", at))
        sddl.replace(at, 4, ";" + creator + ")");
    vorn::SDPtr sd = ParseSddl(sddl);
    // The template names no owner, so the parsed descriptor must leave it null.
    EXPECT_TRUE(sd->owner().isNull());
    EXPECT_EQ(0x1000, sd->getType() & 0x1000) << "protected";
    EXPECT_EQ(0x0400, sd->getType() & 0x0400) << "auto-inherited";
    const vorn::ACEList& allow = sd->dacl()->getDirectAllowList();
    ASSERT_EQ(18u, allow.size());
    int n = 0, byCreator = 0;
    // The position n is counted from 1. Seven creator entries that all lie within places 2 to 8
    // fill that range completely, so the test fixes the order of the entries as well as their
    // number.
    for (const vorn::ACEntry& e : allow) {
        ++n;
        // Bit 0x02 is the container-inherit flag, without which an entry would not pass to the
        // containers created below the store.
        EXPECT_EQ(0x02, e.getFlags() & 0x02) << "entry " << n << " container-inherited";
        if (e.getSID().toMSString() == creator) {
            ++byCreator;
            EXPECT_TRUE(n >= 2 && n <= 8) << "entry " << n;
        }
    }
    EXPECT_EQ(7, byCreator);
}

TEST(QMTimes, FileTimesAndSeconds)
{
    // File times count 100-nanosecond steps from 1601, and this is the distance to 1970. A second
    // is 10,000,000 steps, so 1700000000 seconds add 17000000000000000.
    EXPECT_EQ(116444736000000000LL, TimeToFileTime(0).toLongLong());
    EXPECT_EQ(116444736000000000LL + 17000000000000000LL, TimeToFileTime(1700000000).toLongLong());
    // A zero file time gives 0 as well, not the negative number of seconds that plain subtraction
    // of the 1970 offset would give.
    EXPECT_EQ(0, FileTimeToTime(Int64(0LL)));
    EXPECT_EQ(0, FileTimeToTime(Int64(116444736000000000LL)));
    EXPECT_EQ(1700000000, FileTimeToTime(TimeToFileTime(1700000000)));
    // 64 bits: beyond 2038
    EXPECT_EQ(4102444800LL, FileTimeToTime(TimeToFileTime(4102444800LL)));
    // One step short of the next full second still gives 1700000000: fractions are cut off, not
    // rounded.
    EXPECT_EQ(1700000000, FileTimeToTime(Int64(TimeToFileTime(1700000000).toLongLong() + 9999999)));
}

// The version in the message is that of the store handed in: the classic scope complains about 2,
// the hierarchical one about 1. None of these stores has a directory behind it, so each refusal
// has to come before any access to one.
TEST(QMGenerations, ScopesOfTheOtherGenerationAreRefused)
{
    auto classic = std::make_shared<QMClassicStore>();
    auto ng = std::make_shared<QMNGStore>(2);
    EXPECT_EQ("Bad QM version number: 2", refusal([&] { QMClassicScope s(ng); }));
    EXPECT_EQ("Bad QM version number: 1", refusal([&] { QMNGScope s(classic); }));
    EXPECT_EQ("Cannot create access zone in classic zone.", refusal([&] { classic->createAccessZoneScope("web"); }));
    EXPECT_EQ("Classic zone has no access zone group and customattr", refusal([&] {
                  std::string g, c;
                  QMClassicScope(classic).getAccessZoneData(g, c);
              }));
    EXPECT_EQ("Right modify_computer_role is not used in classic zone",
              refusal([&] { QMClassicScope(classic).delegateRight("modify_computer_role", "u@x"); }));
}

// The pointers passed here are null and several names are empty. The generation check therefore
// has to come before any argument is used; otherwise a call could fail on a null pointer or answer
// with the message about empty names.
TEST(QMGenerations, HierarchicalStoresHaveNoRestrictedEnvironments)
{
    auto ng = std::make_shared<QMNGStore>(2);
    RSEnvPtr env;
    RestrictCommandPtr cmd;
    std::list<RSEnvPtr> envs;
    std::list<RestrictCommandPtr> cmds;
    const std::vector<std::function<void()>> ops = {
        [&] { ng->newRestrictCommand("c", env); }, [&] { ng->saveRestrictCommand(cmd); },
        [&] { ng->deleteRestrictCommand(cmd); },   [&] { ng->listRestrictCommands(cmds); },
        [&] { ng->getRestrictCommand(""); },       [&] { ng->getRestrictEnvs(envs); },
        [&] { ng->saveRestrictEnv(env); },         [&] { ng->deleteRestrictEnv(env); },
        [&] { ng->getRestrictEnv("e"); },          [&] { ng->newRestrictEnv(""); },
        [&] { ng->fetchRestrictEnv(""); },
    };
    for (const auto& op : ops)
        EXPECT_EQ("Restricted command/environment is supported only in classic zones.", refusal(op));
    // The same rule holds one level down, on a role that was made through a hierarchical scope.
    QMNGRole role(vorn::ADObject(), std::make_shared<QMNGScope>(ng), true);
    EXPECT_EQ("Restricted command/environment is supported only in classic zones.",
              refusal([&] { role.setRestrictEnv(env); }));
    EXPECT_EQ("Restricted command/environment is supported only in classic zones.",
              refusal([&] { role.clearRestrictEnv(); }));
}

// The names tested below come from these DNs. The cn without its prefix gives "web admins" and
// "ls", and the container above CN=Authorization gives the zone, with its case kept: "eng" in one
// and "Eng" in the other.
const char kRoleDn[] = "CN=role-web admins,CN=AzTaskObjectContainer-g1,CN=g1,CN=Authorization,OU=eng,DC=x,DC=test";
const char kRightDn[] = "CN=pc-ls,CN=AzOpObjectContainer-g1,CN=g1,CN=Authorization,OU=Eng,DC=x,DC=test";

// Builds in memory an object as if read from the directory. Empty data leaves the attribute out
// altogether instead of storing an empty value, so callers can also test an object that has none.
vorn::ADObject stored(const std::string& dn, const std::string& data)
{
    vorn::ADObject o(dn);
    o[AD_CN].load({vorn::DN::cnFromDn(dn)}, false);
    if (!data.empty())
        o[AZ_APP_DATA].load({data}, false);
    return o;
}

TEST(QMObjects, RolesStartInitialisedAndKeepTheirGenerationRules)
{
    auto classicScope = std::make_shared<QMClassicScope>(std::make_shared<QMClassicStore>());
    auto ngScope = std::make_shared<QMNGScope>(std::make_shared<QMNGStore>(2));

    // The last argument marks the role as being created. It decides further down whether
    // setAllowLocalUser is still permitted.
    QMRolePtr fresh = QMRole::Create(vorn::ADObject(kRoleDn), classicScope, true);
    EXPECT_EQ(8u, fresh->getSysrights()) << "a new classic role has no restricted environment";
    EXPECT_FALSE(fresh->allowLocalUser);
    EXPECT_EQ("", fresh->timebox);
    EXPECT_EQ("web admins", fresh->getName());
    EXPECT_EQ("Operation not supported in classic zone.", refusal([&] { fresh->setSysrights(3); }));
    EXPECT_EQ("Classic zone does not support setting visible.", refusal([&] { fresh->setVisible(false); }));
    EXPECT_EQ("Classic zone does not support setting allowLocalUser.",
              refusal([&] { fresh->setAllowLocalUser(true); }));

    // The stored bits never count: the environment link decides.
    vorn::ADObject withEnv = stored(kRoleDn, sam::SamParser::WriteV1RoleData(""));
    // One link in this attribute is enough to turn the classic result from 8 to 0.
    withEnv[AZ_TASK_TASKS].load({"CN=rs-e,CN=x"}, false);
    EXPECT_EQ(0u, QMRole::Create(withEnv, classicScope, false)->getSysrights());
    // The data says 5, yet 8 comes back, because this object has no environment link.
    EXPECT_EQ(8u, QMRole::Create(stored(kRoleDn, "timebox=;sysrights=5"), classicScope, false)->getSysrights());

    QMRolePtr ng = QMRole::Create(vorn::ADObject(kRoleDn), ngScope, true);
    EXPECT_EQ(0u, ng->getSysrights());
    EXPECT_TRUE(ng->visible);
    EXPECT_FALSE(ng->allowLocalUser);
    EXPECT_EQ("", ng->timebox);
    ng->setAllowLocalUser(true);
    EXPECT_TRUE(ng->allowLocalUser);
    // Both flags are written as false and the rights as 0x5b. As a new role starts visible and
    // with 0, the expectations below can only be met by values parsed from the data.
    QMRolePtr saved =
        QMRole::Create(stored(kRoleDn, sam::SamParser::WriteV2RoleData("", 0x5b, false, false, "c")), ngScope, false);
    EXPECT_EQ(0x5bu, saved->getSysrights());
    EXPECT_FALSE(saved->visible);
    EXPECT_EQ("c", saved->customattr);
    // This role was loaded with the creation argument false, so the setter that worked on the new
    // role above is refused.
    EXPECT_EQ("allowLocalUser can only be set during role creation",
              refusal([&] { saved->setAllowLocalUser(true); }));
}

TEST(QMObjects, CorruptDataIsRefusedNamingTheObject)
{
    auto ng = std::make_shared<QMNGStore>(2);
    auto classic = std::make_shared<QMClassicStore>();
    auto ngScope = std::make_shared<QMNGScope>(ng);
    const std::string bad = "app=a;b";
    // The constructors parse the data at once, so building a temporary is the whole test for
    // rights. Roles and assignments go through their scope. In "app=a;b" the second entry has no
    // equals sign.
    const std::vector<std::function<void()>> reads = {
        [&] { PamApp(stored(kRightDn, bad), ng, false); },
        [&] { PamApp(stored(kRightDn, bad), classic, false); },
        [&] { QMCommand(stored(kRightDn, "form=x"), ng, false); },
        [&] { QMCommand(stored(kRightDn, "form=x"), classic, false); },
        [&] { RestrictCommand(stored(kRightDn, "qmdorunas=root"), classic, false); },
        [&] { QMRole::Create(stored(kRoleDn, "visible=2"), ngScope, false); },
        [&] {
            vorn::ADObject o = stored(kRoleDn, "ptype=a;colour=blue");
            ngScope->getAssignmentByADObject(o);
        },
    };
    // The search text stops after "CN=", which ties the message to a DN but leaves the wording of
    // the parse error free. The index tells which read failed.
    for (size_t i = 0; i < reads.size(); ++i) {
        const std::string m = refusal(reads[i]);
        EXPECT_NE(std::string::npos, m.find("Bad authorization data in CN=")) << i << ": " << m;
    }
}

TEST(QMObjects, RightsAndAssignmentsNameWhatHoldsThem)
{
    auto ng = std::make_shared<QMNGStore>(2);
    auto classic = std::make_shared<QMClassicStore>();
    // The data holds no name, so "ls" and "Eng" below can only have come from the DN.
    QMCommand cmd(stored(kRightDn, sam::SamParser::WriteV2CommandData("/bin/ls", 0, "root", "", 0, 077, "", "", "",
                                                                      "", 16, "", "", "")),
                  ng, false);
    EXPECT_EQ("ls", cmd.getName());
    EXPECT_EQ("Eng", cmd.getZoneName());
    EXPECT_EQ("/bin/ls", cmd.getCommand());

    // The DN still says pc-ls, but a classic PAM right takes its name from the application in its
    // data.
    vorn::ADObject pamObj = stored(kRightDn, sam::SamParser::WriteV1PamData("gdm-password"));
    pamObj[AZ_OPERATION_ID].load({"33554433"}, false);
    PamApp classicPam(pamObj, classic, false);
    EXPECT_EQ("gdm-password", classicPam.getName()) << "a classic right is named by its application";
    EXPECT_FALSE(classicPam.isLocalSupported());
    // Blanks and tabs are trimmed at both ends before the value is kept.
    classicPam.setApp("  ssh \t");
    EXPECT_EQ("ssh", classicPam.getApp());
    EXPECT_EQ("gdm-password", classicPam.getName()) << "setApp leaves the name";
    vorn::ADObject cmdObj = stored(kRightDn, "");
    // This is 0x5000001, against 0x2000001 for the PAM right above. The object carries no
    // authorization data, so the answer cannot be taken from there.
    cmdObj[AZ_OPERATION_ID].load({"83886081"}, false);
    EXPECT_TRUE(QMCommand(cmdObj, ng, false).isLocalSupported());

    // With no role set the name is empty rather than an error. With one it is the role and its
    // zone joined by a slash, both cut from the DN.
    Assignment a(true);
    EXPECT_EQ("", a.getRoleName());
    a.role = kRoleDn;
    EXPECT_EQ("web admins/eng", a.getRoleName());

    auto ngScope = std::make_shared<QMNGScope>(ng);
    QMRolePtr unixOnly = QMRole::Create(vorn::ADObject(kRoleDn), ngScope, true);
    // The three spellings are a numeric user, a group and the whole set of local users. The role
    // is a new hierarchical one, which starts with allowLocalUser false.
    for (const auto& [assignee, ptype] : std::vector<std::pair<std::string, std::string>>{
             {"#1001@localhost", "#"}, {"%wheel@localhost", "%"}, {"all unix users", "x"}}) {
        Assignment local(true);
        local.assignee = assignee;
        local.ptype = ptype;
        EXPECT_EQ("Role is not allowed to be assigned to local user/group", refusal([&] { local.setRole(unixOnly); }))
            << assignee;
        // The check comes before the assignment is changed, so a refused role leaves it empty.
        EXPECT_EQ("", local.role);
    }
    // The suffix has to match in exact case and end the string; "localhost" followed by more
    // labels is an ordinary domain.
    EXPECT_TRUE(IsLocalAssignee("bob@localhost"));
    EXPECT_FALSE(IsLocalAssignee("bob@LOCALHOST"));
    EXPECT_FALSE(IsLocalAssignee("bob@localhost.example.test"));
}

} // namespace
