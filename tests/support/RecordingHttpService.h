#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/LoopbackServer.h"

namespace quarry::testing {

// One request as a loopback fake received it.
struct RecordedRequest {
    std::string method;
    std::string path;
    // Query items, decoded.
    std::multimap<std::string, std::string> query;
    // Header names as sent (httplib compares them without letter case).
    httplib::Headers headers;
    std::string body;

    std::optional<std::string> header(const std::string& name) const {
        auto it = headers.find(name);
        if (it == headers.end()) return std::nullopt;
        return it->second;
    }
};

// What a fake answers to one request.
struct ScriptedReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    // Waited before answering, to run the client into its timeout.
    std::chrono::milliseconds delay{0};
    // Sent as a Location header (redirect answers).
    std::optional<std::string> location;
};

// A loopback HTTP service that records every request and answers each path from a queue of
// scripted replies (the path's default reply when the queue is empty; 404 without one).
class RecordingHttpService {
public:
    RecordingHttpService() {
        auto handle = [this](const httplib::Request& req, httplib::Response& res) {
            ScriptedReply reply = take(req);
            if (reply.delay.count() > 0 && !server_.hold(reply.delay)) {
                res.status = 503;
                return;
            }
            res.status = reply.status;
            if (reply.location) res.set_header("Location", *reply.location);
            if (!reply.body.empty()) res.set_content(reply.body, reply.contentType.c_str());
        };
        auto& s = server_.server();
        s.Post(".*", handle);
        s.Get(".*", handle);
        server_.start();
    }

    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path = "") const { return server_.baseURL() + path; }
    int port() const { return server_.port(); }
    void stop() { server_.stop(); }

    void setDefault(const std::string& path, ScriptedReply reply) {
        std::lock_guard lock(mutex_);
        defaults_[path] = std::move(reply);
    }
    void enqueue(const std::string& path, ScriptedReply reply) {
        std::lock_guard lock(mutex_);
        queued_[path].push_back(std::move(reply));
    }

    std::vector<RecordedRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::size_t requestCount() const {
        std::lock_guard lock(mutex_);
        return requests_.size();
    }

private:
    ScriptedReply take(const httplib::Request& req) {
        std::lock_guard lock(mutex_);
        RecordedRequest r{req.method, req.path, {}, req.headers, req.body};
        for (const auto& [k, v] : req.params) r.query.emplace(k, v);
        requests_.push_back(std::move(r));
        auto& queue = queued_[req.path];
        if (!queue.empty()) {
            ScriptedReply reply = std::move(queue.front());
            queue.pop_front();
            return reply;
        }
        if (auto it = defaults_.find(req.path); it != defaults_.end()) return it->second;
        return ScriptedReply{404, "", "text/plain"};
    }

    mutable std::mutex mutex_;
    std::map<std::string, ScriptedReply> defaults_;
    std::map<std::string, std::deque<ScriptedReply>> queued_;
    std::vector<RecordedRequest> requests_;
    LoopbackServer server_;
};

} // namespace quarry::testing
