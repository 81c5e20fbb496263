// The directory object handle: a shared handle on one object's DN and
// attributes. Copies share the same object; a default handle is null.
#pragma once

#include <memory>
#include <string>

namespace vorn {

class ADObjectData;

class ADObject {
public:
    ADObject() = default;
    bool isNull() const { return !d_; }
    std::string dn() const;

private:
    std::shared_ptr<ADObjectData> d_;
};

} // namespace vorn
