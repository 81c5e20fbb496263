// passwd records as Tcl lists.
#include "directory/mlk_util.h"
#include "marlok.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <tcl.h>

namespace {

// Turns C passwd structures into Tcl lists and checks their text and length, with the current
// interpreter set first and cleared before it is deleted.
TEST(Passwd, RecordBecomesSevenElementsInPasswdOrder)
{
    Tcl_Interp* ip = Tcl_CreateInterp();
    ASSERT_EQ(TCL_OK, Marlok_Init(ip)); // sets up the stubs the library calls through
    SetCurrentInterp(ip);
    EXPECT_FALSE(CopyPasswdRecord(nullptr));

    // Ids from 2^31 up have 2^32 subtracted: 4294967294 becomes -2, while 65534 stays.
    struct Case {
        uid_t uid;
        gid_t gid;
        const char* ids;
    } cases[] = {
        {0, 0, "0 0"},
        {1000, 100, "1000 100"},
        {4294967294u, 4294967295u, "-2 -1"}, // 32-bit values shown signed
        {2147483648u, 65534, "-2147483648 65534"},
    };
    for (const Case& c : cases) {
        char name[] = "ann", pass[] = "x", gecos[] = "Ann Example,,,", dir[] = "/home/ann", shell[] = "/bin/sh";
        struct passwd pw{name, pass, c.uid, c.gid, gecos, dir, shell};
        Tcl::object list = MakePasswdEntry(CopyPasswdRecord(&pw));
        // Only the gecos field contains a blank, so only it gets braces.
        EXPECT_EQ(std::string("ann x ") + c.ids + " {Ann Example,,,} /home/ann /bin/sh", list.get());
        EXPECT_EQ(7u, list.length());
    }
    SetCurrentInterp(nullptr);
    Tcl_DeleteInterp(ip);
}

} // namespace
