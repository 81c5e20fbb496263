/*
 * Converts a GUID between its 16 stored bytes and several text forms. The plain hex forms list the
 * bytes in stored order, while the dashed form swaps the first three fields through kMsOrder. The
 * readers decode into a temporary buffer and copy it to b_ only on success, so refused text leaves
 * the object as it was.
 */
#include "zel/guid.h"

#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <uuid/uuid.h>

#include <cstring>

namespace vorn {

namespace {

// The byte positions of the dashed form's fields: the first three are
// little-endian on the wire.
const int kMsOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};

// Reads the digits in printed order, then moves them to their stored places:
// "00112233-4455-6677-8899-aabbccddeeff" is stored as 33 22 11 00 55 44 77 66 88 99 aa and so on.
// out is written only once the whole text has been accepted.
bool parseDashed(const std::string& t, unsigned char* out)
{
    if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-')
        return false;
    std::string hex;
    for (size_t i = 0; i < t.size(); ++i)
        if (i != 8 && i != 13 && i != 18 && i != 23)
            hex += t[i];
    unsigned char seq[16];
    if (!HexToUint8Array(hex, seq, 16))
        return false;
    for (int i = 0; i < 16; ++i)
        out[kMsOrder[i]] = seq[i];
    return true;
}

[[noreturn]] void refuse(const std::string& text)
{
    THROW_BAD_DATA(2, "Invalid GUID: %s", printable(text).c_str());
}

} // namespace

Guid::Guid() { std::memset(b_, 0, sizeof b_); }

Guid::Guid(const unsigned char* bytes) { std::memcpy(b_, bytes, sizeof b_); }

Guid::Guid(const std::string& text)
{
    std::memset(b_, 0, sizeof b_);
    // Length alone picks the reader. Dashed text of 36 characters and braced text of 38 also go to
    // fromExtendedDN, which accepts them without a "<GUID=" part.
    if (text.size() == 32)
        fromString(text);
    else
        fromExtendedDN(text);
}

bool Guid::operator==(const Guid& o) const { return std::memcmp(b_, o.b_, sizeof b_) == 0; }

// Orders by stored bytes, which is consistent with == but differs from the order of the dashed
// texts.
bool Guid::operator<(const Guid& o) const { return std::memcmp(b_, o.b_, sizeof b_) < 0; }

bool Guid::isNull() const
{
    for (unsigned char c : b_)
        if (c)
            return false;
    return true;
}

void Guid::generate()
{
    uuid_t u;
    uuid_generate(u);
    std::memcpy(b_, u, sizeof b_);
}

std::string Guid::toBinary() const { return std::string(reinterpret_cast<const char*>(b_), sizeof b_); }

std::string Guid::toString() const { return Uint8ArrayToHex(b_, sizeof b_); }

std::string Guid::toRealMSString() const
{
    std::string r;
    // The table is its own inverse (0 maps to 3 and 3 to 0), so it serves for printing as well as
    // parsing. Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits.
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            r += '-';
        r += Uint8ArrayToHex(&b_[kMsOrder[i]], 1);
    }
    return r;
}

std::string Guid::toEscapedString() const { return escapedHex(toBinary()); }

std::string Guid::toDN() const { return "<GUID=" + toString() + ">"; }

void Guid::fromString(const std::string& hex32)
{
    unsigned char tmp[16];
    if (!HexToUint8Array(hex32, tmp, 16))
        refuse(hex32);
    std::memcpy(b_, tmp, sizeof b_);
}

void Guid::fromRealMSString(const std::string& text)
{
    std::string t = text;
    // 38 is the 36 dashed characters plus two braces; an unpaired brace stays in t and is refused
    // by parseDashed.
    if (t.size() == 38 && t.front() == '{' && t.back() == '}')
        t = t.substr(1, 36);
    unsigned char tmp[16];
    if (!parseDashed(t, tmp))
        refuse(text);
    std::memcpy(b_, tmp, sizeof b_);
}

void Guid::fromHexValue(const std::string& text)
{
    // Either 32 bare hex digits or the escaped form "\xx" for every byte.
    std::string hex;
    // 48 is 16 bytes of three characters, a backslash and two digits. A backslash is required
    // before each pair here, so partly escaped text is refused.
    if (text.size() == 48) {
        for (size_t i = 0; i < 48; i += 3) {
            if (text[i] != '\\')
                refuse(text);
            hex += text.substr(i + 1, 2);
        }
    } else if (text.size() == 32) {
        hex = text;
    } else {
        refuse(text);
    }
    unsigned char tmp[16];
    if (!HexToUint8Array(hex, tmp, 16))
        refuse(text);
    std::memcpy(b_, tmp, sizeof b_);
}

void Guid::fromExtendedDN(const std::string& text)
{
    unsigned char tmp[16];
    // Lower-casing is only for finding the tag. The offset is then applied to the original text,
    // so lower must not change the length.
    std::string low = lower(text);
    size_t p = low.find("<guid=");
    if (p == std::string::npos) {
        // A bare GUID text, dashed or braced.
        std::string t = text;
        if (t.size() == 38 && t.front() == '{' && t.back() == '}')
            t = t.substr(1, 36);
        if (!parseDashed(t, tmp))
            refuse(text);
    } else {
        size_t e = text.find('>', p);
        if (e == std::string::npos)
            refuse(text);
        // Skips the 6 characters of the tag: with p = 0 and ">" at 38, 38 - 0 - 6 leaves 32
        // digits. Those are in stored order, whereas the dashed form has its first fields swapped.
        std::string v = text.substr(p + 6, e - p - 6);
        if (v.size() == 32) {
            if (!HexToUint8Array(v, tmp, 16))
                refuse(text);
        } else if (!parseDashed(v, tmp)) {
            refuse(text);
        }
    }
    std::memcpy(b_, tmp, sizeof b_);
}

bool Guid::isValidGuidStringFormat(const std::string& text)
{
    // Braces are not stripped, so the braced text that fromRealMSString reads gives false here.
    unsigned char tmp[16];
    return parseDashed(text, tmp);
}

} // namespace vorn
