/*
 * Hands judging work to a web service over HTTP and turns the replies into verdicts or error
 * envelopes. make() checks the endpoint and fills in the settings, which the calls then only read.
 * judgeBatch() calls submit(), returns at once if nothing is queued and cached verdicts came back,
 * and otherwise passes the job id to poll() and joins the polled verdicts onto the cached ones.
 * complete() bypasses that pair and gets its answer from a single POST to the base URL. Each
 * request goes out through send(), so a supplied session sees them all.
 */
#include "QuarryEngine/Judge/JudgeWorkerService.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "QuarryCore/Encoding/PercentEncoding.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryCore/Time/Elapsed.h"
#include "QuarryEngine/Judge/JudgePrompt.h"
#include "QuarryEngine/Judge/JudgeWorkerConfig.h"
#include "QuarryEngine/Platform/HttpClient.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "QuarryEngine/Platform/ServiceURL.h"
#include "QuarryEngine/Platform/StopAwareSleep.h"

namespace quarry {

// judgeBatch() reads a missing queue count as 0 and missing cached verdicts as none, so a reply
// holding only a job id is enough to go on.
struct JudgeWorkerService::SubmitResponse {
    std::optional<std::string> jobId;
    std::optional<std::vector<JudgeWorkerVerdict>> cached;
    std::optional<std::int64_t> queued;
};

struct JudgeWorkerService::PollResponse {
    std::string status;
    std::optional<std::vector<JudgeWorkerVerdict>> verdicts;
    // Goes only into the log line, as worker_ms, with -1 for a missing value; the outcome carries
    // the latency measured on this side.
    std::optional<std::int64_t> latencyMs;
    std::optional<std::string> error;
};

QY_RECORD(JudgeWorkerService::SubmitResponse, jobId, cached, queued)
QY_RECORD(JudgeWorkerService::PollResponse, status, verdicts, latencyMs, error)

namespace {

using Clock = std::chrono::steady_clock;

// The submit body: exactly these keys, the model always filled in.
struct SubmitBody {
    std::string installId;
    std::string monitorId;
    std::string findFingerprint;
    std::string prompt;
    std::vector<std::string> postIds;
    JudgeWorkerPriority priority;
    std::string model;
};

struct SyncBody {
    std::string prompt;
    std::string model;
    bool sync;
};

struct LeanVerdict {
    std::string id;
    std::string fit;
};

struct LeanAnswer {
    std::vector<LeanVerdict> verdicts;
};

QY_RECORD(SubmitBody, installId, monitorId, findFingerprint, prompt, postIds, priority, model)
QY_RECORD(SyncBody, prompt, model, sync)
QY_RECORD(LeanVerdict, id, fit)
QY_RECORD(LeanAnswer, verdicts)

ErrorEnvelope failure(std::string code, std::string message, bool retryable) {
    return ErrorEnvelope::plain(std::move(code), std::move(message), retryable);
}

ErrorEnvelope cancelled() {
    return failure("JUDGE_CANCELLED", "Judging was cancelled.", true);
}

// Fractions of a millisecond are cut off: 1.5 s gives 1500 ms, 0.0015 s gives 1 ms.
std::chrono::milliseconds milliseconds(double seconds) {
    return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
}

// A refusal that waiting cannot change: a bad request, a rejected or revoked token, a job the
// service has dropped.
bool endsPolling(long status) {
    // Other failing statuses, such as 404, 429 or 500, leave poll() asking again until its
    // deadline.
    return status == 400 || status == 401 || status == 403 || status == 410;
}

bool isFinal(const std::string& status) {
    return status == "done" || status == "degraded" || status == "error";
}

// For failures that end a batch before it has a final job result: no answer, a latency of 0 and no
// cached verdicts, even if the submit had returned some.
JudgeWorkerBatchOutcome failedOutcome(ErrorEnvelope error) {
    return {false, std::nullopt, {}, 0, std::move(error)};
}

// Slashes inside the text stay: " //a/b// " becomes "a/b". Text made up of slashes alone gives an
// empty result, which make() turns down.
std::string trimmedEndpoint(std::string_view endpoint) {
    std::string text = Text::trimWhitespaceAndNewlines(endpoint);
    std::size_t first = text.find_first_not_of('/');
    if (first == std::string::npos) return {};
    std::size_t last = text.find_last_not_of('/');
    return text.substr(first, last - first + 1);
}

} // namespace

std::optional<JudgeWorkerService> JudgeWorkerService::make(std::string_view endpoint,
                                                           std::string_view appToken,
                                                           std::string model, double timeoutSeconds,
                                                           double pollIntervalSeconds, LogSink log,
                                                           Session session) {
    // The checks below run on the trimmed text, which is also the text stored, so the address
    // tested is the address called.
    std::string base = trimmedEndpoint(endpoint);
    if (base.empty() || !HttpClient::isValidURL(base) || !ServiceURL::isSecureOrLoopback(base))
        return std::nullopt;
    JudgeWorkerService service;
    service.baseURL_ = std::move(base);
    // Left unset for an empty token, so hasAppToken() is false and requests get no bearer token.
    if (!appToken.empty()) service.appToken_ = std::string(appToken);
    service.model_ = std::move(model);
    // The one timeout given serves two purposes: here it limits complete()'s single exchange,
    // below it limits how long poll() goes on asking.
    service.syncTimeoutSeconds_ = timeoutSeconds;
    service.pollIntervalSeconds_ = pollIntervalSeconds;
    service.pollTimeoutSeconds_ = timeoutSeconds;
    service.log_ = std::move(log);
    service.session_ = std::move(session);
    return service;
}

std::optional<JudgeWorkerService>
JudgeWorkerService::fromConfig(const QuarryEnvironment& environment) {
    return make(JudgeWorkerConfig::endpoint(environment), JudgeWorkerConfig::appToken(environment),
                JudgeWorkerConfig::model(environment), JudgeWorkerConfig::requestTimeoutSeconds,
                JudgeWorkerConfig::pollIntervalSeconds);
}

void JudgeWorkerService::log(std::string_view message) const {
    if (log_)
        log_("judge", message);
    else
        QYLog::shared().log("judge", message);
}

HttpResponse JudgeWorkerService::send(const HttpRequest& request) const {
    return session_ ? session_(request) : HttpClient::send(request);
}

std::string JudgeWorkerService::verdictsJSON(const std::vector<JudgeWorkerVerdict>& verdicts) {
    LeanAnswer answer;
    answer.verdicts.reserve(verdicts.size());
    for (const auto& v : verdicts)
        answer.verdicts.push_back({v.id, JudgePrompt::normalizeFit(v.fit)});
    return CoreJSON::string(answer);
}

Result<JudgeWorkerService::SubmitResponse>
JudgeWorkerService::submit(const JudgeWorkerBatchRequest& request, std::stop_token stop) const {
    auto url = ServiceURL::resolveInFolder(baseURL_, "submit");
    if (!url) return failure("JUDGE_BAD_URL", "Invalid judge endpoint.", false);
    SubmitBody body{
        request.installId, request.monitorId, request.findFingerprint,       request.prompt,
        request.postIds,   request.priority,  request.model.value_or(model_)};
    HttpRequest post =
        HttpClient::jsonPostRequest(*url, CoreJSON::toValue(body), appToken_, requestTotalTimeout);
    post.idleTimeout = requestIdleTimeout;
    post.stop = stop;
    HttpResponse reply = send(post);
    // Tested before the reply is looked at: a request broken off by the stop could otherwise be
    // reported as JUDGE_UNREACHABLE.
    if (stop.stop_requested()) return cancelled();
    if (!reply.receivedResponse())
        return failure("JUDGE_UNREACHABLE", reply.transportError.value_or(""), true);
    if (reply.status < 200 || reply.status > 299) {
        std::string status = std::to_string(reply.status);
        return failure("JUDGE_HTTP_" + status, "Judge submit failed (" + status + ").", true);
    }
    auto decoded = CoreJSON::tryDecode<SubmitResponse>(reply.body);
    if (!decoded) return failure("JUDGE_BAD_RESPONSE", "Judge submit returned invalid JSON.", true);
    return std::move(*decoded);
}

Result<JudgeWorkerService::PollResponse> JudgeWorkerService::poll(const std::string& jobId,
                                                                  std::stop_token stop) const {
    // The id is text chosen by the service; escaping keeps a "/" in it from adding a path step.
    auto url =
        ServiceURL::resolveInFolder(baseURL_, "result/" + PercentEncoding::pathSegment(jobId));
    if (!url) return failure("JUDGE_BAD_URL", "Invalid judge result URL.", false);
    HttpRequest request;
    request.method = "GET";
    request.url = *url;
    request.bearerToken = appToken_;
    request.timeout = requestTotalTimeout;
    request.idleTimeout = requestIdleTimeout;
    request.stop = stop;
    // Whole nanoseconds keep fractional intervals: 0.25 s becomes 250000000 ns.
    const auto pause =
        std::chrono::nanoseconds(static_cast<std::int64_t>(pollIntervalSeconds_ * 1e9));
    // Counted from here on a steady clock, so time spent in submit() is not included and a change
    // of the system time cannot move it. With 900 s and pauses of 2 s, about 450 attempts fit at
    // most.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(pollTimeoutSeconds_));
    // Only the deadline ends the waiting, checked before each attempt; an attempt begun in
    // time is used whatever it brings.
    while (Clock::now() < deadline) {
        HttpResponse reply = send(request);
        if (stop.stop_requested()) return cancelled();
        if (reply.receivedResponse() && endsPolling(reply.status)) {
            std::string status = std::to_string(reply.status);
            return failure("JUDGE_HTTP_" + status,
                           "Judge result request failed (HTTP " + status + ").", false);
        }
        // An unreachable service, another failing status, undecodable JSON and an unfinished job
        // all fall through to the pause and a new attempt.
        if (reply.isSuccess()) {
            auto decoded = CoreJSON::tryDecode<PollResponse>(reply.body);
            if (decoded && isFinal(decoded->status)) return std::move(*decoded);
        }
        if (!sleepUnlessStopped(pause, stop)) return cancelled();
    }
    return failure("JUDGE_TIMEOUT", "Timed out waiting for judge result.", true);
}

JudgeWorkerBatchOutcome JudgeWorkerService::judgeBatch(const JudgeWorkerBatchRequest& request,
                                                       std::stop_token stop) const {
    const auto start = Clock::now();
    auto submitted = submit(request, stop);
    if (!submitted.ok()) return failedOutcome(std::move(submitted).error());
    auto& reply = submitted.value();
    std::vector<JudgeWorkerVerdict> cached =
        reply.cached.value_or(std::vector<JudgeWorkerVerdict>{});

    // Both conditions are needed. Queue 0 with 5 cached verdicts is answered here; queue 0 with
    // none cached still needs a job id below; queue 3 with 5 cached goes on to poll for the rest.
    if (reply.queued.value_or(0) == 0 && !cached.empty()) {
        std::int64_t latency = millisecondsSince(start);
        log("engine=judge-worker ok=true dedup_only=true ms=" + std::to_string(latency) +
            " cached=" + std::to_string(cached.size()));
        // Braced initialisers are evaluated left to right, so verdictsJSON() reads the cached
        // verdicts before they are moved out.
        return {true, verdictsJSON(cached), std::move(cached), latency, std::nullopt};
    }
    if (!reply.jobId || reply.jobId->empty())
        return failedOutcome(
            failure("JUDGE_BAD_RESPONSE", "Judge submit returned no job id.", true));

    auto polled = poll(*reply.jobId, stop);
    if (!polled.ok()) return failedOutcome(std::move(polled).error());
    auto& result = polled.value();

    std::int64_t latency = millisecondsSince(start);
    // Copied rather than moved, since the cached verdicts are also returned by themselves;
    // RelevanceJudge::validatedLean() lets them override the answer's.
    std::vector<JudgeWorkerVerdict> all = cached;
    std::size_t judged = result.verdicts ? result.verdicts->size() : 0;
    if (result.verdicts) all.insert(all.end(), result.verdicts->begin(), result.verdicts->end());
    std::string answer = verdictsJSON(all);
    const bool done = result.status == "done";
    log(std::string("engine=judge-worker ok=") + (done ? "true" : "false") + " ms=" +
        std::to_string(latency) + " worker_ms=" + std::to_string(result.latencyMs.value_or(-1)) +
        " cached=" + std::to_string(cached.size()) + " judged=" + std::to_string(judged));
    if (done) return {true, std::move(answer), std::move(cached), latency, std::nullopt};

    // Both remaining endings keep the answer built from whatever verdicts came, but a degraded job
    // is not retryable and an errored one is.
    const bool degraded = result.status == "degraded";
    std::string message = result.error.value_or("Judge worker could not complete the batch.");
    return {false, std::move(answer), std::move(cached), latency,
            failure(degraded ? "JUDGE_DEGRADED" : "RELEVANCE_JUDGE_FAILED", std::move(message),
                    !degraded)};
}

// Takes no stop token, so the caller is held until a reply arrives or a timeout ends the request.
JudgeWorkerService::CompletionResult
JudgeWorkerService::complete(const std::string& prompt,
                             const std::optional<std::string>& model) const {
    const auto start = Clock::now();
    const std::string sentModel = model.value_or(model_);
    // The whole exchange may take the client's full deadline; a minute without a byte moving
    // ends it.
    HttpRequest post =
        HttpClient::jsonPostRequest(baseURL_, CoreJSON::toValue(SyncBody{prompt, sentModel, true}),
                                    appToken_, milliseconds(syncTimeoutSeconds_));
    post.idleTimeout = requestIdleTimeout;
    HttpResponse reply = send(post);
    const std::int64_t latency = millisecondsSince(start);
    if (!reply.receivedResponse())
        return {std::nullopt,
                failure("JUDGE_UNREACHABLE",
                        "Couldn't reach the judge worker: " + reply.transportError.value_or(""),
                        true)};
    if (reply.status == 0)
        return {std::nullopt, failure("JUDGE_NO_RESPONSE", "Judge worker gave no response.", true)};
    if (reply.status < 200 || reply.status > 299) {
        std::string status = std::to_string(reply.status);
        // Only valid UTF-8 may enter the message, and at most 400 characters of it; other bodies
        // leave the excerpt empty.
        std::string excerpt =
            Text::isValidUTF8(reply.body) ? Text::prefixCharacters(reply.body, 400) : "";
        return {std::nullopt, failure("JUDGE_HTTP_" + status,
                                      "Judge worker returned " + status + ". " + excerpt, true)};
    }
    auto body = reply.jsonBody();
    // Each pointer is null when the step before it failed, so the single test below covers invalid
    // JSON, a reply that is not an object and a missing answer. Past that test the object pointer
    // cannot be null.
    const boost::json::object* object = body ? body->if_object() : nullptr;
    const boost::json::value* answer = object ? object->if_contains("answer") : nullptr;
    if (!answer || !answer->is_string() || answer->get_string().empty())
        return {std::nullopt,
                failure("JUDGE_BAD_RESPONSE", "Judge worker returned no answer.", true)};

    JudgeWorkerCompletion completion{std::string(answer->get_string()), sentModel, latency,
                                     std::nullopt};
    if (const auto* m = object->if_contains("model"); m && m->is_string())
        completion.model = std::string(m->get_string());
    // The worker's time is optional: a value of another kind or out of range leaves it unset
    // without failing the completion. A double must be whole and below 9e15 in size, where doubles
    // still hold every integer exactly: 1500.0 is taken as 1500, 1500.5 is not, and NaN fails the
    // wholeness test.
    if (const auto* ms = object->if_contains("ms")) {
        if (ms->is_int64())
            completion.workerReportedMs = ms->get_int64();
        else if (ms->is_uint64() && ms->get_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
            completion.workerReportedMs = static_cast<std::int64_t>(ms->get_uint64());
        else if (ms->is_double() && std::trunc(ms->get_double()) == ms->get_double() &&
                 std::abs(ms->get_double()) < 9e15)
            completion.workerReportedMs = static_cast<std::int64_t>(ms->get_double());
    }
    return {std::move(completion), std::nullopt};
}

} // namespace quarry
