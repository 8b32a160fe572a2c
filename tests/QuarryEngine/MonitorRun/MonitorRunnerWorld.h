/*
 * Turns a query into posts whose ids encode their times, feeds them to a run and records what the
 * run asked for. A test fills a World, then calls runner(), whose callbacks log each search and
 * judge request before passing it to the scripted function. Those callbacks point back at the
 * World, so it must outlive the runner and stay in place. Runners made from one World share its
 * store and health, so a second run continues from the first. runScenario drives this for one
 * table row.
 */
#pragma once

// The world of the monitor run tests: the real runner and the real store in a temporary support
// folder, with scripted search, compose and judge functions, and the scenario each phase's table
// is written in.

#include <gtest/gtest.h>

#include <fstream>

#include "QuarryCore/Post/Snowflake.h"
#include "QuarryEngine/Grok/GrokHealth.h"
#include "QuarryEngine/Grok/GrokPreferences.h"
#include "QuarryEngine/Monitor/MonitorInFlightLock.h"
#include "QuarryEngine/Monitor/MonitorRunner.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing::monitorrun {

// The run's real clock in these tests.
inline const Timestamp T0 = Timestamp::fromSeconds(1750000000);

// Cuts the time to whole milliseconds and leaves the low 22 bits zero, so this is the lowest id of
// its millisecond and ids sort by time. Two times within one millisecond give the same id.
inline std::string idAt(Timestamp t) {
    return std::to_string((t.microsecondsSince1970() / 1000 - Snowflake::epochMs) << 22);
}

// The handle takes the last four digits of the id. An id shorter than four characters makes the
// subtraction wrap, and substr then throws.
inline XPost xpost(const std::string& id, const std::string& text = "hiring a designer today") {
    XPost x{};
    x.handle = "user" + id.substr(id.size() - 4);
    x.text = text;
    x.url = "https://x.com/u/status/" + id;
    x.views = "100";
    return x;
}

// For "a max_id:42 lang:en" and "max_id", the name is found at 2, the value starts at 9 and the
// space at 11 ends it, giving "42". A value at the end of the query has no space after it; the
// huge length that results is cut to the end of the string. The name matches anywhere, even as the
// tail of a longer one.
inline std::optional<std::string> token(const std::string& query, const std::string& name) {
    auto at = query.find(name + ":");
    if (at == std::string::npos) return std::nullopt;
    auto start = at + name.size() + 1;
    return query.substr(start, query.find(' ', start) - start);
}

// `n` posts just below the query's max_id (or the clock), one second apart.
inline std::vector<XPost> postsBelow(const std::string& query, int n, const std::string& text) {
    auto max = token(query, "max_id");
    // A max_id must be a readable id, since the result is dereferenced unchecked. Counting starts
    // at k = 1, so the newest post lies a full second below the bound: with no max_id and n = 3,
    // the posts are 1, 2 and 3 seconds before T0, newest first. A lower bound in the query is
    // ignored, so posts can fall below its window.
    std::int64_t top = max ? *Snowflake::timestampMs(*max) : T0.microsecondsSince1970() / 1000;
    std::vector<XPost> out;
    for (int k = 1; k <= n; ++k)
        out.push_back(xpost(idAt(Timestamp::fromMilliseconds(top - k * 1000)), text));
    return out;
}

// The fields are filled by position, and the error is the eighth, left empty here and set in
// refused().
inline XSearchResult answered(const XSearchRequest& r, std::vector<XPost> posts,
                              std::string backend = "grok") {
    return XSearchResult{true,         r.query,      r.model,      std::move(posts),  std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt, std::move(backend)};
}

inline XSearchResult refused(const XSearchRequest& r, std::optional<ErrorEnvelope> error) {
    return XSearchResult{false,        r.query,          r.model,
                         {},           std::nullopt,     std::nullopt,
                         std::nullopt, std::move(error), std::string("grok")};
}

inline ErrorEnvelope err(const std::string& code, const std::string& message) {
    return ErrorEnvelope{code, message, {}, {}, false, false, {}, {}};
}

// Starts with no harvest mark, no pending slices and no streak, as a monitor that has not run yet.
// The id "m1" must match the one in the requests, the in-flight lock and the scope checked by
// runScenario.
inline Monitor baseMonitor() {
    return Monitor{
        .id = "m1",
        .name = "Designers",
        .find = "founders hiring designers",
        .filters = MonitorFilters{std::nullopt, TweetType::all, {}, {}, {}, {}, {}},
        .operators = "designer hiring",
        .schedule = MonitorSchedule{MonitorScheduleKind::hourly, "UTC", {}, {}, {}, {}, {}},
        .notify = true,
        .emailDelivery = std::nullopt,
        .live = true,
        .createdAt = T0.addingSeconds(-86400 * 10),
        .updatedAt = T0.addingSeconds(-86400 * 10),
        .revision = 3,
        .lastHarvestedId = std::nullopt,
        .lastHarvestedAt = std::nullopt,
        .pendingHarvestSlices = std::nullopt,
        .zeroStrongRunStreak = std::nullopt,
        .breadth = std::nullopt,
    };
}

// Everything one scenario can set and what the run left behind.
struct World {
    testing::TemporaryHome home;
    // Shared with the store's write callback, which holds its own copy of the pointer. The count
    // is not reset here, so writes made while seeding move the number that failWrite has to name.
    std::shared_ptr<std::int64_t> writes = std::make_shared<std::int64_t>(0);
    // The write (counted from 1) that the store refuses; 0 for none.
    std::shared_ptr<std::int64_t> failWrite = std::make_shared<std::int64_t>(0);
    std::shared_ptr<LeadStore> store;
    std::shared_ptr<GrokHealth> health;
    std::vector<XSearchRequest> searches;
    std::vector<RelevanceJudgeRequest> judged;
    int composeCalls = 0;
    std::function<XSearchResult(const XSearchRequest&)> search;
    std::function<RelevanceJudgeResult(const RelevanceJudgeRequest&)> judge;
    // With no operators to give, the compose callback in runner() reports failure; a scenario that
    // needs composing to work replaces this.
    std::function<std::optional<std::string>()> compose = [] { return std::nullopt; };
    std::vector<RunActivityEvent> delivered;
    // Absent: the preferences file in the temporary support folder.
    std::function<GrokPreferences()> preferences;

    World() {
        store = std::make_shared<LeadStore>(
            home.root(),
            [w = writes, f = failWrite]() -> std::optional<std::string> {
                ++*w;
                if (*f != 0 && *w == *f) return std::string("STORAGE_WRITE_FAILED");
                return std::nullopt;
            },
            [] {});
        health = std::make_shared<GrokHealth>(home.root() / "Settings/grok-health.json");
        search = [](const XSearchRequest& r) {
            return answered(r, postsBelow(r.query, 3, "hiring a designer"));
        };
        // Accepts each post it is given as strong, so without a scripted judge no post is lost at
        // the judging step.
        judge = [](const RelevanceJudgeRequest& r) {
            RelevanceJudgeResult out{};
            out.success = true;
            for (const auto& p : r.posts)
                out.decisions.push_back({p.postId, RelevanceJudgment::strong, "fits", "quote"});
            return out;
        };
    }

    // The search, judge and compose functions are looked up at each call, so a test may replace
    // them after this returns. The preferences function is copied here, so it has to be set
    // before.
    MonitorRunner runner() {
        MonitorRunner::Environment env;
        env.clock = [] { return T0; };
        env.grokHealth = health;
        // Any pause the executor asks for ends at once, and its clock stands still at T0.
        env.executor.sleep = [](std::chrono::duration<double>) {};
        env.executor.clock = [] { return T0; };
        // As the backend hands it in: the preferences file of the support folder.
        env.preferences = preferences ? preferences : [this] {
            return GrokPreferencesFile::load(GrokPreferencesFile::defaultFile(home.environment()));
        };
        return MonitorRunner(
            store, home.root(),
            [this](const XSearchRequest& r, const MonitorRunner::TurnSink& sink, std::stop_token) {
                searches.push_back(r);
                // The activity is sent before the answer, as an agent at work would do. The sink
                // may be empty, and calling an empty one would throw.
                if (sink) sink(ACPTurnEvent::toolActivity("x_keyword_search"));
                return search(r);
            },
            [this](const MonitorOperatorSuggestRequest&, std::stop_token) {
                ++composeCalls;
                MonitorOperatorSuggestResult out{};
                out.operators = compose();
                out.success = out.operators.has_value();
                return out;
            },
            [this](const RelevanceJudgeRequest& r, const MonitorRunner::TurnSink&,
                   std::stop_token) {
                judged.push_back(r);
                return judge(r);
            },
            nullptr, env);
    }

    // Has an effect only while `preferences` is empty, because a scripted function replaces the
    // file. The folder is made first since opening a stream does not create it, and the temporary
    // stream closes at the end of the statement, so the file is complete before a run loads it.
    void economy(bool on) {
        std::filesystem::create_directories(home.root() / "Settings");
        std::ofstream(home.root() / "Settings/grok-preferences.json")
            << (on ? R"({"economyMode": true})" : R"({"economyMode": false})");
    }
};

// setUp may change the world, the monitor and the request before anything is stored. The name is
// more than a label: runScenario holds the in-flight lock when it contains "already in flight".
struct Scenario {
    const char* name;
    std::function<void(World&, Monitor&, MonitorRunRequest&)> setUp;
    std::function<void(World&, const MonitorRunResult&)> check;
    bool seed = true;
    Timestamp now = T0;
};

inline std::vector<std::string> queries(const World& w) {
    std::vector<std::string> out;
    for (const auto& s : w.searches) out.push_back(s.query);
    return out;
}

// A filter left out lets every event through. With legKind given, an event that has no leg kind is
// dropped.
inline std::vector<std::string> details(const MonitorRunResult& r,
                                        std::optional<ActivityKind> kind = {},
                                        std::optional<std::string> legKind = {}) {
    std::vector<std::string> out;
    for (const auto& e : r.activity)
        if ((!kind || e.kind == *kind) && (!legKind || e.legKind == legKind))
            out.push_back(e.detail);
    return out;
}

// One entry for each judge call in call order, so 60 posts in batches of 28 read as 28, 28, 4.
inline std::vector<std::size_t> batchSizes(const World& w) {
    std::vector<std::size_t> out;
    for (const auto& r : w.judged) out.push_back(r.posts.size());
    return out;
}

// Runs one scenario: the monitor stored (unless the scenario says not), the run, the checks
// every run passes, then the scenario's own.
inline void runScenario(const Scenario& s) {
    SCOPED_TRACE(s.name);
    World w;
    Monitor monitor = baseMonitor();
    MonitorRunRequest request{"m1", "grok-test", false, false, std::nullopt, std::nullopt};
    s.setUp(w, monitor, request);
    if (s.seed) {
        // A failed assertion leaves only this function, so the row's own check is skipped and the
        // caller goes on.
        ASSERT_TRUE(w.store->saveMonitor(monitor).ok());
    }
    MonitorRunner runner = w.runner();
    const bool holdGuard =
        std::string_view(s.name).find("already in flight") != std::string_view::npos;
    if (holdGuard) {
        // The lock is shared by the whole process, so taking it here makes the run find "m1" busy.
        ASSERT_TRUE(MonitorInFlightLock::shared().tryAcquire("m1"));
    }
    MonitorRunResult result =
        runner.run(request, s.now, [&](const RunActivityEvent& e) { w.delivered.push_back(e); });
    // Given back before the checks, because the one below expects "m1" to be free and later
    // scenarios use the same id.
    if (holdGuard) MonitorInFlightLock::shared().release("m1");

    // What the sink received during the run must equal the list in the result, in the same order.
    // Sequence numbers start at 1, so index 0 carries 1.
    EXPECT_EQ(result.activity, w.delivered);
    for (std::size_t i = 0; i < result.activity.size(); ++i) {
        EXPECT_EQ(result.activity[i].seq, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(result.activity[i].scope, "monitor:m1");
    }
    EXPECT_FALSE(MonitorInFlightLock::shared().isActive("m1")) << "the guard is given back";
    EXPECT_TRUE(result.run.id.starts_with("monitor-run-m1-"));
    // The start comes from the environment's clock, so it is T0 even for a scenario that passes
    // another `now`.
    EXPECT_EQ(result.run.startedAt, T0);
    if (result.run.durationSeconds) {
        EXPECT_GE(*result.run.durationSeconds, 0);
    }
    s.check(w, result);
}

inline MonitorRunRequest plainRequest() {
    return MonitorRunRequest{"m1", "grok-test", false, false, std::nullopt, std::nullopt};
}

// Tests compare the size of this list with the number of posts kept, so narrower arguments would
// change those counts.
inline std::vector<CaughtPost> storedPosts(LeadStore& store) {
    return store.caughtPosts({}, MonitorFeedMatch::all, true, false, MonitorFeedSort::newest, {});
}

} // namespace quarry::testing::monitorrun
