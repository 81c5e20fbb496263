/*
 * Picks the directory for temporary files and judges directories by their lstat status.
 * GetHalvorinTempDir starts from TMPDIR or /tmp and, for mode 0, makes a per-user directory below
 * it that must pass WhyDirectoryNotSafe before its path is copied out. JudgeDirectoriesOf applies
 * the looser form of that judgement along a path, resolving symbolic links itself so that the
 * directories they lead through are judged too. No state is kept between calls.
 */
#include "zel/tempdir.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <unistd.h>

static std::string ordinaryTempDir()
{
    const char* t = getenv("TMPDIR");
    if (t && *t) {
        std::string s(t);
        // "/var/tmp//" becomes "/var/tmp", while a lone "/" stays.
        while (s.size() > 1 && s.back() == '/')
            s.pop_back();
        return s;
    }
    return "/tmp";
}

static int copyOut(const std::string& path, char* buf, size_t len)
{
    // The extra byte is the terminating NUL; a buffer too short is left untouched rather than
    // given a cut-off path.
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
    // An existing directory is the normal case after the first call, so EEXIST goes on to the
    // checks below.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return -1;
    // Refuse anything another user could have planted: a link, a non-directory,
    // someone else's directory or one that others can enter.
    struct stat st;
    // lstat, not stat, so that a link is seen as itself and not as what it points to.
    if (lstat(dir.c_str(), &st) != 0)
        return -1;
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return -2;
    }
    if (!WhyDirectoryNotSafe(st, true).empty()) {
        errno = EPERM;
        return -3;
    }
    return copyOut(dir, buf, len);
}

std::string WhyDirectoryNotSafe(const struct stat& sb, bool privateDir)
{
    if (S_ISLNK(sb.st_mode))
        return "is a symbolic link";
    if (!S_ISDIR(sb.st_mode))
        return "is not a directory";
    uid_t euid = geteuid();
    // Root's directories pass on a general path, since "/" and "/tmp" are normally root's, but not
    // as the private directory.
    if (sb.st_uid != euid && (privateDir || sb.st_uid != 0))
        return "is owned by another user (uid " + std::to_string(sb.st_uid) + ")";
    // The mask takes in the setuid, setgid and sticky bits, so 02700 is refused as "has mode 2700,
    // not 0700".
    if (privateDir && (sb.st_mode & 07777) != 0700) {
        char mode[8];
        snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(sb.st_mode & 07777));
        return std::string("has mode ") + mode + ", not 0700";
    }
    // The sticky bit lets no one but a name's owner remove or rename it.
    if ((sb.st_mode & (S_IWGRP | S_IWOTH)) && !(sb.st_mode & S_ISVTX))
        return "is writable by other users without the sticky bit";
    return "";
}

// Empty names vanish, so "/a//b/" gives "a" and "b". With front set the names go before those
// already in out, in their own order.
static void splitInto(const std::string& path, std::deque<std::string>& out, bool front)
{
    std::deque<std::string> names;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos)
            j = path.size();
        if (j > i)
            names.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    out.insert(front ? out.begin() : out.end(), names.begin(), names.end());
}

DirectoryRefusal JudgeDirectoriesOf(const std::string& path)
{
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd))
            return {};
        full = std::string(cwd) + "/" + full;
    }
    std::deque<std::string> names;
    splitInto(full, names, false);
    if (!names.empty())
        names.pop_back(); // the file's own name
    // dir is the directory reached so far, with no symbolic link in it:
    // every directory in which a name is looked up is judged first.
    std::string dir = "/";
    struct stat sb;
    if (lstat(dir.c_str(), &sb) != 0)
        return {};
    std::string why = WhyDirectoryNotSafe(sb, false);
    if (!why.empty())
        return {dir, why};
    int links = 0;
    while (!names.empty()) {
        std::string name = names.front();
        names.pop_front();
        if (name == ".")
            continue;
        // Cutting the text is enough because dir holds no link: "/a/b" becomes "/a", and both "/a"
        // and "/" become "/".
        if (name == "..") {
            size_t slash = dir.rfind('/');
            dir = slash == 0 ? "/" : dir.substr(0, slash);
            continue;
        }
        std::string next = (dir == "/" ? "" : dir) + "/" + name;
        if (lstat(next.c_str(), &sb) != 0)
            return {};
        // The count bounds the walk when links lead in a circle.
        if (S_ISLNK(sb.st_mode)) {
            // The link itself is a name in dir, judged already; where it
            // leads is judged as it is walked.
            if (++links > 40)
                return {next, "has too many levels of symbolic links"};
            char target[PATH_MAX];
            ssize_t n = readlink(next.c_str(), target, sizeof target - 1);
            if (n <= 0)
                return {};
            // readlink adds no NUL, hence the byte kept free for it above.
            target[n] = '\0';
            // A relative target goes on from dir, the directory holding the link.
            if (target[0] == '/')
                dir = "/";
            // The target's names come before those still waiting: with "c" left, a link to "a/b"
            // leaves "a", "b", "c".
            splitInto(target, names, true);
            continue;
        }
        why = WhyDirectoryNotSafe(sb, false);
        if (!why.empty())
            return {next, why};
        dir = next;
    }
    return {};
}
