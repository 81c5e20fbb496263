// A signed 64-bit number as the directory library passes it around
// (large integer attributes, times).
#pragma once

#include <cstdint>
#include <string>

class Int64 {
public:
    Int64() = default;
    Int64(int v) : v_(v) {}
    Int64(long long v) : v_(v) {}
    // Strict decimal text with an optional sign; anything else is refused
    // with a message naming the text.
    explicit Int64(const std::string& text);

    long long toLongLong() const { return v_; }
    std::string toString() const { return std::to_string(v_); }

    bool operator==(const Int64& o) const { return v_ == o.v_; }
    bool operator!=(const Int64& o) const { return v_ != o.v_; }

private:
    long long v_ = 0;
};

// Seconds since 1970 and FILETIME counts (100 ns since 1601); a FILETIME of 0
// stands for "never" and gives 0.
Int64 TimeToFileTime(int64_t seconds);
int64_t FileTimeToTime(const Int64& fileTime);
