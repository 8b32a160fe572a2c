// A first run's harvest of 8 rungs through the X API client against a loopback fake of the
// recent search, next to a bare GET of the same answer: the difference is what our client
// (request building, the vault read, the exchange, decoding and mapping, and the durable read
// counter) adds to each call. The support folder is made under TMPDIR: on a RAM file system the
// counter's flushes to disk drop out of the figures.

#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryEngine/Grok/GrokHealth.h"
#include "QuarryEngine/Harvest/HarvestExecutor.h"
#include "QuarryEngine/Harvest/HarvestPlanner.h"
#include "QuarryEngine/Platform/HttpClient.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Search/XAPICredentialStore.h"
#include "QuarryEngine/Search/XAPISearchService.h"
#include "tests/support/FakeXAPI.h"

namespace {

using namespace quarry;
namespace fs = std::filesystem;

constexpr std::int64_t callLimit = 10;
const std::string operators = "coffee roaster";

// One fake, one support folder and one client for the whole program.
struct World {
    fs::path root;
    testing::FakeXAPI fake;
    std::shared_ptr<XAPISearchService> client;

    World() {
        std::string pattern = (fs::temp_directory_path() / "quarry-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        // The program's log goes to its own support folder, as a program's main says.
        QYLog::shared().start(QuarryEnvironment({{"QUARRY_HOME", root.string()}}));
        // Every call comes back full, so the executor descends all 8 rungs.
        fake.setEcho(callLimit);
        fake.keepConnections();
        auto vault = std::make_shared<XAPICredentialStore>(
            root / "Settings" / "credentials.enc", root / "Settings" / "credentials-xapi-meta.json",
            [] { return std::optional<std::string>("bench-machine-secret"); });
        if (!vault->saveBearerToken("bench-bearer-token", true).ok()) std::abort();
        auto health = std::make_shared<GrokHealth>(root / "Settings" / "grok-health.json");
        client = std::make_shared<XAPISearchService>(
            vault, XAPISearchService::Fetcher{},
            XAPISearchService::Settings{fake.baseURL(), health});
    }
    ~World() { fs::remove_all(root); }
};

World& world() {
    static World w;
    return w;
}

// The fake's own answer time, with as little client as there can be: one kept-alive GET of
// the target our client sent.
void bareGetOfTheFake(benchmark::State& state) {
    World& w = world();
    w.client->search(XAPIQueryAdapter::adapt(operators, callLimit), "x-api");
    const std::string target = w.fake.requests().back().target;
    httplib::Client http(w.fake.baseURL());
    http.set_keep_alive(true);
    for (auto _ : state) {
        auto answer = http.Get(target);
        if (!answer || answer->status != 200) state.SkipWithError("the fake did not answer");
        benchmark::DoNotOptimize(answer);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bareGetOfTheFake)->Unit(benchmark::kMicrosecond);

double threadCPUMicroseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// A bare GET and a client search in turn, so that both meet the same machine load; the
// counters give their CPU time per call and what the client adds.
void clientAddsPerCall(benchmark::State& state) {
    World& w = world();
    const auto request = XAPIQueryAdapter::adapt(operators, callLimit);
    w.client->search(request, "x-api");
    const std::string target = w.fake.requests().back().target;
    httplib::Client http(w.fake.baseURL());
    http.set_keep_alive(true);
    double bare = 0, client = 0;
    for (auto _ : state) {
        double start = threadCPUMicroseconds();
        auto answer = http.Get(target);
        double middle = threadCPUMicroseconds();
        auto result = w.client->search(request, "x-api");
        double end = threadCPUMicroseconds();
        if (!answer || answer->status != 200 || !result.success)
            state.SkipWithError("a call failed");
        benchmark::DoNotOptimize(answer);
        benchmark::DoNotOptimize(result);
        bare += middle - start;
        client += end - middle;
    }
    const auto calls = static_cast<double>(state.iterations());
    state.counters["bareCPUus"] = benchmark::Counter(bare / calls);
    state.counters["clientCPUus"] = benchmark::Counter(client / calls);
    state.counters["addedCPUus"] = benchmark::Counter((client - bare) / calls);
}
BENCHMARK(clientAddsPerCall)->Unit(benchmark::kMicrosecond);

// One search through our client.
void oneClientSearch(benchmark::State& state) {
    World& w = world();
    const auto request = XAPIQueryAdapter::adapt(operators, callLimit);
    for (auto _ : state) {
        auto result = w.client->search(request, "x-api");
        if (!result.success || result.posts.size() != callLimit)
            state.SkipWithError("the search failed");
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(oneClientSearch)->Unit(benchmark::kMicrosecond);

// The same search with the token handed in: what the client costs without the vault read.
void oneClientSearchWithoutTheVault(benchmark::State& state) {
    World& w = world();
    const auto request = XAPIQueryAdapter::adapt(operators, callLimit);
    const std::optional<std::string> token = "bench-bearer-token";
    for (auto _ : state) {
        auto result = w.client->search(request, "x-api", token);
        if (!result.success) state.SkipWithError("the search failed");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(oneClientSearchWithoutTheVault)->Unit(benchmark::kMicrosecond);

// The same search with a new connection for every call, as a client without kept connections
// makes it.
void oneClientSearchOnNewConnections(benchmark::State& state) {
    World& w = world();
    XAPISearchService fresh(
        w.client->credentialStore(), [](const HttpRequest& http) { return HttpClient::send(http); },
        XAPISearchService::Settings{
            w.fake.baseURL(),
            std::make_shared<GrokHealth>(w.root / "Settings" / "grok-health.json")});
    const auto request = XAPIQueryAdapter::adapt(operators, callLimit);
    for (auto _ : state) {
        auto result = fresh.search(request, "x-api");
        if (!result.success) state.SkipWithError("the search failed");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(oneClientSearchOnNewConnections)->Unit(benchmark::kMicrosecond);

// The read counter every successful search stores (a whole-file atomic rewrite).
void readCounterOfOneSearch(benchmark::State& state) {
    World& w = world();
    auto health = std::make_shared<GrokHealth>(w.root / "Settings" / "grok-health.json");
    for (auto _ : state) benchmark::DoNotOptimize(health->recordXApiRead(callLimit));
}
BENCHMARK(readCounterOfOneSearch)->Unit(benchmark::kMicrosecond);

// Opening the vault, which every search with the stored token does.
void vaultRead(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        auto token = w.client->credentialStore()->loadBearerToken();
        if (!token.ok()) state.SkipWithError("the vault did not open");
        benchmark::DoNotOptimize(token);
    }
}
BENCHMARK(vaultRead)->Unit(benchmark::kMicrosecond);

// Plan a first run (a day back, 8 rungs) and execute it through the client, without a cache.
void planAndExecuteEightRungs(benchmark::State& state) {
    World& w = world();
    HarvestExecutor::Environment env;
    env.sleep = [](std::chrono::duration<double>) {};
    env.jitter = [] { return 0.0; };
    env.log = [](const std::string&) {};
    env.workingDir = [&w] { return QuarryPaths::ensureDirectory(w.root / "Scratch").string(); };
    HarvestExecutor executor([&w](const XSearchRequest& request,
                                  const HarvestExecutor::TurnEventSink&,
                                  std::stop_token) { return w.client->search(request); },
                             nullptr, w.root, env);
    std::int64_t calls = 0;
    for (auto _ : state) {
        const Timestamp now = Timestamp::now();
        HarvestExecutor::Request request;
        request.operators = operators;
        request.plannedCalls = HarvestPlanner::plan(operators, HarvestPlanner::Window{}, now,
                                                    callLimit, HarvestPlanner::maxRungs);
        request.monitorId = "bench";
        request.model = "x-api";
        request.now = now;
        auto outcome = executor.execute(request);
        if (outcome.executedCallCount != 8 || outcome.rungFailCount != 0)
            state.SkipWithError("the harvest did not run 8 full rungs");
        calls += outcome.executedCallCount;
    }
    state.SetItemsProcessed(calls);
    state.counters["callsPerHarvest"] =
        benchmark::Counter(static_cast<double>(calls) / static_cast<double>(state.iterations()));
}
BENCHMARK(planAndExecuteEightRungs)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
