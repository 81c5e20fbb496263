// The one-line forms of command rights, PAM rights and roles, shared by the
// list commands and show.
#include "display_funcs.h"

#include "authz/qm.h"
#include "tcl_help.h"
#include "zel/text.h"
#include "zone/classic_zone.h"

#include <cstdio>
#include <string>

namespace {

void Write(const std::string& text) { fwrite(text.data(), 1, text.size(), stdout); }

// Unlike Write, this also flushes, so it suits the last piece of a line; pieces sent earlier
// through Write go out with it.
void Print(const std::string& text)
{
    Write(text);
    fflush(stdout);
}

} // namespace

// An empty value prints nothing at all, not even the name, so text fields need no test at the
// call.
void DisplayCmdAttr(const std::string& name, const std::string& value)
{
    if (!value.empty())
        Write(" " + name + "(" + value + ")");
}

// The line is written in pieces and ended by the one Print. A command with form 0 and pri 5 gives
// "name/zone : command form(0) pri(5) flags(0) : description" when its other fields are empty or
// zero.
void DisplayCmd(std::shared_ptr<Command> cmd)
{
    const Command& c = *cmd;
    Write(c.getName() + "/" + c.getZoneName() + " : " + c.getCommand());
    DisplayCmdAttr("form", itoa(c.form));
    DisplayCmdAttr("qmdo_runas", c.qmdo_runas);
    DisplayCmdAttr("qmsh_runas", c.qmsh_runas);
    // Zero becomes the text "0", which DisplayCmdAttr would print, so pri and umask are tested
    // here. form and flags have no such test and show even when zero.
    if (c.pri != 0)
        DisplayCmdAttr("pri", itoa(c.pri));
    // Shown in base 8, the usual way to read a umask: a stored decimal 18 reads as 22.
    if (c.umask != 0)
        DisplayCmdAttr("umask", itoa(c.umask, 8));
    DisplayCmdAttr("keep", c.getKeepEnv());
    DisplayCmdAttr("del", c.getDelEnv());
    DisplayCmdAttr("add", c.add);
    DisplayCmdAttr("path", c.path);
    DisplayCmdAttr("flags", itoa(c.flags));
    DisplayCmdAttr("selinux_role", c.selinux_role);
    DisplayCmdAttr("selinux_type", c.selinux_type);
    DisplayCmdAttr("digest", c.digest);
    Print(" : " + c.getDescription() + "\n");
}

void DisplayPamApp(std::shared_ptr<PamApp>& app)
{
    // In a classic zone the line leaves out the right's own name and zone and starts with the
    // application.
    if (TestCurrentZone<ClassicZone>())
        Print(app->getApp() + " : " + app->getDescription() + "\n");
    else
        Print(app->getName() + "/" + app->getZoneName() + " : " + app->getApp() + " : " + app->getDescription() +
              "\n");
}

void DisplayRole(std::shared_ptr<QMRole>& role) { Print(role->getName() + "\n"); }

// The cast finds the real type of the right. One that is neither a command nor a PAM application,
// or a null pointer, fails both casts and prints nothing.
void DisplayRight(std::shared_ptr<QMRight> right)
{
    if (auto cmd = std::dynamic_pointer_cast<Command>(right)) {
        DisplayCmd(cmd);
    } else if (auto app = std::dynamic_pointer_cast<PamApp>(right)) {
        DisplayPamApp(app);
    }
}
