// The VFS of sqlite_own.h, forwarding to the system's default VFS. The
// default VFS opens every file through its table of system calls; the open
// there is ours, and judges the descriptor it returns whenever a connection
// of this VFS is opening that very file on the thread.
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

typedef int (*OpenCall)(const char*, int, int);
// The default VFS's own open; null when its table could not take ours, and
// then nothing is opened through this VFS.
OpenCall systemOpen = nullptr;

// The file that a connection of this VFS is opening on this thread.
struct Expected {
    const char* name;
    bool database;
    bool opened = false;
    std::string why; // the refusal of the descriptor opened
};
thread_local Expected* expected = nullptr;

struct Expecting {
    Expected e;
    Expected* outer;
    Expecting(const char* name, bool database) : e{name, database, false, {}}, outer(expected) { expected = &e; }
    ~Expecting() { expected = outer; }
    Expecting(const Expecting&) = delete;
    Expecting& operator=(const Expecting&) = delete;
};

// The default VFS's open. Another user's FIFO or device must not block or
// become a terminal, and a name that is a symbolic link is not followed.
int judgedOpen(const char* name, int flags, int mode) {
    Expected* e = expected;
    if (!e || strcmp(name, e->name) != 0)
        return systemOpen(name, flags, mode);
    e->opened = true;
    int fd = systemOpen(name, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, mode);
    if (fd < 0) {
        int err = errno;
        if (err == ELOOP)
            e->why = "is a symbolic link";
        errno = err;
        return fd;
    }
    struct stat sb;
    if (fstat(fd, &sb) != 0)
        e->why = std::string("cannot be examined (") + strerror(errno) + ")";
    else
        e->why = WhyNotOwn(sb);
    if (e->why.empty()) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }
    // The database's descriptor goes back to the default VFS, whose close
    // keeps the locks of the process's other connections to the file;
    // the files beside it carry none.
    if (e->database)
        return fd;
    close(fd);
    errno = EACCES;
    return -1;
}

// What this VFS keeps after the default VFS's file: the methods it
// replaced and the database's name, for its shared memory.
struct Beside {
    const sqlite3_io_methods* real;
    const char* name;
};
size_t besideOffset = 0;

Beside& beside(sqlite3_file* f) { return *reinterpret_cast<Beside*>(reinterpret_cast<char*>(f) + besideOffset); }

// The shared memory of a write-ahead log is opened by the default VFS when
// a connection first maps it, and then shared by the process's connections.
int shmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    Beside& b = beside(f);
    std::string shm = std::string(b.name) + "-shm";
    Expecting e(shm.c_str(), false);
    int rc = b.real->xShmMap(f, region, size, extend, out);
    if (e.e.why.empty())
        return rc;
    refuse(shm, e.e.why, false);
    return rc == SQLITE_OK ? SQLITE_CANTOPEN : rc;
}

// The methods of the default VFS's database files with shmMap in place of
// theirs; one copy for each kind of file the default VFS makes.
const sqlite3_io_methods* withJudgedShm(const sqlite3_io_methods* methods) {
    struct Copy {
        const sqlite3_io_methods* of = nullptr;
        sqlite3_io_methods methods;
    };
    static Copy copies[4];
    static std::mutex m;
    if (methods->iVersion < 2 || !methods->xShmMap)
        return methods; // no shared memory
    std::lock_guard<std::mutex> g(m);
    for (Copy& c : copies) {
        if (!c.of) {
            c.of = methods;
            c.methods = *methods;
            c.methods.xShmMap = shmMap;
        }
        if (c.of == methods)
            return &c.methods;
    }
    return nullptr;
}

int drop(sqlite3_file* f, const std::string& name, const std::string& why, bool database) {
    f->pMethods->xClose(f);
    f->pMethods = nullptr;
    return refuse(name, why, database);
}

int openDatabase(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    struct stat before, after;
    if (lstat(name, &before) != 0)
        return SQLITE_CANTOPEN; // our callers create the file themselves, with their mode
    std::string why = WhyNotOwn(before);
    if (!why.empty())
        return refuse(name, why, true);
    bool opened;
    {
        Expecting e(name, true);
        int rc = real(vfs)->xOpen(real(vfs), name, f, flags & ~SQLITE_OPEN_CREATE, outFlags);
        if (rc != SQLITE_OK)
            return e.e.why.empty() ? rc : refuse(name, e.e.why, true);
        if (!e.e.why.empty())
            return drop(f, name, e.e.why, true);
        opened = e.e.opened;
    }
    // Not opened anew: the default VFS took up a descriptor that another
    // connection of the process had on the file, judged when it was opened
    // if that connection was one of ours. That it is this file is judged by
    // name, which only the user and root can change in a directory that
    // passed JudgeDirectoriesOf.
    int moved = 1;
    if (!opened && (lstat(name, &after) != 0 || !sameFile(before, after) || !WhyNotOwn(after).empty() ||
                    f->pMethods->xFileControl(f, SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved))
        return drop(f, name, "was replaced while it was being opened", true);
    const sqlite3_io_methods* methods = withJudgedShm(f->pMethods);
    if (!methods)
        return drop(f, name, "cannot be checked (too many kinds of files)", true);
    beside(f) = Beside{f->pMethods, name};
    f->pMethods = methods;
    return SQLITE_OK;
}

// A journal or write-ahead log, opened by the default VFS and judged on its
// descriptor; one made meanwhile by another user is refused like any other.
int openBeside(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    Expecting e(name, false);
    int rc = real(vfs)->xOpen(real(vfs), name, f, flags, outFlags);
    if (rc == SQLITE_OK && !e.e.opened && e.e.why.empty())
        e.e.why = "was not checked on its descriptor";
    if (e.e.why.empty())
        return rc;
    if (rc == SQLITE_OK)
        return drop(f, name, e.e.why, false);
    return refuse(name, e.e.why, false);
}

int xOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    f->pMethods = nullptr;
    bool named = name && (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL |
                                   SQLITE_OPEN_SUPER_JOURNAL));
    if (named && !systemOpen)
        return refuse(name, "cannot be checked on its descriptor", (flags & SQLITE_OPEN_MAIN_DB) != 0);
    if (name && (flags & SQLITE_OPEN_MAIN_DB))
        return openDatabase(vfs, name, f, flags, outFlags);
    if (named)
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
        if (base->iVersion >= 3 && base->xGetSystemCall && base->xSetSystemCall) {
            sqlite3_syscall_ptr open = base->xGetSystemCall(base, "open");
            if (open && base->xSetSystemCall(base, "open", reinterpret_cast<sqlite3_syscall_ptr>(judgedOpen)) ==
                            SQLITE_OK)
                systemOpen = reinterpret_cast<OpenCall>(open);
        }
        besideOffset = (static_cast<size_t>(base->szOsFile) + alignof(Beside) - 1) & ~(alignof(Beside) - 1);
        vfs.iVersion = std::min(base->iVersion, 2);
        vfs.szOsFile = static_cast<int>(besideOffset + sizeof(Beside));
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
