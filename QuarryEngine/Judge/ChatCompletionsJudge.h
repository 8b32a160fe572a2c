#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/Error/Result.h"
#include "QuarryCore/Monitor/RelevanceJudgeRequest.h"
#include "QuarryCore/Post/RelevanceJudgeResult.h"
#include "QuarryEngine/Platform/HttpClient.h"

namespace quarry {

// Judges posts through an OpenAI-compatible chat-completions endpoint (a local model server or
// a hosted one): the judging prompt of each sub-batch is POSTed to {baseURL}/chat/completions
// and the answer's content is read by the verdict parser. The API key goes only to that URL,
// and redirects are never followed. One judge serves one run: the answer format the endpoint
// accepts is learnt once and kept for the run's later calls. Safe to share between threads.
class ChatCompletionsJudge {
public:
    // Performs one HTTP exchange; kept-alive connections of the HTTP client by default.
    using Session = std::function<HttpResponse(const HttpRequest&)>;

    struct Options {
        // https, or http to a loopback address.
        std::string baseURL;
        // Sent as the bearer token; no Authorization header without one.
        std::optional<std::string> apiKey;
        std::string model;
        // Posts per call.
        std::int64_t batchSize = 8;
        // The deadline of each call.
        std::chrono::milliseconds timeout{std::chrono::seconds(120)};
        // Calls under way at once for one batch.
        std::size_t concurrency = 2;
        // Further tries after a 429 or 5xx answer, each after a pause: the answer's Retry-After,
        // else `retryBase` doubled at each try, never more than `retryCap`.
        int retries = 3;
        std::chrono::milliseconds retryBase{1000};
        std::chrono::milliseconds retryCap{std::chrono::seconds(30)};
        Session session;
    };

    // How the answer is asked to be shaped; each is tried when the endpoint refused the one
    // before it.
    enum class AnswerFormat { jsonSchema, jsonObject, none };

    // What one call gave: the answer's text, or that it was cut off for length, or an error.
    struct Completion {
        std::optional<std::string> content;
        bool truncated = false;
        std::optional<ErrorEnvelope> error;
    };

    // A configuration error (JUDGE_NOT_CONFIGURED) for a base URL that is not https or loopback
    // http, or a missing model.
    static Result<ChatCompletionsJudge> make(Options options);

    // One run batch, in sub-batches of `batchSize` posts, at most `concurrency` at a time. A
    // sub-batch whose answer is cut off for length is judged again in halves, down to single
    // posts. Any failure fails the whole batch, its message naming the base URL. Stopping `stop`
    // ends every call under way (JUDGE_CANCELLED).
    RelevanceJudgeResult judge(const RelevanceJudgeRequest& request,
                               std::stop_token stop = {}) const;

    // One prompt answered, with the format fallback and the retries, but no splitting. Errors
    // are not yet prefixed with the base URL.
    Completion complete(const std::string& prompt, std::stop_token stop = {}) const;

    // The JSON body of one call, as sent.
    std::string requestBody(const std::string& prompt, AnswerFormat format) const;

    const std::string& baseURL() const;
    const std::string& model() const;
    AnswerFormat answerFormat() const;

    struct State;

private:
    explicit ChatCompletionsJudge(std::shared_ptr<State> state) : state_(std::move(state)) {}
    RelevanceJudgeResult judgeSlice(const RelevanceJudgeRequest& slice, std::stop_token stop) const;
    ErrorEnvelope failure(const std::string& detail) const;

    std::shared_ptr<State> state_;
};

} // namespace quarry
