/*
 * Converts security identifiers between text and one binary string, and reads or edits fields
 * directly in those bytes. Text is split and range-checked number by number, then packed; binary
 * input is checked for revision and exact length, then stored as it came. The accessors index the
 * bytes without further length checks, so they rely on the stored value being either empty (null)
 * or well formed. Code that changes the sub-authority count must change the length with it.
 */
#include "zel/sid.h"

#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <cstdio>

namespace vorn {

namespace {

const size_t kMaxSubAuthorities = 15;

[[noreturn]] void refuse(const std::string& text)
{
    THROW_BAD_DATA(2, "Invalid SID: %s", printable(text).c_str());
}

bool validBinary(const std::string& b)
{
    if (b.size() < 8)
        return false;
    unsigned char rev = b[0], count = b[1];
    // The length must match the count exactly: 5 sub-authorities need 8 + 4 * 5 = 28 bytes, and
    // trailing bytes are refused.
    return rev == 1 && count <= kMaxSubAuthorities && b.size() == 8 + 4u * count;
}

bool startsLikeText(const std::string& t)
{
    return t.size() >= 2 && (t[0] == 'S' || t[0] == 's') && t[1] == '-';
}

// One run of decimal digits, or "0x" and hex digits; no sign, no blanks.
bool parseNumber(const std::string& s, bool allowHex, uint64_t max, uint64_t& out)
{
    if (s.empty())
        return false;
    uint64_t v = 0;
    if (allowHex && s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        for (size_t i = 2; i < s.size(); ++i) {
            int d = hexDigitValue(s[i]);
            if (d < 0 || v > (max >> 4))
                return false;
            v = v << 4 | unsigned(d);
        }
    } else {
        for (char c : s) {
            if (c < '0' || c > '9')
                return false;
            unsigned d = unsigned(c - '0');
            // Tests before multiplying, so v cannot overflow. With max 255 and v 25, digit 5
            // passes (250 / 10 = 25) but 6 fails (249 / 10 = 24).
            if (v > (max - d) / 10)
                return false;
            v = v * 10 + d;
        }
    }
    if (v > max)
        return false;
    out = v;
    return true;
}

} // namespace

SID::SID(const std::string& textOrBinary)
{
    if (textOrBinary.empty())
        return;
    // The two forms cannot be confused: valid binary begins with byte 1, never with a letter.
    if (startsLikeText(textOrBinary))
        fromMSString(textOrBinary);
    else
        fromBinary(textOrBinary);
}

SID::SID(const unsigned char* bytes, size_t len)
{
    // Zero length is refused here, whereas an empty string gives the null SID.
    fromBinary(std::string(reinterpret_cast<const char*>(bytes), len));
}

SID& SID::operator=(const SID& o)
{
    // Without this test, self-assignment would clear the value before copying it.
    if (this != &o) {
        setNull();
        value_ = o.value_;
    }
    return *this;
}

SID::~SID() = default;

SID::operator std::string() const { return printable(value_); }

void SID::fromBinary(const std::string& bytes)
{
    if (!validBinary(bytes))
        refuse(bytes);
    value_ = bytes;
}

void SID::fromMSString(const std::string& text)
{
    if (!startsLikeText(text))
        refuse(text);
    std::vector<std::string> parts;
    split(text.substr(2), '-', parts);
    // revision, authority, up to 15 sub-authorities
    if (parts.size() < 2 || parts.size() > 2 + kMaxSubAuthorities)
        refuse(text);
    uint64_t rev, auth;
    if (!parseNumber(parts[0], false, 255, rev) || rev != 1)
        refuse(text);
    if (!parseNumber(parts[1], true, 0xFFFFFFFFFFFFull, auth))
        refuse(text);
    std::string b;
    b += char(1);
    b += char(parts.size() - 2);
    // The authority is stored high byte first, unlike the sub-authorities below: 5 becomes 00 00
    // 00 00 00 05, while sub-authority 21 becomes 15 00 00 00.
    for (int i = 5; i >= 0; --i)
        b += char((auth >> (8 * i)) & 0xFF);
    for (size_t i = 2; i < parts.size(); ++i) {
        uint64_t sa;
        if (!parseNumber(parts[i], false, 0xFFFFFFFFull, sa))
            refuse(text);
        for (int k = 0; k < 4; ++k)
            b += char((sa >> (8 * k)) & 0xFF);
    }
    // Assigned only after every part has parsed, so refused text leaves the previous value intact.
    value_ = b;
}

std::string SID::toMSString() const
{
    if (isNull())
        return "";
    uint64_t auth = getIdentifierAuthority();
    std::string r = "S-1-";
    // An authority of 2^32 or more is written as 12 hex digits, which fromMSString reads back.
    if (auth >> 32) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "0x%012llX", static_cast<unsigned long long>(auth));
        r += buf;
    } else {
        r += std::to_string(auth);
    }
    for (unsigned i = 0; i < getSubAuthorityCount(); ++i)
        r += "-" + std::to_string(getSubAuthority(i));
    return r;
}

std::string SID::toEscapedString() const { return escapedHex(value_); }

unsigned SID::getSubAuthorityCount() const { return isNull() ? 0 : static_cast<unsigned char>(value_[1]); }

uint32_t SID::getSubAuthority(unsigned index) const
{
    if (index >= getSubAuthorityCount())
        return 0;
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k)
        v = v << 8 | static_cast<unsigned char>(value_[8 + 4 * index + k]);
    return v;
}

uint64_t SID::getIdentifierAuthority() const
{
    if (isNull())
        return 0;
    uint64_t v = 0;
    for (int i = 2; i < 8; ++i)
        v = v << 8 | static_cast<unsigned char>(value_[i]);
    return v;
}

uint32_t SID::getObjectRid() const
{
    unsigned n = getSubAuthorityCount();
    return n ? getSubAuthority(n - 1) : 0;
}

void SID::setObjectRid(uint32_t rid)
{
    unsigned n = getSubAuthorityCount();
    if (!n)
        THROW_BAD_DATA(2, "SID has no relative id: %s", toMSString().c_str());
    for (int k = 0; k < 4; ++k)
        value_[8 + 4 * (n - 1) + k] = char((rid >> (8 * k)) & 0xFF);
}

SID SID::domainSID() const
{
    unsigned n = getSubAuthorityCount();
    SID r;
    if (!n)
        return r;
    // Length and count shrink together: S-1-5-21-1-2-3-500 goes from 28 bytes and count 5 to 24
    // and 4. S-1-5-18 becomes S-1-5, which is not null.
    r.value_ = value_.substr(0, value_.size() - 4);
    r.value_[1] = char(n - 1);
    return r;
}

bool operator==(const SID& a, const SID& b) { return a.value() == b.value(); }

// Byte order, not numeric order: the count is compared before the authority, and sub-authority 256
// (00 01 00 00) sorts before 1 (01 00 00 00).
bool operator<(const SID& a, const SID& b) { return a.value() < b.value(); }

} // namespace vorn
