// A shared list of directory objects in order of insertion (a search result).
// Copies share the list; an empty handle is a null list.
#pragma once

#include "zel/adobject.h"

#include <memory>
#include <vector>

namespace vorn {

using ADObjectListImpl = std::vector<ADObject>;

class ADObjectList {
public:
    using iterator = ADObjectListImpl::iterator;

    ADObjectList() : d_(std::make_shared<ADObjectListImpl>()) {}
    // Takes ownership; a null pointer gives a null list.
    explicit ADObjectList(ADObjectListImpl* impl) : d_(impl) {}

    bool isNull() const { return !d_; }
    bool empty() const { return !d_ || d_->empty(); }
    size_t size() const { return d_ ? d_->size() : 0; }
    // These need a list that is not null; a default one never is.
    iterator begin() const { return valid().begin(); }
    iterator end() const { return valid().end(); }
    void insert(const ADObject& o) const { valid().push_back(o); }

private:
    ADObjectListImpl& valid() const;

    std::shared_ptr<ADObjectListImpl> d_;
};

} // namespace vorn
