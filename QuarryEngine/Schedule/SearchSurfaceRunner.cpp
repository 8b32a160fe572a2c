/*
 * Turns a refresh request into a single X search and reports on it through two sinks, one for
 * activity events and one for a partial result. jobQuery settles query and limit for both plan and
 * execute, so the planned leg and the search that runs come from the same source. Failures return
 * as an empty RunResult, and their reason travels in the legFailed event alone. The stop token is
 * handed on to the search and not checked here.
 */
#include "QuarryEngine/Schedule/SearchSurfaceRunner.h"

#include "QuarryCore/Run/RunDefinitionHasher.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Platform/Crypto.h"
#include "QuarryEngine/Search/XSearchService.h"

namespace quarry {

namespace {

constexpr std::int64_t defaultLimit = 10;
constexpr std::string_view searchPrefix = "search:";

// Takes the timestamp at the call, so an event has to be built at the moment it tells of, not
// ahead of it.
RunActivityEvent legEvent(const RunRequest& request, ActivityKind kind, std::string detail,
                          std::optional<std::string> query,
                          std::optional<EventProgress> progress = std::nullopt) {
    // The scheduler numbers events as it records them.
    return RunActivityEvent{0,
                            Timestamp::now(),
                            kind,
                            std::string("search"),
                            request.surface.rawValue,
                            std::move(detail),
                            std::move(query),
                            progress};
}

} // namespace

// The lambda captures the service by value, so the runner does not depend on the lifetime of the
// reference passed in.
SearchSurfaceRunner::SearchSurfaceRunner(const XSearchService& xSearch)
    : search_([xSearch](const XSearchRequest& request, std::stop_token stop) {
          return xSearch.search(request, {}, stop);
      }) {}

// Search parameters win even when their query is blank; execute then reports the missing query.
// Without them, "search: rust " gives {"rust", 10}, while "search: " with nothing behind it gives
// the whole key.
std::pair<std::string, std::int64_t> SearchSurfaceRunner::jobQuery(const RunRequest& request) {
    if (request.params.search) return {request.params.search->query, request.params.search->limit};
    const std::string& key = request.surface.rawValue;
    if (key.starts_with(searchPrefix)) {
        std::string rest = Text::trimWhitespaceAndNewlines(key.substr(searchPrefix.size()));
        if (!rest.empty()) return {std::move(rest), defaultLimit};
    }
    return {key, defaultLimit};
}

std::string SearchSurfaceRunner::definitionHash(const RunContext& context) const {
    return RunDefinitionHasher::fingerprint(context).hash;
}

// The leg id is new on every call, and the events of execute do not carry it.
std::vector<RunLeg> SearchSurfaceRunner::plan(const RunRequest& request) const {
    return {RunLeg{Crypto::randomUUID(), "search", request.surface.rawValue,
                   jobQuery(request).first, std::nullopt}};
}

RunResult SearchSurfaceRunner::execute(const RunRequest& request, const EventSink& emit,
                                       const PartialSink& emitPartial, std::stop_token stop) {
    auto [query, limit] = jobQuery(request);
    // Trimmed here because a query from the parameters arrives as it was given.
    const std::string text = Text::trimWhitespaceAndNewlines(query);
    if (text.empty()) {
        emit(legEvent(request, ActivityKind::legFailed, "Search query required", std::nullopt));
        return RunResult{};
    }
    emit(legEvent(request, ActivityKind::legStarted, "Searching X", text));
    const XSearchResult found =
        search_(XSearchRequest{text, limit, "run-" + request.surface.rawValue, "grok-build",
                               std::nullopt, false, std::nullopt, std::nullopt},
                stop);
    if (!found.success) {
        emit(legEvent(request, ActivityKind::legFailed,
                      found.error ? found.error->message : "Search failed", text));
        return RunResult{};
    }
    const auto count = static_cast<std::int64_t>(found.posts.size());
    RunResult result{found.posts};
    // The partial goes out before legDone, so the posts have been handed over by the time the leg
    // is reported done.
    emitPartial(
        RunPartial{Crypto::randomUUID(), request.surface.rawValue, result, Timestamp::now()});
    // With 7 posts found and a limit of 10 this reads "7 posts" with progress 7 of 10.
    emit(legEvent(request, ActivityKind::legDone, std::to_string(count) + " posts", text,
                  EventProgress{count, limit}));
    return result;
}

} // namespace quarry
