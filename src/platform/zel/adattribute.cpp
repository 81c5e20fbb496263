/*
 * Keeps one attribute's value list and its flags in step. Each scalar assignment is turned into
 * text and goes through assignOne, while addVal appends and load installs a list as read. Edits
 * set changed_ and drop loaded_, load does the reverse, and replacing the whole list also sets
 * replaced_, which lets isComplete() overrule truncated_.
 */
#include "zel/adattribute.h"

#include "zel/text.h"

#include <algorithm>
#include <cstdlib>

namespace vorn {

ADAttribute& ADAttribute::operator=(const ADAttribute& o)
{
    if (this == &o)
        return *this;
    // Equal lists leave changed_ and loaded_ as they are. Order counts: {a, b} assigned over {b,
    // a} is a change. The other side's own changed_ is not taken over.
    if (values_ != o.values_) {
        values_ = o.values_;
        changed_ = true;
        loaded_ = false;
    }
    type_ = o.type_;
    truncated_ = o.truncated_;
    replaced_ = o.replaced_;
    return *this;
}

void ADAttribute::assignOne(const std::string& v)
{
    values_.clear();
    if (!v.empty())
        values_.push_back(v);
    changed_ = true;
    loaded_ = false;
    replaced_ = true;
}

ADAttribute& ADAttribute::operator=(const std::string& v)
{
    assignOne(v);
    return *this;
}

ADAttribute& ADAttribute::operator=(const char* v)
{
    assignOne(v ? std::string(v) : std::string());
    return *this;
}

ADAttribute& ADAttribute::operator=(int v)
{
    assignOne(std::to_string(v));
    return *this;
}

ADAttribute& ADAttribute::operator=(unsigned v)
{
    assignOne(std::to_string(v));
    return *this;
}

ADAttribute& ADAttribute::operator=(long v)
{
    assignOne(std::to_string(v));
    return *this;
}

ADAttribute& ADAttribute::operator=(unsigned long v)
{
    assignOne(std::to_string(v));
    return *this;
}

ADAttribute& ADAttribute::operator=(long long v)
{
    assignOne(std::to_string(v));
    return *this;
}

ADAttribute& ADAttribute::operator=(unsigned long long v)
{
    assignOne(std::to_string(v));
    return *this;
}

ADAttribute& ADAttribute::operator=(const Int64& v)
{
    assignOne(v.toString());
    return *this;
}

ADAttribute& ADAttribute::operator=(bool v)
{
    assignOne(v ? "TRUE" : "FALSE");
    return *this;
}

void ADAttribute::addVal(const std::string& v, bool markChanged, bool unique)
{
    // The match is exact, so "Alice" and "alice" are both kept. A skipped duplicate leaves the
    // flags untouched.
    if (unique && std::find(values_.begin(), values_.end(), v) != values_.end())
        return;
    values_.push_back(v);
    if (markChanged) {
        changed_ = true;
        loaded_ = false;
    } else if (!changed_) {
        // A read value appended after an edit must not make the attribute look unedited, so
        // loaded_ is set only while changed_ is false.
        loaded_ = true;
    }
}

void ADAttribute::addVal(const char* v, bool markChanged, bool unique)
{
    addVal(v ? std::string(v) : std::string(), markChanged, unique);
}

void ADAttribute::clear()
{
    values_.clear();
    changed_ = true;
    loaded_ = false;
    replaced_ = true;
}

void ADAttribute::load(const Values& values, bool truncated)
{
    values_ = values;
    truncated_ = truncated;
    changed_ = false;
    loaded_ = true;
    replaced_ = false;
}

int ADAttribute::toInt() const { return values_.empty() ? 0 : std::atoi(values_.front().c_str()); }

long long ADAttribute::toLongLong() const { return values_.empty() ? 0 : std::atoll(values_.front().c_str()); }

bool ADAttribute::toBool() const
{
    if (values_.empty())
        return false;
    const std::string v = lower(values_.front());
    return v == "true" || v == "1";
}

} // namespace vorn
