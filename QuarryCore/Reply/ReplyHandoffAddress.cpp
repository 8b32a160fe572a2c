/*
 * Decides which address a reply or quote hand-off opens. openAddress first settles the post's own
 * address through postAddress, which keeps a stored address that passes isXWebAddress and
 * otherwise builds a permalink; a quote then wraps that address in the compose intent. The
 * functions work on text alone and keep no state.
 */
#include "QuarryCore/Reply/ReplyHandoffAddress.h"

#include <array>

#include "QuarryCore/Encoding/PercentEncoding.h"

namespace quarry::ReplyHandoffAddress {
namespace {

// Changes only A to Z, whatever the locale; bytes of UTF-8 text pass through as they are.
char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

} // namespace

bool isXWebAddress(std::string_view url) {
    // Each byte is compared as unsigned, since a UTF-8 byte above 0x7F would be negative where
    // char is signed and would fall under the blank test.
    for (char ch : url) {
        const auto c = static_cast<unsigned char>(ch);
        // Browsers drop or reinterpret these, which could move the host.
        if (c <= 0x20 || c == 0x7F || c == '\\') return false;
    }
    constexpr std::string_view scheme = "https://";
    if (url.size() < scheme.size() ||
        !equalsIgnoringASCIICase(url.substr(0, scheme.size()), scheme))
        return false;
    std::string_view rest = url.substr(scheme.size());
    // With no path, query or fragment this is npos, and the whole rest becomes the authority.
    const std::size_t end = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, end);
    static constexpr std::array<std::string_view, 6> hosts = {
        "x.com",       "www.x.com",       "mobile.x.com",
        "twitter.com", "www.twitter.com", "mobile.twitter.com"};
    for (auto host : hosts)
        if (equalsIgnoringASCIICase(authority, host)) return true;
    return false;
}

std::string permalink(std::string_view handle, std::string_view postId) {
    std::string out = "https://";
    out += webHost;
    out += '/';
    out += PercentEncoding::pathSegment(handle);
    out += "/status/";
    out += PercentEncoding::pathSegment(postId);
    return out;
}

std::string postAddress(std::string_view storedURL, std::string_view handle,
                        std::string_view postId) {
    // Returned exactly as stored, query and letter case included; an empty address fails the
    // scheme test and gets the permalink.
    if (isXWebAddress(storedURL)) return std::string(storedURL);
    return permalink(handle, postId);
}

std::string quoteComposeAddress(std::string_view targetURL) {
    std::string out = "https://";
    out += webHost;
    out += "/intent/tweet?url=";
    // Encoding keeps a "&" or "#" inside the target from ending the url parameter early.
    out += PercentEncoding::queryValue(targetURL);
    return out;
}

std::string openAddress(OutreachMove move, std::string_view storedURL, std::string_view handle,
                        std::string_view postId) {
    std::string target = postAddress(storedURL, handle, postId);
    if (move == OutreachMove::quote) return quoteComposeAddress(target);
    return target;
}

} // namespace quarry::ReplyHandoffAddress
