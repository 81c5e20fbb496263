#pragma once

#include <cstddef>

// Writes the temporary directory for the caller into buf. mode 0 asks for the
// secure per-user directory, any other value for the ordinary one. Returns 0 or
// more on success, a negative value with errno set on failure.
int GetHalvorinTempDir(int mode, char* buf, size_t len);
