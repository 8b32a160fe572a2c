#pragma once

#include <string>

#include "tests/support/RecordingHttpService.h"

namespace quarry::testing {

// The maker's e-mail service on loopback under a base path: POST email/capture, email/leads
// and email/digest with JSON bodies, GET email/unsubscribe?installId=...; each accepted with
// 204 and no body unless scripted otherwise.
class FakeEmailService {
public:
    explicit FakeEmailService(std::string basePath = "/api") : base_(std::move(basePath)) {
        for (const char* p :
             {"/email/capture", "/email/leads", "/email/digest", "/email/unsubscribe"})
            service.setDefault(base_ + p, ScriptedReply{204, "", "text/plain"});
    }

    std::string endpoint() const { return service.url(base_); }
    std::string path(const std::string& call) const { return base_ + "/" + call; }

    RecordingHttpService service;

private:
    std::string base_;
};

} // namespace quarry::testing
