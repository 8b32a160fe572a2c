// The backend's two first pages over a large store (50 monitors, 50,000 caught posts, 10,000
// leads): the lead inbox and the monitor feed, after the file changed (read and decoded again)
// and when it did not. Each figure is also printed as a multiple of Boost.JSON's bare parse of
// the same file.

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Harvest/HarvestCacheStore.h"
#include "QuarryEngine/Harvest/HarvestPoolStore.h"
#include "QuarryEngine/Run/RunCacheStore.h"
#include "QuarryEngine/Run/RunScheduleStore.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Voice/VoiceStore.h"

namespace {

using namespace quarry;
namespace fs = std::filesystem;

Timestamp at(std::int64_t s) {
    return Timestamp::fromSeconds(1740821400 + s);
}

TweetData post(int i) {
    return TweetData{
        .postId = std::to_string(1900000000000000000LL + i),
        .url = "https://x.com/author" + std::to_string(i % 10000) + "/status/" +
               std::to_string(1900000000000000000LL + i),
        .accountId = std::to_string(700000 + i % 10000),
        .handle = "author" + std::to_string(i % 10000),
        .displayName = "Author " + std::to_string(i % 10000),
        .authorFollowers = 100 + i % 5000,
        .verified = i % 7 == 0,
        .text = "Does anyone know a good coffee roaster in town? We need about 20kg a week for "
                "the new cafe, post " +
                std::to_string(i),
        .postedAt = at(i * 60),
        .replies = i % 13,
        .reposts = i % 29,
        .likes = i % 97,
        .views = (i * 37) % 10000,
    };
}

struct Fixture {
    fs::path root;
    fs::path file;
    std::string bytes;
    std::shared_ptr<LeadStore> store;
    std::optional<QuarryBackend> backend;
    int nextPost = 0;

    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "quarry-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        file = root / "Monitors" / "monitor-store.json";
        LeadStorePayload payload;
        for (int m = 0; m < 50; ++m) {
            std::string id = "monitor-" + std::to_string(m);
            payload.monitors[id] =
                Monitor{.id = id,
                        .name = "Monitor " + std::to_string(m),
                        .find = "coffee roaster",
                        .filters = MonitorFilters{.tweetType = TweetType::original},
                        .schedule = MonitorSchedule{.kind = MonitorScheduleKind::daily,
                                                    .timezoneIdentifier = "UTC"},
                        .notify = true,
                        .live = true,
                        .createdAt = at(m),
                        .updatedAt = at(m),
                        .revision = 1};
        }
        for (int i = 0; i < 50000; ++i) {
            TweetData p = post(i);
            std::string key = LeadStore::postId(p);
            payload.caughtPosts[key] =
                CaughtPost{.id = key,
                           .post = p,
                           .monitorIds = {"monitor-" + std::to_string(i % 50)},
                           .matchedTerms = {"coffee", "roaster"},
                           .relevance = i % 3 == 0 ? MatchStrength::weak : MatchStrength::strong,
                           .matchReason = "Asks for a roaster",
                           .sourceQuote = "need about 20kg a week",
                           .firstCaughtAt = at(i * 60 + 30),
                           .lastCaughtAt = at(i * 60 + 30),
                           .seen = i % 4 == 0,
                           .starred = i % 5 == 0,
                           .hidden = i % 50 == 0};
            if (i % 5 == 0)
                payload.leads[key] =
                    HarvestedLead{.id = key,
                                  .postId = key,
                                  .accountId = LeadStore::accountId(p),
                                  .monitorIds = {"monitor-" + std::to_string(i % 50)},
                                  .sourcePost = p,
                                  .starredAt = at(i * 60 + 90),
                                  .tags = {"hot"},
                                  .createdAt = at(i * 60 + 90),
                                  .updatedAt = at(i * 60 + 90)};
        }
        fs::create_directories(file.parent_path());
        bytes = CoreJSON::encode(payload);
        std::ofstream(file, std::ios::binary) << bytes;
        store = std::make_shared<LeadStore>(root, LeadStore::PreRewriteHook{},
                                            LeadStore::ChangeNotifier{});
        QuarryBackendConfiguration c;
        c.leadStore = store;
        c.voiceStore = std::make_shared<VoiceStore>(root);
        c.contactStore = std::make_shared<ContactStore>(root);
        c.runCacheStore = std::make_shared<RunCacheStore>(root);
        c.runScheduleStore = std::make_shared<RunScheduleStore>(root);
        c.harvestCacheStore = std::make_shared<HarvestCacheStore>(root);
        c.harvestPoolStore = std::make_shared<HarvestPoolStore>(root);
        backend.emplace(std::move(c));
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // A new modification time: the store must read and decode the file again.
    void touch() {
        static long tick = 0;
        timespec times[2] = {{0, UTIME_OMIT}, {1700000000 + ++tick, 0}};
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    }
};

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
    std::ifstream in(fixture().file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    for (auto _ : state) benchmark::DoNotOptimize(boost::json::parse(text));
}

void LeadInboxChangedFile(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        fixture().touch();
        state.ResumeTiming();
        benchmark::DoNotOptimize(fixture().backend->leadInbox(inboxFirstPage(), at(0)));
    }
}

void LeadInboxUnchangedFile(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture().backend->leadInbox(inboxFirstPage(), at(0)));
}

void MonitorFeedChangedFile(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        fixture().touch();
        state.ResumeTiming();
        benchmark::DoNotOptimize(fixture().backend->monitorFeed(feedFirstPage()));
    }
}

void MonitorFeedUnchangedFile(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(fixture().backend->monitorFeed(feedFirstPage()));
}

BENCHMARK(BareParse)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(LeadInboxChangedFile)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(LeadInboxUnchangedFile)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(MonitorFeedChangedFile)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(MonitorFeedUnchangedFile)->Unit(benchmark::kMillisecond)->MinTime(2);

// Keeps each benchmark's real time per iteration for the ratios.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> nanoseconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                nanoseconds[run.benchmark_name()] =
                    run.real_accumulated_time * 1e9 / static_cast<double>(run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    fixture();
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto find = [&](const std::string& prefix) -> double {
        for (const auto& [name, ns] : reporter.nanoseconds)
            if (name.rfind(prefix, 0) == 0) return ns;
        return 0;
    };
    const double parse = find("BareParse");
    if (parse > 0) {
        std::printf("\nFile: %.1f MB; bare parse %.2f ms.\n",
                    static_cast<double>(fixture().bytes.size()) / 1e6, parse / 1e6);
        for (const char* name : {"LeadInboxChangedFile", "MonitorFeedChangedFile"})
            if (double ns = find(name); ns > 0)
                std::printf("  %-26s %10.3f ms  %8.3fx the bare parse\n", name, ns / 1e6,
                            ns / parse);
        for (const char* name : {"LeadInboxUnchangedFile", "MonitorFeedUnchangedFile"})
            if (double ns = find(name); ns > 0)
                std::printf("  %-26s %10.3f ms  (aim: under 5 ms)\n", name, ns / 1e6);
    }
    benchmark::Shutdown();
    return 0;
}
