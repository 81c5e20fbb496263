// The secure temporary directory: made 0700 when missing, and refused when
// what stands at its name is anything but the effective user's own 0700
// directory.
#include "zel/tempdir.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Points TMPDIR at a scratch directory and calls GetHalvorinTempDir once for each state that its
// secure path can be in. Each round empties the scratch directory, plants one object under the
// name built from the effective uid, and checks the return code. Success must also give the path
// and an exact mode, and a refusal must set errno. The rounds share the path, so the clearing has
// to come before the planting.
const uid_t kOther = 65534; // nobody

TEST(SecureTempDir, OnlyTheUsersOwnPrivateDirectoryIsGiven)
{
    TempDir base("marlok-tempdir");
    const std::string secure = base.path() + "/marlok-" + std::to_string(geteuid());
    struct Case {
        const char* name;
        std::function<void()> plant;
        int rc;
        int err;
    };
    const Case cases[] = {
        {"missing", [] {}, 0, 0},
        {"the user's own, 0700", [&] { mkdir(secure.c_str(), 0700); }, 0, 0},
        {"a symbolic link to the user's own", [&] {
             mkdir((base.path() + "/real").c_str(), 0700);
             // The link's target would pass by itself, so this refusal shows that the link is not
             // followed.
             symlink("real", secure.c_str());
         }, -2, ENOTDIR},
        {"a file", [&] { base.file("marlok-" + std::to_string(geteuid()), ""); }, -2, ENOTDIR},
        {"the user's own, 0755", [&] {
             mkdir(secure.c_str(), 0700);
             chmod(secure.c_str(), 0755);
         }, -3, EPERM},
        {"the user's own, 01700", [&] {
             mkdir(secure.c_str(), 0700);
             // The sticky bit alone is enough for a refusal: the check covers 07777, not just the
             // permission bits.
             chmod(secure.c_str(), 01700);
         }, -3, EPERM},
        {"another user's, 0700", [&] {
             mkdir(secure.c_str(), 0700);
             // Giving a directory to another uid needs privilege; without it the directory stays
             // acceptable and the expected -3 does not come.
             chown(secure.c_str(), kOther, kOther);
         }, -3, EPERM},
    };
    const std::string old = env("TMPDIR");
    setenv("TMPDIR", base.path().c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The star stands outside the quotes so that the shell expands it, and the base itself
        // stays.
        std::system(("rm -rf '" + base.path() + "'/*").c_str());
        c.plant();
        char buf[512];
        // Planting may leave an errno behind, which must not pass for the one expected from the
        // call.
        errno = 0;
        EXPECT_EQ(c.rc, GetHalvorinTempDir(0, buf, sizeof buf));
        if (c.rc == 0) {
            EXPECT_EQ(secure, buf);
            struct stat sb;
            ASSERT_EQ(0, lstat(secure.c_str(), &sb));
            EXPECT_TRUE(S_ISDIR(sb.st_mode));
            EXPECT_EQ(0700u, sb.st_mode & 07777);
        } else {
            EXPECT_EQ(c.err, errno);
        }
    }
    if (old.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", old.c_str(), 1);
}

} // namespace
