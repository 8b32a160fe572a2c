#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "tests/support/LoopbackServer.h"

namespace quarry::testing {

// An OpenAI-compatible chat-completions server on 127.0.0.1, speaking the public wire format:
// POST <prefix>/chat/completions with a bearer key, a model, messages and an optional
// response_format, answered with a chat.completion object or an {"error": {...}} body. It checks
// the request as a strict server would (path, key, model, the system and user messages, the
// response_format shape) and judges the posts listed in the prompt itself: a post whose text
// holds the marker is a fit. Each behaviour is one way a real server answers.
class FakeChatCompletions {
public:
    enum class Behaviour {
        plain,           // the verdicts as the whole content
        fenced,          // the verdicts in a ```json fence after a line of prose
        refuseSchema,    // 400 naming response_format for json_schema; json_object is fine
        refuseAnyFormat, // 400 naming response_format whenever one is sent
        length,          // finish_reason "length" while the prompt lists more than one post
        refusal,         // message.refusal with the model's words, content null
        rateLimited,     // the first request gets 429 with Retry-After: 1, then plain
        serverError,     // 500 every time
        malformed,       // prose without JSON
        slow,            // plain after `delay`
        skipLast,        // no verdict for the last post listed
        firstOnly,       // a verdict for the first post listed only
        foreignIds,      // verdicts for ids the prompt did not list (each listed id + "0")
    };

    struct Request {
        std::string method;
        std::string path;
        // The Authorization header as sent; empty when absent.
        std::string authorization;
        std::string body;
        std::chrono::steady_clock::time_point at;
        // The response_format's type, "" when none was sent.
        std::string responseFormat;
        // Ids of the posts the prompt listed.
        std::vector<std::string> postIds;
        int status = 0;
    };

    explicit FakeChatCompletions(std::string prefix = "/v1");

    // "http://127.0.0.1:<port><prefix>"
    std::string baseURL() const { return server_.baseURL() + prefix_; }
    void stop() { server_.stop(); }

    void behave(Behaviour behaviour, std::chrono::milliseconds delay = {});
    // Absent key: no Authorization header is wanted.
    void expect(std::optional<std::string> key, std::string model);
    void setMarker(std::string marker);
    // Lets clients keep their connections open (for the benchmark); by default each answer
    // closes its connection, since the server's stop waits out an idle kept connection.
    void keepConnections() { keepConnections_ = true; }

    std::vector<Request> requests() const;
    // The most requests that were being answered at one time.
    int mostAtOnce() const { return mostAtOnce_.load(); }

    // The prompt's listed posts: the JSON array after the last "Posts:\n".
    static std::vector<std::pair<std::string, std::string>> listedPosts(const std::string& prompt);

private:
    void serve(const httplib::Request& req, httplib::Response& res);
    // The error, when the request is not one a strict server accepts.
    std::optional<std::pair<int, std::string>> refusal(const httplib::Request& req,
                                                       const boost::json::object& body) const;

    std::string prefix_;
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    Behaviour behaviour_ = Behaviour::plain;
    std::chrono::milliseconds delay_{0};
    std::optional<std::string> key_;
    std::string model_ = "judge-model";
    std::string marker_ = "looking for";
    std::atomic<bool> keepConnections_{false};
    std::atomic<int> atOnce_{0};
    std::atomic<int> mostAtOnce_{0};
    LoopbackServer server_;
};

} // namespace quarry::testing
