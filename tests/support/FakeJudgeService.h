#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/LoopbackServer.h"

namespace quarry::testing {

// The maker's judge service on 127.0.0.1, speaking its JSON exactly: POST <base>/submit,
// GET <base>/result/<job id> and POST <base> (the synchronous completion). Each route answers
// from its own script, one reply per request, the last reply repeating; every request is
// recorded with its raw target, headers and body. In model mode it judges the prompt's posts
// itself, queues them as a job and answers ids it has judged before from its cache.
class FakeJudgeService {
public:
    struct Reply {
        int status = 200;
        std::string body;
        std::chrono::milliseconds delay{0};
    };
    struct Request {
        std::string method;
        // As sent, percent-encoding kept.
        std::string target;
        std::map<std::string, std::string> headers; // names lower-cased
        std::string body;
        std::chrono::steady_clock::time_point at;

        std::optional<std::string> header(const std::string& lowerName) const {
            auto it = headers.find(lowerName);
            if (it == headers.end()) return std::nullopt;
            return it->second;
        }
    };
    using Verdicts = std::vector<std::pair<std::string, std::string>>;

    // `prefix` is the base URL's path ("" or "/v1").
    explicit FakeJudgeService(std::string prefix = "");

    // "http://127.0.0.1:<port><prefix>"
    std::string baseURL() const { return server_.baseURL() + prefix_; }
    // Stops serving; later requests are refused.
    void stop() { server_.stop(); }
    // Sends every reply held back by its delay now, and later ones without their delay.
    void releaseHeld() { server_.releaseHeld(); }

    void scriptSubmit(std::vector<Reply> replies);
    void scriptResult(std::vector<Reply> replies);
    void scriptComplete(std::vector<Reply> replies);
    // Posts whose text holds `marker` are a fit.
    void useModel(std::string marker = "looking for");

    std::vector<Request> requests() const;
    // The requests whose target starts with the base path plus `suffix` ("/submit", "/result/").
    std::vector<Request> requests(const std::string& suffix) const;

    // {"cached": [...], "jobId": ..., "queued": n}; absent parts are left out.
    static std::string submitted(std::optional<std::string> jobId, const Verdicts& cached = {},
                                 std::optional<std::int64_t> queued = std::nullopt);
    // {"status": ..., "verdicts": [...], "latencyMs": n, "error": ...}; absent parts left out.
    static std::string result(const std::string& status,
                              const std::optional<Verdicts>& verdicts = std::nullopt,
                              std::optional<std::int64_t> latencyMs = std::nullopt,
                              const std::optional<std::string>& error = std::nullopt);

private:
    struct Script {
        std::vector<Reply> replies;
        std::size_t next = 0;
    };
    std::optional<Reply> take(Script& script);
    void serve(Script& script, const httplib::Request& req, httplib::Response& res);
    Reply modelSubmit(const std::string& body);
    Reply modelResult(const std::string& jobId);

    std::string prefix_;
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    Script submit_, result_, complete_;
    std::optional<std::string> marker_;
    std::map<std::string, std::string> judged_;
    std::map<std::string, Verdicts> jobs_;
    LoopbackServer server_;
};

} // namespace quarry::testing
