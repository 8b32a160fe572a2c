#include "QuarryEngine/Backend/AgentTokenStatsReporter.h"
#include "QuarryEngine/Backend/LeadService.h"
#include "QuarryEngine/Backend/QuarryBackendParts.h"

namespace quarry {

// Measured on fixtures of its own: this backend's stores are never read.
AgentTokenStatsReport LeadService::agentTokenStats(Timestamp now) const {
    return AgentTokenStatsReporter::report(now, environment());
}

} // namespace quarry
