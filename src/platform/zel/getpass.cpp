/*
 * Asks for a password through a replaceable prompt function, or on standard input when none is
 * set. The terminal path writes to standard error, turns echo off while the line is read and then
 * restores the saved mode. The stored function is shared by all threads and guarded by a mutex.
 */
#include "zel/getpass.h"

#include "zel/shredder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <termios.h>
#include <unistd.h>

namespace {

std::mutex gPromptMutex;
vorn::PasswordPrompt gPrompt;

void writeAll(int fd, const char* text, size_t len)
{
    while (len > 0) {
        const ssize_t n = write(fd, text, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        len -= static_cast<size_t>(n);
    }
}

// One byte at a time, so that nothing after the line is consumed and no
// buffer of ours keeps a copy.
bool readLine(int fd, Shredder& out)
{
    // Input that ends without a newline still counts as a line if something was read: "abc" and
    // then end of input gives true, immediate end of input false.
    bool gotAny = false;
    for (;;) {
        char c;
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return gotAny;
        gotAny = true;
        if (c == '\n')
            return true;
        if (c != '\r')
            out.append(c);
        c = '\0';
    }
}

bool terminalPrompt(const char* prompt, Shredder& out)
{
    // readLine appends, so whatever the caller left in out has to go first.
    out.shred();
    const int in = STDIN_FILENO;
    if (!isatty(in)) {
        writeAll(STDERR_FILENO, prompt, strlen(prompt));
        const bool ok = readLine(in, out);
        writeAll(STDERR_FILENO, "\n", 1);
        return ok;
    }
    writeAll(STDERR_FILENO, prompt, strlen(prompt));
    termios saved;
    const bool haveTermios = tcgetattr(in, &saved) == 0;
    if (haveTermios) {
        termios quiet = saved;
        // ECHONL is cleared too, so the user's Enter does not show; the newline written after
        // reading moves the cursor on.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
        tcsetattr(in, TCSAFLUSH, &quiet);
    }
    const bool ok = readLine(in, out);
    if (haveTermios)
        tcsetattr(in, TCSAFLUSH, &saved);
    writeAll(STDERR_FILENO, "\n", 1);
    return ok;
}

} // namespace

bool kzv_getpass(const char* prompt, Shredder& password)
{
    // The function is copied under the lock and called after its release, so a slow prompt does
    // not block setPasswordPrompt and may even call it.
    vorn::PasswordPrompt p;
    {
        std::lock_guard<std::mutex> l(gPromptMutex);
        p = gPrompt;
    }
    if (p)
        return p(prompt ? prompt : "", password);
    return terminalPrompt(prompt ? prompt : "", password);
}

namespace vorn {
PasswordPrompt setPasswordPrompt(PasswordPrompt prompt)
{
    std::lock_guard<std::mutex> l(gPromptMutex);
    PasswordPrompt old = gPrompt;
    gPrompt = std::move(prompt);
    return old;
}
} // namespace vorn
