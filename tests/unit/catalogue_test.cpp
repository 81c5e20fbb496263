// The registered catalogue seen from C++: every row reachable under its names,
// usage texts recorded for both names, and pending commands failing cleanly.
#include "frame/catalogue.h"
#include "marlok.h"
#include "frame/pending.h"
#include "tcl_help.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <tcl.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Interp = LoadedInterp;

std::vector<CatalogueRow> Rows()
{
    Interp a; // the composed help texts read the attribute tables only
    return BuildCatalogue();
}

// A pending label names one command, or two joined by " and ".
bool IsPending(const std::string& name)
{
    for (const std::string& label : PendingCommands())
        if (label == name || label.rfind(name + " and ", 0) == 0 ||
            (label.size() > name.size() + 5 && label.compare(label.size() - name.size() - 5, std::string::npos,
                                                             " and " + name) == 0))
            return true;
    return false;
}

TEST(Catalogue, RowsAreUniqueAndComplete)
{
    std::vector<CatalogueRow> rows = Rows();
    ASSERT_EQ(189u, rows.size());
    std::vector<std::string> names;
    size_t lists = 0;
    for (const auto& r : rows) {
        names.push_back(r.name);
        if (!r.abbrev.empty())
            names.push_back(r.abbrev);
        lists += r.list;
    }
    EXPECT_EQ(372u, names.size());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names.end(), std::adjacent_find(names.begin(), names.end()));
    EXPECT_EQ(40u, lists);
}

// Every pending command, typed under either name with zero to four words,
// fails with the same text: the usage when words are missing, else the
// notice that names the command. Nothing crashes and nothing succeeds.
TEST(Catalogue, PendingCommandsFailCleanlyUnderEveryShape)
{
    Interp a;
    size_t checked = 0;
    for (const CatalogueRow& row : Rows()) {
        if (!IsPending(row.name))
            continue;
        ++checked;
        std::vector<std::string> typed{row.name};
        if (!row.abbrev.empty())
            typed.push_back(row.abbrev);
        if (row.name == "get_zone_computers")
            typed.push_back("getzc");
        std::string words;
        for (int n = 0; n <= 4; ++n) {
            std::string first;
            for (const std::string& t : typed) {
                std::string msg = a.errorOf(t + words);
                bool shape = msg == "wrong # args: should be " + row.usage ||
                             (t == "getzc" && msg == "wrong # args");
                bool notYet = msg.size() > 20 && msg.compare(msg.size() - 19, 19, ": not available yet") == 0 &&
                              msg.find(row.name) != std::string::npos;
                EXPECT_TRUE(shape || notYet) << t << words << " -> " << msg;
                if (first.empty())
                    first = msg;
                else
                    EXPECT_EQ(first, msg) << t << words;
            }
            words += " -x";
        }
    }
    // One label per pending handler; one handler serves two rows.
    EXPECT_GE(checked, PendingCommands().size());
    // Every handler of the catalogue has landed.
    EXPECT_EQ(0u, checked);
}

void ThrowShape(const Tcl::object&) { throw Tcl::tcl_syntax_error(); }

// With each handler replaced by one that refuses its words, the dispatcher
// shows the usage registered for the word as typed.
TEST(Catalogue, UsageRecordedForNameAndAbbreviation)
{
    Interp a;
    Tcl::interpreter handle(a.ip, false);
    for (const CatalogueRow& row : Rows()) {
        std::string expect = row.usage.empty() ? "wrong # args" : "wrong # args: should be " + row.usage;
        for (const std::string& t : {row.name, row.abbrev}) {
            if (t.empty())
                continue;
            handle.def(t, ThrowShape, Tcl::variadic());
            EXPECT_EQ(expect, a.errorOf(t)) << t;
        }
    }
    handle.def("getzc", ThrowShape, Tcl::variadic());
    EXPECT_EQ("wrong # args", a.errorOf("getzc"));
}

TEST(Catalogue, EveryNameIsACommandAfterEachLoad)
{
    Interp a, b;
    for (const CatalogueRow& row : Rows())
        for (const std::string& t : {row.name, row.abbrev})
            if (!t.empty()) {
                Tcl_CmdInfo info;
                EXPECT_TRUE(Tcl_GetCommandInfo(a.ip, t.c_str(), &info)) << t;
                EXPECT_TRUE(Tcl_GetCommandInfo(b.ip, t.c_str(), &info)) << t;
            }
}

} // namespace
