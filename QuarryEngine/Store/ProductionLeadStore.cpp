#include "QuarryEngine/Store/ProductionLeadStore.h"

#include "QuarryEngine/Store/AppUpdateCoordinator.h"

namespace quarry {

std::shared_ptr<LeadStore> ProductionLeadStore::make(const AppVersionInfo& versionInfo,
                                                     const std::filesystem::path& root) {
    auto coordinator = std::make_shared<AppUpdateCoordinator>(root, versionInfo);
    return std::make_shared<LeadStore>(
        root, coordinator->preRewriteHook("monitor_store", "Monitors/monitor-store.json"),
        LeadStore::defaultChangeNotifier());
}

} // namespace quarry
