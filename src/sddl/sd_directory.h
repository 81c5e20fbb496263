// What the descriptor code asks of the directory: schema and extended-right
// look-ups, principals, the domain of an object, the loading of one
// attribute. The live form works through the current interpreter's
// bindings; tests put a fake in its place.
#pragma once

#include "zel/sid.h"

#include <memory>
#include <optional>
#include <string>

namespace vorn {
class ADObject;
}

struct SdPrincipal {
    std::string category; // first RDN value of objectCategory ("Group", "Person", ...)
    std::string cn;
    std::string userPrincipalName;
    std::string samAccountName;
    std::optional<long long> groupType;
    vorn::SID sid;
};

class SdDirectory {
public:
    virtual ~SdDirectory();

    // The forest DN of the binding used for schema look-ups; throws
    // vorn::BadDataException "Need at least one binding to perform schema
    // lookup" when there is no domain binding.
    virtual std::string schemaForestDN() = 0;
    // The first value of `attr` of the object at `dn` ("" when it has
    // none); the read's own error when the object cannot be read.
    virtual std::string fetchValue(const std::string& dn, const std::string& attr) = 0;
    // The first value of `attr` of the first object a subtree search
    // finds ("" when it has none); nothing when no object matches.
    virtual std::optional<std::string> searchFirstValue(const std::string& base, const std::string& filter,
                                                        const std::string& attr) = 0;
    // vorn::NotFoundException when there is no such principal.
    virtual SdPrincipal principalBySid(const vorn::SID& sid) = 0;
    virtual SdPrincipal principalByName(const std::string& name) = 0;
    // The SID of the domain that holds `dn` (its binding's domain SID).
    virtual vorn::SID domainSidForDN(const std::string& dn) = 0;
    // Makes `obj` hold every value of `attr` (loading it when needed).
    virtual void loadAttributeValues(vorn::ADObject& obj, const std::string& attr) = 0;
};

std::shared_ptr<SdDirectory> GetSdDirectory();
// Replaces the directory the descriptor code uses; null restores the live one.
void SetSdDirectory(std::shared_ptr<SdDirectory> dir);
