#pragma once

#include <filesystem>

#include "QuarryCore/Status/AppStatusResult.h"
#include "QuarryCore/Status/AppVersionInfo.h"
#include "QuarryCore/Status/StorageSafetyProbe.h"

namespace quarry {

// Whether local storage is safe to use: the lead store file's load state, the app-version
// record and its backups, and the two LaunchAgents. Writes no store; only the storage probe may
// create the empty Settings folder (to test that it can be written). `root` is the support
// folder, `home` the user's home folder that holds the LaunchAgents.
struct AppSafetyInspector {
    static StorageSafetyProbe storageProbe(const std::filesystem::path& root,
                                           const std::filesystem::path& home,
                                           const AppVersionInfo& versionInfo);
    static AppStatusResult appStatus(const std::filesystem::path& root,
                                     const std::filesystem::path& home,
                                     const AppVersionInfo& versionInfo);
};

} // namespace quarry
