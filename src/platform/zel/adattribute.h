// One multi-valued directory attribute with change tracking: an attribute
// knows whether it changed since it was read from the directory or created,
// so that an update sends only what changed.
#pragma once

#include "zel/int64.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vorn {

// The attribute's type description as the schema gives it.
struct ADAttributeType {
    std::string name;
    std::string syntax;
};

class ADAttribute {
public:
    using Values = std::vector<std::string>;
    using const_iterator = Values::const_iterator;

    ADAttribute() = default;
    ADAttribute(const ADAttribute&) = default;
    // Takes the other's values, type and truncated flag; counts as a change
    // when the values differ.
    ADAttribute& operator=(const ADAttribute& o);

    // Each leaves exactly one value and marks the attribute changed; the
    // empty text leaves none. Flags are "TRUE" / "FALSE".
    ADAttribute& operator=(const std::string& v);
    ADAttribute& operator=(const char* v);
    ADAttribute& operator=(int v);
    ADAttribute& operator=(unsigned v);
    ADAttribute& operator=(long v);
    ADAttribute& operator=(unsigned long v);
    ADAttribute& operator=(long long v);
    ADAttribute& operator=(unsigned long long v);
    ADAttribute& operator=(const Int64& v);
    ADAttribute& operator=(bool v);

    // Appends one value. markChanged: the value is an edit (true) rather than
    // one read from the directory (false). unique: skip a value already held.
    void addVal(const std::string& v, bool markChanged, bool unique);
    void addVal(const char* v, bool markChanged, bool unique);

    // Removes every value; counts as a change (a replacing update then
    // deletes the stored values). truncated() is kept, but the attribute is
    // complete again.
    void clear();

    // Values as read from the directory: not a change. A re-read replaces
    // the values and the truncated flag.
    void load(const Values& values, bool truncated);

    const Values& getValues() const { return values_; }
    uint32_t size() const { return static_cast<uint32_t>(values_.size()); }
    bool isEmpty() const { return values_.empty(); }
    bool empty() const { return values_.empty(); }
    const_iterator begin() const { return values_.begin(); }
    const_iterator end() const { return values_.end(); }

    // The first value, "" when none.
    std::string toString() const { return values_.empty() ? std::string() : values_.front(); }
    operator std::string() const { return toString(); }
    // The first value as a number (C conversion; 0 when none).
    int toInt() const;
    long long toLongLong() const;
    // True for a first value of "TRUE" (any case) or "1".
    bool toBool() const;

    bool isChanged() const { return changed_; }
    void setChanged(bool c) { changed_ = c; }
    // True when the values came from the directory and were not edited since.
    bool isLoaded() const { return loaded_; }
    // The directory returned only part of the values (ranged read).
    bool truncated() const { return truncated_; }
    void setTruncated(bool t) { truncated_ = t; }
    // True when the values are the whole set to write: not truncated, or
    // replaced as a whole (assignment, clear) since the truncated read.
    // Appending to a truncated attribute keeps it incomplete.
    bool isComplete() const { return !truncated_ || replaced_; }

    const ADAttributeType& type() const { return type_; }
    void setType(const ADAttributeType& t) { type_ = t; }

private:
    void assignOne(const std::string& v);

    Values values_;
    bool changed_ = false;
    bool loaded_ = false;
    ADAttributeType type_;
    bool truncated_ = false;
    bool replaced_ = false;
};

} // namespace vorn
