/*
 * Turns an address, a set of leads or a digest into a JSON POST, and an unsubscription into a GET
 * with the installation id in its query. Instances come from make(), which accepts the endpoint
 * and guarantees a callable session, so the other methods use both without checking. The three
 * mailing calls reject input with nothing to send, then share post() and reduce its optional to a
 * bool. optOut() takes its address from optOutURL() and sends its own request.
 */
#include "QuarryEngine/Reply/EmailService.h"

#include <curl/curl.h>

#include <cstdlib>

#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>

#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Platform/ServiceURL.h"

namespace quarry {

std::string EmailConfig::endpoint(const QuarryEnvironment& environment) {
    if (auto value = environment.emailEndpoint()) return *value;
    return std::string(defaultEndpoint);
}

// A weaker test than the one in make(): an endpoint of a single blank counts as enabled here, yet
// make() gives none for it. Callers still have to check what make() returns.
bool EmailConfig::isEnabled(const QuarryEnvironment& environment) {
    return !endpoint(environment).empty();
}

std::optional<EmailService> EmailService::make(std::string_view endpoint, std::string installId,
                                               Session session) {
    auto accepted = ServiceURL::acceptedEndpoint(endpoint);
    if (!accepted) return std::nullopt;
    EmailService service;
    service.endpoint_ = std::move(*accepted);
    service.installId_ = std::move(installId);
    // Calling an empty std::function throws, so a missing session is replaced here by one that
    // goes through HttpClient, and no later call needs to test for it.
    service.session_ = session ? std::move(session)
                               : Session([](const HttpRequest& r) { return HttpClient::send(r); });
    return service;
}

boost::json::object EmailService::payload(const LeadDigestLead& lead) {
    boost::json::object out{{"handle", lead.handle}, {"text", lead.text}, {"url", lead.url}};
    // Presence is tested, not the value: a known count of 0 is sent as 0, while an unknown one
    // leaves its key out instead of sending null.
    if (lead.displayName) out["name"] = *lead.displayName;
    if (lead.likes) out["likes"] = *lead.likes;
    if (lead.replies) out["replies"] = *lead.replies;
    if (lead.views) out["views"] = *lead.views;
    return out;
}

bool EmailService::captureEmail(std::string_view email) const {
    std::string trimmed = Text::trimWhitespaceAndNewlines(email);
    // The test runs on the trimmed text, which is also what gets posted. It asks for no more than
    // an "@" somewhere.
    if (trimmed.find('@') == std::string::npos) return false;
    return post("email/capture", {{"installId", installId_}, {"email", trimmed}}).has_value();
}

bool EmailService::sendInstant(const std::string& monitorName,
                               const std::vector<LeadDigestLead>& leads) const {
    if (leads.empty()) return false;
    boost::json::array items;
    for (const auto& lead : leads) items.push_back(payload(lead));
    return post("email/leads",
                {{"installId", installId_}, {"monitorName", monitorName}, {"leads", items}})
        .has_value();
}

bool EmailService::sendDigest(const LeadDigestResult& digest) const {
    // The total decides, not the sections: with totalLeads at 3 and no sections, the request is
    // still made with an empty array.
    if (digest.totalLeads == 0) return false;
    boost::json::array sections;
    for (const auto& section : digest.sections) {
        boost::json::array leads;
        for (const auto& lead : section.leads) leads.push_back(payload(lead));
        sections.push_back(
            boost::json::object{{"monitorName", section.monitorName}, {"leads", leads}});
    }
    return post("email/digest", {{"installId", installId_},
                                 {"totalLeads", digest.totalLeads},
                                 {"sections", sections}})
        .has_value();
}

std::optional<std::string> EmailService::optOutURL() const {
    auto base = HttpClient::appendingPathComponent(endpoint_, "email/unsubscribe");
    if (!base) return std::nullopt;
    CURLU* url = curl_url();
    if (!url) return std::nullopt;
    std::optional<std::string> out;
    // The query is replaced, not appended to, so the id is the only item.
    std::string item = "installId=" + installId_;
    // The order matters: the address is parsed first, its query cleared, then the item added. With
    // the append flag, URL encoding leaves the first "=" alone, so an id of a&b becomes
    // installId=a%26b and cannot start a second item.
    if (curl_url_set(url, CURLUPART_URL, base->c_str(), 0) == CURLUE_OK &&
        curl_url_set(url, CURLUPART_QUERY, nullptr, 0) == CURLUE_OK &&
        curl_url_set(url, CURLUPART_QUERY, item.c_str(), CURLU_APPENDQUERY | CURLU_URLENCODE) ==
            CURLUE_OK) {
        char* text = nullptr;
        // libcurl allocates this text and the caller owns it, so it is copied and then released
        // with curl_free.
        if (curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK && text) {
            out = std::string(text);
            curl_free(text);
        }
    }
    // Reached whether or not the steps above succeeded, so a failed one does not leak the handle.
    curl_url_cleanup(url);
    return out;
}

bool EmailService::optOut() const {
    auto url = optOutURL();
    if (!url) return false;
    HttpRequest request;
    request.method = "GET";
    request.url = *url;
    request.timeout = requestTimeout;
    request.idleTimeout = idleTimeout;
    return session_(request).isSuccess();
}

std::optional<boost::json::object> EmailService::post(std::string_view path,
                                                      const boost::json::object& body) const {
    auto url = HttpClient::appendingPathComponent(endpoint_, path);
    if (!url) return std::nullopt;
    HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = boost::json::serialize(body);
    request.timeout = requestTimeout;
    request.idleTimeout = idleTimeout;
    HttpResponse response = session_(request);
    if (!response.isSuccess()) return std::nullopt;
    if (auto parsed = response.jsonBody(); parsed && parsed->is_object())
        return parsed->as_object();
    // A success whose body is, say, a JSON array ends here. Returning none instead would make the
    // callers report an accepted request as refused, since they look only at whether a value is
    // present.
    return boost::json::object{};
}

} // namespace quarry
