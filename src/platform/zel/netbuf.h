// A growable byte buffer for wire forms (the encoded security descriptor).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn {

// Collects bytes in a vector that grows at its end, with integers stored low byte first whatever
// the host's byte order: putU16(0x1234) adds 34 12. A length not yet known can be written as a
// placeholder and filled in later through the set methods.
class NetBuf {
public:
    NetBuf() = default;

    // The pointer is valid only until a call makes the buffer grow, which may move the bytes.
    unsigned char* getBuf() { return bytes_.data(); }
    const unsigned char* getBuf() const { return bytes_.data(); }
    uint64_t getSize() const { return bytes_.size(); }

    void clear() { bytes_.clear(); }
    void resize(size_t n) { bytes_.resize(n, 0); }
    void append(const void* p, size_t n)
    {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        bytes_.insert(bytes_.end(), b, b + n);
    }
    void putU8(uint8_t v) { bytes_.push_back(v); }
    void putU16(uint16_t v)
    {
        bytes_.push_back(uint8_t(v));
        bytes_.push_back(uint8_t(v >> 8));
    }
    void putU32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes_.push_back(uint8_t(v >> (8 * i)));
    }
    // Overwrites bytes already written (lengths and offsets known only later).
    void setU16(size_t at, uint16_t v)
    {
        // at() throws std::out_of_range past the end, so the set methods never grow the buffer.
        bytes_.at(at) = uint8_t(v);
        bytes_.at(at + 1) = uint8_t(v >> 8);
    }
    void setU32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes_.at(at + i) = uint8_t(v >> (8 * i));
    }

    std::string toString() const { return std::string(bytes_.begin(), bytes_.end()); }

private:
    std::vector<unsigned char> bytes_;
};

} // namespace vorn
