#pragma once

#include <filesystem>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Status/AppVersionInfo.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Grok/GrokCLIService.h"

namespace quarry {

// The live Grok gateway over the support folder (probe records in Setup/probes.json, saved
// conversations in GrokSessions), sharing the process's one pool of warm Grok agents.
GrokCLIService makeLiveGrokCLIService();

// The process's one backend over the support folder `root`: the stores as a program opens them
// (backed up before the first rewrite by each new build; the lead store's writes post the
// store-changed notice) and the live Grok gateway. Each store decodes its whole file, so the
// window's composition root and the windowless pass each make it once and hand it down.
QuarryBackend makeAppBackend(const std::filesystem::path& root, const AppVersionInfo& version);
// The same over the support folder of `environment`, which the backend is handed.
QuarryBackend makeAppBackend(const QuarryEnvironment& environment, const AppVersionInfo& version);

} // namespace quarry
