#include "QuarryEngine/Support/SupportService.h"

#include <cstdlib>

#include <boost/json/serialize.hpp>

#include "QuarryCore/Text/Text.h"

namespace quarry {

std::optional<SupportService> SupportService::make(std::string_view endpoint, std::string installId,
                                                   Session session) {
    std::string trimmed = Text::trimWhitespaceAndNewlines(endpoint);
    if (trimmed.empty() || !HttpClient::isValidURL(trimmed)) return std::nullopt;
    if (!session) session = [](const HttpRequest& request) { return HttpClient::send(request); };
    return SupportService{std::move(trimmed), std::move(installId), std::move(session)};
}

std::string SupportService::configuredEndpoint(const QuarryEnvironment& environment) {
    if (auto value = environment.emailEndpoint()) return *value;
    return "";
}

bool SupportService::isEnabled(const QuarryEnvironment& environment) {
    return !configuredEndpoint(environment).empty();
}

bool SupportService::sendReport(const std::string& errorCode, const std::string& component,
                                const std::string& message, const std::string& appVersion,
                                const std::string& os, ReportKind kind,
                                const std::optional<std::string>& note,
                                Timestamp occurredAt) const {
    boost::json::object body{
        {"installId", installId},
        {"appVersion", appVersion},
        {"os", os},
        {"errorCode", errorCode},
        {"component", component},
        {"message", message},
        {"occurredAt", occurredAt.rfc3339().value_or("")},
        {"kind", std::string(rawValue(kind))},
    };
    if (note && !note->empty()) body["note"] = *note;
    return post("report", body).has_value();
}

bool SupportService::sendSupport(const std::string& message, const std::string& appVersion,
                                 const std::string& os, const std::optional<std::string>& fromEmail,
                                 const std::optional<std::string>& category) const {
    boost::json::object body{
        {"installId", installId}, {"appVersion", appVersion}, {"os", os}, {"message", message}};
    if (fromEmail && !fromEmail->empty()) body["fromEmail"] = *fromEmail;
    if (category && !category->empty()) body["category"] = *category;
    return post("support", body).has_value();
}

std::optional<boost::json::object> SupportService::post(std::string_view path,
                                                        const boost::json::object& body) const {
    auto url = HttpClient::appendingPathComponent(endpoint, path);
    if (!url || !session) return std::nullopt;
    HttpResponse response = session(HttpClient::jsonPostRequest(*url, body));
    if (!response.isSuccess()) return std::nullopt;
    if (auto parsed = response.jsonBody(); parsed && parsed->is_object())
        return parsed->as_object();
    return boost::json::object{};
}

} // namespace quarry
