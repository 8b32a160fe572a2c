// Our codec against Boost.JSON's own parse and serialize over the same monitor-like documents.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/JSON/Record.h"

namespace quarry {

// Builds one set of synthetic monitor records and times CoreJSON and Boost.JSON on it in both
// directions. The records are encoded to a text and the text is parsed to a Boost tree, each step
// held in a function-local static made from the one before, so the four benchmarks share one
// content. The reporter collects their times by benchmark name while the console table is printed.
// After the run, main divides our times by Boost's, for the pairs that both ran.
QY_ENUM(BenchScheduleKind, (hourly, "hourly"), (everyThreeHours, "every_3_hours"), (daily, "daily"))

struct BenchSchedule {
    BenchScheduleKind kind;
    std::string timezoneIdentifier;
    std::optional<std::int64_t> hour;
    std::optional<std::int64_t> minute;
    std::optional<bool> adaptive;
    bool operator==(const BenchSchedule&) const = default;
};
QY_RECORD(BenchSchedule, kind, timezoneIdentifier, hour, minute, adaptive)

struct BenchSlice {
    std::string sinceId;
    std::optional<std::string> maxId;
    Timestamp failedAt;
    std::int64_t attempts;
    bool operator==(const BenchSlice&) const = default;
};
QY_RECORD(BenchSlice, sinceId, maxId, failedAt, attempts)

struct BenchMonitor {
    std::string id;
    std::string name;
    std::string find;
    std::vector<std::string> keywords;
    std::optional<std::string> xOperators;
    BenchSchedule schedule;
    bool live;
    std::int64_t revision;
    Timestamp createdAt;
    std::optional<Timestamp> lastRunAt;
    std::optional<std::string> highWaterPostId;
    std::vector<BenchSlice> pendingHarvestSlices;
    double minRelevance;
    std::map<std::string, std::int64_t> counters;
    bool operator==(const BenchMonitor&) const = default;
};
QY_RECORD(BenchMonitor, id, name, find, keywords, xOperators, schedule, live, revision, createdAt,
          lastRunAt, highWaterPostId, pendingHarvestSlices, minRelevance, counters)

namespace {

// Each value comes from the index or is a constant, with no clock or random source, so two runs
// measure the same document.
std::vector<BenchMonitor> makeMonitors(std::size_t n) {
    std::vector<BenchMonitor> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Built on its own: g++ 12 takes a nested braced schedule for one that may be used
        // uninitialised.
        const BenchSchedule schedule{BenchScheduleKind::everyThreeHours, "Europe/Berlin", 9, 30,
                                     i % 2 == 0};
        // The braces fill members in declaration order, so a new member in BenchMonitor needs its
        // value at the same place here. For i = 5 this gives "mon-5", live true (5 % 3 is 2),
        // revision 6, a relevance of 0.255 and a "strong" counter of 5.
        BenchMonitor m{"mon-" + std::to_string(i),
                       "Founders hiring designers #" + std::to_string(i),
                       "founders who say they are hiring a product designer / brand designer",
                       {"hiring", "designer", "founder", "seed"},
                       "(hiring OR \"looking for\") designer -is:retweet lang:en",
                       schedule,
                       i % 3 != 0,
                       static_cast<std::int64_t>(i % 7 + 1),
                       Timestamp::fromSeconds(1740000000 + static_cast<std::int64_t>(i)),
                       Timestamp::fromSeconds(1741000000 + static_cast<std::int64_t>(i)),
                       std::to_string(1800000000000000000ULL + i * 4194304ULL),
                       {},
                       0.25 + static_cast<double>(i % 100) / 1000.0,
                       {{"strong", static_cast<std::int64_t>(i % 13)}, {"weak", 3}}};
        // One record in four (i = 0, 4, 8 and so on) carries a slice with an absent maxId; the
        // rest keep an empty list, so the text holds both shapes.
        if (i % 4 == 0)
            m.pendingHarvestSlices.push_back(
                {"1800000000000000000", std::nullopt, Timestamp::fromSeconds(1741000000), 2});
        out.push_back(std::move(m));
    }
    return out;
}

const std::vector<BenchMonitor>& monitors() {
    static const auto m = makeMonitors(40000);
    return m;
}
// CoreJSON writes the text that both parsers then read, so neither side gets a friendlier input.
const std::string& text() {
    static const std::string t = CoreJSON::encode(monitors());
    return t;
}
const boost::json::value& tree() {
    static const boost::json::value v = boost::json::parse(text());
    return v;
}

void BM_BoostParse(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(boost::json::parse(text()));
    // Iterations times text size lets the library print a rate in bytes a second beside the time.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}
void BM_QuarryDecode(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(CoreJSON::decode<std::vector<BenchMonitor>>(text()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}
// Starts from a finished tree, while our encoder starts from typed records; the ratio compares the
// two starting points as well as the writing.
void BM_BoostSerialize(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(boost::json::serialize(tree()));
}
void BM_QuarryEncode(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(CoreJSON::encode(monitors()));
}
// The function name becomes the name in the report, and main looks the times up by these exact
// strings. All four share one unit, so it cancels out in the ratios.
BENCHMARK(BM_BoostParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuarryDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoostSerialize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuarryEncode)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override {
        // A later run with the same name replaces the earlier time.
        for (const auto& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace
} // namespace quarry

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Asking for the sizes also builds the records and the text here, before any timing starts.
    std::printf("document: %zu records, %.1f MB\n", quarry::monitors().size(),
                static_cast<double>(quarry::text().size()) / 1e6);
    quarry::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.times;
    // A command-line filter can leave out either half of a pair, and indexing the map would then
    // insert a zero. With 300 ms to decode and 200 ms to parse this prints 1.50x; below 1 ours is
    // faster.
    if (t.count("BM_BoostParse") && t.count("BM_QuarryDecode"))
        std::printf("decode / bare parse: %.2fx\n", t["BM_QuarryDecode"] / t["BM_BoostParse"]);
    if (t.count("BM_BoostSerialize") && t.count("BM_QuarryEncode"))
        std::printf("encode / serialize:  %.2fx\n", t["BM_QuarryEncode"] / t["BM_BoostSerialize"]);
    return 0;
}
