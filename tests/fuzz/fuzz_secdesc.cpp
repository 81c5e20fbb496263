// Descriptor bytes of any shape: refused or decoded without reading past
// the end; what decodes encodes to bytes that decode and encode unchanged,
// and composes to SDDL text.
#include "reencode.h"
#include "sddl/sddl.h"
#include "zel/vorn_exception.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly `size` bytes, so that any read past the end is seen.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = data[i];
    auto sd = std::make_shared<vorn::SecurityDescriptor>();
    try {
        sd->decode(bytes.get(), size);
    } catch (const vorn::BadDataException&) {
        return 0;
    }
    vorn::NetBuf first;
    try {
        sd->encode(first);
    } catch (const vorn::BadDataException&) {
        return 0; // e.g. more entries than one ACL can hold once re-filed
    }
    checkReencoding(first);
    (void)SDToString(sd);
    return 0;
}
