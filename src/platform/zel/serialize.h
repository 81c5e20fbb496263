// The serialised form of a directory object, as the object cache stores it.
// Our own format, little-endian throughout:
//   "ZOB1"                       magic and version
//   16 bytes                     GUID
//   u32 n, n bytes               SID (binary form; n = 0 for none)
//   i64                          acquired (seconds since 1970)
//   u8                           flags: bit 0 indexed
//   u32                          number of attributes, then for each:
//     u32 n, n bytes             name
//     u8                         flags: bit 0 truncated
//     u32                        number of values, then each as u32 n, n bytes
// Nothing may follow. Values are bytes, so binary values round-trip exactly;
// the change flags are not kept (a decoded object is as read).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vorn {

class ADObjectImpl;

class ADSerializer {
public:
    explicit ADSerializer(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {}
    const unsigned char* get() const { return reinterpret_cast<const unsigned char*>(bytes_->data()); }
    uint64_t len() const { return bytes_->size(); }
    const std::string& bytes() const { return *bytes_; }

private:
    std::shared_ptr<const std::string> bytes_;
};

std::string serializeObject(const ADObjectImpl& obj);
// Fills guid, sid, acquired, indexed and the attributes of obj; malformed
// bytes throw vorn::BadDataException and leave obj as it was.
void deserializeObject(const std::string& bytes, ADObjectImpl& obj);

} // namespace vorn
