// The commands whose handlers have not landed yet.
#pragma once

#include <string>
#include <vector>

// Full names of the pending commands, as registered by the pending list.
std::vector<std::string>& PendingCommands();
