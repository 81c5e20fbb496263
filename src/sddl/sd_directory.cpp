/*
 * Holds the one shared directory, created as the live form on first use; the mutex guards the
 * pointer, not the calls made through it.
 */
#include "sddl/sd_directory.h"

#include "sddl/sd_directory_live.h"

#include <mutex>

SdDirectory::~SdDirectory() = default;

namespace {
std::mutex gDirMutex;
std::shared_ptr<SdDirectory> gDir;
} // namespace

std::shared_ptr<SdDirectory> GetSdDirectory()
{
    std::lock_guard<std::mutex> lock(gDirMutex);
    if (!gDir)
        gDir = std::make_shared<LiveSdDirectory>();
    return gDir;
}

void SetSdDirectory(std::shared_ptr<SdDirectory> dir)
{
    std::lock_guard<std::mutex> lock(gDirMutex);
    gDir = dir;
}
