// One monitor run that keeps 60 new posts, over the large store (50,000 caught posts, 10,000
// leads): how long the run takes, of real and of our own (process CPU) time, and how many times
// it rewrites the store file (the "rewrites" counter, counted by the pre-rewrite hook), which
// stays the same however many posts the run keeps. The reference is the floor of one rewrite:
// the store's text written atomically, with nothing encoded.

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include <benchmark/benchmark.h>

#include "LargeLeadStore.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Post/Snowflake.h"
#include "QuarryEngine/Grok/GrokHealth.h"
#include "QuarryEngine/Grok/GrokPreferences.h"
#include "QuarryEngine/Monitor/MonitorRunner.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Store/LeadStore.h"

namespace {

using namespace quarry;
namespace fs = std::filesystem;

bench::LargeLeadStoreFile& fixture() {
    static bench::LargeLeadStoreFile file;
    return file;
}

// This process's CPU time, every thread counted: the run's own work, whoever does it.
double processCPUSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string idAt(std::int64_t ms) {
    return std::to_string((ms - Snowflake::epochMs) << 22);
}

void MonitorRunKeeping60Posts(benchmark::State& state) {
    const fs::path root = fixture().root;
    // The program's log goes to the fixture's support folder, as a program's main says.
    QYLog::shared().start(QuarryEnvironment({{"QUARRY_HOME", root.string()}}));
    auto rewrites = std::make_shared<std::int64_t>(0);
    auto store = std::make_shared<LeadStore>(
        root,
        [rewrites]() -> std::optional<std::string> {
            ++*rewrites;
            return std::nullopt;
        },
        [] {});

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
    if (auto saved = store->saveMonitor(monitor); !saved.ok()) {
        state.SkipWithError(saved.error().message.c_str());
        return;
    }

    std::int64_t batch = 0;
    MonitorRunner::Environment env;
    env.grokHealth = std::make_shared<GrokHealth>(root / "Settings/grok-health.json");
    env.executor.sleep = [](std::chrono::duration<double>) {};
    env.executor.workingDir = [root] {
        return QuarryPaths::ensureDirectory(root / "Scratch").string();
    };
    env.preferences = [root] {
        return GrokPreferencesFile::load(root / "Settings" / "grok-preferences.json");
    };
    MonitorRunner runner(
        store, root,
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

    std::int64_t runs = 0, kept = 0, rewritten = 0;
    double cpu = 0;
    for (auto _ : state) {
        // A first run each time, so that the whole ladder is searched.
        state.PauseTiming();
        auto reset = store->updateMonitor("m1", [](Monitor& m) {
            m.lastHarvestedId.reset();
            return true;
        });
        if (!reset.ok()) {
            state.SkipWithError(reset.error().message.c_str());
            return;
        }
        const std::int64_t before = *rewrites;
        const double cpuBefore = processCPUSeconds();
        state.ResumeTiming();
        auto result = runner.run({"m1", "grok", false, false, {}, {}}, Timestamp::now());
        state.PauseTiming();
        cpu += processCPUSeconds() - cpuBefore;
        kept += result.run.newPosts;
        rewritten += *rewrites - before;
        ++runs;
        state.ResumeTiming();
    }
    state.counters["rewrites"] = static_cast<double>(rewritten) / static_cast<double>(runs);
    state.counters["keptPerRun"] = static_cast<double>(kept) / static_cast<double>(runs);
    state.counters["cpuMsPerRun"] = cpu * 1e3 / static_cast<double>(runs);
}

// The unavoidable part of one rewrite: the file's bytes written beside it, synced and renamed.
void OneAtomicWriteOfTheStore(benchmark::State& state) {
    const fs::path target = fixture().root / "Monitors" / "reference-copy.json";
    for (auto _ : state) benchmark::DoNotOptimize(Files::writeAtomically(target, fixture().bytes));
    std::error_code ec;
    fs::remove(target, ec);
}

BENCHMARK(OneAtomicWriteOfTheStore)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(MonitorRunKeeping60Posts)->Unit(benchmark::kMillisecond)->Iterations(3);

// Keeps the counters of each benchmark as well as its real time, for the summary.
class CountingReporter : public bench::RecordingReporter {
public:
    std::map<std::string, std::map<std::string, double>> counters;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                for (const auto& [name, counter] : run.counters)
                    counters[run.benchmark_name()][name] = counter.value;
        RecordingReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    fixture();
    CountingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double floor = reporter.find("OneAtomicWriteOfTheStore");
    for (auto& [name, counters] : reporter.counters) {
        if (name.rfind("MonitorRunKeeping60Posts", 0) != 0) continue;
        const double real = reporter.nanoseconds[name];
        std::printf("\nFile: %.1f MB. One run keeping 60 posts: %.0f ms real, %.0f ms of our own "
                    "(process CPU) time, %.0f rewrites of the store; %.2fx one atomic write of "
                    "the store's text (%.1f ms)\n",
                    static_cast<double>(fixture().bytes.size()) / 1e6, real / 1e6,
                    counters["cpuMsPerRun"], counters["rewrites"], floor > 0 ? real / floor : 0.0,
                    floor / 1e6);
    }
    benchmark::Shutdown();
    return 0;
}
