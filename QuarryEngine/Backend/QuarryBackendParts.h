#pragma once

#include <functional>
#include <memory>

#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Backend/QuarryBackendConfiguration.h"
#include "QuarryEngine/Drafting/MonitorOperatorComposer.h"
#include "QuarryEngine/Grok/GrokCLIService.h"
#include "QuarryEngine/Grok/GrokHealth.h"
#include "QuarryEngine/Judge/JudgeBackends.h"
#include "QuarryEngine/Monitor/MonitorRunner.h"
#include "QuarryEngine/Schedule/MonitorLaunchAgentController.h"
#include "QuarryEngine/Schedule/MonitorScheduler.h"
#include "QuarryEngine/Schedule/RefreshScheduler.h"
#include "QuarryEngine/Search/XSearchService.h"

namespace quarry {

class BackgroundRunWorker;

// What every copy of a backend shares, built once by its constructor and never changed; only the
// backend and its services see it.
struct QuarryBackend::Parts {
    GrokCLIService grok;
    XSearchService xSearch;
    std::shared_ptr<RefreshScheduler> runScheduler;
    std::shared_ptr<RunCacheStore> runCache;
    std::shared_ptr<LeadStore> leadStore;
    std::shared_ptr<VoiceStore> voiceStore;
    std::shared_ptr<ContactStore> contactStore;
    MonitorRunner monitorRunner;
    MonitorScheduler monitorScheduler;
    MonitorLaunchAgentController monitorLaunchAgent;
    MonitorOperatorComposer operatorComposer;
    QuarryBackendConfiguration::MonitorDraft monitorDrafter;
    QuarryBackendConfiguration::ReplyDrafterFunction replyDrafter;
    QuarryBackendConfiguration::VoiceBootstrapperFunction voiceBootstrapper;
    std::shared_ptr<HarvestCacheStore> harvestCache;
    std::shared_ptr<HarvestPoolStore> harvestPool;
    std::shared_ptr<RunScheduleStore> runScheduleStore;
    std::shared_ptr<BackgroundRunWorker> backgroundWorker;
    std::shared_ptr<XAPICredentialStore> xApiCredentials;
    std::function<Timestamp()> clock;
    JudgeBackends judgeBackends;
    // What this backend knows of Grok's health, on its support folder's file.
    std::shared_ptr<GrokHealth> health;
};

} // namespace quarry
