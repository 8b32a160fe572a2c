#include "Quarry/Backend/LiveBackend.h"

#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Platform/StoreChangeBus.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Voice/VoiceStore.h"

namespace quarry {

GrokCLIService makeLiveGrokCLIService() {
    return GrokCLIService::makeDefault();
}

QuarryBackend makeLiveBackend() {
    const auto root = QuarryPaths::support();
    auto leadStore = std::make_shared<LeadStore>(root, LeadStore::PreRewriteHook{},
                                                 [] { StoreChangeBus::notifyChanged(); });
    return QuarryBackend(
        QuarryBackendConfiguration{std::move(leadStore), std::make_shared<VoiceStore>(root),
                                   std::make_shared<ContactStore>(root), makeLiveGrokCLIService()});
}

} // namespace quarry
