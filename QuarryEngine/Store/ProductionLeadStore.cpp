#include "QuarryEngine/Store/ProductionLeadStore.h"

#include "QuarryEngine/Platform/StoreChangeBus.h"
#include "QuarryEngine/Store/AppUpdateCoordinator.h"

namespace quarry {

std::shared_ptr<LeadStore> ProductionLeadStore::make(const AppVersionInfo& versionInfo,
                                                     const std::filesystem::path& root) {
    auto coordinator = std::make_shared<AppUpdateCoordinator>(root, versionInfo);
    return std::make_shared<LeadStore>(
        root, coordinator->preRewriteHook("monitor_store", "Monitors/monitor-store.sqlite"),
        // The channel belongs to the store's own root, which need not be the environment's.
        [root] { StoreChangeBus::notifyChanged(root); });
}

} // namespace quarry
