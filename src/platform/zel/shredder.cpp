/*
 * Keeps secret text in malloc'd buffers and overwrites it before the memory is given up. assign
 * and append grow the buffer through reserve, which wipes the old block; the destructor and move
 * assignment call shred before freeing. Whenever a buffer exists, a zero follows the last
 * character, and reserve relies on that when it copies.
 */
#include "zel/shredder.h"

#include <cstring>
#include <new>
#include <string.h>

void secureZero(void* p, size_t len)
{
    if (p && len)
        explicit_bzero(p, len);
}

void strcls(char* text)
{
    if (text)
        secureZero(text, strlen(text));
}

void STRCLEAR(std::string& text)
{
    // Must come before clear(), which empties the string without overwriting its characters.
    if (!text.empty())
        secureZero(&text[0], text.size());
    text.clear();
}

Shredder::Shredder(const char* text)
{
    if (text)
        assign(text, strlen(text));
}

Shredder::Shredder(const char* bytes, size_t len)
{
    assign(bytes, len);
}

Shredder::Shredder(std::string&& s)
{
    // Copies, since a std::string cannot hand over its buffer, and then wipes the source.
    assign(s.data(), s.size());
    STRCLEAR(s);
}

Shredder::Shredder(const Shredder& other)
{
    assign(other.data_, other.len_);
}

Shredder::Shredder(Shredder&& other) noexcept : data_(other.data_), len_(other.len_), cap_(other.cap_)
{
    other.data_ = nullptr;
    // The capacity must drop to zero along with the pointer, or a later reserve would skip
    // allocating.
    other.len_ = other.cap_ = 0;
}

Shredder& Shredder::operator=(const Shredder& other)
{
    if (this != &other)
        assign(other.data_, other.len_);
    return *this;
}

Shredder& Shredder::operator=(Shredder&& other) noexcept
{
    if (this != &other) {
        shred();
        free(data_);
        data_ = other.data_;
        len_ = other.len_;
        cap_ = other.cap_;
        other.data_ = nullptr;
        other.len_ = other.cap_ = 0;
    }
    return *this;
}

Shredder::~Shredder()
{
    shred();
    free(data_);
}

void Shredder::shred()
{
    // One by one up to the length, through a volatile pointer so that the
    // stores are kept.
    volatile char* p = data_;
    for (size_t i = 0; i < len_; ++i)
        p[i] = '\0';
    len_ = 0;
}

void Shredder::reserve(size_t cap)
{
    if (cap <= cap_)
        return;
    // Doubles from 32: 40 characters plus the terminator ask for 41 and get 64.
    size_t n = cap_ ? cap_ : 32;
    while (n < cap)
        n *= 2;
    // Never realloc: the old buffer must be wiped before it is released.
    char* fresh = static_cast<char*>(malloc(n));
    if (!fresh)
        throw std::bad_alloc();
    if (data_) {
        memcpy(fresh, data_, len_ + 1);
        secureZero(data_, cap_);
        free(data_);
    }
    data_ = fresh;
    cap_ = n;
}

void Shredder::assign(const char* bytes, size_t len)
{
    // Wipes first, so a shorter text leaves no tail of the old one; bytes must therefore not point
    // into this buffer.
    shred();
    if (!bytes || len == 0) {
        if (data_)
            data_[0] = '\0';
        return;
    }
    reserve(len + 1);
    memcpy(data_, bytes, len);
    data_[len] = '\0';
    len_ = len;
}

void Shredder::append(char c)
{
    // Room for the new character and the terminator.
    reserve(len_ + 2);
    data_[len_++] = c;
    data_[len_] = '\0';
}

bool Shredder::equals(const char* bytes, size_t len) const
{
    // The length test keeps memcmp away from the null data_ of an empty holder.
    return len == len_ && (len == 0 || memcmp(data_, bytes, len) == 0);
}
