// The VFS of sqlite_own.h, forwarding to the system's default VFS.
#include "zel/sqlite_own.h"

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <utility>

namespace Sqlite {

namespace {

const char* const VFS_NAME = "marlok-own";

thread_local Refusal lastRefusal;

int refuse(const std::string& file, const std::string& why, bool database) {
    lastRefusal = Refusal{file, why, database};
    return SQLITE_CANTOPEN;
}

sqlite3_vfs* real(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// What SQLite opened is not what was checked: someone who may rename in the
// directory swapped the file in between.
int dropOpened(sqlite3_file* f, const std::string& name, bool database) {
    f->pMethods->xClose(f);
    f->pMethods = nullptr;
    return refuse(name, "was replaced while it was being opened", database);
}

// Why the file at name is not the user's own, for an open that failed.
std::string whyUnopenable(const char* name, int err) {
    struct stat sb;
    if (lstat(name, &sb) == 0) {
        std::string why = WhyNotOwn(sb);
        if (!why.empty())
            return why;
    }
    return std::string("cannot be opened (") + strerror(err) + ")";
}

// The database itself is judged by name only and opened by the real VFS
// alone: closing a descriptor of this process on it would drop the locks
// that other connections of the process hold on the file. The real VFS
// opens without following a symbolic link; that it opened the file checked
// is then confirmed on its own descriptor (SQLITE_FCNTL_HAS_MOVED).
int openDatabase(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    struct stat before, after;
    if (lstat(name, &before) != 0)
        return SQLITE_CANTOPEN; // our callers create the file themselves, with their mode
    std::string why = WhyNotOwn(before);
    if (!why.empty())
        return refuse(name, why, true);
    int rc = real(vfs)->xOpen(real(vfs), name, f, flags & ~SQLITE_OPEN_CREATE, outFlags);
    if (rc != SQLITE_OK)
        return rc;
    int moved = 1;
    if (lstat(name, &after) != 0 || !sameFile(before, after) || !WhyNotOwn(after).empty() ||
        f->pMethods->xFileControl(f, SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved)
        return dropOpened(f, name, true);
    return SQLITE_OK;
}

// The shared memory of a write-ahead log, which the real VFS opens and locks
// by name: judged by name, or made here when missing so that no one else's
// can take its place.
int checkShm(const std::string& shm) {
    for (;;) {
        struct stat sb;
        if (lstat(shm.c_str(), &sb) == 0) {
            std::string why = WhyNotOwn(sb);
            return why.empty() ? SQLITE_OK : refuse(shm, why, false);
        }
        if (errno != ENOENT)
            return refuse(shm, whyUnopenable(shm.c_str(), errno), false);
        int fd = ::open(shm.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            return SQLITE_OK;
        }
        if (errno != EEXIST)
            return refuse(shm, std::string("cannot be created (") + strerror(errno) + ")", false);
        // made meanwhile: judged like any other
    }
}

// A journal or write-ahead log: these carry no locks, so the file is opened
// here too and judged on that descriptor, which is held until the real VFS
// has opened the same file. A missing one is made here, 0600, never over a
// file that appears meanwhile.
int openBeside(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    const int peek = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(name, peek);
    if (fd < 0 && errno == ENOENT && (flags & SQLITE_OPEN_CREATE)) {
        fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return refuse(name, std::string("cannot be created (") + strerror(errno) + ")", false);
        if (fd < 0)
            fd = ::open(name, peek);
    }
    if (fd < 0) {
        // Gone: a journal another connection has just finished with.
        if (errno == ENOENT)
            return SQLITE_CANTOPEN;
        return refuse(name, whyUnopenable(name, errno), false);
    }
    struct stat sb, now;
    std::string why = fstat(fd, &sb) == 0 ? WhyNotOwn(sb) : whyUnopenable(name, errno);
    int rc = why.empty() ? SQLITE_OK : refuse(name, why, false);
    if (rc == SQLITE_OK && (flags & SQLITE_OPEN_WAL))
        rc = checkShm(std::string(sqlite3_filename_database(name)) + "-shm");
    if (rc == SQLITE_OK) {
        rc = real(vfs)->xOpen(real(vfs), name, f, flags, outFlags);
        if (rc == SQLITE_OK && (lstat(name, &now) != 0 || !sameFile(sb, now)))
            rc = dropOpened(f, name, false);
    }
    close(fd);
    return rc;
}

int xOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    f->pMethods = nullptr;
    if (name && (flags & SQLITE_OPEN_MAIN_DB))
        return openDatabase(vfs, name, f, flags, outFlags);
    if (name && (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL | SQLITE_OPEN_SUPER_JOURNAL)))
        return openBeside(vfs, name, f, flags, outFlags);
    // Temporary files, which have no name another user could know.
    return real(vfs)->xOpen(real(vfs), name, f, flags, outFlags);
}

// The name as given, made absolute, without resolving a symbolic link (the
// default VFS resolves them, and would then open the target).
int xFullPathname(sqlite3_vfs*, const char* name, int nOut, char* out) {
    std::string full = name;
    if (full.empty() || full[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd))
            return SQLITE_CANTOPEN;
        full = std::string(cwd) + "/" + full;
    }
    if (static_cast<int>(full.size()) >= nOut)
        return SQLITE_CANTOPEN;
    memcpy(out, full.c_str(), full.size() + 1);
    return SQLITE_OK;
}

int xDelete(sqlite3_vfs* v, const char* n, int s) { return real(v)->xDelete(real(v), n, s); }
int xAccess(sqlite3_vfs* v, const char* n, int f, int* o) { return real(v)->xAccess(real(v), n, f, o); }
void* xDlOpen(sqlite3_vfs* v, const char* n) { return real(v)->xDlOpen(real(v), n); }
void xDlError(sqlite3_vfs* v, int n, char* m) { real(v)->xDlError(real(v), n, m); }
void (*xDlSym(sqlite3_vfs* v, void* h, const char* s))(void) { return real(v)->xDlSym(real(v), h, s); }
void xDlClose(sqlite3_vfs* v, void* h) { real(v)->xDlClose(real(v), h); }
int xRandomness(sqlite3_vfs* v, int n, char* o) { return real(v)->xRandomness(real(v), n, o); }
int xSleep(sqlite3_vfs* v, int us) { return real(v)->xSleep(real(v), us); }
int xCurrentTime(sqlite3_vfs* v, double* t) { return real(v)->xCurrentTime(real(v), t); }
int xGetLastError(sqlite3_vfs* v, int n, char* m) { return real(v)->xGetLastError(real(v), n, m); }
int xCurrentTimeInt64(sqlite3_vfs* v, sqlite3_int64* t) { return real(v)->xCurrentTimeInt64(real(v), t); }

} // namespace

std::string WhyNotOwn(const struct stat& sb) {
    if (S_ISLNK(sb.st_mode))
        return "is a symbolic link";
    if (!S_ISREG(sb.st_mode))
        return "is not a regular file";
    if (sb.st_uid != geteuid())
        return "is owned by another user (uid " + std::to_string(sb.st_uid) + ")";
    if (sb.st_mode & (S_IWGRP | S_IWOTH))
        return "is writable by other users";
    if (sb.st_nlink != 1)
        return "has " + std::to_string(sb.st_nlink) + " hard links";
    return "";
}

Refusal TakeRefusal() { return std::exchange(lastRefusal, Refusal{}); }

const char* OwnVfsName() {
    static std::once_flag once;
    static sqlite3_vfs vfs;
    std::call_once(once, [] {
        sqlite3_initialize();
        sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
        vfs.iVersion = std::min(base->iVersion, 2);
        vfs.szOsFile = base->szOsFile;
        vfs.mxPathname = base->mxPathname;
        vfs.zName = VFS_NAME;
        vfs.pAppData = base;
        vfs.xOpen = xOpen;
        vfs.xDelete = xDelete;
        vfs.xAccess = xAccess;
        vfs.xFullPathname = xFullPathname;
        vfs.xDlOpen = xDlOpen;
        vfs.xDlError = xDlError;
        vfs.xDlSym = xDlSym;
        vfs.xDlClose = xDlClose;
        vfs.xRandomness = xRandomness;
        vfs.xSleep = xSleep;
        vfs.xCurrentTime = xCurrentTime;
        vfs.xGetLastError = xGetLastError;
        vfs.xCurrentTimeInt64 = base->iVersion >= 2 ? xCurrentTimeInt64 : nullptr;
        sqlite3_vfs_register(&vfs, 0);
    });
    return VFS_NAME;
}

} // namespace Sqlite
