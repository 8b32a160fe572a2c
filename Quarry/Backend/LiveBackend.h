#pragma once

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Status/AppVersionInfo.h"
#include "QuarryEngine/Backend/QuarryBackend.h"

namespace quarry {

// The process's one backend over the support folder of `environment`, which it is handed: the
// stores as a program opens them (backed up before the first rewrite by each new build; the lead
// store's writes post the store-changed notice) and the live Grok gateway, sharing the process's
// one pool of warm Grok agents. Each store decodes its whole file, so the window's composition
// root and the windowless pass each make it once and hand it down.
QuarryBackend makeAppBackend(const QuarryEnvironment& environment, const AppVersionInfo& version);

} // namespace quarry
