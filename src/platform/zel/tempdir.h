// The temporary directories, and the judgement of directories that files of
// the user's own are kept in: whether another user could add, remove or
// rename names in them.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

// Writes the temporary directory for the caller into buf. mode 0 asks for the
// secure per-user directory, any other value for the ordinary one. Returns 0 or
// more on success, a negative value with errno set on failure.
int GetHalvorinTempDir(int mode, char* buf, size_t len);

// Why another user than the effective one could add, remove or rename names
// in the directory with this (lstat) status, or "" when none could: it is a
// symbolic link, no directory, owned by another user than the effective one
// or root, or writable by others without the sticky bit. privateDir also
// wants it the effective user's own with mode 0700, as the secure
// temporary directory is.
std::string WhyDirectoryNotSafe(const struct stat& sb, bool privateDir);

// The first directory that a look-up of path goes through (path's own
// directory, every one above it, and those reached through symbolic links
// on the way) that WhyDirectoryNotSafe refuses, with why; dir is empty when
// every one is safe. A directory that cannot be examined ends the judgement
// without a refusal: the file's own open then fails.
struct DirectoryRefusal {
    std::string dir;
    std::string why;
};
DirectoryRefusal JudgeDirectoriesOf(const std::string& path);
