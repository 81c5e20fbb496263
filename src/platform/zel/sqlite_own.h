// An SQLite VFS over the system's own that reads no file another local
// user could have written: the database and every file SQLite opens beside
// it (rollback journal, write-ahead log and its shared memory) must be
// regular files, not symbolic links, owned by the effective user, writable
// by no one else and known under one name. Each is judged on the very
// descriptor SQLite opened it with, once per connection (the shared memory
// once per process); a file refused is never read.
#pragma once

#include <sys/stat.h>

#include <string>

namespace Sqlite {

// The registered name of that VFS, for sqlite3_open_v2.
const char* OwnVfsName();

// The last file the VFS refused on this thread since the previous call, why
// ("is a symbolic link", ...) and whether it was the database itself; empty
// when none.
struct Refusal {
    std::string file;
    std::string why;
    bool database = false;
    bool empty() const { return file.empty(); }
};
Refusal TakeRefusal();

// Why a file with this status is not the user's own ("is owned by another
// user (uid 65534)", ...), or "" when it is.
std::string WhyNotOwn(const struct stat& sb);

} // namespace Sqlite
