#include "zel/tempdir.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

static std::string ordinaryTempDir()
{
    const char* t = getenv("TMPDIR");
    if (t && *t) {
        std::string s(t);
        while (s.size() > 1 && s.back() == '/')
            s.pop_back();
        return s;
    }
    return "/tmp";
}

static int copyOut(const std::string& path, char* buf, size_t len)
{
    if (!buf || path.size() + 1 > len) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(buf, path.c_str(), path.size() + 1);
    return 0;
}

int GetHalvorinTempDir(int mode, char* buf, size_t len)
{
    std::string base = ordinaryTempDir();
    if (mode != 0)
        return copyOut(base, buf, len);

    uid_t euid = geteuid();
    std::string dir = base + "/marlok-" + std::to_string(euid);
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return -1;
    // Refuse anything another user could have planted: a link, a non-directory,
    // someone else's directory or one that others can enter.
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0)
        return -1;
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return -2;
    }
    if (st.st_uid != euid || (st.st_mode & 07777) != 0700) {
        errno = EPERM;
        return -3;
    }
    return copyOut(dir, buf, len);
}
