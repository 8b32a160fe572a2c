#pragma once

#include <string>

#include <curl/curl.h>

namespace quarry {

// Where a libcurl handle of any protocol (HTTP, SMTP) is pointed at its server. Every handle is
// aimed here, so the proxy rule below holds on every road.
struct CurlTarget {
    // Sets the URL. A loopback host (127.0.0.0/8, ::1, localhost) is reached directly even when
    // proxy variables are set: a proxy would see the key or password of a local server in
    // clear text. Any other host keeps honouring the proxy variables.
    static void aim(CURL* curl, const std::string& url);
    // Whether the URL names a host of this machine.
    static bool isLoopbackURL(const std::string& url);
};

} // namespace quarry
