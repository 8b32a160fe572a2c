#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/LoopbackServer.h"

namespace quarry::testing {

// One recent-search request as the fake X API received it. Kept in memory only: the
// Authorization header is never written anywhere.
struct FakeXAPIRequest {
    // The raw request target, path and query as sent.
    std::string target;
    // The query parameters, decoded, in the order sent.
    std::vector<std::pair<std::string, std::string>> parameters;
    // Percent-decoded, as the server library hands every header value on.
    std::optional<std::string> authorization;
    // Every header as received, names as sent.
    std::vector<std::pair<std::string, std::string>> headers;

    std::optional<std::string> parameter(const std::string& name) const;
    std::vector<std::string> parameterNames() const;
};

// What the fake answers to one request.
struct FakeXAPIReply {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // Waited before answering, to run a client into its time-out.
    std::chrono::milliseconds delay{0};

    static FakeXAPIReply ok(std::string body);
    // X's problem object: {"title", "detail", "type", "status"}.
    static FakeXAPIReply problem(int status, const std::string& title, const std::string& detail);
    // 429 with X's rate-limit headers (limit, remaining 0, reset time) and its problem body.
    static FakeXAPIReply rateLimited();
    // 401 as X answers a bad Bearer token.
    static FakeXAPIReply unauthorized();
};

// A loopback fake of the X API v2 recent search (GET /2/tweets/search/recent) speaking X's JSON.
// Each request is answered, in this order, by: a 400 "Invalid Request" when the query holds an
// operator the real endpoint refuses; a 401 when `acceptOnly` was set and the Bearer token
// differs; the next queued reply; tweets built from the request in echo mode; the default reply
// (an empty result unless set).
class FakeXAPI {
public:
    FakeXAPI();
    ~FakeXAPI();
    FakeXAPI(const FakeXAPI&) = delete;
    FakeXAPI& operator=(const FakeXAPI&) = delete;

    // "http://127.0.0.1:<port>", the value for QUARRY_X_API_BASE_URL.
    std::string baseURL() const { return server_.baseURL(); }

    void enqueue(FakeXAPIReply reply);
    void setDefault(FakeXAPIReply reply);
    // Answers `count` tweets per request (at most max_results), newest first, with ids just below
    // until_id (or a fixed recent id) and above since_id, by two alternating authors; every
    // third post, from the second on, is a reply to the next older id.
    void setEcho(std::size_t count);
    // Only this token is accepted; any other gets unauthorized().
    void acceptOnly(std::string token);
    // Leaves connections open between requests, as X does. The fake's destruction then waits
    // for the kept connections' idle time-out (5 s).
    void keepConnections();

    std::vector<FakeXAPIRequest> requests() const;
    std::size_t requestCount() const;

    // Answer bodies written after X's published reference. Two tweets of one author, one reply
    // with every metric that also quotes a post, one tweet whose author is missing from includes,
    // and the keys the client does not read (meta, a partial "errors", edit history, bookmark
    // count).
    static std::string sampleSuccessBody();
    // No post matched.
    static std::string emptyResultBody();

private:
    FakeXAPIReply answer(const FakeXAPIRequest& request);

    mutable std::mutex mutex_;
    std::vector<FakeXAPIRequest> requests_;
    std::deque<FakeXAPIReply> queued_;
    std::optional<FakeXAPIReply> default_;
    std::optional<std::size_t> echo_;
    std::optional<std::string> acceptedToken_;
    std::atomic<bool> keepConnections_{false};
    LoopbackServer server_;
};

} // namespace quarry::testing
