#include "QuarryEngine/Backend/AgentTokenStatsReporter.h"
#include "QuarryEngine/Backend/LeadService.h"
#include "QuarryEngine/Backend/QuarryBackendParts.h"
#include "QuarryEngine/Platform/QuarryPaths.h"

namespace quarry {

// Measured on fixtures of its own: this backend's stores are never read.
AgentTokenStatsReport LeadService::agentTokenStats(Timestamp now) const {
    return AgentTokenStatsReporter::report(now, QuarryPaths::temporary(environment()));
}

} // namespace quarry
