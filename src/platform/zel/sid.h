// A Windows security identifier, held as its binary form (the objectSid
// attribute value): revision, sub-authority count, 48-bit authority, then
// the little-endian 32-bit sub-authorities.
#pragma once

#include <cstdint>
#include <string>

namespace vorn {

class SID {
public:
    SID() = default;
    // "S-1-..." text (any letter case of the "S"), or the binary form.
    // The empty text gives the null SID; anything else malformed is refused
    // with vorn::BadDataException naming the text.
    explicit SID(const std::string& textOrBinary);
    SID(const unsigned char* bytes, size_t len);
    SID(const SID&) = default;
    SID& operator=(const SID& o);
    virtual ~SID();

    bool isNull() const { return value_.empty(); }
    void setNull() { value_.clear(); }

    // The binary form.
    const std::string& value() const { return value_; }
    operator std::string() const;

    // "S-1-5-21-..."; the null SID gives "".
    std::string toMSString() const;
    void fromMSString(const std::string& text);
    void fromBinary(const std::string& bytes);
    // "\xx" per byte, for use in LDAP filters.
    std::string toEscapedString() const;

    // The SID without its last sub-authority (null when there is none).
    SID domainSID() const;
    unsigned getSubAuthorityCount() const;
    // Sub-authority by index from 0; an index past the end gives 0.
    uint32_t getSubAuthority(unsigned index) const;
    uint64_t getIdentifierAuthority() const;
    // The last sub-authority; 0 when there is none.
    uint32_t getObjectRid() const;
    // Replaces the last sub-authority; refused on a SID without any.
    void setObjectRid(uint32_t rid);

private:
    std::string value_;
};

bool operator==(const SID& a, const SID& b);
inline bool operator!=(const SID& a, const SID& b) { return !(a == b); }
bool operator<(const SID& a, const SID& b);

// How UNIX ids are packed from SIDs: the sub-authority that carries the
// domain part (the last domain sub-authority of S-1-5-21-a-b-c), the bits
// kept of it, how far it is shifted, and the bits kept of the relative id.
struct WELL_KNOWN_RID {
    static constexpr unsigned DOMAIN_INDEX = 3;
};
constexpr uint32_t DOMAIN_MASK = 0x1FF;
constexpr unsigned RID_BITS = 22;
constexpr uint32_t RID_MASK = 0x3FFFFF;

} // namespace vorn
