/*
 * Wires the backend together. The constructor turns a configuration into one shared, constant set
 * of parts: for the optional entries, build() takes the given object or makes the production one,
 * then hands the same vault, health record, caches and stores to the parts that need them. Lambdas
 * adapt replacement functions to the wider signatures the monitor runner expects. Later calls read
 * those parts: now() asks the stored clock, and the area getters make a service over the backend
 * and its parts.
 */
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Backend/QuarryBackendParts.h"

#include <utility>

#include "QuarryCore/Contracts/ContractRegistry.h"
#include "QuarryCore/Time/CurrentTimeZone.h"
#include "QuarryEngine/Backend/GrokService.h"
#include "QuarryEngine/Backend/LeadService.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Backend/QuarryBackendConfiguration.h"
#include "QuarryEngine/Backend/ReadinessService.h"
#include "QuarryEngine/Backend/ReplyService.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Drafting/MonitorDraftComposer.h"
#include "QuarryEngine/Drafting/ReplyDrafter.h"
#include "QuarryEngine/Grok/GrokHealth.h"
#include "QuarryEngine/Grok/GrokPreferences.h"
#include "QuarryEngine/Harvest/HarvestCacheStore.h"
#include "QuarryEngine/Harvest/HarvestPoolStore.h"
#include "QuarryEngine/Judge/InstallIdentity.h"
#include "QuarryEngine/Judge/JudgeBackends.h"
#include "QuarryEngine/Judge/JudgeSettingsFile.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Reply/GroqReplyService.h"
#include "QuarryEngine/Run/BackgroundRunWorker.h"
#include "QuarryEngine/Run/RunCacheStore.h"
#include "QuarryEngine/Run/RunScheduleStore.h"
#include "QuarryEngine/Schedule/SearchSurfaceRunner.h"
#include "QuarryEngine/Search/XAPICredentialStore.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Voice/VoiceBootstrapper.h"
#include "QuarryEngine/Voice/VoiceStore.h"

namespace quarry {

namespace {

// Wraps a gateway as a plain turn function. The lambda keeps its own copy of the gateway, so it
// stays usable after the reference passed in is gone.
GrokTurn turnThrough(const GrokCLIService& grok) {
    return [grok](const GrokAskRequest& request) { return grok.ask(request); };
}

// As above, but the caller's stop token reaches the call, for work that must be able to end early,
// such as judging and composing inside a run.
StoppableGrokTurn stoppableTurnThrough(const GrokCLIService& grok) {
    return [grok](const GrokAskRequest& request, std::stop_token stop) {
        return grok.ask(request, stop);
    };
}

// Gives back a question rather than an answer: the preferences file is loaded each time the
// function is called, so a change of economy mode takes effect without building a new backend.
MonitorOperatorComposer::EconomyMode economyFromPreferences(const QuarryEnvironment& environment) {
    return [environment] {
        return GrokPreferencesFile::load(GrokPreferencesFile::defaultFile(environment)).economyMode;
    };
}

// Builds every part in the order the pieces depend on each other: the Grok gateway, X search,
// the run cache, the stores, the reply service and the composers, the judge, the harvest cache,
// the runner, the harvest pool, the scheduler, the drafters, the schedule worker.
std::shared_ptr<const QuarryBackend::Parts> build(QuarryBackendConfiguration c,
                                                  const QuarryEnvironment& environment) {
    const auto support = QuarryPaths::support(environment);

    // One Grok health record for every part that counts calls or asks the gate: the given
    // gateway's, else the one of this support folder.
    std::shared_ptr<GrokHealth> health =
        c.grok ? c.grok->health() : GrokHealth::onSupportFolder(environment);
    GrokCLIService grok = c.grok ? *c.grok : GrokCLIService::makeDefault(environment, health);

    // The backend's own vault, shared by every part that reads or writes a secret.
    auto credentials =
        c.xApiCredentials ? c.xApiCredentials : XAPICredentialStore::inSupportFolder(support);
    // The health gate and report ask the vault whether a verified X API key is stored.
    health->setVerifiedKeyQuestion(XAPICredentialStore::verifiedKeyCheck(credentials));
    XAPISearchService xApi(credentials, c.xApiFetcher,
                           {XAPISearchService::baseURLFrom(environment), health});
    XSearchService::Environment searchEnvironment;
    searchEnvironment.credentials = credentials;
    searchEnvironment.health = health;
    searchEnvironment.preferencesFile = GrokPreferencesFile::defaultFile(environment);
    XSearchService xSearch(grok, xApi, QuarryPaths::scratch(environment), searchEnvironment);

    // Kept in a local because two holders need the same instance: the refresh scheduler below and
    // the finished parts.
    auto runCache = c.runCacheStore ? c.runCacheStore : std::make_shared<RunCacheStore>(support);

    // The fast reply service, absent without a usable endpoint.
    std::optional<GroqReplyService> replyService =
        GroqReplyService::configured(InstallIdentity::current(environment), {}, environment);

    // Without the fast service the composer has just the Grok turn function to work with. Both
    // forms take the stoppable one and look up economy mode through a function.
    MonitorOperatorComposer operatorComposer =
        replyService ? MonitorOperatorComposer(*replyService, stoppableTurnThrough(grok),
                                               economyFromPreferences(environment))
                     : MonitorOperatorComposer(stoppableTurnThrough(grok),
                                               economyFromPreferences(environment));

    // A std::function tests false when empty, which is how an absent replacement is told from a
    // given one here and below.
    QuarryBackendConfiguration::MonitorDraft monitorDrafter = c.monitorDraft;
    if (!monitorDrafter) {
        // The time zone is also passed as a function, so it is looked up when the composer asks
        // and not frozen at build time.
        monitorDrafter = [composer = MonitorDraftComposer(replyService, [environment] {
                              return currentTimeZoneIdentifier(environment);
                          })](const MonitorDraftRequest& request) {
            return composer.compose(request);
        };
    }

    // Each run judges through the backend its settings name when it starts: the judge
    // service, the user's Grok CLI or an OpenAI-compatible endpoint.
    JudgeBackends judgeBackends(JudgeBackends::Parts{
        stoppableTurnThrough(grok),
        [credentials]() -> std::optional<std::string> {
            // A vault failure is reduced to nullopt here, so the judge sees no key and not the
            // error.
            auto key = credentials->loadSecret(JudgeSelection::apiKeySlot);
            if (!key.ok()) return std::nullopt;
            return key.value();
        },
        economyFromPreferences(environment),
        JudgeSettingsFile::defaultFile(environment),
        [environment] { return JudgeEnvironment::fromProcess(environment); },
        {},
        environment,
        [credentials]() -> std::optional<std::string> {
            auto host = credentials->loadSecret(JudgeSelection::apiKeyHostSlot);
            if (!host.ok()) return std::nullopt;
            return host.value();
        }});

    auto harvestCache =
        c.harvestCacheStore ? c.harvestCacheStore : std::make_shared<HarvestCacheStore>(support);

    // The runner hands its search an event sink and a stop token, which a replacement function
    // does not take. A replaced search therefore sends no turn events and cannot be told to stop
    // midway; the built-in one gets both.
    MonitorRunner::Search search;
    if (c.monitorSearch) {
        search = [f = c.monitorSearch](const XSearchRequest& request,
                                       const MonitorRunner::TurnSink&,
                                       std::stop_token) { return f(request); };
    } else {
        search = [xSearch](const XSearchRequest& request, const MonitorRunner::TurnSink& onEvent,
                           std::stop_token stop) { return xSearch.search(request, onEvent, stop); };
    }
    // The default is set first and overwritten when a replacement exists. The composer is passed
    // on without a move, since it is still needed for the parts at the end.
    MonitorRunner::Compose compose = MonitorRunner::composeWith(operatorComposer);
    if (c.operatorCompose) {
        compose = [f = c.operatorCompose](const MonitorOperatorSuggestRequest& request,
                                          std::stop_token) { return f(request); };
    }
    MonitorRunner::Judge judge;
    MonitorRunner::Environment runnerEnvironment;
    runnerEnvironment.grokHealth = health;
    // Read from the file on each call, so a running backend follows changes to the preferences.
    runnerEnvironment.preferences = [environment] {
        return GrokPreferencesFile::load(GrokPreferencesFile::defaultFile(environment));
    };
    runnerEnvironment.executor.workingDir = [environment] {
        return QuarryPaths::scratchPath(environment);
    };
    // With a replacement judge, judgeForRun stays unset, so the runner is left with this one
    // function.
    if (c.relevanceJudge) {
        judge = [f = c.relevanceJudge](const RelevanceJudgeRequest& request,
                                       const MonitorRunner::TurnSink&,
                                       std::stop_token) { return f(request); };
    } else {
        // This form asks for a backend per request and passes an empty sink in place of the
        // runner's own. The judgeForRun function below settles on one backend for a whole run.
        judge = [judgeBackends](const RelevanceJudgeRequest& request,
                                const MonitorRunner::TurnSink&, std::stop_token stop) {
            return judgeBackends.forRun().judge(request, {}, stop);
        };
        // The settings are read once a run, as its judging begins.
        runnerEnvironment.judgeForRun = [judgeBackends] {
            return MonitorRunner::judgeWith(judgeBackends.forRun());
        };
    }
    // The moved functions and the runner environment are spent after this line. The harvest cache
    // is passed as a shared pointer without a move, because the parts hold the same cache.
    MonitorRunner monitorRunner(c.leadStore, support, std::move(search), std::move(compose),
                                std::move(judge), harvestCache, std::move(runnerEnvironment));

    auto harvestPool =
        c.harvestPoolStore ? c.harvestPoolStore : std::make_shared<HarvestPoolStore>(support);

    MonitorScheduler monitorScheduler(c.leadStore, monitorRunner, harvestPool,
                                      environment.timeZone(), health);

    QuarryBackendConfiguration::ReplyDrafterFunction replyDrafter = c.replyDrafter;
    if (!replyDrafter) {
        // With the fast service the drafter holds both it and a Grok turn function; without it the
        // request goes straight to the Grok generator.
        if (replyService) {
            replyDrafter = [drafter = ReplyDrafter(*replyService, turnThrough(grok))](
                               const ReplyDraftGenerationRequest& request) {
                return drafter.draft(request);
            };
        } else {
            replyDrafter = [grok](const ReplyDraftGenerationRequest& request) {
                return ReplyDrafter::grokGenerate(request, turnThrough(grok), defaultDraftingLog());
            };
        }
    }

    QuarryBackendConfiguration::VoiceBootstrapperFunction voiceBootstrapper = c.voiceBootstrapper;
    if (!voiceBootstrapper) {
        voiceBootstrapper = [bootstrapper =
                                 VoiceBootstrapper(grok)](const VoiceBootstrapRequest& request) {
            return bootstrapper.build(request);
        };
    }

    auto runScheduleStore =
        c.runScheduleStore ? c.runScheduleStore : std::make_shared<RunScheduleStore>(support);
    auto backgroundWorker =
        std::make_shared<BackgroundRunWorker>(runScheduleStore, environment.timeZone());

    // Refresh jobs over search surfaces run through X search.
    auto runScheduler = std::make_shared<RefreshScheduler>(
        std::vector<std::shared_ptr<SurfaceRunner>>{std::make_shared<SearchSurfaceRunner>(xSearch)},
        3, 1, "grok-build", runCache);

    // Both branches become the same std::function type. The default holds a copy of the
    // environment and asks it for the time at each call.
    auto clock = c.clock ? c.clock : [environment] { return environment.now(); };

    // Values are matched by position, so this list must keep the order Parts expects. The locals
    // are moved here and no earlier, because the pieces built above still had to read or copy
    // them.
    return std::make_shared<const QuarryBackend::Parts>(QuarryBackend::Parts{
        grok,
        xSearch,
        runScheduler,
        runCache,
        c.leadStore,
        c.voiceStore,
        c.contactStore,
        std::move(monitorRunner),
        std::move(monitorScheduler),
        MonitorLaunchAgentController(environment),
        std::move(operatorComposer),
        std::move(monitorDrafter),
        std::move(replyDrafter),
        std::move(voiceBootstrapper),
        harvestCache,
        harvestPool,
        runScheduleStore,
        backgroundWorker,
        credentials,
        std::move(clock),
        std::move(judgeBackends),
        health,
    });
}

} // namespace

// environment_ is declared before parts_ in the class, so it is copied out of the configuration
// before the configuration is moved into build(). Swapping the two members would hand build() an
// environment that does not exist yet.
QuarryBackend::QuarryBackend(QuarryBackendConfiguration configuration)
    : environment_(configuration.environment),
      parts_(build(std::move(configuration), environment_)) {}

std::vector<BackendToolDescriptor> QuarryBackend::toolDescriptors() {
    return ContractRegistry::backendToolDescriptors();
}

Timestamp QuarryBackend::now() const {
    return parts_->clock();
}

MonitorService QuarryBackend::monitors() const {
    return MonitorService(*this, *parts_);
}

LeadService QuarryBackend::leads() const {
    return LeadService(*this, *parts_);
}

ReplyService QuarryBackend::replies() const {
    return ReplyService(*this, *parts_);
}

ReadinessService QuarryBackend::readiness() const {
    return ReadinessService(*this, *parts_);
}

GrokService QuarryBackend::grok() const {
    return GrokService(*this, *parts_);
}

} // namespace quarry
