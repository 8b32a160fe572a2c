#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarry {

// Rules for the addresses of the maker's hosted services, which receive a bearer token.
struct ServiceURL {
    // An absolute https URL, or an http URL whose host is a loopback address (127.0.0.0/8,
    // ::1 or "localhost"): the only addresses a token may be sent to.
    static bool isSecureOrLoopback(std::string_view url);
    // A host name of this machine: "localhost", 127.0.0.0/8 or [::1] (also without brackets).
    static bool isLoopbackHost(std::string_view host);
    // The URL's host in lower case as libcurl reads it (an IPv6 address in brackets, short IPv4
    // forms written out); none when the URL has no host.
    static std::optional<std::string> hostOf(std::string_view url);
    // The endpoint setting trimmed, when it is a valid URL that passes isSecureOrLoopback; none
    // otherwise, so that no client is built for it.
    static std::optional<std::string> acceptedEndpoint(std::string_view endpoint);

    // `relative` (a path already percent-encoded, no leading "/") resolved against `base` taken
    // as a folder: its path gains a "/" when it lacks one, then `relative`; query and fragment
    // are dropped, as reference resolution does. None when `base` is not an absolute URL.
    static std::optional<std::string> resolveInFolder(std::string_view base,
                                                      std::string_view relative);

    // The URL with a user name and password it carries replaced by "\u2026", for showing or
    // keeping in text: "http://ju:secret@host/v1" is "http://\u2026@host/v1".
    static std::string withoutUserInfo(std::string_view url);
    // `text` with every "scheme://user:password@" in it so masked: an error or log line that
    // quotes an address.
    static std::string userInfoMasked(std::string_view text);
};

} // namespace quarry
