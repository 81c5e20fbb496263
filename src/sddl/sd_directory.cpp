#include "sddl/sd_directory.h"

#include "zel/vorn_exception.h"

#include <mutex>

SdDirectory::~SdDirectory() = default;

namespace {

// Without any binding: every look-up fails as it does with an empty
// binding registry.
class NoDirectory : public SdDirectory {
public:
    std::string schemaForestDN() override
    {
        THROW_BAD_DATA(0, "Need at least one binding to perform schema lookup");
    }
    std::string fetchValue(const std::string&, const std::string&) override { return schemaForestDN(); }
    std::optional<std::string> searchFirstValue(const std::string&, const std::string&,
                                                const std::string&) override
    {
        return schemaForestDN();
    }
    SdPrincipal principalBySid(const vorn::SID& sid) override
    {
        THROW_NOT_FOUND(0, "Principal not found: %s", sid.toMSString().c_str());
    }
    SdPrincipal principalByName(const std::string& name) override
    {
        THROW_NOT_FOUND(0, "Principal not found: %s", name.c_str());
    }
    vorn::SID domainSidForDN(const std::string& dn) override
    {
        THROW_NOT_FOUND(0, "No binding for domain of %s", dn.c_str());
    }
    void loadAttributeValues(vorn::ADObject&, const std::string&) override {}
};

std::mutex gDirMutex;
std::shared_ptr<SdDirectory> gDir;

std::shared_ptr<SdDirectory> makeLive();

} // namespace

std::shared_ptr<SdDirectory> GetSdDirectory()
{
    std::lock_guard<std::mutex> lock(gDirMutex);
    if (!gDir)
        gDir = makeLive();
    return gDir;
}

void SetSdDirectory(std::shared_ptr<SdDirectory> dir)
{
    std::lock_guard<std::mutex> lock(gDirMutex);
    gDir = dir;
}

namespace {
std::shared_ptr<SdDirectory> makeLive()
{
    return std::make_shared<NoDirectory>();
}
} // namespace
