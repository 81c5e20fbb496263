// The descriptor code's directory over the current interpreter's bindings:
// schema look-ups through the first domain binding, principals through the
// look-ups of every binding.
#pragma once

#include "sddl/sd_directory.h"
#include "zel/secdesc.h"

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

// Sets a binding's security-descriptor flags as vorn::setSDFlag does (owner,
// group and DACL when full, else the DACL only) for the life of the scope,
// and puts the flags it had back at the end, so that a delegation leaves the
// binding as it found it.
class SdFlagsScope {
public:
    SdFlagsScope(const std::shared_ptr<MyBinding>& binding, bool full);
    ~SdFlagsScope();
    SdFlagsScope(const SdFlagsScope&) = delete;
    SdFlagsScope& operator=(const SdFlagsScope&) = delete;

private:
    vorn::SDFlagsGuard restore_;
};

// Reads the object's descriptor afresh through the binding, so that entries
// written since the object was read are kept: its DACL, and its owner, which
// an empty principal stands for. Asked for by flags, both come to anyone who
// may read the DACL; asked for without, the descriptor comes only to those
// who may read its SACL too. The binding's flags are as before afterwards.
void ReloadDescriptor(const std::shared_ptr<MyBinding>& binding, vorn::ADObject& object);
