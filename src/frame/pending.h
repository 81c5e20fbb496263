// The commands whose handlers have not landed yet.
#pragma once

#include <string>
#include <vector>

// One label per pending handler: the full name of its command, or two names
// joined by " and " for a handler that serves two rows.
std::vector<std::string>& PendingCommands();
