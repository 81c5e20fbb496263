// Argument words of any shape (separated by NUL bytes) parsed over a switch
// table with flags, text and numeric values: refused with a syntax error or
// parsed. What is parsed keeps the positional words in order, gives valid
// values only, and parses again to the same result when written back as
// switches, "--" and the positional words.
#include "marlok.h"
#include "tcl/cpptcl.h"
#include "tcl_help.h"

#include <tcl.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

SwitchTable makeTable()
{
    SwitchTable table;
    AddSwitch(table, SwitchDef("-gc"));
    AddSwitch(table, SwitchDef("-write"));
    SwitchDef depth("-depth", SwitchDef::STRING);
    depth.value = "one";
    AddSwitch(table, depth);
    SwitchDef limit("-limit", SwitchDef::NUMERIC);
    limit.value = "0";
    AddSwitch(table, limit);
    AddSwitch(table, SwitchDef("-f", SwitchDef::STRING));
    return table;
}

Tcl::object listOf(const std::vector<std::string>& words)
{
    Tcl::object list;
    for (const auto& w : words)
        list.append(Tcl::object(w));
    return list;
}

bool parse(const std::vector<std::string>& words, SwitchTable& table, std::vector<std::string>& pos)
{
    try {
        ParseArgs(table, listOf(words), pos);
        return true;
    } catch (const Tcl::tcl_syntax_error&) {
        return false;
    }
}

bool sameTables(const SwitchTable& a, const SwitchTable& b)
{
    for (const auto& [key, def] : a) {
        const SwitchDef& other = b.at(key);
        if (def.present != other.present || def.value != other.value)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The library reaches Tcl through the stubs an interpreter sets up.
    Tcl_Interp* interp = Tcl_CreateInterp();
    if (Marlok_Init(interp) != TCL_OK)
        abort();
    SetCurrentInterp(interp);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> words(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            words.emplace_back();
        else
            words.back() += static_cast<char>(data[i]);
    }
    if (size == 0)
        words.clear();

    SwitchTable table = makeTable();
    std::vector<std::string> pos;
    if (!parse(words, table, pos))
        return 0;

    // The positional words are input words, in their order.
    size_t w = 0;
    for (const auto& p : pos) {
        while (w < words.size() && words[w] != p)
            ++w;
        if (w == words.size())
            abort();
        ++w;
    }
    // Present values are valid ones; a flag never takes a value.
    for (const auto& [key, def] : table) {
        if (def.present && def.hasArg() && !def.isArgValid())
            abort();
        if (!def.hasArg() && !def.value.empty())
            abort();
    }

    // Written back: each present switch once (with its last value), then
    // "--" and the positional words.
    std::vector<std::string> again;
    for (const auto& [key, def] : table) {
        if (!def.present)
            continue;
        again.push_back(key);
        if (def.hasArg())
            again.push_back(def.value);
    }
    again.push_back("--");
    again.insert(again.end(), pos.begin(), pos.end());
    SwitchTable table2 = makeTable();
    std::vector<std::string> pos2;
    if (!parse(again, table2, pos2) || pos2 != pos || !sameTables(table, table2))
        abort();
    return 0;
}
