// The descriptor code's directory over the current interpreter's bindings:
// schema look-ups through the first domain binding, principals through the
// look-ups of every binding.
#pragma once

#include "sddl/sd_directory.h"

#include <memory>

class MyBinding;

class LiveSdDirectory : public SdDirectory {
public:
    std::string schemaForestDN() override;
    std::string fetchValue(const std::string& dn, const std::string& attr) override;
    std::optional<std::string> searchFirstValue(const std::string& base, const std::string& filter,
                                                const std::string& attr) override;
    SdPrincipal principalBySid(const vorn::SID& sid) override;
    SdPrincipal principalByName(const std::string& name) override;
    vorn::SID domainSidForDN(const std::string& dn) override;
    void loadAttributeValues(vorn::ADObject& obj, const std::string& attr) override;

private:
    std::shared_ptr<MyBinding> schemaBinding();
};

class ADBinding;

// Sets a binding's security-descriptor flags (7 owner, group and DACL when
// full, else 4 DACL only) for the life of the scope, and puts the flags it
// had back at the end, so that a delegation leaves the binding as it found
// it.
class SdFlagsScope {
public:
    SdFlagsScope(const std::shared_ptr<MyBinding>& binding, bool full);
    ~SdFlagsScope();
    SdFlagsScope(const SdFlagsScope&) = delete;
    SdFlagsScope& operator=(const SdFlagsScope&) = delete;

private:
    std::shared_ptr<ADBinding> binding_;
    int saved_;
};
