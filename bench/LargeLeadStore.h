#pragma once

// The large store the lead benchmarks read: 50 monitors, 50,000 caught posts and 10,000 leads,
// written once to a file of its own, and the reporter that keeps each figure for the ratios.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Store/LeadStore.h"

namespace quarry::bench {

namespace fs = std::filesystem;

inline Timestamp at(std::int64_t s) {
    return Timestamp::fromSeconds(1740821400 + s);
}

inline TweetData post(int i) {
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

// The store file in a temporary folder of its own, removed with it: `posts` caught posts, every
// `leadEvery`-th of them starred as a lead.
struct LargeLeadStoreFile {
    fs::path root;
    fs::path file;
    std::string bytes;

    // The records: 50 monitors, `posts` caught posts, every `leadEvery`-th starred as a lead.
    static LeadStorePayload payload(int posts = 50000, int leadEvery = 5) {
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
        for (int i = 0; i < posts; ++i) {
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
                           .starred = i % leadEvery == 0,
                           .hidden = i % 50 == 0};
            if (i % leadEvery == 0)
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
        return payload;
    }

    explicit LargeLeadStoreFile(int posts = 50000, int leadEvery = 5) {
        std::string pattern = (fs::temp_directory_path() / "quarry-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        file = root / "Monitors" / "monitor-store.json";
        const LeadStorePayload payload = LargeLeadStoreFile::payload(posts, leadEvery);
        fs::create_directories(file.parent_path());
        bytes = CoreJSON::encode(payload);
        std::ofstream(file, std::ios::binary) << bytes;
    }
    ~LargeLeadStoreFile() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    LargeLeadStoreFile(const LargeLeadStoreFile&) = delete;
    LargeLeadStoreFile& operator=(const LargeLeadStoreFile&) = delete;

    // A new modification time: a store must read and decode the file again.
    void touch() {
        static long tick = 0;
        timespec times[2] = {{0, UTIME_OMIT}, {1700000000 + ++tick, 0}};
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    }

    // The file's text, for the bare parse that every figure is set against.
    std::string text() const {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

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
    // The time of the first benchmark whose name begins with `prefix`; 0 when none ran.
    double find(const std::string& prefix) const {
        for (const auto& [name, ns] : nanoseconds)
            if (name.rfind(prefix, 0) == 0) return ns;
        return 0;
    }
};

} // namespace quarry::bench
