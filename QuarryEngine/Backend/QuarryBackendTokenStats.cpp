#include "QuarryEngine/Backend/AgentTokenStatsReporter.h"
#include "QuarryEngine/Backend/QuarryBackend.h"

namespace quarry {

// Measured on fixtures of its own: this backend's stores are never read.
AgentTokenStatsReport QuarryBackend::agentTokenStats(Timestamp now) const {
    return AgentTokenStatsReporter::report(now);
}

} // namespace quarry
