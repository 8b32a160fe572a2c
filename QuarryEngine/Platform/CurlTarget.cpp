#include "QuarryEngine/Platform/CurlTarget.h"

#include "QuarryEngine/Platform/ServiceURL.h"

namespace quarry {

bool CurlTarget::isLoopbackURL(const std::string& url) {
    auto host = ServiceURL::hostOf(url);
    return host && ServiceURL::isLoopbackHost(*host);
}

void CurlTarget::aim(CURL* curl, const std::string& url) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // "*" turns the proxy off for this exchange whatever the environment names; left unset,
    // libcurl reads http_proxy, https_proxy, all_proxy and no_proxy as usual.
    if (isLoopbackURL(url)) curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
}

} // namespace quarry
