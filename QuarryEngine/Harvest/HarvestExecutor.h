#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/Post/XPost.h"
#include "QuarryCore/Post/XSearchRequest.h"
#include "QuarryCore/Post/XSearchResult.h"
#include "QuarryCore/Run/HarvestSlice.h"
#include "QuarryCore/Run/RunActivityEvent.h"
#include "QuarryEngine/Grok/ACPTurnEvent.h"
#include "QuarryEngine/Harvest/HarvestCacheStore.h"
#include "QuarryEngine/Harvest/HarvestCall.h"
#include "QuarryEngine/Harvest/HarvestRungOutcome.h"

namespace quarry {

class FleetGrokSemaphore;

// Carries out the harvest plan of one monitor run: first the id ranges that failed in earlier
// runs (pending slices), then the head call, then older rungs only while each call comes back
// full. Every call is looked up in the harvest cache first; a miss goes to the search function
// under the process-wide limit on concurrent harvest searches, with up to `maxRetries` tries
// when the error says a retry may help. Posts are neither merged nor filtered: each call's
// posts stay in its own outcome. Keeps no state between runs; safe to share across threads.
class HarvestExecutor {
public:
    // Receives the turn events of one search as they stream; may be empty (no one listens).
    using TurnEventSink = std::function<void(const ACPTurnEvent&)>;
    // The X search entry. Failures come back inside the result; the function does not throw.
    // Stopping the token ends a search under way.
    using SearchFunction = std::function<XSearchResult(
        const XSearchRequest&, const TurnEventSink& onEvent, std::stop_token stop)>;

    // The most tries of one call, the first included.
    static constexpr int maxRetries = 3;
    static constexpr double retryBaseDelaySeconds = 2.0;
    // The limit of every slice retry, whatever the planned calls ask for.
    static constexpr std::int64_t sliceCallLimit = 10;
    static constexpr std::string_view toolRestriction = "x_keyword_search";

    // What the executor asks of the world; each has the production answer by default.
    struct Environment {
        // The clock of cache look-ups and stores and of event times.
        std::function<Timestamp()> clock = [] { return Timestamp::now(); };
        // The back-off pause between tries; by default one that a stop request cuts short.
        std::function<void(std::chrono::duration<double>)> sleep;
        // The random part of a back-off, 0 to 0.5 seconds.
        std::function<double()> jitter;
        // Absent: FleetGrokSemaphore::shared(), sized by `preferencesFile` at its first use.
        FleetGrokSemaphore* semaphore = nullptr;
        // The Grok preferences that size the process's semaphore. Empty: the file in the
        // executor's support folder.
        std::filesystem::path preferencesFile;
        // One line in the "harvest" log category; by default the product log.
        std::function<void(const std::string&)> log;
        // The search's working folder, created before each try; by default Scratch under the
        // executor's support folder.
        std::function<std::string()> workingDir;
    };

    // Everything one run hands over.
    struct Request {
        // The monitor's operator text: base of the slice calls and part of every cache key.
        std::string operators;
        // The plan, head call first, slice calls included (as the planner builds it).
        std::vector<HarvestCall> plannedCalls;
        // The monitor's stored pending slices.
        std::vector<HarvestSlice> pendingSlices;
        std::string monitorId;
        std::string model;
        // Passed on only by the first try of the head call, and only when it is the run's
        // first call.
        bool fresh = false;
        std::int64_t harvestMaxTurns = 0;
        // HarvestCacheStore::cadenceBucket of the monitor's effective interval.
        std::int64_t cadenceBucket = 0;
        // Lifetime of the cache entries stored (the store raises it to at least 60 s).
        std::int64_t cacheTTLSeconds = 0;
        // The run's time, stamped on new slices.
        Timestamp now;
        // Progress events, in order; may be empty.
        std::function<void(const RunActivityEvent&)> emitActivity;
        // Every turn event of every search with the label "search"; may be empty.
        std::function<void(const ACPTurnEvent&, std::string_view label)> emitGrok;
        // Stopping it ends the search under way and starts no further try or call.
        std::stop_token stop;
    };

    struct Outcome {
        // Every executed call in execution order: slice retries, head call, further rungs.
        std::vector<HarvestRungOutcome> rungOutcomes;
        // The planned calls passed in, before those covered by slices were removed.
        std::int64_t plannedCallCount = 0;
        std::int64_t executedCallCount = 0;
        std::int64_t cacheHits = 0;
        // Calls that went to the search function (also without a cache).
        std::int64_t cacheMisses = 0;
        std::int64_t rungSuccessCount = 0;
        std::int64_t rungFailCount = 0;
        // The complete new pending list: slices kept for another retry, then the slice of a
        // newly failed call.
        std::vector<HarvestSlice> pendingSlices;
        // False when there was no head call.
        bool headRungSucceeded = false;
        // The newest post id among the head call's posts.
        std::optional<std::string> headNewestId;
        bool anyRungFailed = false;
        // A call failed, or slices are pending.
        bool incompleteHarvest = false;

        bool operator==(const Outcome&) const = default;
    };

    // `supportFolder` holds the default preferences file and working folder; the caller always
    // names it, so no search runs in the folder of whoever started the program.
    HarvestExecutor(SearchFunction search, std::shared_ptr<HarvestCacheStore> cache,
                    const std::filesystem::path& supportFolder);
    HarvestExecutor(SearchFunction search, std::shared_ptr<HarvestCacheStore> cache,
                    const std::filesystem::path& supportFolder, Environment environment);

    // Never fails: every failure shows in the outcome.
    Outcome execute(const Request& request) const;

    // The newest post id among the posts' URLs: the longest id, then the greatest; ids of 14
    // characters or fewer do not count.
    static std::optional<std::string> newestSnowflakeId(const std::vector<XPost>& posts);

    const SearchFunction& search() const { return search_; }
    const std::shared_ptr<HarvestCacheStore>& cache() const { return cache_; }

private:
    struct RunState;
    HarvestRungOutcome executeRung(const Request& request, RunState& state, const HarvestCall& call,
                                   bool isPendingRetry, bool fresh) const;
    void log(const std::string& line) const;

    SearchFunction search_;
    std::shared_ptr<HarvestCacheStore> cache_;
    Environment env_;
};

} // namespace quarry
