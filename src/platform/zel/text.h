// Text helpers of the directory library.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

std::string lower(const std::string& s);
std::string upper(const std::string& s);
std::string trimWhiteSpace(const std::string& s);
// Appends the pieces between occurrences of sep, empty pieces included.
void split(const std::string& text, char sep, std::vector<std::string>& out);
void split(const std::string& text, const std::string& sep, std::vector<std::string>& out);
// True when every byte is printable text (control characters refused,
// bytes of UTF-8 sequences accepted). The empty text is printable.
bool isprintable(const std::string& s);
// True for one or more decimal digits and nothing else.
bool isNumeric(const std::string& s);

// Splits at every sep, keeping empty pieces ("a;;b" gives three); the empty
// text gives no pieces. Returns the number of pieces appended.
size_t StringSplit(char sep, const std::string& text, std::vector<std::string>& parts);
// Splits at any of the characters of seps, dropping empty pieces.
size_t CrackString(const std::string& seps, const std::string& text, std::vector<std::string>& parts);
// The text without the suffix when it ends with it, else the text unchanged.
std::string StripSuffix(const std::string& text, const std::string& suffix, bool caseSensitive = true);
// With trimFirst, leading (startsWith) or trailing (endsWith) white space of
// the text is ignored.
bool startsWith(const std::string& text, const std::string& prefix, bool caseSensitive = true, bool trimFirst = false);
bool endsWith(const std::string& text, const std::string& suffix, bool caseSensitive = true, bool trimFirst = false);
// Numbers as text in a base from 2 to 36 (lower-case digits).
std::string itoa(long long value, int base = 10);
std::string uitoa(unsigned long long value, int base = 10);
// Leading decimal digits (after blanks) as an unsigned 32-bit number, 0 when
// there are none; no range check.
unsigned atoui(const char* text);
unsigned atoui(const std::string& text);
inline int atoi(const std::string& text) { return ::atoi(text.c_str()); }
// True when the bytes are well-formed UTF-8: shortest forms only, no
// surrogates, nothing above U+10FFFF. NUL counts as a character.
bool isValidUTF8(const char* bytes, size_t len);
inline bool isValidUTF8(const std::string& s) { return isValidUTF8(s.data(), s.size()); }
// The text itself when isprintable() and valid UTF-8, else every byte as
// "\xx".
std::string printable(const std::string& value);
// One or more decimal digits and nothing else.
bool IsDigitStr(const std::string& s);
// The value of one hex digit, either case; -1 for any other character.
int hexDigitValue(char c);
// Exactly 2*len hex digits (or up to that many with allowShort, the rest
// zero) into buf; false for anything else, buf then untouched.
bool HexToUint8Array(const std::string& text, unsigned char* buf, size_t len, bool allowShort = false);
std::string Uint8ArrayToHex(const unsigned char* bytes, size_t len, bool upperCase = false);
// Every byte as "\xx", lower-case.
std::string escapedHex(const std::string& bytes);
// A name as a message quotes it. Messages travel as C text, which a NUL
// would end: it goes in its two-byte form C0 80, which Tcl reads as a NUL.
std::string messageText(const std::string& text);
// Local time "YYYY-MM-DD HH:MM:SS" of a count of seconds since 1970.
std::string strtime(const time_t* seconds);
std::string strtime(const long long* seconds);
// printf into a text of any length.
std::string VS(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
