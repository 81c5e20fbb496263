/*
 * Prints the current selections kept in the shared context to standard output, section by section
 * in a fixed order. The first argument names one section; without it, or with "all", the bindings
 * and each selection that is set are shown. Selections with a plain path, DN or name are printed
 * here, while the richer ones get a heading and go to their own display function.
 */
#include "display_funcs.h"

#include "authz/qm.h"
#include "directory/mybinding.h"
#include "marlok.h"
#include "mlk_user.h"
#include "tcl_help.h"
#include "zone/zone.h"

#include <cstdio>
#include <string>

namespace {

// The text is written by length, so a "%" in it is not taken as a format. Flushing each time keeps
// a heading ahead of what the display function called next writes.
void Print(const std::string& text)
{
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);
}

} // namespace

void Show(const Tcl::object& args)
{
    // Arguments after the first are ignored, and a word that matches no section prints nothing.
    std::string what = args.length() > 0 ? GetArgString(args, 0) : "all";
    bool all = what == "all";
    auto wants = [&](const char* word) { return all || what == word; };
    Context* ctx = GetContext();

    // This heading appears even when both maps are empty; the other sections need a selection.
    if (wants("bind")) {
        Print("Bindings:\n");
        for (const auto& [domain, binding] : ctx->bindings)
            Print("\t" + domain + ": " + binding->getServer() + "\n");
        for (const auto& [forest, binding] : ctx->gcBindings)
            Print("\t" + forest + "(gc): " + binding->getServer() + "\n");
    }
    // A selection that is not set is passed over silently, even when asked for by name.
    if (wants("zone") && ctx->zone)
        Print("Current zone:\n\t" + ctx->zone->getPath() + "\n");
    if (wants("user") && ctx->zoneUser) {
        Print("Current nss zone user:\n\t");
        DisplayZUser(ctx->zoneUser, false, false);
    }
    if (wants("localuser") && ctx->localUser) {
        Print("Current local user:\n\t");
        DisplayLocalUser(ctx->localUser);
    }
    if (wants("assignment") && ctx->assignment) {
        Print("Current assignment:\n\t");
        DisplayAssignment(ctx->assignment, false);
    }
    if (wants("object") && !ctx->object.isNull())
        Print("Current AD object:\n\t" + ctx->object.dn() + "\n");
    if (wants("group") && ctx->zoneGroup) {
        Print("Current zone group:\n\t");
        DisplayZGroup(ctx->zoneGroup, false);
    }
    if (wants("localgroup") && ctx->localGroup) {
        Print("Current local group:\n\t");
        DisplayLocalGroup(ctx->localGroup);
    }
    if (wants("pamright") && ctx->pamApp) {
        Print("Current pam app:\n\t");
        DisplayPamApp(ctx->pamApp);
    }
    if (wants("qmcommand") && ctx->qmCommand) {
        Print("Current qm command:\n\t");
        DisplayCmd(ctx->qmCommand);
    }
    if (wants("rscommand") && ctx->restrictCommand) {
        Print("Current rs command:\n\t");
        DisplayCmd(ctx->restrictCommand);
    }
    if (wants("nismap") && ctx->nisMap)
        Print("Current NIS map:\n\t" + ctx->nisMap->getName() + "\n");
    if (wants("role") && ctx->role) {
        Print("Current role:\n\t");
        DisplayRole(ctx->role);
    }
    if (wants("computer") && ctx->zoneComputer) {
        Print("Current zone computer:\n\t");
        DisplayComputer(ctx->zoneComputer);
    }
    if (wants("rse") && ctx->rsEnv)
        Print("Current rs environment:\n\t" + ctx->rsEnv->getName() + "\n");
}
