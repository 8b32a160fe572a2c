// The backend's two first pages over a large store (50 monitors, 50,000 caught posts, 10,000
// leads): the lead inbox and the monitor feed, after the file changed (read and decoded again)
// and when it did not. Each figure is also printed as a multiple of Boost.JSON's bare parse of
// the same file.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include "QuarryEngine/Backend/LeadService.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Backend/QuarryBackendConfiguration.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Harvest/HarvestCacheStore.h"
#include "QuarryEngine/Harvest/HarvestPoolStore.h"
#include "QuarryEngine/Run/RunCacheStore.h"
#include "QuarryEngine/Run/RunScheduleStore.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Voice/VoiceStore.h"
#include "bench/LargeLeadStore.h"

namespace {

using namespace quarry;
using bench::at;

// Members are built in the order written and destroyed in reverse: the data file must exist before
// the backend is made on its folder, and the backend is gone before that folder is removed.
struct Fixture {
    bench::LargeLeadStoreFile data;
    // Refers to the text as first written; touch() changes only the file's time, so the size
    // printed at the end still holds.
    const std::string& bytes = data.bytes;
    // Optional because the configuration is put together in the constructor's body, after the
    // members are initialised.
    std::optional<QuarryBackend> backend;

    Fixture() {
        const auto& root = data.root;
        QuarryBackendConfiguration c{QuarryEnvironment({{"QUARRY_HOME", root.string()}}),
                                     std::make_shared<LeadStore>(root, LeadStore::PreRewriteHook{},
                                                                 LeadStore::ChangeNotifier{}),
                                     std::make_shared<VoiceStore>(root),
                                     std::make_shared<ContactStore>(root)};
        // These stores get the same temporary root as the lead store, so that the benchmark works
        // on one folder.
        c.runCacheStore = std::make_shared<RunCacheStore>(root);
        c.runScheduleStore = std::make_shared<RunScheduleStore>(root);
        c.harvestCacheStore = std::make_shared<HarvestCacheStore>(root);
        c.harvestPoolStore = std::make_shared<HarvestPoolStore>(root);
        backend.emplace(std::move(c));
    }

    void touch() { data.touch(); }
};

// Built on the first call and shared by the benchmarks; it is destroyed after main returns, which
// removes the temporary folder.
Fixture& fixture() {
    static Fixture f;
    return f;
}

LeadInboxFilter inboxFirstPage() {
    return LeadInboxFilter{.state = LeadInboxState::active,
                           .reply = LeadReplyFilter::all,
                           .age = LeadAgeWindow::any,
                           .sort = LeadInboxSort::newestPost,
                           .limit = 50};
}

// Of the 50,000 generated posts 33,333 are strong (i % 3 is not 0) and 666 of those are hidden, so
// 32,667 are both strong and visible, against a page of 20.
MonitorFeedRequest feedFirstPage() {
    return MonitorFeedRequest{.monitorId = std::nullopt,
                              .match = MonitorFeedMatch::strong,
                              .sort = MonitorFeedSort::newest,
                              .unseenOnly = false,
                              .includeHidden = false,
                              .limit = 20,
                              .cursor = std::nullopt,
                              .allPosts = false,
                              .includeFullPosts = false};
}

void BareParse(benchmark::State& state) {
    // Read once before the loop, so that the figure holds parsing and freeing the value but no
    // file access.
    const std::string text = fixture().data.text();
    for (auto _ : state) benchmark::DoNotOptimize(boost::json::parse(text));
}

void LeadInboxChangedFile(benchmark::State& state) {
    for (auto _ : state) {
        // The clock stops around the touch, so that only the page request is timed. Each touch
        // sets a time one second later than the last, even across benchmarks, so no iteration
        // meets an earlier time again.
        state.PauseTiming();
        fixture().touch();
        state.ResumeTiming();
        benchmark::DoNotOptimize(fixture().backend->leads().leadInbox(inboxFirstPage(), at(0)));
    }
}

// The file is left alone here. In the registered order the changed-file benchmark has run just
// before, so this same backend has already read the file at its present time.
void LeadInboxUnchangedFile(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture().backend->leads().leadInbox(inboxFirstPage(), at(0)));
}

void MonitorFeedChangedFile(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        fixture().touch();
        state.ResumeTiming();
        benchmark::DoNotOptimize(fixture().backend->monitors().monitorFeed(feedFirstPage()));
    }
}

void MonitorFeedUnchangedFile(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture().backend->monitors().monitorFeed(feedFirstPage()));
}

// MinTime adds a suffix to the reported name, as in "BareParse/min_time:2.000", which is why main
// looks figures up by prefix.
BENCHMARK(BareParse)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(LeadInboxChangedFile)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(LeadInboxUnchangedFile)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(MonitorFeedChangedFile)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(MonitorFeedUnchangedFile)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Builds the store before any benchmark starts, so that its cost falls in no figure.
    fixture();
    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto find = [&](const std::string& prefix) { return reporter.find(prefix); };
    const double parse = find("BareParse");
    // The time is 0 when a filter left BareParse out; the whole summary is then skipped, since the
    // ratios divide by it.
    if (parse > 0) {
        std::printf("\nFile: %.1f MB; bare parse %.2f ms.\n",
                    static_cast<double>(fixture().bytes.size()) / 1e6, parse / 1e6);
        // With a parse of 400 ms, a page that takes 600 ms prints as 1.500x.
        for (const char* name : {"LeadInboxChangedFile", "MonitorFeedChangedFile"})
            if (double ns = find(name); ns > 0)
                std::printf("  %-26s %10.3f ms  %8.3fx the bare parse (aim: 1.5x)\n", name,
                            ns / 1e6, ns / parse);
        for (const char* name : {"LeadInboxUnchangedFile", "MonitorFeedUnchangedFile"})
            if (double ns = find(name); ns > 0)
                std::printf("  %-26s %10.3f ms  (aim: 1 ms)\n", name, ns / 1e6);
    }
    benchmark::Shutdown();
    return 0;
}
