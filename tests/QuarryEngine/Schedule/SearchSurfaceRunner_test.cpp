/*
 * Checks how a search surface runner plans a single leg from a run request and what it emits when
 * that leg runs. A scripted callback takes the place of the search service: it records each
 * request and returns one preset answer, so a test can compare both what was asked and what came
 * out. The events, partials and result of a run are gathered into one value for that comparison.
 * The last test hands such a runner to a refresh scheduler and polls the job until it is no longer
 * live.
 */
#include "QuarryEngine/Schedule/SearchSurfaceRunner.h"

#include <chrono>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "QuarryCore/Run/RunDefinitionHasher.h"
#include "QuarryEngine/Schedule/RefreshScheduler.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace std::chrono_literals;

XPost post(const std::string& handle, bool withURL) {
    XPost p{};
    p.handle = handle;
    p.text = "text of " + handle;
    // Posts with and without a URL count differently later: the scheduler test passes three posts,
    // two of them with a URL, and expects `sourcesVerified` to be 2.
    if (withURL) p.url = "https://x.com/" + handle + "/status/1";
    return p;
}

XSearchResult found(std::vector<XPost> posts) {
    return XSearchResult{true,         "",           "grok-build", std::move(posts), std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt, std::nullopt};
}

// With no error the runner has no message to pass on and falls back to "Search failed" in the
// event.
XSearchResult failed(std::optional<ErrorEnvelope> error) {
    return XSearchResult{false,        "",           "grok-build",     {},          std::nullopt,
                         std::nullopt, std::nullopt, std::move(error), std::nullopt};
}

// Records the searches asked of it and answers each with one scripted result.
struct ScriptedSearch {
    // Set this before the runner is used, because the tests assign it without taking the lock.
    XSearchResult answer = found({});
    std::vector<XSearchRequest> asked;
    std::mutex lock;

    // The callback captures `this`, so the object must stay where it is and outlive the runner and
    // any copy of it.
    SearchSurfaceRunner runner() {
        return SearchSurfaceRunner([this](const XSearchRequest& request, std::stop_token) {
            // Covers callers on other threads, such as a scheduler's. The tests that read `asked`
            // do so after `execute` has returned.
            std::lock_guard guard(lock);
            asked.push_back(request);
            return answer;
        });
    }
};

struct Run {
    std::vector<RunActivityEvent> events;
    std::vector<RunPartial> partials;
    RunResult result;
};

Run execute(SearchSurfaceRunner& runner, const RunRequest& request) {
    Run run;
    // The callbacks append to a local by reference, so the runner must not call them once
    // `execute` has returned.
    run.result = runner.execute(
        request, [&](RunActivityEvent e) { run.events.push_back(std::move(e)); },
        [&](RunPartial p) { run.partials.push_back(std::move(p)); }, {});
    return run;
}

// Without params the query has to come from the key itself, and the limit is then 10.
RunRequest onKey(const std::string& key, RunParams params = RunParams::empty()) {
    return RunRequest{SurfaceKey{key}, RefreshDepth::deep, std::move(params)};
}

// The leg and the search see different texts. With params "  beans  roasters " the leg keeps the
// spaces while the request carries "beans  roasters", trimmed at the ends but not inside. A key
// with nothing after the prefix is used whole, so "search:   " becomes the search text "search:".
TEST(SearchSurfaceRunner, JobQueryLimitAndSearchRequest) {
    struct Case {
        const char* label;
        RunRequest request;
        std::string legQuery;
        std::string searchText;
        std::int64_t limit;
    };
    const std::vector<Case> cases = {
        {"from the key", onKey("search:  two words "), "two words", "two words", 10},
        {"from the params, untrimmed in the leg",
         onKey("search:ignored", RunParams::searchParams({"  beans  roasters ", 25})),
         "  beans  roasters ", "beans  roasters", 25},
        {"a key with nothing after the prefix", onKey("search:   "), "search:   ", "search:", 10},
        {"a key of another form", onKey("elsewhere"), "elsewhere", "elsewhere", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedSearch search;
        auto runner = search.runner();
        auto legs = runner.plan(c.request);
        // Stops the case here if planning gave no leg, since the checks below index the first one.
        ASSERT_EQ(legs.size(), 1u);
        EXPECT_EQ(legs[0].id.size(), 36u);
        EXPECT_EQ(legs[0].kind, "search");
        EXPECT_EQ(legs[0].scope, c.request.surface.rawValue);
        EXPECT_EQ(legs[0].query, c.legQuery);
        EXPECT_FALSE(legs[0].timeoutSeconds);

        // `search` is new for each case, so the one recorded request belongs to this run; planning
        // alone must not have searched.
        execute(runner, c.request);
        ASSERT_EQ(search.asked.size(), 1u);
        // The whole request is compared, so a changed default in a field shows up too. The context
        // string is built from the raw key, spaces included.
        EXPECT_EQ(search.asked[0],
                  (XSearchRequest{c.searchText, c.limit, "run-" + c.request.surface.rawValue,
                                  "grok-build", std::nullopt, false, std::nullopt, std::nullopt}));
    }
}

// A run that searches gives legStarted and then legDone or legFailed. A success sends one partial
// even with no posts, a failure sends none.
TEST(SearchSurfaceRunner, EventsPartialAndResult) {
    const auto quota = ErrorEnvelope{"GROK_QUOTA_EXCEEDED",
                                     "Grok is blocked and no verified X API key is configured for "
                                     "fallback.",
                                     {},
                                     {},
                                     false,
                                     false,
                                     {},
                                     {}};
    struct Case {
        const char* label;
        RunParams params;
        XSearchResult answer;
        // False for the blank query: the runner stops before the service, so there is no
        // legStarted, just a legFailed.
        bool searched;
        std::vector<std::pair<ActivityKind, std::string>> events;
        std::size_t partials;
        std::size_t posts;
    };
    const std::vector<Case> cases = {
        {"posts",
         RunParams::searchParams({"beans", 25}),
         found({post("a", true), post("b", false)}),
         true,
         {{ActivityKind::legStarted, "Searching X"}, {ActivityKind::legDone, "2 posts"}},
         1,
         2},
        {"no posts",
         RunParams::searchParams({"beans", 25}),
         found({}),
         true,
         {{ActivityKind::legStarted, "Searching X"}, {ActivityKind::legDone, "0 posts"}},
         1,
         0},
        {"a failure with its message",
         RunParams::searchParams({"beans", 25}),
         failed(quota),
         true,
         {{ActivityKind::legStarted, "Searching X"}, {ActivityKind::legFailed, quota.message}},
         0,
         0},
        {"a failure without an error",
         RunParams::searchParams({"beans", 25}),
         failed(std::nullopt),
         true,
         {{ActivityKind::legStarted, "Searching X"}, {ActivityKind::legFailed, "Search failed"}},
         0,
         0},
        {"a blank query",
         RunParams::searchParams({" \n ", 25}),
         found({post("a", true)}),
         false,
         {{ActivityKind::legFailed, "Search query required"}},
         0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedSearch search;
        search.answer = c.answer;
        auto runner = search.runner();
        const auto request = onKey("search:beans", c.params);
        auto run = execute(runner, request);
        EXPECT_EQ(search.asked.size(), c.searched ? 1u : 0u);
        ASSERT_EQ(run.events.size(), c.events.size());
        for (std::size_t i = 0; i < run.events.size(); ++i) {
            const auto& e = run.events[i];
            // The runner does not number its events: the first and the last both carry 0.
            EXPECT_EQ(e.seq, 0);
            EXPECT_EQ(std::pair(e.kind, e.detail), c.events[i]);
            EXPECT_EQ(e.legKind, "search");
            EXPECT_EQ(e.scope, "search:beans");
            // A blank query is reported as absent, not as an empty or whitespace string.
            EXPECT_EQ(e.query, c.searched ? std::optional<std::string>("beans") : std::nullopt);
            if (e.kind == ActivityKind::legDone) {
                // Progress is posts found against the limit asked for, so two posts give 2 of 25.
                EXPECT_EQ(e.progress, (EventProgress{static_cast<std::int64_t>(c.posts), 25}));
            } else {
                EXPECT_FALSE(e.progress);
            }
        }
        // Has to hold before the first partial is read below.
        ASSERT_EQ(run.partials.size(), c.partials);
        EXPECT_EQ(run.result.search.size(), c.posts);
        if (c.partials) {
            EXPECT_EQ(run.partials[0].scope, "search:beans");
            EXPECT_EQ(run.partials[0].result, run.result);
            // In the cases with a partial the last event is legDone, so its time is the upper
            // bound.
            EXPECT_LE(run.partials[0].usableAt, run.events.back().at) << "sent before legDone";
        }
        if (c.posts) {
            EXPECT_EQ(run.result.search, c.answer.posts) << "in the service's order";
        }
    }
}

// Surface, model and version vary between the first two hashes and must not count, so the same
// query under another key or model gives the same definition.
TEST(SearchSurfaceRunner, OnlyTheTrimmedQueryEntersTheHash) {
    ScriptedSearch search;
    auto runner = search.runner();
    auto hash = [&](std::string surface, std::string query, std::string model, std::int64_t v) {
        return runner.definitionHash(RunContext{SurfaceKey{std::move(surface)},
                                                RunDefinitionSource::search(std::move(query)),
                                                std::move(model), v});
    };
    EXPECT_EQ(hash("search:a", " beans \n", "grok-build", 1), hash("search:b", "beans", "m", 2));
    // Pins the exact text that is hashed; another prefix or separator would change the hash of
    // each search definition.
    EXPECT_EQ(hash("search:a", "beans", "grok-build", 1),
              RunDefinitionHasher::stableHash("search|beans"));
    EXPECT_NE(hash("search:a", "beans", "grok-build", 1),
              hash("search:a", "bean", "grok-build", 1));
}

// Through the refresh scheduler: the runner's leg becomes the job's receipts and cached run.
TEST(SearchSurfaceRunner, ARefreshJobOverTheSearchRunner) {
    ScriptedSearch search;
    search.answer = found({post("a", true), post("b", false), post("c", true)});
    // `search` is declared before the scheduler and so destroyed after it, which keeps the pointer
    // inside the runner valid for as long as the scheduler exists.
    RefreshScheduler scheduler({std::make_shared<SearchSurfaceRunner>(search.runner())}, 3, 1,
                               "grok-build", nullptr);
    auto job = scheduler.start(onKey("search:beans"), {},
                               RunDefinitionHasher::fingerprint(std::string_view("beans")));
    // A job that hangs ends the loop after ten seconds and then fails the phase check, instead of
    // blocking the whole test program.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    auto snapshot = scheduler.get(job.jobId, 0);
    while (isLive(snapshot->phase) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
        snapshot = scheduler.get(job.jobId, 0);
    }
    // Must stop the test on failure: receipts and partials are read next and mean something only
    // for a finished job.
    ASSERT_EQ(snapshot->phase, JobPhase::done);
    EXPECT_EQ(snapshot->receipts->legsSucceeded, 1);
    EXPECT_EQ(snapshot->receipts->toolCalls, 1);
    EXPECT_EQ(snapshot->receipts->sourcesVerified, 2);
    // The same three posts appear twice, first as examined and last as the outcome, with the
    // single search between them as the one step.
    EXPECT_EQ(snapshot->receipts->extra.at("effortSummary"),
              "examined 3 posts \u00b7 1 retrieval step \u00b7 3 posts");
    EXPECT_EQ(snapshot->partials.size(), 1u);
    // The job takes its usable time from the partial, not from the moment it finished.
    EXPECT_EQ(snapshot->usableAt, snapshot->partials[0].usableAt);
    EXPECT_EQ(scheduler.result(SurfaceKey{"search:beans"})->definitionSummary, "beans");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
