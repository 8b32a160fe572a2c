// The harvest cache's put, which rewrites the whole file under the lock beside it, with tens to
// hundreds of live entries of 10 posts each.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "QuarryEngine/Harvest/HarvestCacheStore.h"

namespace {

using namespace quarry;
namespace fs = std::filesystem;

// Each seed has its own block of ten ids: seed 3 ends in 30 to 39, and seed -1 falls just below
// the block of seed 0.
std::vector<XPost> tenPosts(int seed) {
    std::vector<XPost> posts;
    for (int i = 0; i < 10; ++i) {
        XPost p{};
        const std::string id = std::to_string(1900000000000000000LL + seed * 10 + i);
        p.handle = "author" + std::to_string(i);
        p.text = "Does anyone know a good coffee roaster in town? We need about 20kg a week.";
        p.url = "https://x.com/author" + std::to_string(i) + "/status/" + id;
        p.likes = "1.2k";
        p.views = "15k";
        posts.push_back(std::move(p));
    }
    return posts;
}

void putIntoCacheOf(benchmark::State& state) {
    std::string pattern = (fs::temp_directory_path() / "quarry-bench-XXXXXX").string();
    const fs::path root = ::mkdtemp(pattern.data());
    const Timestamp now = Timestamp::now();
    {
        // The filling store lives only in this block; the measured one is made afterwards on the
        // same folder.
        HarvestCacheStore store(root);
        for (int i = 0; i < state.range(0); ++i)
            store.put("entry" + std::to_string(i), tenPosts(i), 3600, now);
    }
    HarvestCacheStore store(root);
    const auto posts = tenPosts(-1);
    // One key serves every iteration, so the number of distinct keys does not grow with the
    // iteration count: Arg(100) stays at 101.
    for (auto _ : state) store.put("measured", posts, 3600, now);
    fs::remove_all(root);
}
BENCHMARK(putIntoCacheOf)->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
