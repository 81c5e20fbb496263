// The one-line forms that the list commands and show print for command rights
// and zone computers, built piece by piece from their attribute printers.
#include "authz/qm.h"
#include "display_funcs.h"
#include "mlk_user.h"
#include "zel/adobject.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// gtest's CaptureStdout and GetCapturedStdout bracket one call, and gtest allows a single capture
// at a time, so print must not call Printed itself. What comes back is the exact text, line end
// included.
std::string Printed(const std::function<void()>& print)
{
    testing::internal::CaptureStdout();
    print();
    return testing::internal::GetCapturedStdout();
}

// A QM command of zone "web": operation container, application and store
// object stand between the command and its zone.
std::shared_ptr<Command> WebCommand(const std::function<void(Command&)>& fill)
{
    // The expected lines begin with ls/web: the command's name without its pc- prefix, then the
    // name that stands four levels above the command in this DN.
    vorn::ADObject o("CN=pc-ls,CN=AzOpObjectContainer-x,CN=SystemAuthorization,CN=Authorization,CN=web,DC=test");
    auto cmd = std::make_shared<QMCommand>(o, nullptr, true);
    cmd->name = "pc-ls";
    cmd->cmd = "/bin/ls";
    cmd->setDescription("list");
    // The defaults come first, so that a case can replace them; the last case blanks the
    // description this way.
    fill(*cmd);
    return cmd;
}

TEST(DisplayLines, CommandAttributesInTheirOrder)
{
    struct Case {
        const char* what;
        std::function<void(Command&)> fill;
        std::string line;
    };
    // form and flags are printed even at 0, while pri and umask vanish at 0. The umask literals
    // are octal in the source too: 022 is 18 in decimal and must print as umask(22), not
    // umask(18).
    const std::vector<Case> cases = {
        {"form and flags always, in decimal", [](Command&) {}, "ls/web : /bin/ls form(0) flags(0) : list\n"},
        {"zero priority and umask left out",
         [](Command& c) {
             c.form = 1;
             c.flags = 12;
             c.pri = 0;
             c.umask = 0;
         },
         "ls/web : /bin/ls form(1) flags(12) : list\n"},
        {"umask in octal, priority in decimal",
         [](Command& c) {
             c.pri = -3;
             c.umask = 022;
         },
         "ls/web : /bin/ls form(0) pri(-3) umask(22) flags(0) : list\n"},
        {"every text field, in the fixed order",
         [](Command& c) {
             // The fields are set in nearly the reverse of the order in which they are printed, so
             // the expected line holds only if the printer fixes the order and not the
             // assignments.
             c.digest = "sha";
             c.selinux_type = "t";
             c.selinux_role = "r";
             c.path = "USERPATH";
             c.add = "A=1";
             c.setDelEnv("DEL");
             c.setKeepEnv("KEEP");
             c.qmsh_runas = "sh";
             c.qmdo_runas = "root";
             c.pri = 7;
             c.umask = 0777;
         },
         "ls/web : /bin/ls form(0) qmdo_runas(root) qmsh_runas(sh) pri(7) umask(777) keep(KEEP) del(DEL) add(A=1) "
         "path(USERPATH) flags(0) selinux_role(r) selinux_type(t) digest(sha) : list\n"},
        {"empty description still closes the line",
         [](Command& c) { c.setDescription(""); }, "ls/web : /bin/ls form(0) flags(0) : \n"},
    };
    for (const Case& c : cases) {
        std::shared_ptr<Command> cmd = WebCommand(c.fill);
        EXPECT_EQ(c.line, Printed([&] { DisplayCmd(cmd); })) << c.what;
    }
}

TEST(DisplayLines, CommandAttributeAloneHasNoLineEnd)
{
    // The leading blank belongs to the attribute, so that pieces can be printed one after another.
    // An empty value prints nothing, not even the blank or the brackets.
    EXPECT_EQ(" path(/usr/bin)", Printed([] { DisplayCmdAttr("path", "/usr/bin"); }));
    EXPECT_EQ("", Printed([] { DisplayCmdAttr("path", ""); }));
}

TEST(DisplayLines, ComputerLineFromItsProperties)
{
    struct Case {
        StringMap keywords;
        std::string line;
    };
    // A key that is absent prints as (-), one present with empty text as (), and the two must stay
    // apart. unix_enabled is in the map of one case and still does not show.
    const std::vector<Case> cases = {
        {{}, "host1@test: cpus(-) agentVersion(-): host1.test\n"},
        {{{"cpus", "2"}}, "host1@test: cpus(2) agentVersion(-): host1.test\n"},
        {{{"agentVersion", "5.1-2"}, {"unix_enabled", "1"}}, "host1@test: cpus(-) agentVersion(5.1-2): host1.test\n"},
        {{{"cpus", ""}, {"agentVersion", "6"}}, "host1@test: cpus() agentVersion(6): host1.test\n"},
    };
    for (const Case& c : cases) {
        auto computer = std::make_shared<ZoneComputer>();
        computer->name = "host1@test";
        computer->dnsName = "host1.test";
        computer->keywords = c.keywords;
        EXPECT_EQ(c.line, Printed([&] { DisplayComputer(computer); }));
    }
}

TEST(DisplayLines, ComputerPropertyAloneHasNoLineEnd)
{
    auto computer = std::make_shared<ZoneComputer>();
    computer->keywords = {{"cpus", "4"}, {"unix_enabled", ""}};
    // Asked for by its key, unix_enabled does print, although the computer line leaves it out; the
    // absent agentVersion again gives a dash.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"cpus", " cpus(4)"}, {"unix_enabled", " unix_enabled()"}, {"agentVersion", " agentVersion(-)"}};
    for (const auto& [key, text] : cases)
        EXPECT_EQ(text, Printed([&] { DisplayComputerProperty(computer, key); })) << key;
}

} // namespace
