/*
 * Answers recent-search requests with X-shaped JSON from a local HTTP server. The handler decodes
 * each request into a record, answer stores it and picks the reply under the mutex, and the
 * handler then waits out the delay and writes status, headers and body with the lock released.
 * Tests set up replies and read the recordings through methods that take the same mutex; the
 * keep-alive switch is atomic instead, because the handler reads it outside the lock.
 */
#include "tests/support/FakeXAPI.h"

#include <boost/json.hpp>

namespace quarry::testing {

namespace {

// Operators of Grok's search tool that the real endpoint answers with 400.
constexpr const char* refusedOperators[] = {"min_views:", "x_semantic",
                                            "within_time:", "since:", "until:"};

// Splits before decoding, so an encoded & or = inside a value cannot break it apart. For "a=1&b"
// it returns (a, "1") and (b, ""); repeated names are all kept.
std::vector<std::pair<std::string, std::string>> decodeQuery(const std::string& target) {
    std::vector<std::pair<std::string, std::string>> out;
    auto mark = target.find('?');
    if (mark == std::string::npos) return out;
    std::string query = target.substr(mark + 1);
    std::size_t start = 0;
    // The last item sets start to size + 1, which ends the loop. When start equals the size, after
    // a trailing &, the item is empty and skipped.
    while (start <= query.size()) {
        auto end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        std::string item = query.substr(start, end - start);
        start = end + 1;
        if (item.empty()) continue;
        // Only the first = separates, so "a=b=c" has the value "b=c".
        auto eq = item.find('=');
        std::string name = item.substr(0, eq);
        std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
        // The true argument also turns + into a space, as in form encoding.
        out.emplace_back(httplib::detail::decode_url(name, true),
                         httplib::detail::decode_url(value, true));
    }
    return out;
}

std::string lowerASCII(std::string s) {
    // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes,
    // hence the cast through unsigned char.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Both bounds are exclusive. With until_id 105, since_id 102 and a count of 10, top is 104 and
// floor 102, so the ids are 104 and 103. A client that pages by passing its oldest id as until_id
// therefore sees no post twice.
std::string echoBody(const FakeXAPIRequest& request, std::size_t count) {
    unsigned long long top = 1900000000000000000ULL;
    if (auto until = request.parameter("until_id"); until && !until->empty())
        top = std::stoull(*until) - 1;
    unsigned long long floor = 0;
    if (auto since = request.parameter("since_id"); since && !since->empty())
        floor = std::stoull(*since);
    boost::json::array data;
    for (std::size_t i = 0; i < count && top - i > floor; ++i) {
        std::string id = std::to_string(top - i);
        std::string author = i % 2 == 0 ? "101" : "102";
        boost::json::object tweet{
            {"id", id},
            {"text", "post " + id + " about " + request.parameter("query").value_or("")},
            {"author_id", author},
            {"created_at", "2026-12-16T10:00:00.000Z"},
            {"conversation_id", id},
            {"public_metrics",
             {{"retweet_count", 1},
              {"reply_count", 2},
              {"like_count", 3},
              {"quote_count", 0},
              {"impression_count", 40}}},
            {"edit_history_tweet_ids", boost::json::array{id}}};
        // True for i = 1, 4, 7. With top 104, post 103 by author 102 answers 102 by author 101.
        // The answered post may lie beyond the end of this page, for instance when count is 2.
        if (i % 3 == 1) {
            // Every third post answers the next older one, which the other author wrote.
            std::string answered = std::to_string(top - i - 1);
            tweet["conversation_id"] = answered;
            tweet["in_reply_to_user_id"] = i % 2 == 0 ? "102" : "101";
            tweet["referenced_tweets"] = {{{"type", "replied_to"}, {"id", answered}}};
        }
        data.push_back(std::move(tweet));
    }
    boost::json::object body;
    boost::json::object meta{{"result_count", data.size()}};
    if (!data.empty()) {
        // Ids descend, so the front is the newest. Both ids must be read before data is moved into
        // the body; an empty page carries only meta with a count of 0.
        meta["newest_id"] = data.front().at("id");
        meta["oldest_id"] = data.back().at("id");
        body["data"] = std::move(data);
        // Only the first user has "verified", so a client also meets a user without it.
        body["includes"] = {
            {"users",
             {{{"id", "101"}, {"username", "first_author"}, {"name", "First"}, {"verified", false}},
              {{"id", "102"}, {"username", "second_author"}, {"name", "Second"}}}}};
    }
    body["meta"] = std::move(meta);
    return boost::json::serialize(body);
}

} // namespace

// The first of several equal names wins. A parameter sent without a value gives an empty string,
// while nullopt means it was not sent.
std::optional<std::string> FakeXAPIRequest::parameter(const std::string& name) const {
    for (const auto& [k, v] : parameters)
        if (k == name) return v;
    return std::nullopt;
}

std::vector<std::string> FakeXAPIRequest::parameterNames() const {
    std::vector<std::string> out;
    for (const auto& [k, v] : parameters) out.push_back(k);
    return out;
}

FakeXAPIReply FakeXAPIReply::ok(std::string body) {
    return {200, std::move(body), {}, {}};
}

// The status is written twice, as the HTTP status and inside the body, so the two agree.
FakeXAPIReply FakeXAPIReply::problem(int status, const std::string& title,
                                     const std::string& detail) {
    boost::json::object body{{"title", title},
                             {"detail", detail},
                             {"type", "https://api.x.com/2/problems/about"},
                             {"status", status}};
    return {status, boost::json::serialize(body), {}, {}};
}

// The reset time is a constant and does not follow the clock.
FakeXAPIReply FakeXAPIReply::rateLimited() {
    auto reply = problem(429, "Too Many Requests", "Too Many Requests");
    reply.headers = {{"x-rate-limit-limit", "60"},
                     {"x-rate-limit-remaining", "0"},
                     {"x-rate-limit-reset", "1781600000"}};
    return reply;
}

// Has its own body because its type is "about:blank", which problem() does not produce.
FakeXAPIReply FakeXAPIReply::unauthorized() {
    return {401,
            R"({"title":"Unauthorized","type":"about:blank","status":401,"detail":"Unauthorized"})",
            {{"www-authenticate", "Bearer realm=\"api.x.com\""}},
            {}};
}

// The first post lists its quoted reference before the replied_to one, so a client has to select
// by type, not by position. The second post lacks created_at and metrics, and the third lacks
// metrics only.
std::string FakeXAPI::sampleSuccessBody() {
    return R"({
  "data": [
    {"id": "1790000000000000003", "text": "anyone know a good CRM?", "author_id": "2244994945",
     "created_at": "2024-05-13T17:00:00.000Z", "conversation_id": "1789000000000000000",
     "in_reply_to_user_id": "783214",
     "referenced_tweets": [{"type": "quoted", "id": "1785000000000000000"},
                           {"type": "replied_to", "id": "1789500000000000000"}],
     "public_metrics": {"retweet_count": 1049, "reply_count": 1050, "like_count": 10500,
                        "quote_count": 3, "bookmark_count": 2, "impression_count": 999999},
     "edit_history_tweet_ids": ["1790000000000000003"]},
    {"id": "1790000000000000002", "text": "orphan post", "author_id": "999",
     "edit_history_tweet_ids": ["1790000000000000002"]},
    {"id": "1790000000000000001", "text": "we are hiring a designer", "author_id": "2244994945",
     "created_at": "2024-05-13T16:00:00.000Z", "conversation_id": "1790000000000000001",
     "edit_history_tweet_ids": ["1790000000000000001"]}
  ],
  "includes": {"users": [{"id": "2244994945", "username": "someone", "name": "Some One",
                          "verified": false, "verified_type": "none"}]},
  "meta": {"newest_id": "1790000000000000003", "oldest_id": "1790000000000000001",
           "result_count": 3, "next_token": "b26v89c19zqg8o3f"},
  "errors": [{"title": "Not Found Error", "detail": "Could not find user",
              "type": "https://api.x.com/2/problems/resource-not-found"}]
})";
}

std::string FakeXAPI::emptyResultBody() {
    return R"({"meta":{"result_count":0}})";
}

FakeXAPI::FakeXAPI() {
    // Like X's servers: an answer on a kept-alive connection is not held back for an
    // acknowledgement of the previous one.
    server_.server().set_tcp_nodelay(true);
    server_.server().Get(
        "/2/tweets/search/recent", [this](const httplib::Request& req, httplib::Response& res) {
            // Authorization stays nullopt when the header is absent, which never equals an
            // expected token and so leads to the 401 once acceptOnly is set.
            FakeXAPIRequest recorded{req.target, decodeQuery(req.target), std::nullopt, {}};
            if (req.has_header("Authorization"))
                recorded.authorization = req.get_header_value("Authorization");
            for (const auto& [name, value] : req.headers)
                recorded.headers.emplace_back(name, value);
            // The reply is an own copy and answer has released the mutex, so a long delay here
            // does not block other requests or the test's calls.
            FakeXAPIReply reply = answer(recorded);
            if (reply.delay.count() > 0 && !server_.hold(reply.delay)) {
                res.status = 503;
                return;
            }
            res.status = reply.status;
            for (const auto& [name, value] : reply.headers) res.set_header(name, value);
            // The server library's stop waits out the keep-alive time of an idle connection a
            // client keeps: unless asked to keep them, each answer closes its connection.
            if (!keepConnections_) res.set_header("Connection", "close");
            res.set_content(reply.body, "application/json; charset=utf-8");
        });
    // Comes after the route and socket option are set, so they hold from the first connection.
    server_.start();
}

FakeXAPI::~FakeXAPI() {
    // Stops serving before the members are destroyed, since the handler uses the mutex, the queue
    // and the recordings.
    server_.stop();
}

FakeXAPIReply FakeXAPI::answer(const FakeXAPIRequest& request) {
    std::lock_guard lock(mutex_);
    // Recorded before any check, so refused and unauthorized requests count in requestCount() too.
    // Neither uses up a queued reply, because the queue is reached only after both checks.
    requests_.push_back(request);
    // The refused operators are listed in lower case, so lowering the query makes "SINCE:" match
    // as well. The match is by substring, anywhere in the query.
    std::string query = lowerASCII(request.parameter("query").value_or(""));
    for (const char* op : refusedOperators)
        if (query.find(op) != std::string::npos)
            return FakeXAPIReply::problem(400, "Invalid Request",
                                          "One or more parameters to your request was invalid.");
    // The server library percent-decodes header values, and X's tokens hold "%2F" and "%3D":
    // the expected header is decoded the same way.
    if (acceptedToken_ &&
        request.authorization != httplib::detail::decode_url("Bearer " + *acceptedToken_, false))
        return FakeXAPIReply::unauthorized();
    if (!queued_.empty()) {
        FakeXAPIReply reply = std::move(queued_.front());
        queued_.pop_front();
        return reply;
    }
    // Tests whether a count was set, not its value: setEcho(0) still answers here, with an empty
    // page, and hides the default reply.
    if (echo_) {
        // Like X, never more than max_results.
        std::size_t count = *echo_;
        // An echo count of 100 with max_results=10 gives 10 posts; without the parameter the full
        // count is sent.
        if (auto max = request.parameter("max_results"))
            count = std::min<std::size_t>(count, std::stoul(*max));
        return FakeXAPIReply::ok(echoBody(request, count));
    }
    // Returned as a copy, so it serves any number of requests, while a queued reply serves one.
    if (default_) return *default_;
    return FakeXAPIReply::ok(emptyResultBody());
}

void FakeXAPI::enqueue(FakeXAPIReply reply) {
    std::lock_guard lock(mutex_);
    queued_.push_back(std::move(reply));
}

void FakeXAPI::setDefault(FakeXAPIReply reply) {
    std::lock_guard lock(mutex_);
    default_ = std::move(reply);
}

// Queued replies still go first; echo takes over once the queue is empty.
void FakeXAPI::setEcho(std::size_t count) {
    std::lock_guard lock(mutex_);
    echo_ = count;
}

void FakeXAPI::keepConnections() {
    // Takes effect for answers written from now on; those already sent carried their own
    // Connection header.
    keepConnections_ = true;
}

// Takes the bare token, as answer adds "Bearer " before comparing.
void FakeXAPI::acceptOnly(std::string token) {
    std::lock_guard lock(mutex_);
    acceptedToken_ = std::move(token);
}

std::vector<FakeXAPIRequest> FakeXAPI::requests() const {
    // The lock covers the copy, so the returned list stays unchanged while more requests arrive.
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t FakeXAPI::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

} // namespace quarry::testing
