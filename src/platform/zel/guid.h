// A 16-byte GUID held in the byte order of the objectGUID attribute value.
#pragma once

#include <cstdint>
#include <string>

namespace vorn {

class Guid {
public:
    Guid();
    explicit Guid(const unsigned char* bytes);
    // 32 characters: the hex form of toString(); anything else is read as an
    // extended DN ("<GUID=...>;..."), which also takes the dashed form.
    explicit Guid(const std::string& text);
    Guid(const Guid&) = default;
    Guid& operator=(const Guid&) = default;

    bool operator==(const Guid& o) const;
    bool operator!=(const Guid& o) const { return !(*this == o); }
    bool operator<(const Guid& o) const;
    bool isNull() const;

    // Fills the GUID with a new random UUID.
    void generate();

    const unsigned char* bytes() const { return b_; }
    // The 16 bytes as a byte string (the objectGUID attribute value).
    std::string toBinary() const;

    // 32 lower-case hex digits of the bytes in stored order.
    std::string toString() const;
    // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", lower case, the first three
    // fields byte-swapped: the form Windows prints.
    std::string toRealMSString() const;
    // "\xx" per byte, for use in LDAP filters.
    std::string toEscapedString() const;
    // "<GUID=...>", a DN that names the object by its GUID.
    std::string toDN() const;

    // Each refuses malformed text with vorn::BadDataException naming it.
    void fromString(const std::string& hex32);
    void fromRealMSString(const std::string& text); // braces allowed
    void fromExtendedDN(const std::string& text);
    void fromHexValue(const std::string& text);     // 32 hex digits, "\" allowed between bytes

    // True for the dashed 36-character form that fromRealMSString reads.
    static bool isValidGuidStringFormat(const std::string& text);

private:
    unsigned char b_[16];
};

} // namespace vorn
