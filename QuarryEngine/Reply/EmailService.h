#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "QuarryCore/Digest/LeadDigestLead.h"
#include "QuarryCore/Digest/LeadDigestResult.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryEngine/Platform/HttpClient.h"

namespace quarry {

// The setting of the maker's e-mail service, read from the environment given (the
// process's own, afresh, when none is).
namespace EmailConfig {

// The deployment's own address of the service: none, so mail is off unless
// QUARRY_EMAIL_ENDPOINT names one.
inline constexpr std::string_view defaultEndpoint = "";

// QUARRY_EMAIL_ENDPOINT exactly as set (even empty) when present, else the default.
std::string endpoint(const QuarryEnvironment& environment);
// The endpoint is not empty (untrimmed).
bool isEnabled(const QuarryEnvironment& environment);

} // namespace EmailConfig

// The client of the e-mail service, which mails the user their leads. The product holds no
// mail credentials: it posts small JSON documents, identified only by the installation id.
// Each call answers whether the service accepted it (a 2xx status); nothing is retried, logged
// or stored. An immutable value, safe from any thread.
class EmailService {
public:
    using Session = std::function<HttpResponse(const HttpRequest&)>;

    static constexpr std::chrono::seconds requestTimeout{60};
    static constexpr std::chrono::seconds idleTimeout{20};

    // None when the endpoint, trimmed, is empty, not a URL, or neither https nor http to this
    // machine (the user's address and installation id must not travel in the clear).
    static std::optional<EmailService> make(std::string_view endpoint, std::string installId,
                                            Session session = {});

    // Registers the address (trimmed); false without a request when it holds no "@".
    bool captureEmail(std::string_view email) const;
    // Mails new leads of one monitor; false without a request when there are none.
    bool sendInstant(const std::string& monitorName,
                     const std::vector<LeadDigestLead>& leads) const;
    // Mails the digest; false without a request when it counts no lead.
    bool sendDigest(const LeadDigestResult& digest) const;
    // Unsubscribes this installation.
    bool optOut() const;

    const std::string& endpoint() const { return endpoint_; }
    const std::string& installId() const { return installId_; }

    // The lead as the service reads it: handle, text and address, and the display name and
    // counts only when known.
    static boost::json::object payload(const LeadDigestLead& lead);
    // The opt-out address: the endpoint, "email/unsubscribe" and the installation id as the
    // only query item; none when it cannot be formed.
    std::optional<std::string> optOutURL() const;

private:
    EmailService() = default;
    // A 2xx answer gives its body as an object (empty when it is not one); anything else none.
    std::optional<boost::json::object> post(std::string_view path,
                                            const boost::json::object& body) const;

    std::string endpoint_;
    std::string installId_;
    Session session_;
};

} // namespace quarry
