/*
 * Turns the judge settings, the environment and a stored key into the judge that one run uses.
 * selection() reads those sources afresh and resolves them to one backend; judgeFor() then wraps
 * that backend, so callers handle the judge service, a chat-completions endpoint and Grok alike.
 * Setup problems of the endpoint or of Grok surface as failed batches instead of exceptions, with
 * a message saying what was wrong.
 */
#include "QuarryEngine/Judge/JudgeBackends.h"

#include <chrono>

#include "QuarryCore/Driver/GrokDefaults.h"
#include "QuarryEngine/Judge/InstallIdentity.h"
#include "QuarryEngine/Judge/JudgePrompt.h"
#include "QuarryEngine/Judge/JudgeSettingsFile.h"
#include "QuarryEngine/Judge/JudgeWorkerConfig.h"
#include "QuarryEngine/Judge/JudgeWorkerService.h"

namespace quarry {

namespace {

constexpr const char* grokJudgePrefix = "Judging through the Grok CLI failed: ";

// Postpones a setup error until judging: the closure owns the error and returns it for every
// batch, so judgeFor() can hand back a judge even when none could be made.
RelevanceJudge failingJudge(ErrorEnvelope error) {
    return RelevanceJudge::through([error = std::move(error)](const RelevanceJudgeRequest&,
                                                              const RelevanceJudge::EventSink&,
                                                              std::stop_token) {
        return RelevanceJudgeResult{false, {}, std::nullopt, error, std::nullopt};
    });
}

} // namespace

// Fills in the callables that are later called without a check. `grok` and `storedKeyHost` may
// stay empty, as they are tested where they are used.
JudgeBackends::JudgeBackends(Parts parts) : parts_(std::move(parts)) {
    if (!parts_.environment)
        parts_.environment = [process = parts_.process] {
            // Works on a captured copy of `process`, not on `this`, so copies and moves of the
            // object leave the closure valid.
            return JudgeEnvironment::fromProcess(process);
        };
    if (!parts_.storedKey) parts_.storedKey = [] { return std::optional<std::string>(); };
    if (!parts_.economyMode) parts_.economyMode = [] { return false; };
}

JudgeSelection JudgeBackends::selection() const {
    const JudgeEnvironment environment = parts_.environment();
    const JudgeSettings settings = JudgeSettingsFile::load(parts_.settingsFile);
    // The vault is opened only when the key could be used and the environment gives none.
    std::optional<std::string> stored, storedHost;
    if (!environment.apiKey) stored = parts_.storedKey();
    // Asked only once a key was found; a key without a host reaches resolve() with an empty
    // `storedHost`.
    if (stored && parts_.storedKeyHost) storedHost = parts_.storedKeyHost();
    return JudgeSelection::resolve(settings, environment, stored, storedHost);
}

// Goes through the same selection() as a run, so the report follows the same choice of backend.
JudgeBackendStatus JudgeBackends::status() const {
    const JudgeSelection chosen = selection();
    return chosen.status(JudgeWorkerConfig::model(parts_.process),
                         parts_.environment().serviceEndpoint);
}

GrokAskRequest JudgeBackends::grokRequest(const RelevanceJudgeRequest& request, bool economyMode) {
    GrokAskRequest ask;
    ask.prompt = JudgePrompt::build(request.monitor, request.posts, request.batchIndex);
    // Batches of one monitor share this id. With `fresh`, batch 0 starts anew and batches 1, 2 and
    // so on continue, which matters because JudgePrompt::build() gives the query context in batch
    // 0 only.
    ask.contextId = "monitor-relevance:" + request.monitor.id;
    ask.model = std::string(GrokDefaults::defaultGrokModel);
    // Later batches of a run go on in the conversation that saw the first batch's context.
    ask.fresh = request.batchIndex == 0;
    ask.preferWarm = true;
    ask.allowColdFallback = true;
    ask.enableWebSearch = false;
    ask.callKind = GrokCallKind::judge;
    // Judging needs no tools: economy mode holds it to one agent turn.
    if (economyMode) ask.maxTurns = 1;
    return ask;
}

RelevanceJudgeResult JudgeBackends::judgeThroughGrok(const RelevanceJudgeRequest& request,
                                                     const GrokAsk& grok, bool economyMode,
                                                     std::stop_token stop) {
    // Calling an empty std::function would throw, so a missing Grok callable becomes an ordinary
    // failed result.
    if (!grok)
        return {false,
                {},
                std::nullopt,
                ErrorEnvelope::plain("JUDGE_NOT_CONFIGURED",
                                     std::string(grokJudgePrefix) + "no Grok CLI is wired in.",
                                     false),
                std::nullopt};
    GrokAskResult answer = grok(grokRequest(request, economyMode), stop);
    // A turn reported as successful but without text fails too, since the answer is dereferenced
    // below.
    if (!answer.success || !answer.answer) {
        ErrorEnvelope error = answer.error.value_or(
            ErrorEnvelope::plain("RELEVANCE_JUDGE_FAILED", "Grok gave no answer.", true));
        // A cancelled run keeps the cancellation's own words.
        if (!stop.stop_requested()) error.message = grokJudgePrefix + error.message;
        return {false, {}, answer.answer, std::move(error), std::nullopt};
    }
    RelevanceJudgeResult validated =
        RelevanceJudge::validatedLean(*answer.answer, request, answer.answer, {});
    // A turn that succeeded can still give an answer that fails validation; that message gets the
    // same prefix as a failed turn.
    if (!validated.success && validated.error)
        validated.error->message = grokJudgePrefix + validated.error->message;
    return validated;
}

Result<ChatCompletionsJudge> JudgeBackends::chatCompletions(const JudgeSelection& selection) const {
    // Has to come first: the base URL and the model are dereferenced below without another check.
    if (auto missing = selection.missingOpenAISetting())
        return ErrorEnvelope::plain("JUDGE_NOT_CONFIGURED", *missing, false);
    // Options not set here keep their defaults: two calls at once and three retries, pausing 1, 2
    // and 4 seconds when the answers carry no Retry-After.
    ChatCompletionsJudge::Options options;
    options.baseURL = *selection.baseURL;
    options.apiKey = selection.apiKey;
    options.model = *selection.model;
    options.batchSize = selection.batchSize;
    options.timeout = std::chrono::seconds(selection.timeoutSeconds);
    options.session = parts_.session;
    return ChatCompletionsJudge::make(std::move(options));
}

RelevanceJudge JudgeBackends::judgeFor(const JudgeSelection& selection) const {
    switch (selection.effective) {
    case JudgeBackendKind::service:
        return RelevanceJudge(JudgeWorkerService::fromConfig(parts_.process),
                              InstallIdentity::current(parts_.process));
    case JudgeBackendKind::openai: {
        auto made = chatCompletions(selection);
        if (!made.ok()) return failingJudge(made.error());
        // The closure owns the judge, and copies of it share one state, so the answer format
        // learnt in one batch serves the run's later ones.
        return RelevanceJudge::through(
            [judge = std::move(made).value()](
                const RelevanceJudgeRequest& request, const RelevanceJudge::EventSink&,
                std::stop_token stop) { return judge.judge(request, stop); });
    }
    default: {
        // Read once per judge, so switching economy mode during a run does not change its
        // remaining batches.
        const bool economy = parts_.economyMode();
        return RelevanceJudge::through(
            [grok = parts_.grok, economy](const RelevanceJudgeRequest& request,
                                          const RelevanceJudge::EventSink&, std::stop_token stop) {
                return judgeThroughGrok(request, grok, economy, stop);
            });
    }
    }
}

} // namespace quarry
