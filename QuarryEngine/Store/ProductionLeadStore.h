#pragma once

#include <filesystem>
#include <memory>

#include "QuarryCore/Status/AppVersionInfo.h"
#include "QuarryEngine/Store/LeadStore.h"

namespace quarry {

// The lead store as the product runs it: its own update coordinator backs the file up before
// the running version and build first rewrite it, and every successful write posts the
// cross-process change notice.
struct ProductionLeadStore {
    static std::shared_ptr<LeadStore> make(const AppVersionInfo& versionInfo,
                                           const std::filesystem::path& root);
};

} // namespace quarry
