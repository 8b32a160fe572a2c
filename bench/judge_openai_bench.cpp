// One batch of 8 posts judged through the chat-completions client against a loopback server
// that speaks the OpenAI wire format, next to a bare libcurl POST of the same request bytes to
// the same server on a kept connection: the difference is what the client (the prompt, the
// request record, the exchange, decoding the completion and validating the verdicts) costs on
// the calling thread. The aim: at most 2x the bare POST's CPU time.

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include "QuarryEngine/Judge/ChatCompletionsJudge.h"
#include "QuarryEngine/Judge/JudgePrompt.h"
#include "tests/support/FakeChatCompletions.h"

namespace {

using namespace quarry;

const std::string benchKey = "sk-bench-key";

Monitor benchMonitor() {
    Monitor m{};
    m.id = "bench";
    m.name = "Designers";
    m.find = "founders hiring designers";
    m.filters = MonitorFilters{
        "en", TweetType::original, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}};
    m.schedule = MonitorSchedule{MonitorScheduleKind::manual, "UTC", {}, {}, {}, {}, {}};
    m.live = true;
    m.createdAt = Timestamp::fromSeconds(1700000000);
    m.updatedAt = m.createdAt;
    m.revision = 1;
    return m;
}

RelevanceJudgeRequest batchOfEight() {
    std::vector<TweetData> posts;
    for (int i = 0; i < 8; ++i) {
        TweetData p{};
        p.postId = std::to_string(1800000000000000000LL + i);
        p.handle = "@author" + std::to_string(i);
        p.text = i % 2 ? "We are a small team looking for a product designer for our app launch"
                       : "Nice weather for designers today, the light is great for photos";
        posts.push_back(std::move(p));
    }
    return RelevanceJudgeRequest::make(benchMonitor(), std::move(posts), 0, true);
}

struct World {
    testing::FakeChatCompletions fake;
    ChatCompletionsJudge judge = make();
    RelevanceJudgeRequest request = batchOfEight();

    ChatCompletionsJudge make() {
        fake.expect(benchKey, "bench-model");
        fake.keepConnections();
        ChatCompletionsJudge::Options o;
        o.baseURL = fake.baseURL();
        o.apiKey = benchKey;
        o.model = "bench-model";
        return ChatCompletionsJudge::make(o).value();
    }
};

World& world() {
    static World w;
    return w;
}

double threadCPUMicroseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

std::size_t keepBody(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// A kept-alive libcurl handle that POSTs fixed bytes: as little client as there can be.
struct BarePost {
    CURL* handle = curl_easy_init();
    curl_slist* headers = nullptr;
    std::string body, answer;
    long status = 0;

    BarePost(const std::string& url, std::string bytes) : body(std::move(bytes)) {
        headers = curl_slist_append(headers, "Content-Type: application/json");
        headers = curl_slist_append(headers, ("Authorization: Bearer " + benchKey).c_str());
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, keepBody);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer);
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    }
    ~BarePost() {
        curl_slist_free_all(headers);
        curl_easy_cleanup(handle);
    }
    bool post() {
        answer.clear();
        if (curl_easy_perform(handle) != CURLE_OK) return false;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        return status == 200;
    }
};

double bareMean = 0, clientMean = 0;
bool callFailed = false;

// A bare POST and a judged batch in turn, so that both meet the same machine load.
void judgeBatchOfEight(benchmark::State& state) {
    World& w = world();
    const std::string prompt =
        JudgePrompt::build(w.request.monitor, w.request.posts, w.request.batchIndex);
    BarePost bare(w.fake.baseURL() + "/chat/completions",
                  w.judge.requestBody(prompt, ChatCompletionsJudge::AnswerFormat::jsonSchema));
    double bareTotal = 0, clientTotal = 0;
    for (auto _ : state) {
        const double start = threadCPUMicroseconds();
        const bool posted = bare.post();
        const double middle = threadCPUMicroseconds();
        RelevanceJudgeResult result = w.judge.judge(w.request);
        const double end = threadCPUMicroseconds();
        if (!posted || !result.success || result.decisions.size() != 8) {
            callFailed = true;
            state.SkipWithError("a call failed");
            break;
        }
        benchmark::DoNotOptimize(result);
        bareTotal += middle - start;
        clientTotal += end - middle;
    }
    const auto calls = static_cast<double>(state.iterations());
    bareMean = bareTotal / calls;
    clientMean = clientTotal / calls;
    state.counters["bareCPUus"] = benchmark::Counter(bareMean);
    state.counters["clientCPUus"] = benchmark::Counter(clientMean);
    state.counters["ratio"] = benchmark::Counter(clientMean / bareMean);
}
BENCHMARK(judgeBatchOfEight)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The aim line comes last, also when there is no figure to judge it by.
    if (bareMean > 0 && !callFailed)
        std::printf("\nchat-completions client, batch of 8: %.1f us CPU vs bare libcurl POST "
                    "%.1f us = %.2fx (aim: at most 2x) -> %s\n",
                    clientMean, bareMean, clientMean / bareMean,
                    clientMean <= 2 * bareMean ? "met" : "missed");
    else
        std::printf("\nchat-completions client, batch of 8: not measured (%s) (aim: at most 2x) "
                    "-> missed\n",
                    callFailed ? "a call failed" : "the benchmark did not run");
    return callFailed ? 1 : 0;
}
