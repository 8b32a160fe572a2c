/*
 * Answers an X search by choosing a backend and turning whatever comes back into one
 * XSearchResult. A request enters through search, which hands it to route; route trims the query,
 * reads preferences, health, budget and key state, and picks the X API or Grok. On the Grok path
 * the request becomes a prompt, askForSearch runs it plainly or as a stream, and resultOfAsk
 * decodes the text into posts. Failures travel as error envelopes inside results, and a
 * std::exception thrown on the way is turned into one by search. The health record is shared with
 * the gateway unless the environment names another.
 */
#include "QuarryEngine/Search/XSearchService.h"

#include <algorithm>
#include <iterator>

#include "QuarryCore/Grok/GrokQuotaDetector.h"
#include "QuarryCore/JSON/JSONExtract.h"
#include "QuarryCore/Post/XSearchPayload.h"
#include "QuarryCore/Search/XAPIQueryAdapter.h"
#include "QuarryCore/Search/XSearchRouting.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryCore/Text/TextUtil.h"
#include "QuarryEngine/Grok/GrokHealth.h"
#include "QuarryEngine/Grok/GrokPreferences.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Search/XAPICredentialStore.h"

namespace quarry {

namespace {

// Both prompts embed this shape, and resultOfAsk decodes the answer as XSearchPayload, so the two
// must agree. The literals join into one line; the bare N stands for a number, so the shape itself
// is not valid JSON.
constexpr std::string_view postShape =
    R"({"posts":[{"accountId":null,"handle":"string","displayName":null,"verified":null,)"
    R"("text":"verbatim","replies":null,"reposts":null,"likes":null,"views":null,)"
    R"("postedAt":null,"url":null,"inReplyToStatusId":null,"conversationId":null,)"
    R"("replyToHandle":null}],"sampled":N})";

// The envelope is filled by position. The two flags sit side by side and swap without a compiler
// error: requiresManual comes first, then retryable.
ErrorEnvelope searchError(std::string code, std::string message, bool requiresManual,
                          bool retryable) {
    return ErrorEnvelope{std::move(code), std::move(message), std::nullopt, std::nullopt,
                         requiresManual,  retryable,          std::nullopt, std::nullopt};
}

// Names no backend: the last field stays empty, where resultOfAsk puts Grok's name for a finished
// call.
XSearchResult localFailure(std::string query, const std::string& model, ErrorEnvelope error) {
    return XSearchResult{false,        std::move(query), model,
                         {},           std::nullopt,     std::nullopt,
                         std::nullopt, std::move(error), std::nullopt};
}

// Takes no answer text, so whatever a stream had delivered before it failed is dropped rather than
// passed on as a partial answer.
GrokAskResult streamFailure(const GrokAskRequest& request, const std::string& workingDir,
                            ErrorEnvelope error) {
    GrokAskResult result;
    result.success = false;
    result.contextId = request.contextId;
    result.model = request.model;
    result.workingDir = workingDir;
    result.warm = false;
    result.error = std::move(error);
    return result;
}

} // namespace

XSearchService::XSearchService(GrokCLIService grok, XAPISearchService xApi,
                               std::filesystem::path scratchFolder)
    : XSearchService(std::move(grok), std::move(xApi), std::move(scratchFolder), Environment{}) {}

XSearchService::XSearchService(GrokCLIService grok, XAPISearchService xApi,
                               std::filesystem::path scratchFolder, Environment environment)
    : grok_(std::move(grok)), xApi_(std::move(xApi)), scratchFolder_(std::move(scratchFolder)),
      environment_(std::move(environment)) {
    // Reads the member xApi_, because the parameter xApi has already been moved from. Filling the
    // default here lets route use the pointer without choosing a store again.
    if (!environment_.credentials) environment_.credentials = xApi_.credentialStore();
}

std::shared_ptr<GrokHealth> XSearchService::health() const {
    return environment_.health ? environment_.health : grok_.health();
}

std::string XSearchService::prompt(std::string_view query, std::int64_t limit) {
    // The limit is written twice, once as a rule and once under CURRENT, from this one string so
    // that the two cannot differ.
    std::string n = std::to_string(limit);
    std::string out;
    out += "You are Quarry's X data-retrieval function. Search X for posts matching CURRENT "
           "below.\n";
    out += "Return STRICT JSON only \u2014 no prose, no markdown fences:\n";
    out += postShape;
    out += "\nRules: ONLY real verified X data; null if missing; keep k/m suffixes; at most " + n +
           " posts; highest relevance first.\n";
    out += "\nCURRENT:\nquery: ";
    out += query;
    out += "\nlimit: " + n;
    return out;
}

// The wording merely asks for the single tool. askRequest backs it up by passing the tool
// restriction along and switching web search off.
std::string XSearchService::constrainedPrompt(std::string_view toolQuery, std::int64_t limit) {
    std::string out;
    out += "You are Quarry's STRICT harvest executor. Use ONLY x_keyword_search. No web, no other "
           "tools.\n";
    out += "Call x_keyword_search with query, limit, mode from CURRENT. mode MUST be Latest.\n";
    out += "Pass through since_id:, max_id:, within_time:, since:, until: verbatim when "
           "present.\n";
    out += "Return STRICT JSON only:\n";
    out += postShape;
    out += "\nONLY real tool results \u2014 never invent. null if missing. Keep k/m suffixes.\n";
    out += "\nCURRENT:\nquery: \"";
    out += toolQuery;
    out += "\"\nlimit: " + std::to_string(limit);
    out += "\nmode: Latest";
    return out;
}

// Expects `query` already trimmed, as route does; request.query is not read here. The same call
// description serves both the plain and the streamed path.
GrokAskRequest XSearchService::askRequest(const XSearchRequest& request, const std::string& query) {
    GrokAskRequest ask;
    ask.prompt = request.toolRestriction ? constrainedPrompt(query, request.limit)
                                         : prompt(query, request.limit);
    ask.context = std::nullopt;
    ask.contextId = request.contextId;
    ask.model = request.model;
    ask.workingDir = request.workingDir;
    ask.fresh = request.fresh;
    ask.preferWarm = true;
    // Web search is on exactly when no tool restriction is set, matching the choice of prompt
    // above.
    ask.enableWebSearch = !request.toolRestriction;
    ask.toolRestriction = request.toolRestriction;
    ask.maxTurns = request.maxTurns;
    ask.allowColdFallback = false;
    ask.callKind = GrokCallKind::search;
    return ask;
}

XSearchResult XSearchService::resultOfAsk(const XSearchRequest& request, const std::string& query,
                                          const GrokAskResult& ask) {
    // A failed call keeps its answer text and session id in the result. An error from streamError
    // has been through normalized once already and passes through it again here.
    if (!ask.success) {
        ErrorEnvelope error =
            ask.error.value_or(searchError("GROK_ERROR", "unknown Grok error", false, false));
        return XSearchResult{false,
                             query,
                             request.model,
                             {},
                             std::nullopt,
                             ask.answer,
                             ask.capturedSessionId,
                             GrokQuotaDetector::normalized(error),
                             std::string(rawValue(HarvestBackend::grok))};
    }
    // A missing answer is treated as empty text and takes the same decoding path as any other.
    std::string answer = ask.answer.value_or("");
    auto payload = JSONExtract::decode<XSearchPayload>(answer);
    // The raw answer is kept so the caller can see what did not parse. The error is marked
    // retryable, since another run may answer differently.
    if (!payload)
        return XSearchResult{false,
                             query,
                             request.model,
                             {},
                             std::nullopt,
                             answer,
                             ask.capturedSessionId,
                             searchError("X_SEARCH_PARSE_FAILED",
                                         "Grok did not return parseable JSON for the X search.",
                                         false, true),
                             std::nullopt};
    // A post needs a handle or a text to stay: an empty handle with the text "hi" is kept, while
    // one with both empty is dropped.
    std::vector<XPost> posts;
    // Not cut to the limit and not sorted: the answer's own order and count stand.
    std::copy_if(payload->posts.begin(), payload->posts.end(), std::back_inserter(posts),
                 [](const XPost& p) { return !p.handle.empty() || !p.text.empty(); });
    // `sampled` is the number Grok reported, not recounted after the filter, so it can differ from
    // the number of posts. The raw answer is left out on success.
    return XSearchResult{true,
                         query,
                         request.model,
                         std::move(posts),
                         payload->sampled,
                         std::nullopt,
                         ask.capturedSessionId,
                         std::nullopt,
                         std::string(rawValue(HarvestBackend::grok))};
}

XSearchResult XSearchService::search(const XSearchRequest& request, const Events& events,
                                     std::stop_token stop) const {
    // Catches what derives from std::exception; anything else thrown passes through to the caller.
    // The handler trims the query again because route's copy is gone by then.
    try {
        return route(request, events, stop);
    } catch (const std::exception& e) {
        // A caller's event callback, or anything below, that throws still ends as a result.
        return localFailure(Text::trimWhitespaceAndNewlines(request.query), request.model,
                            searchError("X_SEARCH_ERROR",
                                        std::string("X search failed: ") + e.what(), false, true));
    }
}

XSearchResult XSearchService::route(const XSearchRequest& request, const Events& events,
                                    std::stop_token stop) const {
    std::string query = Text::trimWhitespaceAndNewlines(request.query);
    // A query of blanks alone is refused before preferences or health are read, and the result
    // echoes it untrimmed.
    if (query.empty())
        return localFailure(request.query, request.model,
                            searchError("CLI_USAGE_ERROR", "query required", true, false));

    // Fetched once, so the preferences path and the snapshot come from the same record.
    const auto record = health();
    const std::filesystem::path preferences =
        environment_.preferencesFile ? *environment_.preferencesFile : record->preferencesFile();
    XAPIMode mode = GrokPreferencesFile::load(preferences).xApiMode;
    GrokHealthSnapshot snapshot = record->currentSnapshot();
    std::int64_t budget =
        GrokPreferencesFile::resolved(GrokPreferencesFile::currentBudget(), preferences)
            .dailyCallBudget;
    bool blocked = snapshot.circuitOpen || snapshot.quotaBlocked;
    // The larger of the two counters decides. With a budget of 50, 12 calls and 50 agent turns,
    // max(12, 50) reaches 50 and the search is over budget; a budget below 1 means no limit.
    bool overBudget =
        budget >= 1 && std::max(snapshot.callsToday, snapshot.agentTurnsToday) >= budget;
    // Asks for a verified token, not just a stored one. By the constructor's default this is the
    // same store xApi_ holds.
    bool key = environment_.credentials->hasVerifiedToken();

    auto backend = XSearchRouting::pickBackend(mode, blocked, overBudget, key);
    if (!backend)
        return localFailure(
            query, request.model,
            ErrorEnvelope::fromCatalog(
                "GROK_QUOTA_EXCEEDED",
                "Grok is blocked and no verified X API key is configured for fallback."));
    // Neither `events` nor `stop` is handed on, so this branch reports no turn events and does not
    // react to a stop request. The adapter receives the query as the caller gave it.
    if (*backend == HarvestBackend::xApi)
        return xApi_.search(XAPIQueryAdapter::adapt(request.query, request.limit), request.model);
    return searchViaGrok(request, query, events, stop);
}

XSearchResult XSearchService::searchViaGrok(const XSearchRequest& request, const std::string& query,
                                            const Events& events, std::stop_token stop) const {
    return resultOfAsk(request, query, askForSearch(askRequest(request, query), events, stop));
}

GrokAskResult XSearchService::askForSearch(const GrokAskRequest& request, const Events& events,
                                           std::stop_token stop) const {
    // Without a listener there is nothing to stream to, so the plain call serves and does its own
    // reporting.
    if (!events) return grok_.ask(request, stop);

    // The folder named in results built below. The scratch folder is created only when the request
    // names none.
    std::string workingDir = request.workingDir
                                 ? *request.workingDir
                                 : QuarryPaths::ensureDirectory(scratchFolder_).string();
    // Failures that should weigh on Grok's health go through here; cancellation and a refused
    // prompt call streamFailure directly and are not recorded. Normalizing comes first, so the
    // record receives the normalized error.
    auto streamError = [&](const std::string& text) {
        auto error = GrokQuotaDetector::normalized(
            searchError("X_SEARCH_ERROR", "X search streaming failed: " + text, false, true));
        // Quota-like stream failures count toward the quota block and the circuit.
        health()->recordFailure(error);
        return streamFailure(request, workingDir, std::move(error));
    };

    GrokAskStream stream = grok_.askStreaming(request);
    std::string collected;
    // One deadline covers the whole turn, time spent in `events` included. With the default of 20
    // minutes, an event at minute 19 leaves one minute, not another twenty.
    auto deadline = GrokTurnEventChannel::Clock::now() + environment_.streamLimit;
    // Must be declared after `stream`: it is destroyed first, and its destructor waits for a
    // callback running on another thread, so cancel cannot reach a dead stream. If a stop was
    // requested earlier, the callback runs right here.
    std::stop_callback onStop(stop, [&stream] { stream.cancel(); });
    for (;;) {
        // The stop check has to precede any look at the item, since the ending caused by cancel
        // could otherwise reach streamError and be recorded as a failure. An item that arrives
        // together with the stop is discarded.
        auto item = stream.next(deadline);
        // A stopped caller's search says nothing about Grok's health.
        if (stop.stop_requested())
            return streamFailure(
                request, workingDir,
                searchError("GROK_CANCELLED", "grok run was cancelled", false, true));
        if (auto* event = std::get_if<ACPTurnEvent>(&item)) {
            events(*event);
            // Other kinds of event reach the listener but stay out of the text, which must hold
            // just the answer to be decoded.
            if (event->kind == ACPTurnEvent::Kind::answerDelta) collected += event->text;
            continue;
        }
        if (std::holds_alternative<GrokAskStream::TimedOut>(item)) {
            // Running out of time ends the wait, not necessarily the turn, so the turn is
            // cancelled before the failure is reported.
            stream.cancel();
            return streamError("no end of the turn within the time allowed");
        }
        const auto& ended = std::get<GrokAskStream::Ended>(item);
        // An end without an error is the one way out of the loop to the success result below; the
        // other exits return directly.
        if (!ended.error) break;
        if (auto* refusal = std::get_if<GrokCLIStreamingError>(&*ended.error)) {
            // Not ready: one plain call, which reports the readiness failure itself or answers
            // when the CLI has become ready meanwhile.
            if (refusal->kind == GrokCLIStreamingError::Kind::readiness)
                return grok_.ask(request, stop);
            return streamFailure(request, workingDir,
                                 searchError("CLI_USAGE_ERROR", "prompt required", true, false));
        }
        return streamError(describe(*ended.error));
    }

    GrokAskResult result;
    result.success = true;
    // Deltas are joined before stripping, because an escape sequence may be split between two of
    // them. Trimming comes last, since removing a sequence at either end can expose a line break.
    // Empty text still counts as success here; resultOfAsk decides whether it parses.
    result.answer = Text::trimWhitespaceAndNewlines(TextUtil::stripANSI(collected));
    result.contextId = request.contextId;
    result.model = request.model;
    result.workingDir = workingDir;
    result.resumed = false;
    result.warm = true;
    result.warmSessionReused = false;
    return result;
}

} // namespace quarry
