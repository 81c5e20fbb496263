// A handler parameter that holds a secret is filled from its word in place,
// with the bytes any other word of the script would give.
#include "directory_funcs.h"
#include "tcl/cpptcl.h"
#include "test_support.h"
#include "zel/shredder.h"
#include "zel/text.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace {

// set_user_password's new password never passes through an unwiped copy.
static_assert(std::is_same_v<decltype(&SetUserPassword), void (*)(const std::string&, const Shredder&)>);

std::string gUser, gSecret;

void Probe(const std::string& user, const Shredder& secret)
{
    gUser = user;
    gSecret = Uint8ArrayToHex(reinterpret_cast<const unsigned char*>(secret.c_str()), secret.size());
}

TEST(SecretWords, AHolderParameterGetsTheBytesOfItsWord)
{
    CurrentInterp in;
    Tcl::interpreter handle(in.ip, false);
    handle.def("probe", Probe);
    struct Case {
        const char* script;
        const char* hexBytes;
    } cases[] = {
        {"set s p\\0w", "700077"}, // Tcl keeps the NUL as C0 80
        {"encoding convertfrom utf-8 [binary format H* 47f09d849e]", "47f09d849e"},
        {"set s Zo\\u00eb", "5a6fc3ab"},
        {"binary format H* 00ff", "00ff"},
        {"set s {}", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        gUser = gSecret = "-";
        ASSERT_EQ(TCL_OK, in.eval(std::string("probe ann@example.test [") + c.script + "]")) << in.result();
        EXPECT_EQ("ann@example.test", gUser);
        EXPECT_EQ(c.hexBytes, gSecret);
    }
    gSecret = "-";
    EXPECT_EQ(0u, in.errorOf("probe ann@example.test").find("wrong # args")) << in.result();
    EXPECT_EQ("-", gSecret);
}

} // namespace
