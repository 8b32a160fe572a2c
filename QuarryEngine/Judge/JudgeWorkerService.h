#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/Error/Result.h"
#include "QuarryCore/Judge/JudgeWorkerBatchOutcome.h"
#include "QuarryCore/Judge/JudgeWorkerBatchRequest.h"
#include "QuarryCore/Judge/JudgeWorkerCompletion.h"
#include "QuarryCore/Judge/JudgeWorkerVerdict.h"
#include "QuarryEngine/Platform/HttpClient.h"

namespace quarry {

// The client of the maker's hosted judge service. A batch is submitted ("submit"), answered at
// once from the service's cache or polled ("result/<job id>") until its job ends or the poll
// deadline passes; every path that yields verdicts gives them as one lean answer text. An
// immutable value: copies are independent and any number of calls may run at once, each
// blocking its caller's thread.
class JudgeWorkerService {
public:
    // Where the client's two log lines go (category, message); the shared log by default.
    using LogSink = std::function<void(std::string_view category, std::string_view message)>;
    // Performs one HTTP exchange; the HTTP client by default.
    using Session = std::function<HttpResponse(const HttpRequest&)>;

    // Submit and result requests give up after a minute without a byte moving, and after two
    // minutes in all.
    static constexpr std::chrono::seconds requestIdleTimeout{60};
    static constexpr std::chrono::seconds requestTotalTimeout{120};

    struct CompletionResult {
        std::optional<JudgeWorkerCompletion> completion;
        std::optional<ErrorEnvelope> error;
    };

    // None when the endpoint, trimmed of white space and then of "/" at both ends, is empty,
    // is not an absolute URL, or is neither https nor http to a loopback address: the bearer
    // token is only ever sent where it cannot be read on the way. An empty token sends no
    // Authorization header.
    static std::optional<JudgeWorkerService> make(std::string_view endpoint,
                                                  std::string_view appToken, std::string model,
                                                  double timeoutSeconds, double pollIntervalSeconds,
                                                  LogSink log = {}, Session session = {});
    // The client of the environment's settings (900 s deadline, 2 s between polls).
    static std::optional<JudgeWorkerService> fromConfig(const QuarryEnvironment& environment);

    // One batch; every failure comes back inside the outcome. Stopping `stop` ends the submit,
    // a poll or the pause between polls at once (JUDGE_CANCELLED).
    JudgeWorkerBatchOutcome judgeBatch(const JudgeWorkerBatchRequest& request,
                                       std::stop_token stop = {}) const;

    // One prompt answered in a single exchange with the base URL, outside the job queue.
    CompletionResult complete(const std::string& prompt,
                              const std::optional<std::string>& model = std::nullopt) const;

    // {"verdicts": [{"fit": "yes" | "no", "id": ...}]} in the shared JSON form, in the given
    // order, fits normalised.
    static std::string verdictsJSON(const std::vector<JudgeWorkerVerdict>& verdicts);

    const std::string& baseURL() const { return baseURL_; }
    const std::string& model() const { return model_; }
    bool hasAppToken() const { return appToken_.has_value(); }
    double pollIntervalSeconds() const { return pollIntervalSeconds_; }
    double pollTimeoutSeconds() const { return pollTimeoutSeconds_; }

    // The decoded replies of the submit and result requests (defined with the client).
    struct SubmitResponse;
    struct PollResponse;

private:
    JudgeWorkerService() = default;

    Result<SubmitResponse> submit(const JudgeWorkerBatchRequest& request,
                                  std::stop_token stop) const;
    Result<PollResponse> poll(const std::string& jobId, std::stop_token stop) const;
    void log(std::string_view message) const;
    HttpResponse send(const HttpRequest& request) const;

    std::string baseURL_;
    // Never logged nor shown.
    std::optional<std::string> appToken_;
    std::string model_;
    double syncTimeoutSeconds_ = 0;
    double pollIntervalSeconds_ = 0;
    double pollTimeoutSeconds_ = 0;
    LogSink log_;
    Session session_;
};

} // namespace quarry
