/*
 * Turns a directory object into one byte string and back. The writer appends its fields in a fixed
 * order and the reader takes them in the same order, so a change to one side needs the same change
 * on the other. Decoding goes through a bounds-checked cursor into local variables, which reach
 * the object only once the whole input has been accepted.
 */
#include "zel/serialize.h"

#include "zel/adobject.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

namespace vorn {

namespace {

const char kMagic[4] = {'Z', 'O', 'B', '1'};

// Shifts instead of copying memory, so the result does not depend on the host's byte order: 513
// becomes the bytes 01 02 00 00.
void putU32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}

void putBytes(std::string& out, const std::string& b)
{
    putU32(out, static_cast<uint32_t>(b.size()));
    out += b;
}

class Reader {
public:
    explicit Reader(const std::string& b) : b_(b) {}

    void need(size_t n) const
    {
        // pos_ never passes the end, so this subtraction cannot wrap, whereas pos_ + n could for a
        // huge n.
        if (b_.size() - pos_ < n)
            THROW_BAD_DATA(2, "Corrupt serialised object: %zu bytes missing at offset %zu", n - (b_.size() - pos_), pos_);
    }
    uint8_t u8()
    {
        need(1);
        return static_cast<uint8_t>(b_[pos_++]);
    }
    uint32_t u32()
    {
        need(4);
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | static_cast<unsigned char>(b_[pos_ + i]);
        pos_ += 4;
        return v;
    }
    uint64_t u64()
    {
        // Two separate statements fix the order of the reads: low half first, as the writer puts
        // it.
        uint64_t lo = u32();
        uint64_t hi = u32();
        return hi << 32 | lo;
    }
    std::string bytes(size_t n)
    {
        need(n);
        std::string r = b_.substr(pos_, n);
        pos_ += n;
        return r;
    }
    std::string counted() { return bytes(u32()); }
    bool atEnd() const { return pos_ == b_.size(); }

private:
    const std::string& b_;
    size_t pos_ = 0;
};

} // namespace

std::string serializeObject(const ADObjectImpl& obj)
{
    std::string out(kMagic, sizeof kMagic);
    // No length goes before the GUID; the reader takes exactly 16 bytes here.
    out += obj.guid.toBinary();
    putBytes(out, obj.sid.value());
    // Widened with its sign first, so a time of -1 is written as eight FF bytes.
    uint64_t acq = static_cast<uint64_t>(static_cast<int64_t>(obj.acquired));
    putU32(out, static_cast<uint32_t>(acq));
    putU32(out, static_cast<uint32_t>(acq >> 32));
    out += char(obj.indexed ? 1 : 0);
    putU32(out, static_cast<uint32_t>(obj.attributes.size()));
    for (const auto& [name, attr] : obj.attributes) {
        putBytes(out, name);
        out += char(attr.truncated() ? 1 : 0);
        putU32(out, attr.size());
        for (const std::string& v : attr)
            putBytes(out, v);
    }
    return out;
}

void deserializeObject(const std::string& bytes, ADObjectImpl& obj)
{
    Reader r(bytes);
    if (r.bytes(sizeof kMagic) != std::string(kMagic, sizeof kMagic))
        THROW_BAD_DATA(2, "Corrupt serialised object: bad header");
    std::string g = r.bytes(16);
    Guid guid(reinterpret_cast<const unsigned char*>(g.data()));
    std::string sidBytes = r.counted();
    SID sid;
    if (!sidBytes.empty())
        sid.fromBinary(sidBytes);
    time_t acquired = static_cast<time_t>(static_cast<int64_t>(r.u64()));
    bool indexed = r.u8() & 1;
    ADAttributeMap attrs;
    // An inflated count needs no limit of its own: each pass reads at least nine bytes (name
    // length, flags, value count), so need() throws once the input runs out.
    for (uint32_t n = r.u32(); n; --n) {
        std::string name = r.counted();
        bool truncated = r.u8() & 1;
        ADAttribute::Values values;
        for (uint32_t k = r.u32(); k; --k)
            values.push_back(r.counted());
        if (!attrs.emplace(name, ADAttribute()).second)
            THROW_BAD_DATA(2, "Corrupt serialised object: attribute %s twice", printable(name).c_str());
        attrs[name].load(values, truncated);
    }
    if (!r.atEnd())
        THROW_BAD_DATA(2, "Corrupt serialised object: trailing bytes");
    obj.guid = guid;
    obj.sid = sid;
    obj.acquired = acquired;
    obj.indexed = indexed;
    obj.attributes = std::move(attrs);
}

} // namespace vorn
