#include "QuarryEngine/Platform/ServiceEndpoint.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>

#include "QuarryCore/Text/Text.h"

namespace quarry {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::optional<std::string> part(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
}

} // namespace

bool ServiceEndpoint::isLoopbackHost(std::string_view host) {
    std::string h = lower(host);
    if (h == "localhost") return true;
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') {
        in6_addr v6{};
        std::string inner = h.substr(1, h.size() - 2);
        return ::inet_pton(AF_INET6, inner.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
    }
    in_addr v4{};
    // inet_pton takes only the dotted-quad form, so "127.1" or "0x7f.1" do not pass.
    return ::inet_pton(AF_INET, h.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

std::optional<std::string> ServiceEndpoint::accepted(std::string_view endpoint) {
    std::string trimmed = Text::trimWhitespaceAndNewlines(endpoint);
    if (trimmed.empty()) return std::nullopt;
    CURLU* url = curl_url();
    if (!url) return std::nullopt;
    std::optional<std::string> scheme, host;
    if (curl_url_set(url, CURLUPART_URL, trimmed.c_str(), 0) == CURLUE_OK) {
        scheme = part(url, CURLUPART_SCHEME);
        host = part(url, CURLUPART_HOST);
    }
    curl_url_cleanup(url);
    if (!scheme || !host || host->empty()) return std::nullopt;
    std::string s = lower(*scheme);
    if (s == "https") return trimmed;
    if (s == "http" && isLoopbackHost(*host)) return trimmed;
    return std::nullopt;
}

} // namespace quarry
