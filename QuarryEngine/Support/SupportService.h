#pragma once

#include <functional>
#include <optional>
#include <string>

#include <boost/json/object.hpp>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/JSON/Enum.h"
#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryEngine/Platform/HttpClient.h"

namespace quarry {

// Whether an error report was sent automatically or by hand.
QY_ENUM(SupportReportKind, (autoReport, "auto"), (manual, "manual"))

// The client of the maker's support service: error reports to "report" and messages to
// "support" under one base address, each a fire-and-forget JSON POST whose only answer is
// whether the service accepted it. Nothing is retried or logged. An immutable value.
struct SupportService {
    using ReportKind = SupportReportKind;
    // Performs one exchange; the HTTP client by default.
    using Session = std::function<HttpResponse(const HttpRequest&)>;

    std::string endpoint;
    std::string installId;
    Session session;

    // None when the endpoint, trimmed, is empty or not a valid URL.
    static std::optional<SupportService> make(std::string_view endpoint, std::string installId,
                                              Session session = {});

    // The service's base address: QUARRY_EMAIL_ENDPOINT when set, else the configured one
    // (no built-in value).
    static std::string configuredEndpoint(const QuarryEnvironment& environment);
    // The configured base address is not empty (not trimmed for this test).
    static bool isEnabled(const QuarryEnvironment& environment);

    bool sendReport(const std::string& errorCode, const std::string& component,
                    const std::string& message, const std::string& appVersion,
                    const std::string& os, ReportKind kind, const std::optional<std::string>& note,
                    Timestamp occurredAt) const;
    bool sendSupport(const std::string& message, const std::string& appVersion,
                     const std::string& os, const std::optional<std::string>& fromEmail,
                     const std::optional<std::string>& category) const;

private:
    // A 2xx answer gives its body as an object (empty when it is not one); anything else none.
    std::optional<boost::json::object> post(std::string_view path,
                                            const boost::json::object& body) const;
};

} // namespace quarry
