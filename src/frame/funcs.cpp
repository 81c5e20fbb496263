/*
 * Registers each catalogue row as a Tcl command and implements the handlers that quit, set the
 * LDAP timeout, push and pop the context, and name a temporary directory. LoadFuncs wraps a row's
 * handler so that a CommandScope surrounds every call, then defines it under the row's names.
 * Handlers find their state through the current interpreter, so one must be set before any of them
 * runs, and before LoadFuncs too.
 */
#include "frame_funcs.h"

#include "catalogue.h"
#include "marlok.h"
#include "tcl_help.h"
#include "zel/tempdir.h"
#include "zel/threaddata.h"
#include "zel/vorn_exception.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

void Quit() { GetContext()->quit = true; }

void SetTimeout(int seconds) { GetContext()->ldapTimeout = seconds; }

void Push() { GetContextTab()->Push(); }

void Pop() { GetContextTab()->Pop(); }

std::string GetTempDir(const Tcl::object& args)
{
    SwitchTable table;
    AddSwitch(table, SwitchDef("-secure"));
    AddSwitch(table, SwitchDef("-nonsecure"));
    std::vector<std::string> positionals;
    ParseArgs(table, args, positionals);
    bool secure = table["-secure"].present;
    bool nonsecure = table["-nonsecure"].present;
    if (!positionals.empty() || (secure && nonsecure))
        throw Tcl::tcl_syntax_error();

    // Without a switch the effective user id is the mode: root passes 0, the same as -secure, and
    // user 1000 passes 1000.
    int mode = static_cast<int>(geteuid());
    if (nonsecure)
        mode = 1;
    if (secure)
        mode = 0;
    char buf[256];
    int rc = GetHalvorinTempDir(mode, buf, sizeof buf);
    if (rc < 0) {
        // errno is saved first, because building the message may overwrite it.
        int err = errno;
        throw vorn::NotFoundException(
            rc, vorn::formatMessage("Internal Error. Cannot get temporary directory.: %s", strerror(err)).c_str(),
            __FILE__, __LINE__);
    }
    return buf;
}

namespace {

// Each command runs in a command scope of its own: a server found
// unreachable during one command is not waited for again in it, and is
// tried afresh by the next.
class InCommandScope : public Tcl::details::callback_base {
public:
    explicit InCommandScope(Tcl::callback_ptr inner) : inner_(std::move(inner)) {}
    void invoke(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[], const Tcl::policies& pol) override
    {
        vorn::CommandScope scope;
        inner_->invoke(interp, objc, objv, pol);
    }

private:
    Tcl::callback_ptr inner_;
};

Tcl::handler InScope(const Tcl::handler& h)
{
    // The lambda holds its own copy of h, since the catalogue row behind it is destroyed when
    // LoadFuncs ends.
    return Tcl::handler{[h] { return std::make_shared<InCommandScope>(h.make()); }};
}

} // namespace

void LoadFuncs()
{
    Tcl::interpreter* interp = GetContext()->interp;
    for (const CatalogueRow& row : BuildCatalogue()) {
        AddCommand(row.name, row.abbrev, row.usage, row.help);
        Tcl::policies pol = row.list ? Tcl::variadic() : Tcl::policies();
        const Tcl::handler handler = InScope(row.handler);
        interp->def(row.name, handler, pol);
        if (!row.abbrev.empty())
            interp->def(row.abbrev, handler, pol);
        // One extra name, kept for old scripts; no help entry, no usage.
        if (row.name == "get_zone_computers")
            interp->def("getzc", handler, Tcl::policies());
    }
}
