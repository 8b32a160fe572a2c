#pragma once

// "Groq" in these names (GroqReplyService, GroqReplyConfig, the GROQ_* error codes and the
// draft source "groq") means the maker's hosted fast reply service, not the user's Grok CLI:
// the two differ by one letter and are different engines.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryEngine/Platform/HttpClient.h"

namespace quarry {

// The settings of the fast reply service, read from the environment at every access.
namespace GroqReplyConfig {

// The deployment's own address of the service; empty, so the service is off unless
// QUARRY_REPLY_ENDPOINT names one.
inline constexpr std::string_view defaultEndpoint = "";
inline constexpr std::string_view model = "qwen/qwen3-32b";

// QUARRY_REPLY_ENDPOINT exactly as set (even empty) when present, else the default.
std::string endpoint(const QuarryEnvironment& environment);
// QUARRY_REPLY_TOKEN when present, else empty: no token is built in.
std::string appToken(const QuarryEnvironment& environment);
// The endpoint is not empty (untrimmed: blanks count as set).
bool isEnabled(const QuarryEnvironment& environment);

} // namespace GroqReplyConfig

// What one call gave: exactly one of the two is present.
struct GroqReplyAnswer {
    std::optional<std::string> answer;
    std::optional<ErrorEnvelope> error;
};

// The client of the fast reply service: one prompt in, one answer text out. It keeps no state
// between calls, never retries, never throws and logs nothing; callers decide what a failure
// means. An immutable value; copies share the session.
class GroqReplyService {
public:
    // Performs one exchange; the HTTP client by default.
    using Session = std::function<HttpResponse(const HttpRequest&)>;

    static constexpr std::chrono::seconds requestTimeout{60};
    static constexpr std::chrono::seconds idleTimeout{15};

    // None when the endpoint, trimmed, is empty, not a URL, or neither https nor http to this
    // machine (the token and installation id must not travel in the clear). An empty token is
    // absent. `installId` is sent with every prompt.
    static std::optional<GroqReplyService> make(std::string_view endpoint,
                                                std::string_view appToken, std::string model,
                                                std::string installId, Session session = {});

    // The client of the configured settings, or none when they give no usable endpoint.
    static std::optional<GroqReplyService> configured(std::string installId, Session session,
                                                      const QuarryEnvironment& environment);

    GroqReplyAnswer complete(const std::string& prompt) const;

    const std::string& endpoint() const { return endpoint_; }
    const std::optional<std::string>& appToken() const { return appToken_; }
    const std::string& model() const { return model_; }
    const std::string& installId() const { return installId_; }

private:
    GroqReplyService() = default;

    std::string endpoint_;
    std::optional<std::string> appToken_;
    std::string model_;
    std::string installId_;
    Session session_;
};

} // namespace quarry
