/*
 * Helpers that change case, trim, split, compare, convert and escape byte strings. Case, blanks
 * and digits are tested by fixed ASCII ranges, so the locale plays no part in them and the bytes
 * of UTF-8 sequences pass through case changes as they are. The splitting functions append to the
 * caller's vector without clearing it. Text meant for display goes through printable, which joins
 * the control character test, the UTF-8 check and the hex escape.
 */
#include "zel/text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

// Only A to Z change; an accented letter in UTF-8 keeps its case, so comparisons built on this
// ignore case for ASCII alone.
std::string lower(const std::string& s)
{
    std::string r(s);
    std::transform(r.begin(), r.end(), r.begin(),
                   [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : char(c); });
    return r;
}

std::string upper(const std::string& s)
{
    std::string r(s);
    std::transform(r.begin(), r.end(), r.begin(),
                   [](unsigned char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : char(c); });
    return r;
}

static bool isSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Text of blanks alone gives "": b reaches e first, and the second loop then has nothing to do.
std::string trimWhiteSpace(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b]))
        ++b;
    while (e > b && isSpace(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

void split(const std::string& text, const std::string& sep, std::vector<std::string>& out)
{
    // An empty separator would be found at start each time without moving on, so the loop would
    // never end.
    if (sep.empty()) {
        out.push_back(text);
        return;
    }
    size_t start = 0;
    for (;;) {
        size_t pos = text.find(sep, start);
        // The rest after the last separator is a piece even when empty: "a," gives "a" and "", and
        // empty text gives one empty piece.
        if (pos == std::string::npos) {
            out.push_back(text.substr(start));
            return;
        }
        out.push_back(text.substr(start, pos - start));
        start = pos + sep.size();
    }
}

void split(const std::string& text, char sep, std::vector<std::string>& out)
{
    split(text, std::string(1, sep), out);
}

bool isprintable(const std::string& s)
{
    // Taken as unsigned, bytes from 0x80 up pass; as a signed char they would be negative and fail
    // the first test.
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= 0x20 && c != 0x7f; });
}

bool isNumeric(const std::string& s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

size_t StringSplit(char sep, const std::string& text, std::vector<std::string>& parts)
{
    // split would append one empty piece here.
    if (text.empty())
        return 0;
    size_t before = parts.size();
    split(text, sep, parts);
    return parts.size() - before;
}

size_t CrackString(const std::string& seps, const std::string& text, std::vector<std::string>& parts)
{
    size_t before = parts.size();
    std::string cur;
    for (char c : text) {
        if (seps.find(c) != std::string::npos) {
            if (!cur.empty())
                parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last piece has no separator after it to push it out.
    if (!cur.empty())
        parts.push_back(cur);
    return parts.size() - before;
}

static bool sameText(const std::string& a, const std::string& b, bool caseSensitive)
{
    return caseSensitive ? a == b : lower(a) == lower(b);
}

std::string StripSuffix(const std::string& text, const std::string& suffix, bool caseSensitive)
{
    // The length is compared first because the unsigned subtraction would wrap for a suffix longer
    // than the text.
    if (suffix.size() <= text.size() && sameText(text.substr(text.size() - suffix.size()), suffix, caseSensitive))
        return text.substr(0, text.size() - suffix.size());
    return text;
}

bool startsWith(const std::string& text, const std::string& prefix, bool caseSensitive, bool trimFirst)
{
    std::string t = text;
    if (trimFirst) {
        size_t b = 0;
        while (b < t.size() && isSpace(t[b]))
            ++b;
        t.erase(0, b);
    }
    return prefix.size() <= t.size() && sameText(t.substr(0, prefix.size()), prefix, caseSensitive);
}

bool endsWith(const std::string& text, const std::string& suffix, bool caseSensitive, bool trimFirst)
{
    std::string t = text;
    if (trimFirst) {
        while (!t.empty() && isSpace(t.back()))
            t.pop_back();
    }
    return suffix.size() <= t.size() && sameText(t.substr(t.size() - suffix.size()), suffix, caseSensitive);
}

std::string uitoa(unsigned long long value, int base)
{
    // A base outside 2 to 36 falls back to decimal, which also keeps the index within the digit
    // table.
    if (base < 2 || base > 36)
        base = 10;
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string r;
    // The loop runs at least once so that 0 gives "0". Digits come out lowest first, hence the
    // reversal: 26 in base 16 yields "a", then "1", and returns "1a".
    do {
        r += digits[value % unsigned(base)];
        value /= unsigned(base);
    } while (value);
    return std::string(r.rbegin(), r.rend());
}

std::string itoa(long long value, int base)
{
    // Negating as unsigned also works for the smallest long long, whose positive counterpart does
    // not fit the signed type.
    if (value < 0)
        return "-" + uitoa(0ull - static_cast<unsigned long long>(value), base);
    return uitoa(static_cast<unsigned long long>(value), base);
}

// Null gives 0, and so does "-5", as no sign is accepted; "12ab" gives 12. Larger numbers wrap
// modulo 2^32, so "4294967296" gives 0.
unsigned atoui(const char* text)
{
    if (!text)
        return 0;
    while (isSpace(static_cast<unsigned char>(*text)))
        ++text;
    unsigned v = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        v = v * 10u + unsigned(*text - '0');
    return v;
}

unsigned atoui(const std::string& text) { return atoui(text.c_str()); }

bool isValidUTF8(const char* bytes, size_t len)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    const unsigned char* end = p + len;
    while (p < end) {
        unsigned char c = *p++;
        if (c < 0x80)
            continue;
        size_t more;
        // The allowed range of the first continuation byte excludes
        // overlong forms, surrogates and code points above U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF;
        // C0 and C1 are left out as they could only start overlong forms of ASCII; a continuation
        // byte in this place fails too.
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        } else {
            return false;
        }
        // The length test must come first, as it keeps *p within the buffer. ED A0 80, a
        // surrogate, fails here because A0 is above the 9F allowed after ED.
        if (static_cast<size_t>(end - p) < more || *p < lo || *p > hi)
            return false;
        for (size_t i = 1; i < more; ++i)
            if ((p[i] & 0xC0) != 0x80)
                return false;
        p += more;
    }
    return true;
}

std::string printable(const std::string& value)
{
    // Both tests are needed: a lone FF passes isprintable but is not UTF-8.
    return isprintable(value) && isValidUTF8(value) ? value : escapedHex(value);
}

std::string messageText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\0')
            out += "\xc0\x80";
        else
            out += c;
    }
    return out;
}

bool IsDigitStr(const std::string& s) { return isNumeric(s); }

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool HexToUint8Array(const std::string& text, unsigned char* buf, size_t len, bool allowShort)
{
    if (text.size() % 2 || text.size() > 2 * len || (!allowShort && text.size() != 2 * len))
        return false;
    // All digits are checked before the first write, which is what leaves buf untouched on
    // failure.
    for (char c : text)
        if (hexDigitValue(c) < 0)
            return false;
    // With allowShort, "ab" into three bytes gives AB 00 00.
    for (size_t i = 0; i < len; ++i)
        buf[i] = 2 * i < text.size() ? static_cast<unsigned char>(hexDigitValue(text[2 * i]) << 4 | hexDigitValue(text[2 * i + 1])) : 0;
    return true;
}

std::string Uint8ArrayToHex(const unsigned char* bytes, size_t len, bool upperCase)
{
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string r;
    for (size_t i = 0; i < len; ++i) {
        r += digits[bytes[i] >> 4];
        r += digits[bytes[i] & 15];
    }
    return r;
}

std::string escapedHex(const std::string& bytes)
{
    std::string r;
    // The backslash is repeated for each byte, so "AB" becomes \41\42.
    for (unsigned char c : bytes)
        r += "\\" + Uint8ArrayToHex(&c, 1);
    return r;
}

std::string strtime(const time_t* seconds)
{
    struct tm tmv;
    if (!seconds || !localtime_r(seconds, &tmv))
        return "";
    char buf[32];
    strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tmv);
    return buf;
}

std::string strtime(const long long* seconds)
{
    if (!seconds)
        return "";
    time_t t = static_cast<time_t>(*seconds);
    return strtime(&t);
}

std::string VS(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    // The first pass only measures. It uses up ap, so the second pass needs the copy ap2.
    int n = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string r;
    if (n > 0) {
        // vsnprintf also writes a NUL, so the text is one byte longer until the second resize. A
        // failed or empty format returns "".
        r.resize(size_t(n) + 1);
        vsnprintf(&r[0], r.size(), fmt, ap2);
        r.resize(size_t(n));
    }
    va_end(ap2);
    return r;
}
