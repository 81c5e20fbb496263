#include "catalogue.h"

#include "frame_funcs.h"
#include "tcl_help.h"

std::vector<CatalogueRow> BuildCatalogue()
{
    using Tcl::fn;
    return {
        {"help", "h", "command_pattern", "", fn(FuncHelp), false},
        {"quit", "q", "", "", fn(Quit), false},
        {"set_ldap_timeout", "", "<timeout in seconds>",
         "Sets the LDAP timeout for new bindings, default is 5 minutes.\n", fn(SetTimeout), false},
        {"get_temp_dir", "gtd", "[-secure|-nonsecure]",
         "Get temporary directory.When no flag is supplied, the directory is determined by the effective user "
         "id(euid).If the euid = 0 or -secure is specified, we will get a secure path.Otherwise, we get the default "
         "temporary directory for normal users",
         fn(GetTempDir), true},
        {"push", "", "", "Saves marlok context on internal stack.\n", fn(Push), false},
        {"pop", "", "", "Restores context from internal stack.\n", fn(Pop), false},
    };
}
