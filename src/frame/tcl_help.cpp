/*
 * Stores the help texts and parses the switches in a command's words. AddCommand fills a
 * mutex-guarded map while commands are registered, and FuncHelp prints the matching entries from a
 * copy of it. Both ParseArgs overloads share walkArgs, which marks switches in the caller's table
 * and passes on the positional words; GetUPNArg builds on them for commands whose one switch is
 * -upn.
 */
#include "tcl_help.h"

#include "marlok.h"
#include "schema/ext_attrs.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <cstdio>
#include <fnmatch.h>
#include <mutex>

namespace {
// Process-wide; every load writes the same entries, help reads them.
std::mutex gHelpMutex;
std::map<std::string, HelpText> gHelpTexts;
} // namespace

std::map<std::string, HelpText> HelpTextsSnapshot()
{
    std::lock_guard<std::mutex> l(gHelpMutex);
    return gHelpTexts;
}

// Must run during loading, because Marlok_Init clears the interpreter handle afterwards. Name
// "foo", abbreviation "f" and usage "x" give the text "foo(f) x", with any help on the next line.
// A repeated name gets the new text, but an empty abbreviation leaves a stored one in place.
void AddCommand(std::string name, std::string abbrev, std::string usage, std::string help)
{
    Tcl::interpreter* interp = GetContext()->interp;
    std::string text = name;
    if (!usage.empty())
        interp->set_syntax(name, usage);
    if (!abbrev.empty()) {
        if (!usage.empty())
            interp->set_syntax(abbrev, usage);
        text += "(" + abbrev + ")";
    }
    text += " " + usage;
    if (!help.empty())
        text += "\n" + help;

    std::lock_guard<std::mutex> l(gHelpMutex);
    HelpText& entry = gHelpTexts[name];
    entry.text = text;
    if (!abbrev.empty())
        entry.abbrev = abbrev;
}

void FuncHelp(const std::string& pattern)
{
    // Looping over a snapshot keeps the mutex free during output. The two matches are joined by
    // "or", so an entry that fits by both name and abbreviation prints once.
    for (const auto& [name, entry] : HelpTextsSnapshot()) {
        if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0 || fnmatch(pattern.c_str(), entry.abbrev.c_str(), 0) == 0) {
            fwrite(entry.text.data(), 1, entry.text.size(), stdout);
            fputc('\n', stdout);
            fflush(stdout);
        }
    }
}

namespace {
// A starting text counts as the first item: "x" with names a and b gives "x, a, b".
std::string JoinNames(const std::vector<std::string>& names, std::string text = "")
{
    for (const std::string& name : names) {
        if (!text.empty())
            text += ", ";
        text += name;
    }
    return text;
}
} // namespace

std::string getAllExtUserAttrsStr(bool skipLocal)
{
    std::string aix = JoinNames(AixUserExtendedAttributes::Instance().getAttrNames(skipLocal));
    return JoinNames(HpuxUserExtendedAttributes::Instance().getAttrNames(skipLocal), aix);
}

std::string getAllExtGroupAttrsStr(bool skipLocal)
{
    return JoinNames(AixGroupExtendedAttributes::Instance().getAttrNames(skipLocal));
}

bool SwitchDef::isArgValid() const
{
    switch (type_) {
    case STRING:
        return isprintable(value);
    case NUMERIC:
        return isNumeric(value);
    default:
        return value.empty();
    }
}

std::string GetArgString(const Tcl::object& list, size_t index) { return list.at(index).get(); }

unsigned long CheckArgs(const Tcl::object& args, unsigned long n)
{
    unsigned long len = args.length();
    if (len < n)
        THROW_BAD_DATA(0, "Not enough arguments");
    return len;
}

namespace {

// The switch walk of ParseArgs; add(i) takes the word at index i as the
// next positional word.
template <class Add> void walkArgs(SwitchTable& table, const Tcl::object& args, Add add)
{
    // With -upn in the table, "-upn a b" sets the switch and adds a and b, "a -upn" is a syntax
    // error, and "-- -upn" adds "-upn" as a plain word.
    size_t n = args.length();
    bool endOfSwitches = false;
    bool seenPositional = false;
    for (size_t i = 0; i < n; ++i) {
        std::string word = GetArgString(args, i);
        // Only the first "--" is dropped, and it also works after a positional word; a later one
        // is added like any other word.
        if (!endOfSwitches && word == "--") {
            endOfSwitches = true;
            continue;
        }
        if (endOfSwitches) {
            add(i);
            continue;
        }
        // A lone "-" and an empty word are positional, but "-5" counts as a switch and needs "--"
        // before it.
        bool looksLikeSwitch = word.size() > 1 && word[0] == '-';
        if (seenPositional) {
            if (looksLikeSwitch)
                throw Tcl::tcl_syntax_error();
            add(i);
            continue;
        }
        auto it = table.find(word);
        if (it != table.end()) {
            SwitchDef& def = it->second;
            def.present = true;
            if (def.hasArg()) {
                if (i + 1 >= n)
                    throw Tcl::tcl_syntax_error();
                // The increment keeps the value from being read again as a word of its own, so it
                // may begin with "-". When a switch is repeated, the last value stays.
                def.value = GetArgString(args, ++i);
                if (!def.isArgValid())
                    throw Tcl::tcl_syntax_error();
            }
            continue;
        }
        if (looksLikeSwitch)
            throw Tcl::tcl_syntax_error();
        seenPositional = true;
        add(i);
    }
}

template <class Word>
bool upnArg(const Tcl::object& args, std::vector<Word>& positionals, int required)
{
    SwitchTable table;
    AddSwitch(table, SwitchDef("-upn"));
    ParseArgs(table, args, positionals);
    // A negative required count turns this check off. Words beyond the count are left for the
    // caller to judge.
    if (required >= 0 && positionals.size() < static_cast<size_t>(required))
        throw Tcl::tcl_syntax_error();
    return table["-upn"].present;
}

} // namespace

void ParseArgs(SwitchTable& table, const Tcl::object& args, std::vector<std::string>& positionals)
{
    walkArgs(table, args, [&](size_t i) { positionals.push_back(GetArgString(args, i)); });
}

void ParseArgs(SwitchTable& table, const Tcl::object& args, std::vector<Tcl::object>& positionals)
{
    walkArgs(table, args, [&](size_t i) { positionals.push_back(args.at(i)); });
}

bool GetUPNArg(const Tcl::object& args, std::vector<std::string>& positionals, int required)
{
    return upnArg(args, positionals, required);
}

bool GetUPNArg(const Tcl::object& args, std::vector<Tcl::object>& positionals, int required)
{
    return upnArg(args, positionals, required);
}
