// Writes the large lead store of the benchmarks (bench/LargeLeadStore.h) into a support folder
// of the caller's choosing, for the scripts that run whole programs over it; or, over such a
// folder, records one monitor run that stores 60 new posts and prints the CPU it took.
//
// usage: large_store_file QUARRY_HOME [posts] [--exchange]
//          writes the database (or, with --exchange, the monitor-store.json exchange file);
//          prints the file's path
//        large_store_file --record-run QUARRY_HOME
//          prints the process's CPU milliseconds (user and system) for the whole run

#include <sys/resource.h>
#include <unistd.h>

#include <ctime>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "QuarryEngine/Store/LeadStoreDatabase.h"
#include "bench/LargeLeadStore.h"

namespace {

double cpuMilliseconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// A run of one monitor that catches 60 posts never seen before, stored as the runner stores them.
int recordRun(const std::filesystem::path& root) {
    std::srand(static_cast<unsigned>(::getpid() ^ ::time(nullptr)));
    const double before = cpuMilliseconds();
    quarry::LeadStore store(root, {}, [] {});
    std::vector<quarry::CaughtPostUpsert> items;
    for (int k = 0; k < 60; ++k) {
        quarry::TweetData post = quarry::bench::post(5'000'000 + k + std::rand() % 1000 * 100);
        items.push_back(quarry::CaughtPostUpsert{
            post, {"coffee"}, quarry::MatchStrength::strong, "asks", std::nullopt, {}});
    }
    quarry::MonitorRun run{};
    run.id = "bench-run-" + std::to_string(std::rand());
    run.monitorId = "monitor-0";
    run.startedAt = quarry::bench::at(0);
    auto stored = store.recordRun("monitor-0", items, quarry::bench::at(1), run,
                                  [](const auto& catches, quarry::Monitor*, quarry::MonitorRun& r) {
                                      r.newPosts = static_cast<std::int64_t>(catches.size());
                                      return false;
                                  });
    if (!stored.ok()) {
        std::fprintf(stderr, "the run was not stored: %s\n", stored.error().message.c_str());
        return 1;
    }
    std::printf("%.1f\n", cpuMilliseconds() - before);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--record-run") return recordRun(argv[2]);
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s QUARRY_HOME [posts] [--exchange]\n", argv[0]);
        return 2;
    }
    const int posts = argc >= 3 ? std::atoi(argv[2]) : 50000;
    const bool exchange = argc == 4 && std::string(argv[3]) == "--exchange";
    const auto monitors = std::filesystem::path(argv[1]) / "Monitors";
    std::filesystem::create_directories(monitors);
    const quarry::LeadStorePayload payload = quarry::bench::LargeLeadStoreFile::payload(posts);
    if (exchange) {
        const auto file = monitors / "monitor-store.json";
        std::ofstream out(file, std::ios::binary);
        out << quarry::CoreJSON::encode(payload);
        out.close();
        if (!out) {
            std::fprintf(stderr, "could not write %s\n", file.c_str());
            return 1;
        }
        std::printf("%s\n", file.c_str());
        return 0;
    }
    const auto file = monitors / "monitor-store.sqlite";
    if (auto made = quarry::LeadStoreDatabase::create(file, payload); !made.ok()) {
        std::fprintf(stderr, "could not write %s: %s\n", file.c_str(),
                     made.error().message.c_str());
        return 1;
    }
    std::printf("%s\n", file.c_str());
    return 0;
}
