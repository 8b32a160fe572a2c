// The lead store over a large file: 50 monitors, 50,000 caught posts and 10,000 leads. Each
// figure is also printed as a multiple of Boost.JSON's bare parse of the same file.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include "QuarryEngine/Store/LeadStore.h"
#include "bench/LargeLeadStore.h"

namespace {

using namespace quarry;
using bench::at;
using bench::post;

// Times reads, writes and catching up of one LeadStore over a large store on disk, with a bare
// Boost.JSON parse as the yardstick. The benchmarks share a single Fixture, which main builds
// before the run, and they run in the order they are registered, so later ones also meet the posts
// that earlier ones stored. A second store over the same folder plays the other writer for the
// catch-up pair. The reporter keeps the times, and main reads them back by name to print the
// multiples.
struct Fixture {
    bench::LargeLeadStoreFile data;
    const std::filesystem::path& file = data.file;
    const std::string& bytes = data.bytes;
    // Needs data.root, so it must stay declared after data: members are built in this order and
    // destroyed in reverse, which also closes the store before its data goes.
    std::unique_ptr<LeadStore> store = std::make_unique<LeadStore>(
        data.root, LeadStore::PreRewriteHook{}, LeadStore::ChangeNotifier{});
    // Shared by all the writing benchmarks, so no number is used twice within a range. The ranges
    // start at 60,000 and 200,000 and stay apart while the counter is below 140,000.
    int nextPost = 0;

    void touch() { data.touch(); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BareParse(benchmark::State& state) {
    // Fetched before the loop so that only the parse is timed.
    const std::string text = fixture().data.text();
    for (auto _ : state) benchmark::DoNotOptimize(boost::json::parse(text));
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

void QueryChangedFile(benchmark::State& state) {
    for (auto _ : state) {
        // The touch is kept out of the figure; what counts is the read that follows it.
        state.PauseTiming();
        fixture().touch();
        state.ResumeTiming();
        benchmark::DoNotOptimize(fixture().store->caughtPost("1900000000000012345"));
    }
}

void QueryUnchangedFile(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture().store->caughtPost("1900000000000012345"));
}

void MonitorsUnchangedFile(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(fixture().store->monitors());
}

void UpsertCaughtPost(benchmark::State& state) {
    for (auto _ : state) {
        TweetData p = post(60000 + fixture().nextPost++);
        auto result = fixture().store->upsertCaughtPost(
            "monitor-1", p, {"coffee"}, MatchStrength::strong, "reason", std::nullopt, at(1));
        if (!result.persisted()) state.SkipWithError("upsert not persisted");
    }
}

// The first read after another store's write of one post: caught up with row by row, or read
// whole afresh.
void readAfterOneWrite(benchmark::State& state, bool catchUp) {
    Fixture& f = fixture();
    // Static, so the second store is opened once and not for each benchmark that comes through
    // here.
    static LeadStore writer(f.data.root, LeadStore::PreRewriteHook{}, LeadStore::ChangeNotifier{});
    // Brings the reader up to date first, so that the loop starts from a store that has already
    // read the file.
    benchmark::DoNotOptimize(f.store->caughtPost("1900000000000012345"));
    // The store's count runs on across benchmarks; the difference from this value belongs to this
    // run alone.
    const std::int64_t decodes = f.store->fullDecodes();
    for (auto _ : state) {
        state.PauseTiming();
        TweetData p = post(200000 + f.nextPost++);
        auto written = writer.upsertCaughtPost("monitor-1", p, {"coffee"}, MatchStrength::strong,
                                               "reason", std::nullopt, at(1));
        if (!written.persisted()) state.SkipWithError("upsert not persisted");
        state.ResumeTiming();
        // Comes after the clock is resumed, so the forced reload is part of the measured time.
        if (!catchUp) f.store->reloadFromDisk();
        // Asks for the post just written, which the reader can't answer from what it held before
        // the write.
        benchmark::DoNotOptimize(f.store->caughtPost(p.postId));
    }
    // A total over all iterations, not a mean: ten iterations that each decode the file once would
    // show 10.
    state.counters["wholeDecodes"] = static_cast<double>(f.store->fullDecodes() - decodes);
}

void CatchUpWithOneWrite(benchmark::State& state) {
    readAfterOneWrite(state, true);
}

void DecodeAfterOneWrite(benchmark::State& state) {
    readAfterOneWrite(state, false);
}

void FeedPage(benchmark::State& state) {
    // With no cursor and a limit of 20, each iteration asks for the same first page.
    MonitorFeedRequest request{.monitorId = std::nullopt,
                               .match = MonitorFeedMatch::strong,
                               .sort = MonitorFeedSort::newest,
                               .unseenOnly = false,
                               .includeHidden = false,
                               .limit = 20,
                               .cursor = std::nullopt,
                               .allPosts = false,
                               .includeFullPosts = false};
    for (auto _ : state) benchmark::DoNotOptimize(fixture().store->feed(request));
}

BENCHMARK(BareParse)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(QueryChangedFile)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(QueryUnchangedFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(MonitorsUnchangedFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(UpsertCaughtPost)->Unit(benchmark::kMillisecond)->MinTime(2);
// Each write it waits for rewrites the whole file, so a fixed count keeps the run short.
BENCHMARK(CatchUpWithOneWrite)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(DecodeAfterOneWrite)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(FeedPage)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Builds the large store now, so that its cost does not fall into the first benchmark.
    fixture();
    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto find = [&](const std::string& prefix) { return reporter.find(prefix); };
    // Looked up by prefix because the library adds settings to the name, such as a minimum time or
    // a fixed iteration count.
    const double parse = find("BareParse");
    // Without a time for the bare parse there is nothing to divide by, so the whole table is left
    // out. At a parse of 200 ms, a figure of 5 ms prints as 0.0250x.
    if (parse > 0) {
        std::printf("\nFile: %.1f MB. Each figure as a multiple of the bare parse (%.2f ms):\n",
                    static_cast<double>(fixture().bytes.size()) / 1e6, parse / 1e6);
        for (const char* name :
             {"QueryChangedFile", "QueryUnchangedFile", "MonitorsUnchangedFile", "UpsertCaughtPost",
              "CatchUpWithOneWrite", "DecodeAfterOneWrite", "FeedPage"})
            if (double ns = find(name); ns > 0)
                std::printf("  %-22s %12.3f ms  %10.4fx\n", name, ns / 1e6, ns / parse);
    }
    // Compares the pair directly, so it also works when the bare parse was filtered out. 12 ms
    // against 240 ms gives 0.05 and "met".
    const double whole = find("DecodeAfterOneWrite");
    const double catchUp = find("CatchUpWithOneWrite");
    if (whole > 0 && catchUp > 0) {
        // Catching up with one post should cost a small part of decoding the file again.
        const double ratio = catchUp / whole;
        std::printf("\nAfter another store's one-post write, catching up row by row "
                    "costs %.4fx the whole decode (aim: at most 0.2x) -> %s\n",
                    ratio, ratio <= 0.2 ? "met" : "missed");
    }
    benchmark::Shutdown();
    return 0;
}
