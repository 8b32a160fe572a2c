// One monitor run that keeps 60 new posts, over a store that already holds 50,000 caught posts:
// how long the run takes and how many times it rewrites the store file (the "rewrites" counter),
// which stays the same however many posts the run keeps.

#include <cstdlib>
#include <filesystem>

#include <benchmark/benchmark.h>

#include "QuarryCore/Post/Snowflake.h"
#include "QuarryEngine/Grok/GrokHealth.h"
#include "QuarryEngine/Monitor/MonitorRunner.h"
#include "QuarryEngine/Store/LeadStore.h"

namespace {

using namespace quarry;
namespace fs = std::filesystem;

std::string idAt(std::int64_t ms) {
    return std::to_string((ms - Snowflake::epochMs) << 22);
}

TweetData stored(int i) {
    TweetData t{};
    t.postId = std::to_string(1800000000000000000LL + i);
    t.url = "https://x.com/a/status/" + t.postId;
    t.handle = "author" + std::to_string(i % 10000);
    t.text = "Does anyone know a good designer for our new cafe? post " + std::to_string(i);
    t.likes = i % 97;
    return t;
}

void MonitorRunKeeping60Posts(benchmark::State& state) {
    std::string pattern = (fs::temp_directory_path() / "quarry-bench-XXXXXX").string();
    const fs::path root = ::mkdtemp(pattern.data());
    ::setenv("QUARRY_HOME", root.c_str(), 1);
    auto rewrites = std::make_shared<std::int64_t>(0);
    auto store = std::make_shared<LeadStore>(root, nullptr, [rewrites] { ++*rewrites; });
    std::vector<CaughtPostUpsert> seed;
    for (int i = 0; i < 50000; ++i)
        seed.push_back(
            {stored(i), {"designer"}, MatchStrength::strong, std::nullopt, std::nullopt});
    store->upsertCaughtPosts("seed", seed, Timestamp::now());

    Monitor monitor{};
    monitor.id = "m1";
    monitor.name = "Designers";
    monitor.find = "cafe hiring designers";
    monitor.filters.tweetType = TweetType::all;
    monitor.operators = "designer cafe";
    monitor.schedule = MonitorSchedule{MonitorScheduleKind::hourly, "UTC", {}, {}, {}, {}, {}};
    monitor.live = true;
    monitor.createdAt = monitor.updatedAt = Timestamp::now();
    monitor.revision = 1;
    store->saveMonitor(monitor);

    std::int64_t batch = 0;
    MonitorRunner::Environment env;
    env.grokHealth = std::make_shared<GrokHealth>(root / "Settings/grok-health.json");
    env.executor.sleep = [](std::chrono::duration<double>) {};
    MonitorRunner runner(
        store,
        [&batch](const XSearchRequest& r, const MonitorRunner::TurnSink&, std::stop_token) {
            XSearchResult out{true, r.query, r.model, {}, {}, {}, {}, {}, std::string("grok")};
            // Every call answers ten posts never seen before, below its own max_id.
            std::int64_t top = Timestamp::now().microsecondsSince1970() / 1000 - 1000;
            if (auto at = r.query.find("max_id:"); at != std::string::npos)
                top = Snowflake::timestampMs(r.query.substr(at + 7)).value_or(top);
            for (int k = 0; k < 10; ++k) {
                XPost x{};
                x.handle = "writer" + std::to_string(k);
                x.text = "Our cafe is hiring a designer, post " + std::to_string(batch);
                x.url = "https://x.com/w/status/" + idAt(top - ++batch * 1000);
                out.posts.push_back(x);
            }
            return out;
        },
        [](const MonitorOperatorSuggestRequest&, std::stop_token) {
            return MonitorOperatorSuggestResult{};
        },
        [](const RelevanceJudgeRequest& r, const MonitorRunner::TurnSink&, std::stop_token) {
            RelevanceJudgeResult out{};
            out.success = true;
            for (const auto& p : r.posts)
                out.decisions.push_back({p.postId, RelevanceJudgment::strong, "fits", "q"});
            return out;
        },
        nullptr, env);

    std::int64_t runs = 0, kept = 0;
    const std::int64_t before = *rewrites;
    for (auto _ : state) {
        // A first run each time, so that the whole ladder is searched.
        state.PauseTiming();
        store->updateMonitor("m1", [](Monitor& m) {
            m.lastHarvestedId.reset();
            return true;
        });
        const std::int64_t reset = *rewrites;
        state.ResumeTiming();
        auto result = runner.run({"m1", "grok", false, false, {}, {}}, Timestamp::now());
        state.PauseTiming();
        kept += result.run.newPosts;
        ++runs;
        state.counters["rewrites"] = static_cast<double>(*rewrites - reset);
        state.ResumeTiming();
    }
    state.counters["keptPerRun"] = static_cast<double>(kept) / static_cast<double>(runs);
    (void)before;
    std::error_code ec;
    fs::remove_all(root, ec);
}
BENCHMARK(MonitorRunKeeping60Posts)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
