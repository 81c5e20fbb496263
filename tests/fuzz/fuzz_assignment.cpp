// Assignment texts of any shape, through ParseAssignment alone: it only
// splits, the principal and role are looked up later by its callers.
// A refusal is a vorn::BadDataException with code 0, one of its three
// messages for exactly the texts that message is for, and touches no
// output. What it accepts sets the outputs of exactly one form, leaves the
// others as they were, and the parts put together give the text:
//   all ad users/role, all unix users/role (the head in any case, first)
//   principal@domain/role, split at the first "/" after the first "@"
//   *foreign/role, split at the first "/" whatever follows it
//   !cn, only in texts without "@".
#include "fuzz_check.h"
#include "zel/vorn_exception.h"
#include "zone/zone_manage.h"

#include <cstdint>
#include <string>

namespace {

constexpr size_t npos = std::string::npos;

std::string asciiLower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

bool isAllUsers(const std::string& s) { return s == "all ad users" || s == "all unix users"; }

void assignment(const std::string& text)
{
    // Longer than any input, so never an output of it.
    const std::string untouched(5000, '?');
    if (text.size() >= untouched.size())
        return;
    std::string principal = untouched, role = untouched, foreign = untouched, cn = untouched;
    std::string message;
    try {
        ParseAssignment(text, principal, role, foreign, cn);
    } catch (const vorn::BadDataException& e) {
        FUZZ_CHECK(e.rc() == 0);
        message = e.what();
        FUZZ_CHECK(!message.empty());
    }

    const size_t slash = text.find('/'), at = text.find('@');
    const bool allUsers = slash != npos && isAllUsers(asciiLower(text.substr(0, slash)));
    const char first = text.empty() ? '\0' : text[0];

    if (!message.empty()) {
        FUZZ_CHECK(principal == untouched && role == untouched && foreign == untouched && cn == untouched);
        if (message == "No assignment specified")
            FUZZ_CHECK(text.empty());
        else if (message == "No role specified")
            FUZZ_CHECK(!allUsers && (first == '*' ? slash == npos : at != npos && text.find('/', at) == npos));
        else
            FUZZ_CHECK(message == "Bad assignment format" && !allUsers && at == npos && first != '*' &&
                       first != '!' && !text.empty());
        return;
    }

    FUZZ_CHECK(!text.empty());
    if (principal != untouched) {
        FUZZ_CHECK(role != untouched && foreign == untouched && cn == untouched);
        FUZZ_CHECK(text.size() == principal.size() + 1 + role.size() && text[principal.size()] == '/' &&
                   text.substr(principal.size() + 1) == role);
        if (isAllUsers(principal)) {
            // the head as typed, lower-cased; nothing else is looked at
            FUZZ_CHECK(asciiLower(text.substr(0, principal.size())) == principal);
        } else {
            // the all-users forms win over a principal
            FUZZ_CHECK(!allUsers);
            FUZZ_CHECK(text.substr(0, principal.size()) == principal);
            const size_t pat = principal.find('@');
            FUZZ_CHECK(first != '*' && pat != npos && principal.find('/', pat) == npos);
        }
    } else if (foreign != untouched) {
        FUZZ_CHECK(role != untouched && cn == untouched);
        FUZZ_CHECK(!allUsers && first == '*' && foreign.find('/') == npos && "*" + foreign + "/" + role == text);
    } else {
        FUZZ_CHECK(cn != untouched && role == untouched);
        FUZZ_CHECK(!allUsers && first == '!' && at == npos && "!" + cn == text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    assignment(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
