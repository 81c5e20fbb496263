/*
 * Extracts a command word's bytes, then leaves the SID constructor to read them as text or binary.
 */
#include "directory/sid_word.h"

#include "zel/text.h"
#include "zel/vorn_exception.h"

vorn::SID SidFromWord(const Tcl::object& word)
{
    std::string bytes;
    try {
        bytes = Tcl::word_bytes(word, "SID");
    } catch (const Tcl::tcl_error&) {
        // Characters above U+00FF: neither S-1- text nor bytes.
        THROW_BAD_DATA(2, "Invalid SID: %s", printable(word.get()).c_str());
    }
    // Stops here so that the constructor never receives empty input.
    if (bytes.empty())
        THROW_BAD_DATA(2, "Invalid SID: ");
    return vorn::SID(bytes);
}
