/*
 * Serves judge clients from a local HTTP server. Every route ends in serve, which records the
 * request, takes the next reply from that route's script or, when the script is empty and a marker
 * is set, asks the model, then waits out the delay and writes the response. Scripts, recordings
 * and model state share one mutex, because tests change and read them while the server may be
 * handling requests.
 */
#include "tests/support/FakeJudgeService.h"

#include <algorithm>

#include <boost/json.hpp>

namespace quarry::testing {

namespace {

boost::json::array verdictArray(const FakeJudgeService::Verdicts& verdicts) {
    boost::json::array out;
    for (const auto& [id, fit] : verdicts)
        out.push_back(boost::json::object{{"id", id}, {"fit", fit}});
    return out;
}

} // namespace

FakeJudgeService::FakeJudgeService(std::string prefix) : prefix_(std::move(prefix)) {
    auto& s = server_.server();
    s.Post(prefix_ + "/submit", [this](const httplib::Request& req, httplib::Response& res) {
        serve(submit_, req, res);
    });
    // The captured tail arrives as req.matches[1], which serve hands to modelResult as the job id.
    s.Get(prefix_ + "/result/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
        serve(result_, req, res);
    });
    s.Post(prefix_.empty() ? std::string("/") : prefix_,
           [this](const httplib::Request& req, httplib::Response& res) {
               serve(complete_, req, res);
           });
    // Started last, so the first request already finds its route.
    server_.start();
}

void FakeJudgeService::scriptSubmit(std::vector<Reply> replies) {
    std::lock_guard lock(mutex_);
    // Resetting the position makes the new script begin at its first reply. An empty list hands
    // the route back to the model, or to the 404.
    submit_ = {std::move(replies), 0};
}
void FakeJudgeService::scriptResult(std::vector<Reply> replies) {
    std::lock_guard lock(mutex_);
    result_ = {std::move(replies), 0};
}
void FakeJudgeService::scriptComplete(std::vector<Reply> replies) {
    std::lock_guard lock(mutex_);
    complete_ = {std::move(replies), 0};
}
// Clears neither judged_ nor jobs_: ids judged under an earlier marker keep their verdict.
void FakeJudgeService::useModel(std::string marker) {
    std::lock_guard lock(mutex_);
    marker_ = std::move(marker);
}

std::vector<FakeJudgeService::Request> FakeJudgeService::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<FakeJudgeService::Request> FakeJudgeService::requests(const std::string& suffix) const {
    std::vector<Request> out;
    // requests() returns a copy taken under the lock, so its elements can be moved from, and the
    // mutex must not be held here.
    for (auto& r : requests())
        if (r.target.rfind(prefix_ + suffix, 0) == 0) out.push_back(std::move(r));
    return out;
}

// The caller holds mutex_. The empty check must come first, since size() - 1 would wrap around.
// Two replies are served as indexes 0, 1, 1, 1.
std::optional<FakeJudgeService::Reply> FakeJudgeService::take(Script& script) {
    if (script.replies.empty()) return std::nullopt;
    const Reply& reply = script.replies[std::min(script.next, script.replies.size() - 1)];
    ++script.next;
    return reply;
}

void FakeJudgeService::serve(Script& script, const httplib::Request& req, httplib::Response& res) {
    Request seen{req.method, req.target, {}, req.body, std::chrono::steady_clock::now()};
    for (const auto& [name, value] : req.headers) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        seen.headers[lower] = value;
    }
    std::optional<Reply> reply;
    {
        // Recording and taking under one lock keeps the recorded order equal to the order of
        // replies. The lock ends before the delay, so a held reply blocks no other request.
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(seen));
        reply = take(script);
        if (!reply && marker_) {
            // The script's address tells the route. The completion route has no model and falls
            // through to the 404.
            if (&script == &submit_)
                reply = modelSubmit(req.body);
            else if (&script == &result_)
                reply = modelResult(req.matches[1]);
        }
    }
    if (!reply) reply = Reply{404, R"({"error":"not scripted"})"};
    if (reply->delay.count() > 0 && !server_.hold(reply->delay)) {
        res.status = 503;
        return;
    }
    res.status = reply->status;
    res.set_content(reply->body, "application/json");
}

// Runs under the lock serve holds, as it changes judged_ and jobs_.
FakeJudgeService::Reply FakeJudgeService::modelSubmit(const std::string& body) {
    boost::system::error_code ec;
    auto request = boost::json::parse(body, ec);
    if (ec || !request.is_object() || !request.as_object().contains("prompt"))
        return {400, R"({"error":"bad request"})"};
    std::string prompt(request.as_object().at("prompt").as_string());
    auto at = prompt.find("Posts:\n");
    // The label is 7 characters long, so the array starts at at + 7 and must run to the prompt's
    // end. Without the label an empty job is created, not a 400.
    auto posts = boost::json::parse(at == std::string::npos ? "[]" : prompt.substr(at + 7), ec);
    if (ec || !posts.is_array()) return {400, R"({"error":"no posts"})"};
    Verdicts cached, fresh;
    for (const auto& post : posts.as_array()) {
        std::string id(post.at("id").as_string());
        std::string text(post.at("text").as_string());
        // An id repeated within one prompt is fresh the first time and cached the second, whatever
        // its text then says.
        if (auto known = judged_.find(id); known != judged_.end()) {
            cached.emplace_back(id, known->second);
            continue;
        }
        std::string fit = text.find(*marker_) != std::string::npos ? "yes" : "no";
        judged_[id] = fit;
        fresh.emplace_back(id, fit);
    }
    // Jobs are not removed, so the size gives unused ids: job-1, job-2.
    std::string jobId = "job-" + std::to_string(jobs_.size() + 1);
    jobs_[jobId] = fresh;
    return {200, submitted(jobId, cached, static_cast<std::int64_t>(fresh.size()))};
}

FakeJudgeService::Reply FakeJudgeService::modelResult(const std::string& jobId) {
    auto job = jobs_.find(jobId);
    if (job == jobs_.end()) return {404, R"({"error":"unknown job"})"};
    // The job stays stored, so polling again gives the same verdicts.
    return {200, result("done", job->second, 7)};
}

std::string FakeJudgeService::submitted(std::optional<std::string> jobId, const Verdicts& cached,
                                        std::optional<std::int64_t> queued) {
    boost::json::object out;
    if (jobId) out["jobId"] = *jobId;
    if (!cached.empty()) out["cached"] = verdictArray(cached);
    if (queued) out["queued"] = *queued;
    return boost::json::serialize(out);
}

std::string FakeJudgeService::result(const std::string& status,
                                     const std::optional<Verdicts>& verdicts,
                                     std::optional<std::int64_t> latencyMs,
                                     const std::optional<std::string>& error) {
    boost::json::object out{{"status", status}};
    // Unlike the cached list in submitted, an empty but present list is written, as [].
    if (verdicts) out["verdicts"] = verdictArray(*verdicts);
    if (latencyMs) out["latencyMs"] = *latencyMs;
    if (error) out["error"] = *error;
    return boost::json::serialize(out);
}

} // namespace quarry::testing
