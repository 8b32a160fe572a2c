/*
 * Sends one prompt as a JSON POST and sorts the outcome into either an answer text or an error
 * envelope. configured() reads the settings from the environment and hands them to make(), which
 * accepts the endpoint and fixes everything complete() later sends apart from the prompt.
 * complete() then tests the response in stages, from transport to status to body, and the first
 * stage that fails picks the error code.
 */
#include "QuarryEngine/Reply/GroqReplyService.h"

#include <cstdlib>

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Platform/ServiceURL.h"

namespace quarry {

namespace {

ErrorEnvelope failure(std::string code, std::string message) {
    return ErrorEnvelope::plain(std::move(code), std::move(message), true);
}

// Leaves the answer unset, which keeps the rule that exactly one of the two members is present.
GroqReplyAnswer failed(std::string code, std::string message) {
    return GroqReplyAnswer{std::nullopt, failure(std::move(code), std::move(message))};
}

} // namespace

std::string GroqReplyConfig::endpoint(const QuarryEnvironment& environment) {
    if (auto value = environment.replyEndpoint()) return *value;
    return std::string(defaultEndpoint);
}

std::string GroqReplyConfig::appToken(const QuarryEnvironment& environment) {
    return environment.replyToken().value_or("");
}

// True does not promise a client: a plain http address on another machine is enabled here, but
// make() refuses it.
bool GroqReplyConfig::isEnabled(const QuarryEnvironment& environment) {
    return !endpoint(environment).empty();
}

std::optional<GroqReplyService> GroqReplyService::make(std::string_view endpoint,
                                                       std::string_view appToken, std::string model,
                                                       std::string installId, Session session) {
    auto accepted = ServiceURL::acceptedEndpoint(endpoint);
    if (!accepted) return std::nullopt;
    GroqReplyService service;
    service.endpoint_ = std::move(*accepted);
    // An empty token stays an absent optional, and complete() passes that on as the request's
    // bearer token.
    if (!appToken.empty()) service.appToken_ = std::string(appToken);
    service.model_ = std::move(model);
    service.installId_ = std::move(installId);
    service.session_ = session ? std::move(session)
                               : Session([](const HttpRequest& r) { return HttpClient::send(r); });
    return service;
}

std::optional<GroqReplyService> GroqReplyService::configured(std::string installId, Session session,
                                                             const QuarryEnvironment& environment) {
    // The settings are read once, here, so a client already built keeps its values when the
    // environment changes. The temporary strings outlive the call, and make() stores its own
    // copies.
    return make(GroqReplyConfig::endpoint(environment), GroqReplyConfig::appToken(environment),
                std::string(GroqReplyConfig::model), std::move(installId), std::move(session));
}

GroqReplyAnswer GroqReplyService::complete(const std::string& prompt) const {
    HttpRequest request;
    request.method = "POST";
    request.url = endpoint_;
    request.headers.emplace_back("Content-Type", "application/json");
    request.bearerToken = appToken_;
    request.body = boost::json::serialize(
        boost::json::object{{"prompt", prompt}, {"model", model_}, {"installId", installId_}});
    request.timeout = requestTimeout;
    request.idleTimeout = idleTimeout;

    HttpResponse response = session_(request);
    // Tested before the status, so that the transport's own message reaches the caller.
    if (response.transportError)
        return failed("GROQ_UNREACHABLE",
                      "Couldn't reach the reply service: " + *response.transportError);
    // Has to come before the range test, which would otherwise report a status of 0 as
    // GROQ_HTTP_0.
    if (response.status <= 0) return failed("GROQ_NO_RESPONSE", "Reply service gave no response.");
    if (response.status < 200 || response.status > 299) {
        std::string status = std::to_string(response.status);
        // The status becomes part of the code: 503 gives GROQ_HTTP_503, so code that matches these
        // errors needs the prefix.
        return failed("GROQ_HTTP_" + status, "Reply service returned " + status + ".");
    }
    auto parsed = response.jsonBody();
    if (parsed && parsed->is_object()) {
        const auto* answer = parsed->as_object().if_contains("answer");
        // The kind is checked before the text is read, since the field may be missing or hold a
        // number. Nothing is trimmed, so an answer of one blank passes as an answer.
        if (answer && answer->is_string() && !answer->as_string().empty())
            return GroqReplyAnswer{std::string(answer->as_string()), std::nullopt};
    }
    // Shared end for a body that is not a JSON object and for one without a non-empty "answer"
    // string.
    return failed("GROQ_BAD_RESPONSE", "Reply service returned no answer.");
}

} // namespace quarry
