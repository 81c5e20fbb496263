// Asking for a password. The answer goes straight into a Shredder.
#pragma once

#include <functional>
#include <string>

class Shredder;

// Shows prompt and reads one line into password. On a terminal the typing is
// not echoed; otherwise the line is read from standard input. Answers false
// at end of input with nothing read.
bool kzv_getpass(const char* prompt, Shredder& password);

namespace vorn {
// Replaces the way kzv_getpass asks (tests, other front ends); an empty
// function restores the terminal. Returns the one it replaced.
typedef std::function<bool(const char* prompt, Shredder& password)> PasswordPrompt;
PasswordPrompt setPasswordPrompt(PasswordPrompt prompt);
} // namespace vorn
