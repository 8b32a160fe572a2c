/*
 * Assembles the app's backend: the lead, voice and contact stores all open with the same version
 * under one support folder derived from the environment, and the Grok service is set on the
 * configuration before that is moved into the backend.
 */
#include "Quarry/Backend/LiveBackend.h"

#include "QuarryEngine/Backend/QuarryBackendConfiguration.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Grok/GrokCLIService.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Voice/VoiceStore.h"

namespace quarry {

QuarryBackend makeAppBackend(const QuarryEnvironment& environment, const AppVersionInfo& version) {
    const auto root = QuarryPaths::support(environment);
    QuarryBackendConfiguration configuration{environment, LeadStore::production(version, root),
                                             VoiceStore::production(version, root),
                                             ContactStore::production(version, root)};
    configuration.grok = GrokCLIService::makeDefault(environment);
    return QuarryBackend(std::move(configuration));
}

} // namespace quarry
