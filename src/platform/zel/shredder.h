// Holders for secrets and for buffers of the C library.
//
// A Shredder keeps a password in a buffer of its own that is overwritten with
// zeros when the holder is shredded, reassigned or destroyed. It never hands
// its text to an ordinary std::string; fill it straight from the source bytes
// (a Tcl word, the prompt) with the pointer/length constructor or append().
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string>

class Shredder {
public:
    Shredder() = default;
    explicit Shredder(const char* text);
    Shredder(const char* bytes, size_t len);
    // Takes the text out of s and wipes s.
    explicit Shredder(std::string&& s);
    Shredder(const Shredder& other);
    Shredder(Shredder&& other) noexcept;
    Shredder& operator=(const Shredder& other);
    Shredder& operator=(Shredder&& other) noexcept;
    ~Shredder();

    // Zeroes every character, then empties the holder.
    void shred();
    void assign(const char* bytes, size_t len);
    void append(char c);

    // Always zero-terminated, also when empty.
    const char* c_str() const { return data_ ? data_ : ""; }
    size_t size() const { return len_; }
    size_t length() const { return len_; }
    bool empty() const { return len_ == 0; }
    bool equals(const char* bytes, size_t len) const;

private:
    void reserve(size_t cap);
    char* data_ = nullptr;
    size_t len_ = 0;
    size_t cap_ = 0;
};

// Overwrites a C text with zeros up to its terminating zero; null is ignored.
void strcls(char* text);
// Overwrites a std::string's characters with zeros, then empties it.
void STRCLEAR(std::string& text);
// Overwrites len bytes with zeros in a way the compiler keeps.
void secureZero(void* p, size_t len);

struct _mauto_free {
    static void free(void* p) { ::free(p); }
};

// Owns a buffer that must be released with the C library's free.
template <typename T>
class mauto_ptr {
public:
    explicit mauto_ptr(T* p = nullptr) : p_(p) {}
    ~mauto_ptr()
    {
        if (p_)
            _mauto_free::free(p_);
    }
    mauto_ptr(const mauto_ptr&) = delete;
    mauto_ptr& operator=(const mauto_ptr&) = delete;

    T* get() const { return p_; }
    operator T*() const { return p_; }
    // For functions that store a newly allocated buffer into the holder.
    T** operator&() { return &p_; }

private:
    T* p_;
};
