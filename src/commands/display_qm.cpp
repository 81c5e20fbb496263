// The one-line forms of command rights, PAM rights and roles, shared by the
// list commands and show.
#include "display_funcs.h"

#include "authz/qm.h"
#include "tcl_help.h"
#include "zel/text.h"
#include "zone/zone.h"

#include <cstdio>
#include <string>

namespace {

void Print(const std::string& text)
{
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);
}

std::string Attr(const std::string& name, const std::string& value)
{
    return value.empty() ? std::string() : " " + name + "(" + value + ")";
}

bool InClassicZone()
{
    const ZoneType type = GetCurrentZone<IZone>()->getZoneType();
    return type == ZONE_CLASSIC3 || type == ZONE_CLASSIC4;
}

} // namespace

void DisplayCmdAttr(const std::string& name, const std::string& value)
{
    const std::string text = Attr(name, value);
    fwrite(text.data(), 1, text.size(), stdout);
}

void DisplayCmd(std::shared_ptr<Command> cmd)
{
    const Command& c = *cmd;
    std::string line = c.getName() + "/" + c.getZoneName() + " : " + c.getCommand();
    line += Attr("form", itoa(c.form));
    line += Attr("qmdo_runas", c.qmdo_runas);
    line += Attr("qmsh_runas", c.qmsh_runas);
    if (c.pri != 0)
        line += Attr("pri", itoa(c.pri));
    if (c.umask != 0)
        line += Attr("umask", itoa(c.umask, 8));
    line += Attr("keep", c.getKeepEnv());
    line += Attr("del", c.getDelEnv());
    line += Attr("add", c.add);
    line += Attr("path", c.path);
    line += Attr("flags", itoa(c.flags));
    line += Attr("selinux_role", c.selinux_role);
    line += Attr("selinux_type", c.selinux_type);
    line += Attr("digest", c.digest);
    Print(line + " : " + c.getDescription() + "\n");
}

void DisplayPamApp(std::shared_ptr<PamApp>& app)
{
    if (InClassicZone())
        Print(app->getApp() + " : " + app->getDescription() + "\n");
    else
        Print(app->getName() + "/" + app->getZoneName() + " : " + app->getApp() + " : " + app->getDescription() +
              "\n");
}

void DisplayRole(std::shared_ptr<QMRole>& role) { Print(role->getName() + "\n"); }

void DisplayRight(std::shared_ptr<QMRight> right)
{
    if (auto cmd = std::dynamic_pointer_cast<Command>(right)) {
        DisplayCmd(cmd);
    } else if (auto app = std::dynamic_pointer_cast<PamApp>(right)) {
        DisplayPamApp(app);
    }
}
