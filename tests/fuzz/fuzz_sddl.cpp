// SDDL text of any shape: refused with a descriptor error or parsed; what is
// parsed composes to text that parses back to the same text, and encodes to
// bytes that decode and encode again unchanged.
#include "reencode.h"
#include "sddl/sddl.h"
#include "zel/vorn_exception.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    vorn::SDPtr sd;
    try {
        sd = ParseSddl(text);
    } catch (const vorn::BadDataException&) {
        return 0;
    }
    const std::string composed = SDToString(sd);
    vorn::SDPtr again = ParseSddl(composed); // must not throw
    if (SDToString(again) != composed)
        abort();

    vorn::NetBuf first;
    sd->encode(first);
    checkReencoding(first);
    return 0;
}
