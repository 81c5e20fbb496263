// The frame seen from C++: load into real interpreters, state per interpreter,
// the context stack and the switch parser.
#include "marlok.h"
#include "tcl_help.h"
#include "test_support.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>
#include <tcl.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using Interp = LoadedInterp;

TEST(Frame, LoadAttachesStateAndLeavesNoCurrentInterp)
{
    Interp a;
    ContextTab* tab = GetContextTabOf(a.ip);
    ASSERT_NE(nullptr, tab);
    // Loading attaches the state but does not make the interpreter current; running one of its
    // commands does that.
    EXPECT_EQ(nullptr, GetCurrentInterp());
    const Context& c = tab->context;
    EXPECT_EQ(300, c.ldapTimeout);
    EXPECT_FALSE(c.quit);
    EXPECT_FALSE(c.interactive);
    EXPECT_FALSE(c.isNewObject);
    EXPECT_TRUE(c.bindings.empty());
    EXPECT_TRUE(c.gcBindings.empty());
    EXPECT_TRUE(c.zoneMap.empty());
    EXPECT_TRUE(c.object.isNull());
    EXPECT_FALSE(c.zone);
}

// Changes one interpreter at a time and checks the other, so state shared between the two would
// show up as a changed timeout or quit flag.
TEST(Frame, InterpretersKeepSeparateState)
{
    Interp a, b;
    ASSERT_EQ(TCL_OK, a.eval("set_ldap_timeout 17"));
    EXPECT_EQ(17, GetContextTabOf(a.ip)->context.ldapTimeout);
    EXPECT_EQ(300, GetContextTabOf(b.ip)->context.ldapTimeout);
    // The command made its own interpreter current and left it so.
    EXPECT_EQ(a.ip, GetCurrentInterp());
    ASSERT_EQ(TCL_OK, b.eval("quit"));
    EXPECT_EQ(b.ip, GetCurrentInterp());
    EXPECT_FALSE(GetContextTabOf(a.ip)->context.quit);
    EXPECT_TRUE(GetContextTabOf(b.ip)->context.quit);
}

TEST(Frame, PushPopRestoresWholeContext)
{
    Interp a;
    ContextTab* tab = GetContextTabOf(a.ip);
    // The first push saves 300 and the second saves 10, while 20 and quit belong to the top level
    // only. The pops therefore bring back 10 with quit unset, then 300.
    ASSERT_EQ(TCL_OK, a.eval("push; set_ldap_timeout 10; push; set_ldap_timeout 20; quit"));
    ASSERT_EQ(TCL_OK, a.eval("pop"));
    EXPECT_EQ(10, tab->context.ldapTimeout);
    EXPECT_FALSE(tab->context.quit);
    ASSERT_EQ(TCL_OK, a.eval("pop"));
    EXPECT_EQ(300, tab->context.ldapTimeout);
    // With nothing saved, pop is a Tcl error and leaves the current context as it is.
    EXPECT_EQ(TCL_ERROR, a.eval("pop"));
    EXPECT_EQ("Context stack is empty", a.result());
    EXPECT_EQ(300, tab->context.ldapTimeout);
}

// Push copies the map, so an entry added afterwards stays out of the saved context: one entry is
// on the stack while the current map has two. Pop then drops the second entry.
TEST(Frame, PushSharesObjectsNotMaps)
{
    Interp a;
    ContextTab* tab = GetContextTabOf(a.ip);
    tab->context.forestCache["a.test"] = "a.test";
    tab->Push();
    tab->context.forestCache["b.test"] = "a.test";
    EXPECT_EQ(1u, tab->stack.top().forestCache.size());
    tab->Pop();
    EXPECT_EQ(1u, tab->context.forestCache.size());
}

// Parses words with a table like the object search command declares.
struct ParseCase {
    // One command line and what parsing it must give. When ok is false the other expectations are
    // not looked at. The default limit "0" is the value that the test's table starts with.
    std::vector<std::string> words;
    bool ok;
    std::vector<std::string> positionals;
    std::string depth;   // value of -depth after parsing
    bool gc;             // -gc present
    std::string f{};     // value of -f after parsing
    std::string limit{"0"};
};

// Shows the words, so that a failing case names itself and test names stay stable.
void PrintTo(const ParseCase& pc, std::ostream* os)
{
    *os << "{";
    // The quotes keep an empty word visible in the printed case.
    for (size_t i = 0; i < pc.words.size(); ++i)
        *os << (i ? " " : "") << '"' << pc.words[i] << '"';
    *os << "}";
}

class ParseArgsTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseArgsTest, Table)
{
    const ParseCase& pc = GetParam();
    Interp a;
    // ParseArgs is not handed an interpreter, so one is made current before any parsing.
    SetCurrentInterp(a.ip);
    Tcl::object list;
    for (const auto& w : pc.words)
        list.append(Tcl::object(w));
    // ParseArgs writes values and present flags into the table, so each case builds a new one. The
    // starting values "one" and "0" remain wherever the words do not mention the switch.
    SwitchTable table;
    AddSwitch(table, SwitchDef("-gc"));
    SwitchDef depth("-depth", SwitchDef::STRING);
    depth.value = "one";
    AddSwitch(table, depth);
    SwitchDef limit("-limit", SwitchDef::NUMERIC);
    limit.value = "0";
    AddSwitch(table, limit);
    AddSwitch(table, SwitchDef("-f", SwitchDef::STRING));
    std::vector<std::string> pos;
    if (!pc.ok) {
        EXPECT_THROW(ParseArgs(table, list, pos), Tcl::tcl_syntax_error);
        return;
    }
    ParseArgs(table, list, pos);
    EXPECT_EQ(pc.positionals, pos);
    EXPECT_EQ(pc.depth, table["-depth"].value);
    EXPECT_EQ(pc.gc, table["-gc"].present);
    EXPECT_EQ(pc.f, table["-f"].value);
    EXPECT_EQ(pc.limit, table["-limit"].value);
}

// Switches must come before the first positional word; after it, a word like -gc is refused unless
// "--" came first. Only the first "--" is the end marker, a second one is an ordinary word. A lone
// "-" is positional, so {"-", "-gc"} fails. Switch names must match in full and in case. A value
// switch takes whatever word follows, even "-gc", and when it is repeated the last value stands. A
// numeric value must be digits only, so "-1" and an empty word are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseArgsTest,
    ::testing::Values(
        ParseCase{{}, true, {}, "one", false},
        ParseCase{{"-limit", "5", "-depth", "sub", "dc=x", "(cn=*)"}, true, {"dc=x", "(cn=*)"}, "sub", false, "", "5"},
        ParseCase{{"--", "-gc"}, true, {"-gc"}, "one", false},
        ParseCase{{"a", "--", "-b"}, true, {"a", "-b"}, "one", false},
        ParseCase{{"--", "--"}, true, {"--"}, "one", false},
        ParseCase{{"-", "x"}, true, {"-", "x"}, "one", false},
        ParseCase{{"-", "-gc"}, false, {}, "", false},
        ParseCase{{"-5"}, false, {}, "", false},
        ParseCase{{"--", "-5"}, true, {"-5"}, "one", false},
        ParseCase{{"-f", "-gc", "x"}, true, {"x"}, "one", false, "-gc"},
        ParseCase{{"-GC"}, false, {}, "", false},
        ParseCase{{"-g"}, false, {}, "", false},
        ParseCase{{"-gc", "-gc", "-depth", "a", "-depth", "b"}, true, {}, "b", true},
        ParseCase{{"dc=x", "-gc", "f"}, false, {}, "", false},
        ParseCase{{"-limit"}, false, {}, "", false},
        ParseCase{{"-limit", "12a"}, false, {}, "", false},
        ParseCase{{"-depth", "bad\x01text"}, false, {}, "", false},
        ParseCase{{"", "x"}, true, {"", "x"}, "one", false},
        // a value switch takes the next word even when it is the end marker
        ParseCase{{"-f", "--", "x"}, true, {"x"}, "one", false, "--"},
        ParseCase{{"-f", "a", "-limit", "42", "-gc", "b", "--", "-gc"}, true, {"b", "-gc"}, "one", true, "a", "42"},
        ParseCase{{"-limit", "-1"}, false, {}, "", false},
        ParseCase{{"-limit", ""}, false, {}, "", false},
        ParseCase{{"x", "-"}, true, {"x", "-"}, "one", false},
        ParseCase{{"-depth", "", "x"}, true, {"x"}, "", false}));

// The rules for dashes hold even when no switch is declared: an unknown "-x" is refused and not
// taken as a word, while "--" and "-" keep their meaning.
TEST(Switches, EmptyTableRefusesSwitchWords)
{
    Interp a;
    SetCurrentInterp(a.ip);
    struct {
        std::vector<std::string> words;
        bool ok;
        size_t positionals;
    } cases[] = {{{"-x"}, false, 0}, {{"a", "-x"}, false, 0}, {{"--", "-x"}, true, 1}, {{"-", "a"}, true, 2},
                 {{"a", "b"}, true, 2}};
    for (const auto& c : cases) {
        Tcl::object list;
        for (const auto& w : c.words)
            list.append(Tcl::object(w));
        SwitchTable table;
        std::vector<std::string> pos;
        if (c.ok) {
            EXPECT_NO_THROW(ParseArgs(table, list, pos)) << c.words[0];
            EXPECT_EQ(c.positionals, pos.size()) << c.words[0];
        } else {
            EXPECT_THROW(ParseArgs(table, list, pos), Tcl::tcl_syntax_error) << c.words[0];
        }
    }
}

TEST(Switches, CheckArgsCountsTheList)
{
    Interp a;
    SetCurrentInterp(a.ip);
    Tcl::object list;
    list.append(Tcl::object("a")).append(Tcl::object("b"));
    // The second argument is a minimum, not an exact count, and the result is how many words the
    // list has.
    EXPECT_EQ(2u, CheckArgs(list, 0));
    EXPECT_EQ(2u, CheckArgs(list, 2));
    try {
        CheckArgs(list, 3);
        ADD_FAILURE() << "three were required";
    } catch (const vorn::BadDataException& e) {
        EXPECT_STREQ("Not enough arguments", e.what());
        EXPECT_EQ(0, e.rc());
    }
}

// The result tells whether -upn was given, and the remaining words go to pos. The last argument is
// the least number of words needed.
TEST(Switches, GetUPNArg)
{
    Interp a;
    SetCurrentInterp(a.ip);
    auto words = [](std::initializer_list<const char*> ws) {
        Tcl::object l;
        for (auto w : ws)
            l.append(Tcl::object(w));
        return l;
    };
    std::vector<std::string> pos;
    // The switch itself does not count towards that minimum, so -upn alone is one word short. Here
    // this is a syntax error, whereas CheckArgs throws BadDataException.
    EXPECT_THROW(GetUPNArg(words({"-upn"}), pos, 1), Tcl::tcl_syntax_error);
    // Emptied before each call, so that words from one call cannot show up in the next comparison.
    pos.clear();
    EXPECT_TRUE(GetUPNArg(words({"-upn", "--", "-x"}), pos, 1));
    EXPECT_EQ(std::vector<std::string>{"-x"}, pos);
    pos.clear();
    EXPECT_THROW(GetUPNArg(words({"name", "-upn"}), pos, 1), Tcl::tcl_syntax_error);
    pos.clear();
    // With -1 as the minimum even an empty list is accepted.
    EXPECT_FALSE(GetUPNArg(words({}), pos, -1));
    pos.clear();
    EXPECT_TRUE(GetUPNArg(words({"-upn", "name", "more"}), pos, 1));
    EXPECT_EQ((std::vector<std::string>{"name", "more"}), pos);
}

} // namespace
