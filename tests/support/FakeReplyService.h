#pragma once

#include <string>

#include <boost/json.hpp>

#include "tests/support/RecordingHttpService.h"

namespace quarry::testing {

// The maker's fast reply service on loopback: POST of {"prompt","model","installId"} to its
// one address, answered with {"answer": text}.
class FakeReplyService {
public:
    static constexpr const char* path = "/v1/reply";

    FakeReplyService() { service.setDefault(path, ScriptedReply{503, "", "text/plain"}); }

    std::string endpoint() const { return service.url(path); }

    // The next call is answered with `text` as the answer.
    void answerNext(const std::string& text) {
        service.enqueue(path, ScriptedReply{200, boost::json::serialize(boost::json::object{
                                                     {"answer", text}, {"model", "fake"}})});
    }
    // Every call without a queued answer gets this one.
    void answerAlways(const std::string& text) {
        service.setDefault(path, ScriptedReply{200, boost::json::serialize(
                                                        boost::json::object{{"answer", text}})});
    }
    void replyNext(ScriptedReply reply) { service.enqueue(path, std::move(reply)); }

    // The prompts received, in order.
    std::vector<std::string> prompts() const {
        std::vector<std::string> out;
        for (const auto& r : service.requests())
            out.emplace_back(boost::json::parse(r.body).at("prompt").as_string());
        return out;
    }

    RecordingHttpService service;
};

} // namespace quarry::testing
