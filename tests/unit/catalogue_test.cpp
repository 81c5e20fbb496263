// The registered catalogue seen from C++: every row reachable under its names,
// usage texts recorded for both names, and every row served by its handler.
#include "frame/catalogue.h"
#include "marlok.h"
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

// Every row, typed under either name with zero to four words and no binding,
// reaches a handler of its own: the same outcome under both names, its own
// usage whenever the words are refused, and never a dispatch failure or an
// exception the dispatcher could not name.
TEST(Catalogue, EveryRowIsServedByItsHandlerUnderEveryShape)
{
    Interp a;
    for (const CatalogueRow& row : Rows()) {
        ASSERT_TRUE(row.handler.make) << row.name;
        EXPECT_NE(nullptr, row.handler.make()) << row.name;
        std::vector<std::string> typed{row.name};
        if (!row.abbrev.empty())
            typed.push_back(row.abbrev);
        if (row.name == "get_zone_computers")
            typed.push_back("getzc");
        std::string words, numbers;
        for (int n = 0; n <= 4; ++n) {
            std::string first;
            for (const std::string& t : typed) {
                std::string msg = a.errorOf(t + words);
                // Integer parameters refuse "-x" before the handler runs.
                if (msg.rfind("expected integer but got", 0) == 0)
                    msg = a.errorOf(t + numbers);
                const std::string usage =
                    t == "getzc" || row.usage.empty() ? "wrong # args" : "wrong # args: should be " + row.usage;
                if (msg.rfind("wrong # args", 0) == 0) {
                    EXPECT_EQ(usage, msg) << t << words;
                }
                EXPECT_NE(0u, msg.rfind("Trying to invoke", 0)) << t << words << " -> " << msg;
                EXPECT_NE("Unknown error.", msg) << t << words;
                if (t == typed.front())
                    first = msg;
                else
                    EXPECT_EQ(first, msg) << t << words;
            }
            words += " -x";
            numbers += " 5";
        }
    }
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
