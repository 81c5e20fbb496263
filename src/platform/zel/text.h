// Text helpers of the directory library.
#pragma once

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
