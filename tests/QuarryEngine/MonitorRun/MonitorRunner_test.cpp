// One monitor run over the real runner and the real store in a temporary support folder, with
// scripted search, compose and judge functions: one table of scenarios, each checking the calls
// made, the activity ledger, what the store holds afterwards and the result.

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

namespace quarry {
namespace {
namespace QUARRY_UNIT {

// The run's real clock in these tests.
const Timestamp T0 = Timestamp::fromSeconds(1750000000);

std::string idAt(Timestamp t) {
    return std::to_string((t.microsecondsSince1970() / 1000 - Snowflake::epochMs) << 22);
}

XPost xpost(const std::string& id, const std::string& text = "hiring a designer today") {
    XPost x{};
    x.handle = "user" + id.substr(id.size() - 4);
    x.text = text;
    x.url = "https://x.com/u/status/" + id;
    x.views = "100";
    return x;
}

std::optional<std::string> token(const std::string& query, const std::string& name) {
    auto at = query.find(name + ":");
    if (at == std::string::npos) return std::nullopt;
    auto start = at + name.size() + 1;
    return query.substr(start, query.find(' ', start) - start);
}

// `n` posts just below the query's max_id (or the clock), one second apart.
std::vector<XPost> postsBelow(const std::string& query, int n, const std::string& text) {
    auto max = token(query, "max_id");
    std::int64_t top = max ? *Snowflake::timestampMs(*max) : T0.microsecondsSince1970() / 1000;
    std::vector<XPost> out;
    for (int k = 1; k <= n; ++k)
        out.push_back(xpost(idAt(Timestamp::fromMilliseconds(top - k * 1000)), text));
    return out;
}

XSearchResult answered(const XSearchRequest& r, std::vector<XPost> posts,
                       std::string backend = "grok") {
    return XSearchResult{true,         r.query,      r.model,      std::move(posts),  std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt, std::move(backend)};
}

XSearchResult refused(const XSearchRequest& r, std::optional<ErrorEnvelope> error) {
    return XSearchResult{false,        r.query,          r.model,
                         {},           std::nullopt,     std::nullopt,
                         std::nullopt, std::move(error), std::string("grok")};
}

ErrorEnvelope err(const std::string& code, const std::string& message) {
    return ErrorEnvelope{code, message, {}, {}, false, false, {}, {}};
}

Monitor baseMonitor() {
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
        judge = [](const RelevanceJudgeRequest& r) {
            RelevanceJudgeResult out{};
            out.success = true;
            for (const auto& p : r.posts)
                out.decisions.push_back({p.postId, RelevanceJudgment::strong, "fits", "quote"});
            return out;
        };
    }

    MonitorRunner runner() {
        MonitorRunner::Environment env;
        env.clock = [] { return T0; };
        env.grokHealth = health;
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

    void economy(bool on) {
        std::filesystem::create_directories(home.root() / "Settings");
        std::ofstream(home.root() / "Settings/grok-preferences.json")
            << (on ? R"({"economyMode": true})" : R"({"economyMode": false})");
    }
};

struct Scenario {
    const char* name;
    std::function<void(World&, Monitor&, MonitorRunRequest&)> setUp;
    std::function<void(World&, const MonitorRunResult&)> check;
    bool seed = true;
    Timestamp now = T0;
};

std::vector<std::string> queries(const World& w) {
    std::vector<std::string> out;
    for (const auto& s : w.searches) out.push_back(s.query);
    return out;
}

std::vector<std::string> details(const MonitorRunResult& r, std::optional<ActivityKind> kind = {},
                                 std::optional<std::string> legKind = {}) {
    std::vector<std::string> out;
    for (const auto& e : r.activity)
        if ((!kind || e.kind == *kind) && (!legKind || e.legKind == legKind))
            out.push_back(e.detail);
    return out;
}

std::vector<std::size_t> batchSizes(const World& w) {
    std::vector<std::size_t> out;
    for (const auto& r : w.judged) out.push_back(r.posts.size());
    return out;
}

const std::vector<Scenario>& scenarios() {
    static const std::vector<Scenario> table = {
        {"first run sweeps 24 hours in 3-hour rungs, judges the oldest 60 posts in two batches "
         "and leaves the newest 20 above the mark",
         [](World& w, Monitor&, MonitorRunRequest& req) {
             req.fresh = true;
             w.search = [](const XSearchRequest& r) {
                 return answered(r, postsBelow(r.query, 10, "hiring a designer"));
             };
         },
         [](World& w, const MonitorRunResult& r) {
             ASSERT_EQ(w.searches.size(), 8u);
             EXPECT_EQ(w.searches[0].query, "designer hiring");
             // The harvest runs in Scratch of the runner's own support folder.
             EXPECT_EQ(w.searches[0].workingDir, (w.home.root() / "Scratch").string());
             for (int i = 1; i < 8; ++i)
                 EXPECT_EQ(w.searches[i].query,
                           "designer hiring max_id:" +
                               Snowflake::lowerBoundId(T0.addingSeconds(-10800.0 * i)));
             EXPECT_EQ(
                 details(r, ActivityKind::legStarted, "search"),
                 std::vector<std::string>{"Sweeping X for the newest posts (up to 8 searches)"});
             EXPECT_EQ(details(r, ActivityKind::legDone, "search"),
                       std::vector<std::string>{
                           "Found 80 posts across 8 of 8 searches, removing duplicates; judging "
                           "60 now, 20 left for the next run"});
             EXPECT_EQ(batchSizes(w), (std::vector<std::size_t>{32, 28}));
             EXPECT_TRUE(w.judged[0].fresh);
             EXPECT_FALSE(w.judged[1].fresh);
             EXPECT_EQ(details(r, ActivityKind::legProgress, "relevance"),
                       (std::vector<std::string>{"Judging 32 posts (group 1 of 2)",
                                                 "Judging 28 posts (group 2 of 2)"}));
             EXPECT_EQ(details(r, ActivityKind::legDone, "relevance"),
                       std::vector<std::string>{"60 posts judged (2/2 batches)"});
             EXPECT_TRUE(r.success);
             EXPECT_EQ(r.run.status, MonitorRunStatus::succeeded);
             EXPECT_EQ(r.run.postsSampled, 80);
             EXPECT_EQ(r.run.newPosts, 60);
             EXPECT_EQ(r.run.postsLeftForNextRun, 20);
             EXPECT_EQ(r.run.postsUnjudged, std::nullopt);
             // The newest two searches' posts wait: the mark is the newest post judged.
             const std::string judgedNewest = idAt(T0.addingSeconds(-2 * 10800 - 1));
             EXPECT_EQ(r.harvestedPosts.front().postId, judgedNewest);
             auto m = w.store->monitor("m1");
             EXPECT_EQ(m->lastHarvestedId, judgedNewest);
             EXPECT_EQ(m->lastHarvestedAt, T0);
             EXPECT_EQ(m->revision, 3);
             EXPECT_TRUE(r.run.harvestReceipt->headHwmAdvanced);
             EXPECT_EQ(w.store
                           ->caughtPosts({}, MonitorFeedMatch::all, true, false,
                                         MonitorFeedSort::newest, {})
                           .size(),
                       60u);
             EXPECT_TRUE(
                 std::filesystem::exists(w.home.root() / "Logs/runs" / (r.run.id + ".json")));
             EXPECT_TRUE(w.health->currentSnapshot().lastSuccessAt.has_value());
         }},
        {"economy mode plans 6 calls and judges in batches of 28",
         [](World& w, Monitor&, MonitorRunRequest&) {
             w.economy(true);
             w.search = [](const XSearchRequest& r) {
                 auto posts = postsBelow(r.query, 10, "hiring a designer");
                 // Shares no word with the find text: settled without the judge. The oldest
                 // post, so that it is among the 60 judged now.
                 const std::string oldest = Snowflake::lowerBoundId(T0.addingSeconds(-5 * 10800));
                 if (token(r.query, "max_id") == oldest)
                     posts.push_back(
                         xpost(idAt(T0.addingSeconds(-5 * 10800 - 20)), "a designer wanted"));
                 return answered(r, posts);
             };
         },
         [](World& w, const MonitorRunResult& r) {
             EXPECT_EQ(w.searches.size(), 6u);
             EXPECT_EQ(
                 details(r, ActivityKind::legStarted, "search"),
                 std::vector<std::string>{"Sweeping X for the newest posts (up to 6 searches)"});
             EXPECT_EQ(batchSizes(w), (std::vector<std::size_t>{28, 28, 3}));
             EXPECT_EQ(details(r, ActivityKind::legDone, "relevance"),
                       std::vector<std::string>{"60 posts judged (3/3 batches)"});
             EXPECT_EQ(w.searches[0].maxTurns, 1);
         }},
        {"incremental run under 3 hours makes one call newer than the mark",
         [](World&, Monitor& m, MonitorRunRequest&) {
             m.lastHarvestedId = idAt(T0.addingSeconds(-7200));
         },
         [](World& w, const MonitorRunResult& r) {
             EXPECT_EQ(queries(w), std::vector<std::string>{"designer hiring since_id:" +
                                                            idAt(T0.addingSeconds(-7200))});
             EXPECT_EQ(
                 details(r, ActivityKind::legStarted, "search"),
                 std::vector<std::string>{"Sweeping X for the newest posts (up to 1 search)"});
             EXPECT_EQ(r.run.postsReturned, 3);
             EXPECT_EQ(w.store->monitor("m1")->lastHarvestedId, idAt(T0.addingSeconds(-1)));
         }},
        {"incremental run 30 hours behind adds one catch-up rung",
         [](World& w, Monitor& m, MonitorRunRequest&) {
             m.lastHarvestedId = idAt(T0.addingSeconds(-30 * 3600));
             w.search = [](const XSearchRequest& r) {
                 return answered(r, postsBelow(r.query, 10, "hiring a designer"));
             };
         },
         [](World& w, const MonitorRunResult&) {
             const std::string since = " since_id:" + idAt(T0.addingSeconds(-30 * 3600));
             EXPECT_EQ(queries(w), (std::vector<std::string>{
                                       "designer hiring" + since,
                                       "designer hiring" + since + " max_id:" +
                                           Snowflake::lowerBoundId(T0.addingSeconds(-10800))}));
         }},
        {"pending slices go first and a planned call they cover is made once",
         [](World&, Monitor& m, MonitorRunRequest&) {
             const std::string since = idAt(T0.addingSeconds(-3600));
             m.lastHarvestedId = since;
             m.pendingHarvestSlices = std::vector<HarvestSlice>{
                 HarvestSlice{idAt(T0.addingSeconds(-9000)), idAt(T0.addingSeconds(-8000)),
                              T0.addingSeconds(-600), 1},
                 HarvestSlice{since, std::nullopt, T0.addingSeconds(-600), 2}};
         },
         [](World& w, const MonitorRunResult& r) {
             EXPECT_EQ(queries(w),
                       (std::vector<std::string>{
                           "designer hiring since_id:" + idAt(T0.addingSeconds(-9000)) +
                               " max_id:" + idAt(T0.addingSeconds(-8000)),
                           "designer hiring since_id:" + idAt(T0.addingSeconds(-3600))}));
             EXPECT_EQ(
                 details(r, ActivityKind::legStarted, "search"),
                 std::vector<std::string>{"Sweeping X for the newest posts (up to 2 searches)"});
             EXPECT_EQ(w.store->monitor("m1")->pendingHarvestSlices, std::nullopt);
         }},
        {"a shared harvest with its receipt searches nothing",
         [](World&, Monitor& m, MonitorRunRequest& req) {
             m.filters.minViews = 50;
             std::vector<TweetData> shared;
             for (int k = 1; k <= 3; ++k)
                 shared.push_back(MonitorRunner::tweetData(xpost(idAt(T0.addingSeconds(-k * 60)))));
             shared.push_back(shared[0]);
             shared.push_back(MonitorRunner::tweetData(xpost(idAt(T0.addingSeconds(-500)))));
             shared.back().views = 10;
             req.harvestedPosts = shared;
             req.sharedHarvestReceipt =
                 HarvestRunReceipt{false, 4, 0, 0, 5, 4, 0, 3, 1, 3, "cluster-x", true, false};
         },
         [](World& w, const MonitorRunResult& r) {
             EXPECT_TRUE(w.searches.empty());
             EXPECT_EQ(details(r, ActivityKind::legDone, "search"),
                       (std::vector<std::string>{
                           "Using 5 posts from shared cluster harvest",
                           "Found 3 posts across 4 of 5 searches, removing duplicates"}));
             EXPECT_EQ(r.run.postsSampled, 5);
             EXPECT_EQ(r.run.postsReturned, 3);
             EXPECT_FALSE(w.health->currentSnapshot().lastSuccessAt.has_value())
                 << "no search of this run was answered by Grok";
         }},
        {"shared posts without a receipt still search and survive failed searches",
         [](World& w, Monitor&, MonitorRunRequest& req) {
             req.harvestedPosts = std::vector<TweetData>{
                 MonitorRunner::tweetData(xpost(idAt(T0.addingSeconds(-60))))};
             w.search = [](const XSearchRequest& r) { return refused(r, std::nullopt); };
         },
         [](World& w, const MonitorRunResult& r) {
             EXPECT_EQ(w.searches.size(), 1u);
             EXPECT_TRUE(r.success);
             EXPECT_EQ(r.run.postsReturned, 1);
             EXPECT_EQ(details(r, ActivityKind::legFailed, "search"),
                       std::vector<std::string>{"Search hit a snag: unknown"});
         }},
        {"an empty shared list without a receipt is no harvest: failing searches fail the run",
         [](World& w, Monitor&, MonitorRunRequest& req) {
             req.harvestedPosts = std::vector<TweetData>{};
             w.search = [](const XSearchRequest& r) { return refused(r, std::nullopt); };
         },
         [](World&, const MonitorRunResult& r) {
             EXPECT_FALSE(r.success);
             EXPECT_EQ(r.error->code, "X_SEARCH_ERROR");
         }},
        {"every search failing fails the run with the last error and keeps the slices",
         [](World& w, Monitor& m, MonitorRunRequest&) {
             m.lastHarvestedId = idAt(T0.addingSeconds(-600));
             w.search = [](const XSearchRequest& r) {
                 return refused(r, err("GROK_RUN_FAILED", "grok exploded"));
             };
         },
         [](World& w, const MonitorRunResult& r) {
             EXPECT_FALSE(r.success);
             EXPECT_EQ(r.error->message, "grok exploded");
             auto stored = w.store->run(r.run.id);
             ASSERT_TRUE(stored);
             EXPECT_EQ(stored->status, MonitorRunStatus::failed);
             EXPECT_EQ(stored->postsSampled, 0);
             EXPECT_EQ(stored->postsReturned, 0);
             EXPECT_EQ(w.store->monitor("m1")->pendingHarvestSlices, std::nullopt);
             EXPECT_FALSE(
                 std::filesystem::exists(w.home.root() / "Logs/runs" / (r.run.id + ".json")));
             auto tail = details(r);
             EXPECT_EQ(std::vector<std::string>(tail.end() - 2, tail.end()),
                       (std::vector<std::string>{"grok exploded", "failed"}));
         }},
        {"a failed run whose record cannot be saved either is told its own error and logged",
         [](World& w, Monitor&, MonitorRunRequest&) {
             w.search = [](const XSearchRequest& r) {
                 return refused(r, err("GROK_RUN_FAILED", "grok exploded"));
             };
             // Writes: the monitor seed, the running record, then the failed record.
             *w.failWrite = 3;
             // The log file is the one of the program's first line, maybe an earlier test's;
             // every line also goes to standard error.
             ASSERT_TRUE(QYLog::shared().drain(std::chrono::seconds(10)));
             ::testing::internal::CaptureStderr();
         },
         [](World& w, const MonitorRunResult& r) {
             EXPECT_TRUE(QYLog::shared().drain(std::chrono::seconds(10)));
             const std::string log = ::testing::internal::GetCapturedStderr();
             EXPECT_FALSE(r.success);
             EXPECT_EQ(r.error->message, "grok exploded");
             auto stored = w.store->run(r.run.id);
             ASSERT_TRUE(stored);
             EXPECT_EQ(stored->status, MonitorRunStatus::running) << "left for settling";
             EXPECT_NE(log.find("[run] run=" + r.run.id +
                                " record not saved: Pre-write backup failed; write aborted."),
                       std::string::npos)
                 << log;
         }},
        {"blank operators and an empty composed query run with an empty query",
         [](World& w, Monitor& m, MonitorRunRequest&) {
             m.operators = "  \n";
             m.find = "";
             w.compose = [] { return std::string("   "); };
         },
         [](World& w, const MonitorRunResult& r) {
             EXPECT_EQ(w.composeCalls, 1);
             EXPECT_EQ(r.run.effectiveQuery, "");
             EXPECT_EQ(r.activity[2].detail, "X operators ready");
             EXPECT_EQ(r.activity[2].query, "");
             EXPECT_EQ(w.store->monitor("m1")->operators, "  \n") << "nothing persisted";
         }},
        {"composed operators are saved on the monitor as stored now",
         [](World& w, Monitor& m, MonitorRunRequest&) {
             m.operators.reset();
             w.compose = [&w] {
                 // An edit made while the composer works.
                 EXPECT_TRUE(w.store
                                 ->updateMonitor("m1",
                                                 [](Monitor& fresh) {
                                                     fresh.name = "Renamed meanwhile";
                                                     return true;
                                                 })
                                 .ok());
                 return std::string("  (designer OR designers) hiring ");
             };
         },
         [](World& w, const MonitorRunResult& r) {
             auto m = w.store->monitor("m1");
             EXPECT_EQ(m->name, "Renamed meanwhile");
             EXPECT_EQ(m->operators, "(designer OR designers) hiring");
             EXPECT_EQ(m->updatedAt, T0);
             EXPECT_EQ(m->revision, 3);
             EXPECT_EQ(r.run.effectiveQuery, "(designer OR designers) hiring");
         }},
        {"a monitor deleted while its operators are composed is not re-created",
         [](World& w, Monitor& m, MonitorRunRequest&) {
             m.operators.reset();
             w.compose = [&w] {
                 EXPECT_TRUE(w.store->deleteMonitor("m1").ok());
                 return std::string("designer");
             };
         },
         [](World& w, const MonitorRunResult& r) {
             EXPECT_FALSE(w.store->monitor("m1"));
             EXPECT_TRUE(r.success);
             EXPECT_EQ(w.store->run(r.run.id)->status, MonitorRunStatus::succeeded);
         }},
        {"a run of a monitor already in flight is refused at once",
         [](World&, Monitor&, MonitorRunRequest&) {},
         [](World& w, const MonitorRunResult& r) {
             EXPECT_EQ(r.error->code, "MONITOR_RUN_DUPLICATE");
             EXPECT_TRUE(r.error->retryable);
             EXPECT_TRUE(r.activity.empty());
             EXPECT_EQ(r.run.effectiveQuery, "");
             EXPECT_FALSE(w.store->run(r.run.id));
             EXPECT_TRUE(w.searches.empty());
         }},
        {"an open circuit refuses the run and stores the refusal",
         [](World& w, Monitor&, MonitorRunRequest&) {
             for (int i = 0; i < 3; ++i)
                 w.health->recordFailure(ErrorEnvelope::fromCatalog("GROK_QUOTA_EXCEEDED"));
         },
         [](World& w, const MonitorRunResult& r) {
             EXPECT_EQ(r.error->code, "GROK_QUOTA_EXCEEDED");
             EXPECT_EQ(details(r),
                       (std::vector<std::string>{"queued", "failed", r.error->message}));
             EXPECT_EQ(r.activity[2].legKind, "grok");
             EXPECT_EQ(w.store->run(r.run.id)->status, MonitorRunStatus::failed);
             EXPECT_TRUE(w.searches.empty());
         }},
        {"another monitor's recent quota failure refuses this run too",
         [](World& w, Monitor&, MonitorRunRequest&) {
             const Timestamp recent = Timestamp::now().addingSeconds(-60);
             ErrorEnvelope quota = ErrorEnvelope::fromCatalog("GROK_QUOTA_EXCEEDED");
             ASSERT_TRUE(w.store
                             ->saveRun(MonitorRun{"other-run",
                                                  "other",
                                                  recent,
                                                  recent,
                                                  MonitorRunStatus::failed,
                                                  "q",
                                                  0.0,
                                                  0,
                                                  0,
                                                  0,
                                                  0,
                                                  {quota},
                                                  std::nullopt})
                             .ok());
         },
         [](World& w, const MonitorRunResult& r) {
             EXPECT_FALSE(r.success);
             EXPECT_EQ(r.activity.size(), 3u);
             EXPECT_EQ(r.activity[2].legKind, "grok");
             EXPECT_TRUE(w.searches.empty());
         }},
        {"force runs through an open circuit",
         [](World& w, Monitor&, MonitorRunRequest& req) {
             for (int i = 0; i < 3; ++i)
                 w.health->recordFailure(ErrorEnvelope::fromCatalog("GROK_QUOTA_EXCEEDED"));
             req.force = true;
         },
         [](World& w, const MonitorRunResult& r) {
             EXPECT_TRUE(r.success);
             EXPECT_FALSE(w.health->currentSnapshot().circuitOpen)
                 << "a search Grok answered clears the circuit";
         }},
        {"a monitor that is not stored is reported and nothing is saved",
         [](World&, Monitor&, MonitorRunRequest&) {},
         [](World& w, const MonitorRunResult& r) {
             EXPECT_EQ(r.error->code, "MONITOR_NOT_FOUND");
             EXPECT_EQ(r.error->message, "Monitor not found: m1");
             EXPECT_EQ(details(r),
                       (std::vector<std::string>{"queued", "failed", "Monitor not found: m1"}));
             EXPECT_TRUE(w.store->runs().empty());
             EXPECT_FALSE(MonitorInFlightLock::shared().isActive("m1"));
         },
         false},
        {"one failed judge batch makes a partial run that holds the mark",
         [](World& w, Monitor&, MonitorRunRequest&) {
             w.search = [](const XSearchRequest& r) {
                 return answered(r, postsBelow(r.query, 10, "hiring a designer"));
             };
             w.judge = [inner = w.judge](const RelevanceJudgeRequest& r) {
                 if (r.batchIndex == 0)
                     return RelevanceJudgeResult{false, {}, {}, err("JUDGE_TIMEOUT", "slow"), {}};
                 return inner(r);
             };
         },
         [](World& w, const MonitorRunResult& r) {
             EXPECT_EQ(details(r, ActivityKind::legFailed, "relevance"),
                       std::vector<std::string>{"Judging group 1 hit a snag: slow"});
             EXPECT_EQ(details(r, ActivityKind::legDone, "relevance"),
                       std::vector<std::string>{"28 posts judged, 32 unjudged (1/2 batches)"});
             EXPECT_TRUE(r.success);
             EXPECT_EQ(r.run.status, MonitorRunStatus::partial);
             ASSERT_EQ(r.run.errors.size(), 1u);
             EXPECT_EQ(r.run.errors[0].code, "JUDGE_TIMEOUT");
             EXPECT_EQ(r.run.newPosts, 28);
             EXPECT_EQ(r.run.postsUnjudged, 32);
             EXPECT_TRUE(r.run.harvestReceipt->hwmHeld);
             EXPECT_FALSE(r.run.harvestReceipt->headHwmAdvanced);
             EXPECT_EQ(w.store->monitor("m1")->lastHarvestedId, std::nullopt)
                 << "the next run sees the unjudged posts again";
             EXPECT_EQ(w.store->run(r.run.id)->status, MonitorRunStatus::partial);
         }},
        {"a judge that skips a post is asked again for it alone",
         [](World& w, Monitor& m, MonitorRunRequest&) {
             m.lastHarvestedId = idAt(T0.addingSeconds(-600));
             w.judge = [inner = w.judge](const RelevanceJudgeRequest& r) {
                 RelevanceJudgeResult out = inner(r);
                 if (r.posts.size() > 1) out.decisions.erase(out.decisions.begin() + 1);
                 return out;
             };
         },
         [](World& w, const MonitorRunResult& r) {
             EXPECT_EQ(batchSizes(w), (std::vector<std::size_t>{3, 1}));
             EXPECT_EQ(w.judged[1].posts[0].postId, idAt(T0.addingSeconds(-2)));
             EXPECT_EQ(w.judged[1].batchIndex, 0);
             EXPECT_EQ(details(r, ActivityKind::legProgress, "relevance"),
                       std::vector<std::string>{
                           "Asking again for 1 post of group 1 the judge did not answer"});
             EXPECT_EQ(r.run.status, MonitorRunStatus::succeeded);
             EXPECT_EQ(r.run.newPosts, 3);
             EXPECT_EQ(r.run.postsUnjudged, std::nullopt);
             EXPECT_EQ(w.store->monitor("m1")->lastHarvestedId, idAt(T0.addingSeconds(-1)));
         }},
        {"a post the judge never answers is unjudged: a partial run below the mark",
         [](World& w, Monitor& m, MonitorRunRequest&) {
             m.lastHarvestedId = idAt(T0.addingSeconds(-600));
             w.judge = [inner = w.judge](const RelevanceJudgeRequest& r) {
                 RelevanceJudgeResult out = inner(r);
                 std::erase_if(out.decisions, [](const RelevanceDecision& d) {
                     return d.postId == idAt(T0.addingSeconds(-2));
                 });
                 // A verdict for a post not asked about counts for nothing.
                 out.decisions.push_back(
                     {idAt(T0.addingSeconds(-2)) + "7", RelevanceJudgment::strong, "fits", {}});
                 return out;
             };
         },
         [](World& w, const MonitorRunResult& r) {
             EXPECT_EQ(batchSizes(w), (std::vector<std::size_t>{3, 1}));
             EXPECT_TRUE(r.success);
             EXPECT_EQ(r.run.status, MonitorRunStatus::partial);
             EXPECT_EQ(r.run.newPosts, 2);
             EXPECT_EQ(r.run.postsUnjudged, 1);
             ASSERT_EQ(r.run.errors.size(), 1u);
             EXPECT_EQ(r.run.errors[0].code, "RELEVANCE_JUDGE_FAILED");
             EXPECT_EQ(r.run.errors[0].message,
                       "The judge gave no verdict for 1 of 3 posts, even when asked again.");
             EXPECT_EQ(details(r, ActivityKind::legDone, "relevance"),
                       std::vector<std::string>{"2 posts judged, 1 unjudged"});
             EXPECT_EQ(w.store->posts().size(), 2u);
             EXPECT_EQ(w.store->monitor("m1")->lastHarvestedId, idAt(T0.addingSeconds(-600)));
             EXPECT_EQ(w.store->run(r.run.id)->postsUnjudged, 1);
         }},
        {"a failed second ask leaves the posts unjudged and says why",
         [](World& w, Monitor& m, MonitorRunRequest&) {
             m.lastHarvestedId = idAt(T0.addingSeconds(-600));
             w.judge = [inner = w.judge](const RelevanceJudgeRequest& r) {
                 if (r.posts.size() == 1)
                     return RelevanceJudgeResult{false, {}, {}, err("JUDGE_TIMEOUT", "slow"), {}};
                 RelevanceJudgeResult out = inner(r);
                 out.decisions.pop_back();
                 return out;
             };
         },
         [](World& w, const MonitorRunResult& r) {
             EXPECT_EQ(batchSizes(w), (std::vector<std::size_t>{3, 1}));
             EXPECT_EQ(r.run.status, MonitorRunStatus::partial);
             ASSERT_EQ(r.run.errors.size(), 1u);
             EXPECT_EQ(r.run.errors[0].message,
                       "The judge gave no verdict for 1 of 3 posts, even when asked again (slow).");
             EXPECT_EQ(w.store->monitor("m1")->lastHarvestedId, idAt(T0.addingSeconds(-600)));
         }},
        {"every judge batch failing fails the run, the last error deciding the code",
         [](World& w, Monitor&, MonitorRunRequest&) {
             w.search = [](const XSearchRequest& r) {
                 return answered(r, postsBelow(r.query, 10, "hiring a designer"));
             };
             w.judge = [](const RelevanceJudgeRequest& r) {
                 if (r.batchIndex == 0)
                     return RelevanceJudgeResult{false, {}, {}, err("JUDGE_TIMEOUT", "slow"), {}};
                 return RelevanceJudgeResult{false, {}, {}, std::nullopt, {}};
             };
         },
         [](World& w, const MonitorRunResult& r) {
             EXPECT_FALSE(r.success);
             EXPECT_EQ(r.error->code, "RELEVANCE_JUDGE_FAILED");
             EXPECT_EQ(details(r, ActivityKind::legFailed, "relevance"),
                       (std::vector<std::string>{"Judging group 1 hit a snag: slow",
                                                 "Judging group 2 hit a snag: unknown",
                                                 "Relevance judgment failed."}));
             auto stored = w.store->run(r.run.id);
             EXPECT_EQ(stored->status, MonitorRunStatus::failed);
             EXPECT_EQ(stored->postsReturned, 60);
             EXPECT_EQ(w.store->monitor("m1")->lastHarvestedId, std::nullopt);
             EXPECT_FALSE(
                 std::filesystem::exists(w.home.root() / "Logs/runs" / (r.run.id + ".json")));
         }},
        {"a failed write of the caught posts fails the run and stores none of them",
         [](World& w, Monitor& m, MonitorRunRequest&) {
             m.lastHarvestedId = idAt(T0.addingSeconds(-600));
             w.search = [](const XSearchRequest& r) {
                 return answered(r, postsBelow(r.query, 5, "hiring a designer"));
             };
             // Writes: the monitor seed, the running record, then the caught posts.
             *w.failWrite = 3;
         },
         [](World& w, const MonitorRunResult& r) {
             EXPECT_FALSE(r.success);
             EXPECT_EQ(r.error->code, "STORAGE_WRITE_FAILED");
             EXPECT_TRUE(r.posts.empty());
             auto stored = w.store->run(r.run.id);
             EXPECT_EQ(stored->status, MonitorRunStatus::failed);
             EXPECT_EQ(stored->finishedAt, std::nullopt);
             EXPECT_EQ(w.store
                           ->caughtPosts({}, MonitorFeedMatch::all, true, false,
                                         MonitorFeedSort::newest, {})
                           .size(),
                       0u);
             EXPECT_EQ(w.store->monitor("m1")->lastHarvestedId, idAt(T0.addingSeconds(-600)))
                 << "the mark never passes posts that were not stored";
             EXPECT_EQ(details(r).back(), r.error->message);
         }},
        {"a monitor deleted while its posts are judged stays deleted",
         [](World& w, Monitor&, MonitorRunRequest&) {
             w.judge = [&w, inner = w.judge](const RelevanceJudgeRequest& r) {
                 EXPECT_TRUE(w.store->deleteMonitor("m1").ok());
                 return inner(r);
             };
         },
         [](World& w, const MonitorRunResult& r) {
             EXPECT_TRUE(r.success);
             EXPECT_FALSE(w.store->monitor("m1"));
             auto stored = w.store->run(r.run.id);
             EXPECT_EQ(stored->status, MonitorRunStatus::succeeded);
             EXPECT_FALSE(stored->harvestReceipt->headHwmAdvanced);
             EXPECT_EQ(details(r).back(), "done");
         }},
        {"an invented or future head id never becomes the mark",
         [](World& w, Monitor& m, MonitorRunRequest&) {
             m.lastHarvestedId = idAt(T0.addingSeconds(-600));
             w.search = [](const XSearchRequest& r) {
                 auto posts = postsBelow(r.query, 2, "hiring a designer");
                 posts.push_back(xpost(idAt(T0.addingSeconds(3600))));
                 posts.push_back(xpost("123456789012345678901234"));
                 return answered(r, posts);
             };
         },
         [](World& w, const MonitorRunResult& r) {
             EXPECT_EQ(w.store->monitor("m1")->lastHarvestedId, idAt(T0.addingSeconds(-1)));
             EXPECT_EQ(r.run.postsReturned, 3) << "the future post is quarantined";
         }},
        {"a run served by the X API leaves Grok's health as it was",
         [](World& w, Monitor&, MonitorRunRequest&) {
             w.search = [](const XSearchRequest& r) {
                 return answered(r, postsBelow(r.query, 3, "hiring a designer"), "x-api");
             };
         },
         [](World& w, const MonitorRunResult& r) {
             EXPECT_TRUE(r.success);
             EXPECT_FALSE(w.health->currentSnapshot().lastSuccessAt.has_value());
         }},
        {"a staggered run keeps real times and takes only its cache period from the offset",
         [](World&, Monitor&, MonitorRunRequest&) {},
         [](World& w, const MonitorRunResult& r) {
             EXPECT_EQ(r.run.finishedAt, T0);
             EXPECT_EQ(r.run.durationSeconds, 0.0);
             ASSERT_FALSE(r.newPosts.empty());
             EXPECT_EQ(r.newPosts[0].firstCaughtAt, T0);
             EXPECT_EQ(w.searches[0].query, "designer hiring");
         },
         true, T0.addingSeconds(3 * 3600)},
    };
    return table;
}

class MonitorRunnerScenario : public ::testing::TestWithParam<std::size_t> {};

TEST_P(MonitorRunnerScenario, Runs) {
    const Scenario& s = scenarios()[GetParam()];
    SCOPED_TRACE(s.name);
    World w;
    Monitor monitor = baseMonitor();
    MonitorRunRequest request{"m1", "grok-test", false, false, std::nullopt, std::nullopt};
    s.setUp(w, monitor, request);
    if (s.seed) {
        ASSERT_TRUE(w.store->saveMonitor(monitor).ok());
    }
    MonitorRunner runner = w.runner();
    const bool holdGuard =
        std::string_view(s.name).find("already in flight") != std::string_view::npos;
    if (holdGuard) {
        ASSERT_TRUE(MonitorInFlightLock::shared().tryAcquire("m1"));
    }
    MonitorRunResult result =
        runner.run(request, s.now, [&](const RunActivityEvent& e) { w.delivered.push_back(e); });
    if (holdGuard) MonitorInFlightLock::shared().release("m1");

    EXPECT_EQ(result.activity, w.delivered);
    for (std::size_t i = 0; i < result.activity.size(); ++i) {
        EXPECT_EQ(result.activity[i].seq, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(result.activity[i].scope, "monitor:m1");
    }
    EXPECT_FALSE(MonitorInFlightLock::shared().isActive("m1")) << "the guard is given back";
    EXPECT_TRUE(result.run.id.starts_with("monitor-run-m1-"));
    EXPECT_EQ(result.run.startedAt, T0);
    if (result.run.durationSeconds) {
        EXPECT_GE(*result.run.durationSeconds, 0);
    }
    s.check(w, result);
}

INSTANTIATE_TEST_SUITE_P(Table, MonitorRunnerScenario,
                         ::testing::Range<std::size_t>(0, scenarios().size()));

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry

namespace quarry {
namespace {
namespace QUARRY_UNIT {

TEST(MonitorRunnerRunIdTest, IdsEncodeTheMonitorIdAndAreNeverReused) {
    const std::string id = MonitorRunner::runId("a/b c\u00e9");
    const std::string prefix = "monitor-run-a%2Fb%20c\u00e9-";
    ASSERT_TRUE(id.starts_with(prefix)) << id;
    const std::string uuid = id.substr(prefix.size());
    ASSERT_EQ(uuid.size(), 36u);
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(uuid[i], '-');
        else
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(uuid[i])) ||
                        (uuid[i] >= 'a' && uuid[i] <= 'f'))
                << uuid;
    }
    EXPECT_NE(MonitorRunner::runId("m"), MonitorRunner::runId("m"));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry

namespace quarry {
namespace {
namespace QUARRY_UNIT {

MonitorRunRequest plainRequest() {
    return MonitorRunRequest{"m1", "grok-test", false, false, std::nullopt, std::nullopt};
}

std::vector<CaughtPost> storedPosts(LeadStore& store) {
    return store.caughtPosts({}, MonitorFeedMatch::all, true, false, MonitorFeedSort::newest, {});
}

// However many posts a run keeps, and whether it composes its operators, it rewrites the store
// twice: the running record, then the caught posts with the finished record and the monitor.
TEST(MonitorRunWritesTest, ARunRewritesTheStoreTwiceWhateverItKeeps) {
    const auto tenPerCall = [](const XSearchRequest& r) {
        return answered(r, postsBelow(r.query, 10, "hiring a designer"));
    };
    struct Case {
        const char* name;
        std::function<void(World&, Monitor&)> setUp;
        std::int64_t kept;
        MonitorRunStatus status;
        // The mark a succeeded run moves to: the newest post it judged.
        std::string mark = idAt(T0.addingSeconds(-1));
    };
    const std::vector<Case> cases = {
        {"an incremental run keeping 3 posts",
         [](World&, Monitor& m) { m.lastHarvestedId = idAt(T0.addingSeconds(-7200)); }, 3,
         MonitorRunStatus::succeeded},
        {"a first run keeping 60 posts under composed operators",
         [&](World& w, Monitor& m) {
             m.operators.reset();
             w.compose = [] { return std::string("designer hiring"); };
             w.search = tenPerCall;
         },
         60, MonitorRunStatus::succeeded, idAt(T0.addingSeconds(-2 * 10800 - 1))},
        {"a partial run whose first judge batch failed",
         [&](World& w, Monitor&) {
             w.search = tenPerCall;
             w.judge = [inner = w.judge](const RelevanceJudgeRequest& r) {
                 if (r.batchIndex == 0)
                     return RelevanceJudgeResult{false, {}, {}, err("JUDGE_TIMEOUT", "slow"), {}};
                 return inner(r);
             };
         },
         28, MonitorRunStatus::partial},
        {"a run that keeps nothing",
         [](World& w, Monitor&) {
             w.judge = [](const RelevanceJudgeRequest& r) {
                 RelevanceJudgeResult out{};
                 out.success = true;
                 for (const auto& p : r.posts)
                     out.decisions.push_back({p.postId, RelevanceJudgment::noise, "no", {}});
                 return out;
             };
         },
         0, MonitorRunStatus::succeeded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        Monitor monitor = baseMonitor();
        c.setUp(w, monitor);
        ASSERT_TRUE(w.store->saveMonitor(monitor).ok());
        const std::int64_t seeded = *w.writes;
        MonitorRunResult result = w.runner().run(plainRequest(), T0);
        ASSERT_TRUE(result.success);
        EXPECT_EQ(*w.writes - seeded, 2) << "rewrites counted by the pre-rewrite hook";

        // What those two writes left in the file.
        LeadStore reopened(w.home.root(), nullptr, [] {});
        auto run = reopened.run(result.run.id);
        ASSERT_TRUE(run);
        EXPECT_EQ(run->status, c.status);
        EXPECT_EQ(run->newPosts, c.kept);
        EXPECT_EQ(run->harvestReceipt, result.run.harvestReceipt);
        EXPECT_EQ(storedPosts(reopened).size(), static_cast<std::size_t>(c.kept));
        auto stored = reopened.monitor("m1");
        EXPECT_EQ(stored->operators, "designer hiring");
        const bool advances = c.status == MonitorRunStatus::succeeded;
        EXPECT_EQ(stored->lastHarvestedId != monitor.lastHarvestedId, advances);
        if (advances) {
            EXPECT_EQ(stored->lastHarvestedId, c.mark);
        }
    }
}

// The run's last write fails, refused by the pre-rewrite hook or because a file stands where
// the store's folder should be: no post of the run is stored, the mark stays where it was, and
// every write acknowledged before (the monitor, the running record) is still in the file.
TEST(MonitorRunWritesTest, ARefusedLastWriteKeepsTheMarkAndEveryAcknowledgedWrite) {
    const std::string mark = idAt(T0.addingSeconds(-600));
    struct Case {
        const char* name;
        // Makes the store refuse writes from the judge's call on; returns how to undo it.
        std::function<std::function<void()>(World&)> refuse;
        const char* code;
    };
    const std::vector<Case> cases = {
        {"the pre-rewrite hook refuses",
         [](World& w) -> std::function<void()> {
             *w.failWrite = *w.writes + 1;
             return [] {};
         },
         "STORAGE_WRITE_FAILED"},
        {"a file stands where the store's folder should be",
         [](World& w) -> std::function<void()> {
             const auto folder = w.home.root() / "Monitors";
             const auto aside = w.home.root() / "Monitors.aside";
             std::filesystem::rename(folder, aside);
             std::ofstream(folder) << "not a folder";
             return [folder, aside] {
                 std::filesystem::remove(folder);
                 std::filesystem::rename(aside, folder);
             };
         },
         "STORAGE_LOCK_FAILED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        Monitor monitor = baseMonitor();
        monitor.lastHarvestedId = mark;
        ASSERT_TRUE(w.store->saveMonitor(monitor).ok());
        const std::optional<Monitor> seeded = w.store->monitor("m1");
        std::function<void()> undo;
        w.judge = [&, inner = w.judge](const RelevanceJudgeRequest& r) {
            if (!undo) undo = c.refuse(w);
            return inner(r);
        };
        MonitorRunResult result = w.runner().run(plainRequest(), T0);
        ASSERT_TRUE(undo);
        undo();

        ASSERT_FALSE(result.success);
        EXPECT_EQ(result.error->code, c.code);
        EXPECT_TRUE(result.posts.empty());
        LeadStore reopened(w.home.root(), nullptr, [] {});
        ASSERT_EQ(reopened.loadState(), MonitorStoreLoadState::loaded);
        EXPECT_EQ(reopened.monitor("m1"), seeded) << "mark and fields as they were";
        EXPECT_EQ(seeded->lastHarvestedId, mark);
        EXPECT_TRUE(storedPosts(reopened).empty());
        auto run = reopened.run(result.run.id);
        ASSERT_TRUE(run) << "the running record was acknowledged";
        EXPECT_NE(run->status, MonitorRunStatus::succeeded);
        EXPECT_EQ(run->finishedAt, std::nullopt);
    }
}

// 80 posts offered where a run judges 60: none is lost. The oldest 60 are judged and the mark
// stops at the newest of them, so the next run takes the other 20; a run whose mark was held
// meets all 80 again and sets aside the posts it kept, so it reaches the ones it never judged.
TEST(MonitorRunLeftoversTest, EightyPostsOfferedAreAllJudgedWithinTwoRuns) {
    struct Case {
        const char* name;
        // Whether the first run's second judge batch fails.
        bool failSecondBatch;
        MonitorRunStatus firstStatus;
        std::int64_t firstKept;
        std::vector<std::size_t> secondBatches;
        std::string secondFound;
        std::int64_t secondDuplicates;
    };
    const std::vector<Case> cases = {
        {"a first run that judges all it takes",
         false,
         MonitorRunStatus::succeeded,
         60,
         {20},
         "Found 20 posts across 2 of 2 searches, removing duplicates",
         0},
        {"a first run whose second batch failed",
         true,
         MonitorRunStatus::partial,
         32,
         {32, 16},
         "Found 80 posts across 8 of 8 searches, removing duplicates; 32 already kept, judging 48 "
         "now; judging again 28 posts an earlier run left unjudged",
         32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        w.search = [](const XSearchRequest& r) {
            return answered(r, postsBelow(r.query, 10, "hiring a designer"));
        };
        bool failing = c.failSecondBatch;
        w.judge = [&failing, inner = w.judge](const RelevanceJudgeRequest& r) {
            if (failing && r.batchIndex == 1)
                return RelevanceJudgeResult{false, {}, {}, err("JUDGE_TIMEOUT", "slow"), {}};
            return inner(r);
        };
        ASSERT_TRUE(w.store->saveMonitor(baseMonitor()).ok());

        MonitorRunResult first = w.runner().run(plainRequest(), T0);
        ASSERT_TRUE(first.success);
        EXPECT_EQ(first.run.status, c.firstStatus);
        EXPECT_EQ(first.run.postsReturned, 60);
        EXPECT_EQ(first.run.postsLeftForNextRun, 20);
        EXPECT_EQ(storedPosts(*w.store).size(), static_cast<std::size_t>(c.firstKept));
        for (const TweetData& post : first.harvestedPosts)
            EXPECT_FALSE(Snowflake::isNewer(post.postId, idAt(T0.addingSeconds(-2 * 10800 - 1))))
                << "the oldest posts are judged first";
        auto stored = w.store->run(first.run.id);
        EXPECT_EQ(stored->postsLeftForNextRun, 20);

        failing = false;
        w.judged.clear();
        MonitorRunResult second = w.runner().run(plainRequest(), T0.addingSeconds(3600));
        ASSERT_TRUE(second.success);
        EXPECT_EQ(second.run.status, MonitorRunStatus::succeeded);
        EXPECT_EQ(batchSizes(w), c.secondBatches);
        EXPECT_EQ(details(second, ActivityKind::legDone, "search"),
                  std::vector<std::string>{c.secondFound});
        EXPECT_EQ(second.run.postsLeftForNextRun, std::nullopt);
        EXPECT_EQ(second.run.duplicatesSkipped, c.secondDuplicates);
        EXPECT_EQ(storedPosts(*w.store).size(), 80u) << "every post offered is judged and kept";
        EXPECT_EQ(w.store->monitor("m1")->lastHarvestedId, idAt(T0.addingSeconds(-1)));
    }
}

// A run whose second judge batch fails keeps the posts it could not judge on the monitor; the
// next run judges them whatever its own harvest finds (here X no longer offers them), and only
// then does the mark move past them. A next run that cannot judge them either says so and keeps
// them, with the mark still held.
TEST(MonitorRunLeftoversTest, PostsAPartialRunLeftUnjudgedAreJudgedByTheNextRun) {
    struct Case {
        const char* name;
        bool judgeWorksAgain;
    };
    for (const Case& c : std::vector<Case>{{"the judge works again", true},
                                           {"the judge fails them again", false}}) {
        SCOPED_TRACE(c.name);
        World w;
        const std::string mark = idAt(T0.addingSeconds(-600));
        int offered = 35;
        w.search = [&offered](const XSearchRequest& r) {
            return answered(r, postsBelow(r.query, offered, "hiring a designer"));
        };
        bool failing = true;
        w.judge = [&failing, inner = w.judge](const RelevanceJudgeRequest& r) {
            if (failing && r.batchIndex == 1)
                return RelevanceJudgeResult{false, {}, {}, err("JUDGE_TIMEOUT", "slow"), {}};
            return inner(r);
        };
        Monitor monitor = baseMonitor();
        monitor.lastHarvestedId = mark;
        ASSERT_TRUE(w.store->saveMonitor(monitor).ok());
        // The oldest three, judged in the second batch.
        std::vector<std::string> left;
        for (int k = 33; k <= 35; ++k) left.push_back(idAt(T0.addingSeconds(-k)));

        MonitorRunResult first = w.runner().run(plainRequest(), T0);
        ASSERT_TRUE(first.success);
        EXPECT_EQ(first.run.status, MonitorRunStatus::partial);
        EXPECT_EQ(details(first, ActivityKind::legDone, "relevance"),
                  std::vector<std::string>{"32 posts judged, 3 unjudged (1/2 batches)"});
        auto after = w.store->monitor("m1");
        EXPECT_EQ(after->lastHarvestedId, mark) << "the mark stays below the unjudged posts";
        ASSERT_TRUE(after->unjudgedPosts);
        std::vector<std::string> kept;
        for (const TweetData& post : *after->unjudgedPosts) kept.push_back(post.postId);
        EXPECT_EQ(kept, left);

        // X offers only the posts judged already.
        offered = 32;
        failing = !c.judgeWorksAgain;
        w.judged.clear();
        MonitorRunResult next = w.runner().run(plainRequest(), T0.addingSeconds(3600));
        ASSERT_TRUE(next.success);
        EXPECT_EQ(batchSizes(w), (std::vector<std::size_t>{32, 3}));
        std::vector<std::string> asked;
        for (const TweetData& post : w.judged[1].posts) asked.push_back(post.postId);
        EXPECT_EQ(asked, left);
        EXPECT_EQ(details(next, ActivityKind::legDone, "search"),
                  std::vector<std::string>{"Found 32 posts across 1 of 1 searches, removing "
                                           "duplicates; judging again 3 posts an earlier run "
                                           "left unjudged"});
        after = w.store->monitor("m1");
        if (c.judgeWorksAgain) {
            EXPECT_EQ(next.run.status, MonitorRunStatus::succeeded);
            EXPECT_EQ(next.run.newPosts, 3);
            EXPECT_EQ(storedPosts(*w.store).size(), 35u);
            EXPECT_EQ(after->unjudgedPosts, std::nullopt);
            EXPECT_EQ(after->lastHarvestedId, idAt(T0.addingSeconds(-1)));
        } else {
            EXPECT_EQ(next.run.status, MonitorRunStatus::partial);
            ASSERT_EQ(next.run.errors.size(), 2u);
            EXPECT_EQ(next.run.errors[1].message,
                      "3 posts an earlier run left unjudged could not be judged again; the next "
                      "run tries them once more.");
            EXPECT_EQ(details(next, ActivityKind::legDone, "relevance"),
                      std::vector<std::string>{"32 posts judged, 3 unjudged (1/2 batches); 3 of "
                                               "them unjudged by an earlier run too"});
            EXPECT_EQ(storedPosts(*w.store).size(), 32u);
            ASSERT_TRUE(after->unjudgedPosts);
            EXPECT_EQ(after->unjudgedPosts->size(), 3u);
            EXPECT_EQ(after->lastHarvestedId, mark);
        }
    }
}

// A run whose judge answers nothing at all keeps what it offered for the next run as well.
TEST(MonitorRunLeftoversTest, ARunWhoseJudgeFailsWhollyKeepsItsPostsForTheNextRun) {
    World w;
    int offered = 3;
    w.search = [&offered](const XSearchRequest& r) {
        return answered(r, postsBelow(r.query, offered, "hiring a designer"));
    };
    bool failing = true;
    w.judge = [&failing, inner = w.judge](const RelevanceJudgeRequest& r) {
        if (failing) return RelevanceJudgeResult{false, {}, {}, err("JUDGE_TIMEOUT", "slow"), {}};
        return inner(r);
    };
    Monitor monitor = baseMonitor();
    monitor.lastHarvestedId = idAt(T0.addingSeconds(-600));
    ASSERT_TRUE(w.store->saveMonitor(monitor).ok());
    MonitorRunResult first = w.runner().run(plainRequest(), T0);
    EXPECT_FALSE(first.success);
    EXPECT_EQ(w.store->monitor("m1")->lastHarvestedId, monitor.lastHarvestedId);
    ASSERT_TRUE(w.store->monitor("m1")->unjudgedPosts);
    EXPECT_EQ(w.store->monitor("m1")->unjudgedPosts->size(), 3u);
    EXPECT_EQ(w.store->run(first.run.id)->status, MonitorRunStatus::failed);

    offered = 0;
    failing = false;
    MonitorRunResult next = w.runner().run(plainRequest(), T0);
    ASSERT_TRUE(next.success) << CoreJSON::string(next.error);
    EXPECT_EQ(next.run.newPosts, 3);
    EXPECT_EQ(w.store->monitor("m1")->unjudgedPosts, std::nullopt);
    EXPECT_EQ(w.store->monitor("m1")->lastHarvestedId, idAt(T0.addingSeconds(-1)));
}

// A search that answers beyond its window (a pending slice's call offering the newest posts)
// comes before the head search that truly covers them: the posts are judged, not set aside.
TEST(MonitorRunLeftoversTest, APostOutsideOneSearchesWindowThatAnotherTakesIsJudged) {
    World w;
    w.search = [](const XSearchRequest& r) {
        return answered(r, postsBelow("", 3, "hiring a designer"));
    };
    Monitor monitor = baseMonitor();
    monitor.lastHarvestedId = idAt(T0.addingSeconds(-600));
    monitor.pendingHarvestSlices = std::vector<HarvestSlice>{
        {idAt(T0.addingSeconds(-9000)), idAt(T0.addingSeconds(-8000)), T0.addingSeconds(-600), 1}};
    ASSERT_TRUE(w.store->saveMonitor(monitor).ok());

    MonitorRunResult result = w.runner().run(plainRequest(), T0);
    ASSERT_TRUE(result.success);
    ASSERT_EQ(w.searches.size(), 2u);
    EXPECT_NE(w.searches[0].query.find("max_id:"), std::string::npos) << "the slice goes first";
    EXPECT_EQ(result.run.newPosts, 3);
    EXPECT_EQ(w.store->monitor("m1")->lastHarvestedId, idAt(T0.addingSeconds(-1)));
}

// A pending slice below the mark gives more posts than a run judges: the ones left over lie
// below the mark, where no later search would look, so the slice stays pending for the next run.
TEST(MonitorRunLeftoversTest, PostsLeftBelowTheMarkKeepTheirSlicePending) {
    World w;
    const std::string mark = idAt(T0.addingSeconds(-600));
    const HarvestSlice slice{idAt(T0.addingSeconds(-9000)), idAt(T0.addingSeconds(-8000)),
                             T0.addingSeconds(-600), 1};
    w.search = [](const XSearchRequest& r) {
        return answered(
            r, postsBelow(r.query, token(r.query, "max_id") ? 70 : 3, "hiring a designer"));
    };
    Monitor monitor = baseMonitor();
    monitor.lastHarvestedId = mark;
    monitor.pendingHarvestSlices = std::vector<HarvestSlice>{slice};
    ASSERT_TRUE(w.store->saveMonitor(monitor).ok());

    MonitorRunResult first = w.runner().run(plainRequest(), T0);
    ASSERT_TRUE(first.success);
    EXPECT_EQ(first.run.postsLeftForNextRun, 13);
    auto after = w.store->monitor("m1");
    EXPECT_EQ(after->lastHarvestedId, mark) << "the newest post judged is below the mark";
    ASSERT_TRUE(after->pendingHarvestSlices);
    EXPECT_EQ(after->pendingHarvestSlices->size(), 1u);
    EXPECT_EQ(after->pendingHarvestSlices->front(), slice);
    EXPECT_EQ(first.run.harvestReceipt->pendingSliceCount, 1);

    MonitorRunResult second = w.runner().run(plainRequest(), T0);
    ASSERT_TRUE(second.success);
    EXPECT_EQ(second.run.postsLeftForNextRun, std::nullopt);
    EXPECT_EQ(storedPosts(*w.store).size(), 73u) << "every post offered is judged and kept";
    after = w.store->monitor("m1");
    EXPECT_EQ(after->lastHarvestedId, idAt(T0.addingSeconds(-1)));
    EXPECT_EQ(after->pendingHarvestSlices, std::nullopt);
}

TEST(MonitorRunPreferencesTest, ARunLoadsThePreferencesOnceAndKeepsThemToItsEnd) {
    World w;
    int loads = 0;
    bool economy = true;
    w.preferences = [&] {
        ++loads;
        GrokPreferences preferences;
        preferences.economyMode = economy;
        return preferences;
    };
    w.search = [](const XSearchRequest& r) {
        return answered(r, postsBelow(r.query, 10, "hiring a designer"));
    };
    // Economy is turned off while the first run judges: that run keeps its economy batches.
    w.judge = [&, inner = w.judge](const RelevanceJudgeRequest& r) {
        economy = false;
        return inner(r);
    };
    Monitor monitor = baseMonitor();
    ASSERT_TRUE(w.store->saveMonitor(monitor).ok());
    MonitorRunRequest request = plainRequest();
    request.fresh = true;

    ASSERT_TRUE(w.runner().run(request, T0).success);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(w.searches.size(), 6u);
    EXPECT_EQ(batchSizes(w), (std::vector<std::size_t>{28, 28, 4}));
    EXPECT_EQ(w.searches.back().maxTurns, 1);

    // The next run starts with the change.
    w.searches.clear();
    w.judged.clear();
    ASSERT_TRUE(w.runner().run(request, T0.addingSeconds(7200)).success);
    EXPECT_EQ(loads, 2);
    ASSERT_FALSE(w.searches.empty());
    EXPECT_EQ(w.searches.front().maxTurns, 2);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
