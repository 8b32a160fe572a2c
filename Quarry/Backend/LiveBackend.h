#pragma once

#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Grok/GrokCLIService.h"

namespace quarry {

// The live Grok gateway over the support folder (probe records in Setup/probes.json, saved
// conversations in GrokSessions), sharing the process's one pool of warm Grok agents.
GrokCLIService makeLiveGrokCLIService();

// A new live backend over the support folder for the app-wide controllers: its stores are new
// objects over the same files, opened without pre-rewrite backups; writes to the lead store still
// post the store-changed notice.
QuarryBackend makeLiveBackend();

} // namespace quarry
