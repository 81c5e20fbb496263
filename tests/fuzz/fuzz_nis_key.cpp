// Indexed NIS map keys through ParseNisMapIndexedKey; the first byte picks
// raw text or a key and number put together from the input.
// Raw text: accepted, the text is the key, ":" and only digits, and the
// index is their number held at INT_MAX; refused, only a
// vorn::BadDataException with code 0, "no index" exactly when there is no
// ":" and "index is not number" otherwise.
// Put together: any key, ":", leading zeros and a 64-bit number give back
// that key and the number held at INT_MAX.
#include "fuzz_check.h"
#include "zel/vorn_exception.h"
#include "zone/nis_maps.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr char NO_INDEX[] = "Bad indexed key format: no index";
constexpr char NOT_NUMBER[] = "Bad indexed key format: index is not number";

bool allDigits(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

// The number of a digit string, held at INT_MAX.
long long heldValue(const std::string& digits)
{
    const std::string significant = digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
    if (significant.size() > 10)
        return INT_MAX;
    return significant.empty() ? 0 : std::min<long long>(std::stoll(significant), INT_MAX);
}

// The index, or -1 with the message of the refusal.
long long parse(const std::string& text, std::string& key, std::string& message)
{
    try {
        return ParseNisMapIndexedKey(text, key);
    } catch (const vorn::BadDataException& e) {
        FUZZ_CHECK(e.rc() == 0);
        message = e.what();
        return -1;
    }
}

void raw(const std::string& text)
{
    std::string key, message;
    const long long got = parse(text, key, message);
    if (!message.empty()) {
        if (text.find(':') == std::string::npos) {
            FUZZ_CHECK(message == NO_INDEX);
        } else {
            FUZZ_CHECK(message == NOT_NUMBER);
            FUZZ_CHECK(!allDigits(text.substr(text.rfind(':') + 1)));
        }
        return;
    }
    FUZZ_CHECK(text.size() > key.size() && text.compare(0, key.size(), key) == 0 && text[key.size()] == ':');
    const std::string digits = text.substr(key.size() + 1);
    FUZZ_CHECK(allDigits(digits));
    FUZZ_CHECK(got >= 0 && got == heldValue(digits));
}

void composed(const uint8_t* data, size_t size)
{
    uint64_t n = 0;
    const size_t len = std::min(sizeof n, size);
    std::memcpy(&n, data, len);
    data += len;
    size -= len;
    const size_t zeros = size ? data[0] % 16 : 0;
    const std::string key = size ? std::string(reinterpret_cast<const char*>(data + 1), size - 1) : std::string();

    std::string got, message;
    const long long index = parse(key + ":" + std::string(zeros, '0') + std::to_string(n), got, message);
    FUZZ_CHECK(message.empty() && got == key);
    FUZZ_CHECK(index == static_cast<long long>(std::min<uint64_t>(n, INT_MAX)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 1)
        composed(data + 1, size - 1);
    else
        raw(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
}
