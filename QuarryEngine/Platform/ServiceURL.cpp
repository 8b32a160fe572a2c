#include "QuarryEngine/Platform/ServiceURL.h"

#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Platform/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>

namespace quarry {

namespace {

struct ParsedURL {
    CURLU* handle = curl_url();
    ParsedURL() = default;
    ParsedURL(const ParsedURL&) = delete;
    ParsedURL& operator=(const ParsedURL&) = delete;
    ~ParsedURL() { curl_url_cleanup(handle); }

    bool parse(std::string_view url) {
        return handle &&
               curl_url_set(handle, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK;
    }
    std::optional<std::string> get(CURLUPart part) const {
        char* text = nullptr;
        if (curl_url_get(handle, part, &text, 0) != CURLUE_OK || !text) return std::nullopt;
        std::string out(text);
        curl_free(text);
        return out;
    }
};

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

bool ServiceURL::isLoopbackHost(std::string_view name) {
    std::string host = lowered(std::string(name));
    // A search by iterator: g++ 12 at -O3 misreads std::string::find here as an overread.
    if (std::ranges::find(host, ':') != host.end() && host.front() != '[') host = "[" + host + "]";
    if (host == "localhost") return true;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        in6_addr v6{};
        return inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6) == 1 &&
               IN6_IS_ADDR_LOOPBACK(&v6);
    }
    in_addr v4{};
    // libcurl has already rewritten short and hex forms ("127.1") as the dotted address it
    // connects to.
    return inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

std::optional<std::string> ServiceURL::hostOf(std::string_view url) {
    ParsedURL parsed;
    if (!parsed.parse(url)) return std::nullopt;
    auto host = parsed.get(CURLUPART_HOST);
    if (!host || host->empty()) return std::nullopt;
    return lowered(*host);
}

bool ServiceURL::isSecureOrLoopback(std::string_view url) {
    ParsedURL parsed;
    if (!parsed.parse(url)) return false;
    auto scheme = parsed.get(CURLUPART_SCHEME);
    auto host = parsed.get(CURLUPART_HOST);
    if (!scheme || !host || host->empty()) return false;
    std::string s = lowered(*scheme);
    if (s == "https") return true;
    return s == "http" && isLoopbackHost(*host);
}

std::optional<std::string> ServiceURL::resolveInFolder(std::string_view base,
                                                       std::string_view relative) {
    ParsedURL parsed;
    if (!parsed.parse(base) || !parsed.get(CURLUPART_HOST)) return std::nullopt;
    std::string path = parsed.get(CURLUPART_PATH).value_or("/");
    if (path.empty() || path.back() != '/') path += '/';
    if (curl_url_set(parsed.handle, CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK ||
        curl_url_set(parsed.handle, CURLUPART_QUERY, nullptr, 0) != CURLUE_OK ||
        curl_url_set(parsed.handle, CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK)
        return std::nullopt;
    // Appended as text: the folder URL ends in "/" with nothing after it, and libcurl would
    // rewrite the caller's percent-encoding in lower case.
    auto folder = parsed.get(CURLUPART_URL);
    if (!folder) return std::nullopt;
    return *folder + std::string(relative);
}

std::optional<std::string> ServiceURL::acceptedEndpoint(std::string_view endpoint) {
    std::string trimmed = Text::trimWhitespaceAndNewlines(endpoint);
    if (trimmed.empty() || !HttpClient::isValidURL(trimmed) || !isSecureOrLoopback(trimmed))
        return std::nullopt;
    return trimmed;
}

std::string ServiceURL::withoutUserInfo(std::string_view url) {
    return userInfoMasked(url);
}

std::string ServiceURL::userInfoMasked(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (auto scheme = text.find("://"); scheme != std::string_view::npos;
         scheme = text.find("://", scheme + 3)) {
        const auto start = scheme + 3;
        if (start < from) continue;
        // The authority ends at the path, query or fragment, or where the address does.
        const auto end = text.find_first_of("/?#\"' \t\r\n<>", start);
        const auto authority =
            text.substr(start, end == std::string_view::npos ? end : end - start);
        const auto at = authority.rfind('@');
        if (at == std::string_view::npos) continue;
        out.append(text.substr(from, start - from));
        out += "\xE2\x80\xA6";
        from = start + at;
    }
    out.append(text.substr(from));
    return out;
}

} // namespace quarry
