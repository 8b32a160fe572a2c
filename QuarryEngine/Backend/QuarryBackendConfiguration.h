#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryCore/Monitor/MonitorDraftRequest.h"
#include "QuarryCore/Monitor/MonitorDraftResult.h"
#include "QuarryCore/Monitor/MonitorOperatorSuggestRequest.h"
#include "QuarryCore/Monitor/MonitorOperatorSuggestResult.h"
#include "QuarryCore/Monitor/RelevanceJudgeRequest.h"
#include "QuarryCore/Post/RelevanceJudgeResult.h"
#include "QuarryCore/Post/XSearchRequest.h"
#include "QuarryCore/Post/XSearchResult.h"
#include "QuarryCore/Reply/ReplyDraftGenerationRequest.h"
#include "QuarryCore/Reply/ReplyDraftGenerationResult.h"
#include "QuarryCore/Voice/VoiceBootstrapRequest.h"
#include "QuarryCore/Voice/VoiceBootstrapResult.h"
#include "QuarryEngine/Grok/GrokCLIService.h"
#include "QuarryEngine/Search/XAPISearchService.h"

namespace quarry {

class ContactStore;
class HarvestCacheStore;
class HarvestPoolStore;
class LeadStore;
class RunCacheStore;
class RunScheduleStore;
class VoiceStore;
class XAPICredentialStore;

// What a backend is built from: the program's environment and the three required stores, given
// to the constructor so that none can be left out, then optional replacement functions that
// take the place of the built-in services, optional stores, and the clock. Every absent entry
// gets the production part over the support folder.
struct QuarryBackendConfiguration {
    using MonitorSearch = std::function<XSearchResult(const XSearchRequest&)>;
    using OperatorCompose =
        std::function<MonitorOperatorSuggestResult(const MonitorOperatorSuggestRequest&)>;
    using MonitorDraft = std::function<MonitorDraftResult(const MonitorDraftRequest&)>;
    using RelevanceJudgeFunction =
        std::function<RelevanceJudgeResult(const RelevanceJudgeRequest&)>;
    using ReplyDrafterFunction =
        std::function<ReplyDraftGenerationResult(const ReplyDraftGenerationRequest&)>;
    using VoiceBootstrapperFunction =
        std::function<VoiceBootstrapResult(const VoiceBootstrapRequest&)>;

    QuarryBackendConfiguration(QuarryEnvironment environment, std::shared_ptr<LeadStore> leadStore,
                               std::shared_ptr<VoiceStore> voiceStore,
                               std::shared_ptr<ContactStore> contactStore)
        : leadStore(std::move(leadStore)), voiceStore(std::move(voiceStore)),
          contactStore(std::move(contactStore)), environment(std::move(environment)) {}

    // Required: never null.
    std::shared_ptr<LeadStore> leadStore;
    std::shared_ptr<VoiceStore> voiceStore;
    std::shared_ptr<ContactStore> contactStore;

    // Absent: the production Grok gateway over the support folder.
    std::optional<GrokCLIService> grok;

    // Replacement functions; each is safe to call from any thread and reports failure in its
    // result. Absent: the built-in service.
    MonitorSearch monitorSearch;
    OperatorCompose operatorCompose;
    MonitorDraft monitorDraft;
    RelevanceJudgeFunction relevanceJudge;
    ReplyDrafterFunction replyDrafter;
    VoiceBootstrapperFunction voiceBootstrapper;

    // Absent: opened on their files in the support folder.
    std::shared_ptr<RunCacheStore> runCacheStore;
    std::shared_ptr<RunScheduleStore> runScheduleStore;
    std::shared_ptr<HarvestCacheStore> harvestCacheStore;
    std::shared_ptr<HarvestPoolStore> harvestPoolStore;

    // The X API token vault and the X API transport. Absent: the process's vault and the
    // client's own HTTP fetcher.
    std::shared_ptr<XAPICredentialStore> xApiCredentials;
    XAPISearchService::Fetcher xApiFetcher;

    // The current time of every operation that takes none. Absent: the environment's clock.
    std::function<Timestamp()> clock;

    // The variables the program started with, made once at its entry; a test's own.
    QuarryEnvironment environment;
};

} // namespace quarry
