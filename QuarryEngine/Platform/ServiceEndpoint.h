#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarry {

// Which addresses of the maker's hosted services the product will talk to. A service sees the
// user's token, e-mail address or installation id, so plain http is accepted only when the
// request never leaves this machine.
struct ServiceEndpoint {
    // The address trimmed of white space and line breaks, when it is an absolute https URL, or an
    // http URL whose host is a loopback address (127.0.0.0/8, ::1, "localhost"); none otherwise.
    static std::optional<std::string> accepted(std::string_view endpoint);
    // Whether `host` (as a URL names it, IPv6 in brackets) stays on this machine.
    static bool isLoopbackHost(std::string_view host);
};

} // namespace quarry
