// Handlers whose subsystem had not landed registered here, so that every
// command failed cleanly with "<command>: not available yet". All have
// landed; the list stays for the catalogue test, which checks it is empty
// of anything the catalogue still routes here.
#include "pending.h"

#include <string>
#include <vector>

std::vector<std::string>& PendingCommands()
{
    static std::vector<std::string> names;
    return names;
}
