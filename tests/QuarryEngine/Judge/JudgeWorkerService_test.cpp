/*
 * Drives the judge service client over real HTTP against a scripted fake on this machine. A batch
 * is submitted first; verdicts the service already holds come back at once, and if posts are still
 * queued the client polls the job until it ends, fails for good, runs out of time or is stopped.
 * The tests follow each of these ways out and compare the outcome, the requests the fake recorded
 * and the captured log lines. The rest covers which endpoints are accepted, how the environment is
 * read, and the synchronous completion, which has no job to poll.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stop_token>
#include <thread>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryEngine/Judge/JudgeWorkerConfig.h"
#include "QuarryEngine/Judge/JudgeWorkerService.h"
#include "tests/support/FakeJudgeService.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using testing::FakeJudgeService;
using Reply = FakeJudgeService::Reply;
using namespace std::chrono_literals;

// Seconds between polls, short enough that a test can go through seven of them quickly. The
// polling test checks the matching 50 ms gap, so the two must change together.
constexpr double fastPoll = 0.05;

// Collects log lines as "category|message". The sink holds a pointer to this object, so the object
// has to outlive every client that was given the sink. The tests read the lines without the lock,
// after judgeBatch has returned.
struct Logged {
    std::mutex mutex;
    std::vector<std::string> lines;
    JudgeWorkerService::LogSink sink() {
        return [this](std::string_view category, std::string_view message) {
            std::lock_guard lock(mutex);
            lines.push_back(std::string(category) + "|" + std::string(message));
        };
    }
};

// The last member, the model, is left empty, which makes the client send its own model. A test
// that wants another sets it on the returned request.
JudgeWorkerBatchRequest batchRequest(JudgeWorkerPriority priority = JudgeWorkerPriority::slow) {
    return {"inst_0123456789abcdef0123456789abcdef",
            "mon-1",
            std::string(64, 'a'),
            "judge these",
            {"101", "102"},
            priority,
            std::nullopt};
}

// Timeout is the poll deadline in seconds. Without a Logged the lines are dropped by an empty
// sink, which keeps them out of the shared log. The fake must already be listening, as its address
// is taken here.
JudgeWorkerService client(const FakeJudgeService& fake, Logged* logged = nullptr,
                          double timeout = 5, std::string token = "") {
    auto service = JudgeWorkerService::make(
        fake.baseURL(), token, "zai-org/GLM-5.2", timeout, fastPoll,
        logged ? logged->sink() : [](auto, auto) {});
    EXPECT_TRUE(service.has_value());
    return *service;
}

TEST(JudgeWorkerService, EndpointRules) {
    struct Case {
        const char* endpoint;
        std::optional<std::string> base;
    };
    // Surrounding white space and a trailing slash are removed, while the spelling of the scheme
    // is kept. Plain http passes for loopback hosts, which covers the whole 127 range such as
    // 127.4.5.6. The host 127.0.0.1.example.com merely begins like a loopback address and is an
    // ordinary DNS name, so it is refused.
    const Case cases[] = {
        {"https://judge.example.com", "https://judge.example.com"},
        {"  https://judge.example.com/v1/ \n", "https://judge.example.com/v1"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://127.4.5.6/x", "http://127.4.5.6/x"},
        {"http://localhost:9/", "http://localhost:9"},
        {"http://[::1]:9", "http://[::1]:9"},
        {"HTTPS://judge.example.com", "HTTPS://judge.example.com"},
        // The bearer token would cross the network readable, or go to a scheme that is not
        // HTTP at all: no client.
        {"http://judge.example.com", std::nullopt},
        {"http://10.0.0.1", std::nullopt},
        {"http://127.0.0.1.example.com", std::nullopt},
        {"ftp://judge.example.com", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"///", std::nullopt},
        {"   ", std::nullopt},
        {"", std::nullopt},
        {"not a url", std::nullopt},
    };
    for (const auto& c : cases) {
        auto service = JudgeWorkerService::make(c.endpoint, "tok", "m", 900, 2);
        // Stops the test on a mismatch, because the comparison below dereferences the expected
        // base whenever a client exists.
        ASSERT_EQ(service.has_value(), c.base.has_value()) << c.endpoint;
        if (service) {
            EXPECT_EQ(service->baseURL(), *c.base) << c.endpoint;
        }
    }
    auto service = JudgeWorkerService::make("https://j.example", "", "m", 900, 2);
    EXPECT_FALSE(service->hasAppToken());
    EXPECT_EQ(service->pollTimeoutSeconds(), 900);
}

TEST(JudgeWorkerService, ConfigurationFromTheEnvironment) {
    // An empty endpoint switches the judge off, and a model of nothing but white space counts as
    // unset and gives the default name.
    const QuarryEnvironment off({{"QUARRY_JUDGE_ENDPOINT", ""}, {"QUARRY_JUDGE_MODEL", "  \n "}});
    EXPECT_FALSE(JudgeWorkerConfig::isEnabled(off));
    EXPECT_FALSE(JudgeWorkerService::fromConfig(off).has_value());
    EXPECT_EQ(JudgeWorkerConfig::model(off), "zai-org/GLM-5.2");
    EXPECT_EQ(JudgeWorkerConfig::appToken(off), "");
    const QuarryEnvironment on({{"QUARRY_JUDGE_ENDPOINT", " https://judge.example/ "},
                                {"QUARRY_JUDGE_MODEL", " glm-x "},
                                {"QUARRY_JUDGE_TOKEN", "t"}});
    EXPECT_TRUE(JudgeWorkerConfig::isEnabled(on));
    // The endpoint is handed on as written, spaces included; trimming it is left to the making of
    // the client. The model, by contrast, is already trimmed here.
    EXPECT_EQ(JudgeWorkerConfig::endpoint(on), " https://judge.example/ ");
    EXPECT_EQ(JudgeWorkerConfig::model(on), "glm-x");
    EXPECT_EQ(JudgeWorkerConfig::appToken(on), "t");
    auto service = JudgeWorkerService::fromConfig(on);
    ASSERT_TRUE(service);
    EXPECT_EQ(service->pollIntervalSeconds(), 2);
    EXPECT_EQ(service->pollTimeoutSeconds(), 900);
    EXPECT_EQ(service->model(), "glm-x");
    // A plain-http endpoint off this machine is refused, though the setting counts as set.
    const auto plain = on.with("QUARRY_JUDGE_ENDPOINT", "http://judge.example");
    // Enabled says that an endpoint was given, not that it is usable, so callers still have to
    // check whether a client came back.
    EXPECT_TRUE(JudgeWorkerConfig::isEnabled(plain));
    EXPECT_FALSE(JudgeWorkerService::fromConfig(plain).has_value());
}

TEST(JudgeWorkerService, SubmitCarriesTheBatchAndAnswersFromTheCache) {
    FakeJudgeService fake("/v1");
    // The final 0 is the number of posts still queued, and with none left the submit reply is the
    // whole answer.
    fake.scriptSubmit(
        {{200, FakeJudgeService::submitted("job-1", {{"101", " Strong"}, {"102", "maybe"}}, 0)}});
    Logged logged;
    auto outcome = client(fake, &logged).judgeBatch(batchRequest(JudgeWorkerPriority::fast));

    ASSERT_TRUE(outcome.success);
    // Fits are normalized for the answer: " Strong" becomes yes after trimming and lowering its
    // case, and the unknown word "maybe" becomes no. The text is compared exactly, so indentation
    // and the order of keys, fit before id, are part of what is fixed.
    EXPECT_EQ(
        outcome.answer,
        "{\n  \"verdicts\": [\n    {\n      \"fit\": \"yes\",\n      \"id\": \"101\"\n    },\n"
        "    {\n      \"fit\": \"no\",\n      \"id\": \"102\"\n    }\n  ]\n}");
    // The cached verdicts keep the service's own wording, in contrast to the normalized answer
    // above.
    EXPECT_EQ(outcome.cachedVerdicts,
              (std::vector<JudgeWorkerVerdict>{{"101", " Strong"}, {"102", "maybe"}}));
    EXPECT_FALSE(outcome.error);
    auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u) << "answered from the cache: no result request";
    const auto& submit = requests[0];
    EXPECT_EQ(submit.method, "POST");
    EXPECT_EQ(submit.target, "/v1/submit");
    EXPECT_EQ(submit.header("content-type"), "application/json");
    EXPECT_FALSE(submit.header("authorization")) << "no token, no Authorization header";
    // Both sides are parsed first, so the order of keys and the spacing in the request do not
    // matter.
    EXPECT_EQ(boost::json::parse(submit.body),
              boost::json::parse(R"({"installId":"inst_0123456789abcdef0123456789abcdef",
                  "monitorId":"mon-1","findFingerprint":")" +
                                 std::string(64, 'a') +
                                 R"(","prompt":"judge these","postIds":["101","102"],
                  "priority":"fast","model":"zai-org/GLM-5.2"})"));
    ASSERT_EQ(logged.lines.size(), 1u);
    // A batch served wholly from the cache is marked dedup_only and has no worker_ms or judged
    // count, since no job ran.
    EXPECT_TRUE(
        logged.lines[0].starts_with("judge|engine=judge-worker ok=true dedup_only=true ms="));
    EXPECT_TRUE(logged.lines[0].ends_with(" cached=2")) << logged.lines[0];
}

TEST(JudgeWorkerService, JobIsPolledAtItsEncodedPathUntilDone) {
    FakeJudgeService fake;
    // The job id is made of characters that would change the meaning of a URL: a slash would split
    // the path, a question mark would begin a query and a hash would begin a fragment.
    fake.scriptSubmit({{200, FakeJudgeService::submitted("job/1?x #%", {{"101", "yes"}}, 3)}});
    // Six replies that must each mean "keep waiting" come before the one that ends the job. Among
    // them, "DONE" shows that the status is matched with its case, and the object without a status
    // shows that a list of verdicts alone does not finish a job.
    fake.scriptResult({{404, "{}"},
                       {500, "oops"},
                       {200, "not json"},
                       {200, FakeJudgeService::result("running")},
                       {200, FakeJudgeService::result("DONE")},
                       {200, R"({"verdicts":[]})"},
                       {200, FakeJudgeService::result(
                                 "done", FakeJudgeService::Verdicts{
                                             {"102", "no"}, {"103", "TRUE"}, {"104", "x"}})}});
    Logged logged;
    auto request = batchRequest();
    request.model = "other-model";
    auto outcome = client(fake, &logged, 5, "f00d").judgeBatch(request);

    ASSERT_TRUE(outcome.success) << (outcome.error ? outcome.error->message : "");
    EXPECT_EQ(outcome.cachedVerdicts, (std::vector<JudgeWorkerVerdict>{{"101", "yes"}}));
    // Cached verdicts come first and the job's follow, each normalized: "TRUE" counts as yes and
    // "x" as no.
    EXPECT_EQ(outcome.answer, JudgeWorkerService::verdictsJSON(
                                  {{"101", "yes"}, {"102", "no"}, {"103", "yes"}, {"104", "no"}}));
    EXPECT_GT(outcome.latencyMs, 0);
    auto submit = fake.requests("/submit");
    ASSERT_EQ(submit.size(), 1u);
    EXPECT_EQ(submit[0].header("authorization"), "Bearer f00d");
    EXPECT_EQ(boost::json::parse(submit[0].body).at("model"), "other-model");
    EXPECT_EQ(boost::json::parse(submit[0].body).at("priority"), "slow");
    auto polls = fake.requests("/result/");
    ASSERT_EQ(polls.size(), 7u);
    for (std::size_t i = 0; i < polls.size(); ++i) {
        // Each reserved character is percent-encoded, the percent sign too: / is %2F, ? is %3F, a
        // space is %20, # is %23 and % is %25.
        EXPECT_EQ(polls[i].target, "/result/job%2F1%3Fx%20%23%25");
        EXPECT_EQ(polls[i].method, "GET");
        EXPECT_EQ(polls[i].header("authorization"), "Bearer f00d");
        // The first poll has no predecessor to measure from. Each later one must arrive at least
        // one poll interval after the one before, whatever reply that one got.
        if (i > 0) {
            EXPECT_GE(polls[i].at - polls[i - 1].at, std::chrono::milliseconds(50));
        }
    }
    ASSERT_EQ(logged.lines.size(), 1u);
    EXPECT_TRUE(logged.lines[0].starts_with("judge|engine=judge-worker ok=true ms="));
    // The reply gave no duration, which is logged as -1. Judged counts the job's three verdicts
    // and leaves out the cached one.
    EXPECT_TRUE(logged.lines[0].ends_with(" worker_ms=-1 cached=1 judged=3")) << logged.lines[0];
}

TEST(JudgeWorkerService, EndedJobsKeepWhatTheyCollected) {
    struct Case {
        std::string result;
        std::string code, message;
        bool retryable;
        std::string logTail;
    };
    // A degraded job is final, whereas one that ended in error may be tried again. The last two
    // rows separate a missing error text, which gets the standard sentence, from an empty one,
    // which is passed on as it is.
    const Case cases[] = {
        {FakeJudgeService::result("degraded", FakeJudgeService::Verdicts{{"102", "yes"}}, 40,
                                  "model overloaded"),
         "JUDGE_DEGRADED", "model overloaded", false, " worker_ms=40 cached=1 judged=1"},
        {FakeJudgeService::result("error"), "RELEVANCE_JUDGE_FAILED",
         "Judge worker could not complete the batch.", true, " worker_ms=-1 cached=1 judged=0"},
        {FakeJudgeService::result("error", std::nullopt, std::nullopt, ""),
         "RELEVANCE_JUDGE_FAILED", "", true, " worker_ms=-1 cached=1 judged=0"},
    };
    for (const auto& c : cases) {
        FakeJudgeService fake;
        fake.scriptSubmit({{200, FakeJudgeService::submitted("j", {{"101", "no"}}, 1)}});
        fake.scriptResult({{200, c.result}});
        Logged logged;
        auto outcome = client(fake, &logged).judgeBatch(batchRequest());
        EXPECT_FALSE(outcome.success);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->code, c.code);
        EXPECT_EQ(outcome.error->message, c.message);
        EXPECT_EQ(outcome.error->retryable, c.retryable);
        EXPECT_FALSE(outcome.error->requiresManual);
        // Even a job without verdicts leaves an answer here, because the submit reply had already
        // brought the one for post 101.
        EXPECT_TRUE(outcome.answer.has_value());
        EXPECT_EQ(outcome.cachedVerdicts.size(), 1u);
        ASSERT_EQ(logged.lines.size(), 1u);
        EXPECT_TRUE(logged.lines[0].starts_with("judge|engine=judge-worker ok=false ms="));
        EXPECT_TRUE(logged.lines[0].ends_with(c.logTail)) << logged.lines[0];
    }
}

TEST(JudgeWorkerService, FailuresBeforeAnAnswerKeepNothing) {
    struct Case {
        const char* label;
        std::vector<Reply> submit, result;
        std::string code, message;
        bool retryable;
        std::size_t resultRequests;
    };
    // Carries a usable verdict for 101 on purpose: the rows that fail while polling must discard
    // it.
    const std::string cachedAndQueued = FakeJudgeService::submitted("j", {{"101", "yes"}}, 1);
    // A failed submit ends the batch before any poll and may be retried. While polling, 404, 429
    // and 503 are waited through, but 400, 401, 403 and 410 end the batch at once and are not
    // retryable. In the row "403 after waiting" three replies are waited out and the fourth ends
    // it, which makes four result requests.
    const std::vector<Case> cases = {
        {"503", {{503, "busy"}}, {}, "JUDGE_HTTP_503", "Judge submit failed (503).", true, 0},
        {"not JSON",
         {{200, "<html>"}},
         {},
         "JUDGE_BAD_RESPONSE",
         "Judge submit returned invalid JSON.",
         true,
         0},
        {"queued as text",
         {{200, R"({"jobId":"j","queued":"3"})"}},
         {},
         "JUDGE_BAD_RESPONSE",
         "Judge submit returned invalid JSON.",
         true,
         0},
        {"array",
         {{200, "[]"}},
         {},
         "JUDGE_BAD_RESPONSE",
         "Judge submit returned invalid JSON.",
         true,
         0},
        {"empty object",
         {{200, "{}"}},
         {},
         "JUDGE_BAD_RESPONSE",
         "Judge submit returned no job id.",
         true,
         0},
        {"empty job id",
         {{200, R"({"jobId":"","queued":2})"}},
         {},
         "JUDGE_BAD_RESPONSE",
         "Judge submit returned no job id.",
         true,
         0},
        {"cached, then a revoked token",
         {{200, cachedAndQueued}},
         {{401, "{}"}},
         "JUDGE_HTTP_401",
         "Judge result request failed (HTTP 401).",
         false,
         1},
        {"400",
         {{200, cachedAndQueued}},
         {{400, "{}"}},
         "JUDGE_HTTP_400",
         "Judge result request failed (HTTP 400).",
         false,
         1},
        {"403 after waiting",
         {{200, cachedAndQueued}},
         {{404, ""}, {429, ""}, {503, ""}, {403, ""}},
         "JUDGE_HTTP_403",
         "Judge result request failed (HTTP 403).",
         false,
         4},
        {"410",
         {{200, cachedAndQueued}},
         {{410, ""}},
         "JUDGE_HTTP_410",
         "Judge result request failed (HTTP 410).",
         false,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FakeJudgeService fake;
        fake.scriptSubmit(c.submit);
        fake.scriptResult(c.result);
        Logged logged;
        auto outcome = client(fake, &logged).judgeBatch(batchRequest());
        // Comparing the whole outcome also proves that the latency stays 0 and that no cached
        // verdict slips through.
        EXPECT_EQ(outcome, (JudgeWorkerBatchOutcome{false,
                                                    std::nullopt,
                                                    {},
                                                    0,
                                                    ErrorEnvelope{c.code, c.message, std::nullopt,
                                                                  std::nullopt, false, c.retryable,
                                                                  std::nullopt, std::nullopt}}));
        EXPECT_EQ(fake.requests("/result/").size(), c.resultRequests);
        // These failures write no log line, unlike a job that ended as degraded or in error.
        EXPECT_TRUE(logged.lines.empty());
    }
}

TEST(JudgeWorkerService, UnreachableServiceAndPollDeadline) {
    FakeJudgeService gone;
    // The client is made while the fake is up, to learn its address; stopping the fake then leaves
    // a port that refuses the exchange.
    auto unreachable = client(gone);
    gone.stop();
    auto outcome = unreachable.judgeBatch(batchRequest());
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, "JUDGE_UNREACHABLE");
    EXPECT_FALSE(outcome.error->message.empty());
    EXPECT_TRUE(outcome.error->retryable);

    // Waiting through every kind of failed result until the deadline.
    FakeJudgeService slow;
    slow.scriptSubmit({{200, FakeJudgeService::submitted("j", {{"101", "yes"}}, 1)}});
    slow.scriptResult(
        {{404, ""}, {500, ""}, {408, ""}, {200, "[]"}, {200, FakeJudgeService::result("queued")}});
    // With 50 ms between polls, 0.4 seconds leaves room for about eight of them, so expecting at
    // least five allows for a slow machine.
    auto timedOut = client(slow, nullptr, 0.4).judgeBatch(batchRequest());
    ASSERT_TRUE(timedOut.error);
    EXPECT_EQ(timedOut.error->code, "JUDGE_TIMEOUT");
    EXPECT_EQ(timedOut.error->message, "Timed out waiting for judge result.");
    // The verdict for 101 came with the submit reply, but a timeout drops it.
    EXPECT_TRUE(timedOut.cachedVerdicts.empty());
    EXPECT_FALSE(timedOut.answer);
    EXPECT_GE(slow.requests("/result/").size(), 5u);

    // A deadline of zero makes no result request at all.
    FakeJudgeService none;
    // Two posts are queued, so the client would have to poll. The deadline is checked before the
    // first result request, not after it.
    none.scriptSubmit({{200, FakeJudgeService::submitted("j", {}, 2)}});
    auto immediate = client(none, nullptr, 0).judgeBatch(batchRequest());
    ASSERT_TRUE(immediate.error);
    EXPECT_EQ(immediate.error->code, "JUDGE_TIMEOUT");
    EXPECT_TRUE(none.requests("/result/").empty());
}

// A port on 127.0.0.1 that takes connections (the kernel completes them) and never answers.
class SilentListener {
public:
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port was left at 0, so the kernel picks a free one and getsockname reads it back
        // into the same structure. The calls depend on this order, and the first failure skips the
        // rest.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no listening socket";
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(fd_); }
    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A stop ends a batch wherever it waits: in the submit exchange with a service that never
// answers, and in the pause between polls (ten minutes long).
TEST(JudgeWorkerService, AStopEndsTheBatchInTheExchangeAndBetweenPolls) {
    // Both servers are set up in each round, but the client is pointed at one of them: the silent
    // one to hang in the submit, the fake to get as far as the pause.
    for (const bool inExchange : {true, false}) {
        SCOPED_TRACE(inExchange ? "exchange" : "poll pause");
        SilentListener silent;
        FakeJudgeService fake;
        fake.scriptSubmit({{200, FakeJudgeService::submitted("j", {}, 2)}});
        fake.scriptResult({{200, FakeJudgeService::result("queued")}});
        // With a deadline of 900 seconds and a pause of 600, neither can run out during the test,
        // so an early return has to come from the stop.
        auto service = JudgeWorkerService::make(inExchange ? silent.baseURL() : fake.baseURL(), "",
                                                "zai-org/GLM-5.2", 900, 600, [](auto, auto) {});
        ASSERT_TRUE(service);
        std::stop_source stop;
        // Declared after the stop source it uses, the thread is joined before that source is
        // destroyed. The 300 ms give the batch time to reach the place where it is meant to wait.
        std::jthread stopper([&] {
            std::this_thread::sleep_for(300ms);
            stop.request_stop();
        });
        auto outcome = service->judgeBatch(batchRequest(), stop.get_token());
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->code, "JUDGE_CANCELLED");
        EXPECT_FALSE(outcome.answer);
        // The single result request shows that the first poll goes out right after the submit, and
        // that the pause comes after it.
        EXPECT_EQ(fake.requests("/result/").size(), inExchange ? 0u : 1u);
    }
}

TEST(JudgeWorkerService, SynchronousCompletion) {
    FakeJudgeService fake("/v1");
    const std::string longBody(1000, 'z');
    // Replies are used up in order, one for each call below, so adding or moving a call means
    // changing this list as well.
    fake.scriptComplete({{200, R"({"answer":" hi ","model":"glm-served","ms":12})"},
                         {200, R"({"answer":"ok","model":7,"ms":"12"})"},
                         {200, R"({"answer":"ok","ms":1.5})"},
                         {200, R"({"answer":""})"},
                         {200, R"(["answer"])"},
                         {500, longBody}});
    auto service = client(fake, nullptr, 5, "tok");

    auto first = service.complete("prompt one");
    ASSERT_TRUE(first.completion);
    EXPECT_FALSE(first.error);
    EXPECT_EQ(first.completion->answer, " hi ");
    EXPECT_EQ(first.completion->model, "glm-served");
    EXPECT_EQ(first.completion->workerReportedMs, 12);
    auto sent = fake.requests().at(0);
    // A completion is posted to the base URL itself, with no /submit behind it; the "sync" member
    // of the body marks it as a completion.
    EXPECT_EQ(sent.target, "/v1");
    EXPECT_EQ(sent.header("authorization"), "Bearer tok");
    EXPECT_EQ(
        boost::json::parse(sent.body),
        boost::json::parse(R"({"prompt":"prompt one","model":"zai-org/GLM-5.2","sync":true})"));

    auto second = service.complete("p", "asked-model");
    ASSERT_TRUE(second.completion);
    // The reply's model is the number 7, not a string, so the name asked for stands in. Its
    // duration is a string and is ignored without failing the call.
    EXPECT_EQ(second.completion->model, "asked-model");
    EXPECT_FALSE(second.completion->workerReportedMs);
    auto third = service.complete("p");
    ASSERT_TRUE(third.completion);
    // With no model in the reply or in the call, the client's own is reported. A duration of 1.5
    // is not a whole number and counts as absent.
    EXPECT_EQ(third.completion->model, "zai-org/GLM-5.2");
    EXPECT_FALSE(third.completion->workerReportedMs);

    // The two rounds take the empty answer and the reply that is an array; both count as no answer
    // at all.
    for (int i = 0; i < 2; ++i) {
        auto bad = service.complete("p");
        ASSERT_TRUE(bad.error);
        EXPECT_FALSE(bad.completion);
        EXPECT_EQ(bad.error->code, "JUDGE_BAD_RESPONSE");
        EXPECT_EQ(bad.error->message, "Judge worker returned no answer.");
    }
    auto failed = service.complete("p");
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->code, "JUDGE_HTTP_500");
    // The error quotes the body but cuts it, here from 1000 characters to 400, so a long error
    // page cannot flood the message.
    EXPECT_EQ(failed.error->message, "Judge worker returned 500. " + std::string(400, 'z'));
    EXPECT_TRUE(failed.error->retryable);

    fake.stop();
    auto unreachable = service.complete("p");
    ASSERT_TRUE(unreachable.error);
    EXPECT_EQ(unreachable.error->code, "JUDGE_UNREACHABLE");
    EXPECT_TRUE(unreachable.error->message.starts_with("Couldn't reach the judge worker: "));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
