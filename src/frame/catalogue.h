// The command catalogue as data: one row per command, in registration order.
#pragma once

#include "tcl/cpptcl.h"

#include <string>
#include <vector>

struct CatalogueRow {
    std::string name;
    std::string abbrev; // empty: registered under the full name alone
    std::string usage;
    std::string help;
    Tcl::handler handler;
    bool list; // list policy: a final Tcl::object takes every remaining word
};

// Built at each load, since some help texts are composed at run time.
std::vector<CatalogueRow> BuildCatalogue();
