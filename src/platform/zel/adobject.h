// The directory object handle: a shared handle on one object's DN and
// attributes. Copies share the same object; a default handle is null.
#pragma once

#include <memory>

namespace vorn {

class ADObjectData;

class ADObject {
public:
    ADObject() = default;
    bool isNull() const { return !d_; }

private:
    std::shared_ptr<ADObjectData> d_;
};

} // namespace vorn
