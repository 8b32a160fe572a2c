#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/Error/Result.h"
#include "QuarryCore/Post/XPost.h"
#include "QuarryCore/Post/XSearchRequest.h"
#include "QuarryCore/Post/XSearchResult.h"
#include "QuarryCore/Search/XAPIQueryAdapter.h"
#include "QuarryCore/Search/XAPIRecentSearchResponse.h"
#include "QuarryEngine/Platform/HttpClient.h"

namespace quarry {

class GrokHealth;
class XAPICredentialStore;

// Searches X through the recent-search endpoint of the X API v2 with the user's own Bearer
// token and answers with the same result a Grok search gives, marked "x-api". One request per
// search, never retried here; the caller decides. Nothing is logged, and the token goes only into
// the Authorization header of a request to an https address (or plain http to loopback).
// A value without mutable state: any number of searches may run at once.
class XAPISearchService {
public:
    using Fetcher = std::function<HttpResponse(const HttpRequest&)>;

    // Where the X API is, and where successful reads are counted; the defaults serve when a
    // field is left empty.
    struct Settings {
        // Absent: `defaultBaseURL`. A program takes it from its environment (`baseURLFrom`).
        std::optional<std::string> baseURL;
        // The program's record (the backend's); absent, the reads are not counted.
        std::shared_ptr<GrokHealth> health;
    };

    static constexpr std::string_view defaultBaseURL = "https://api.x.com";
    static constexpr std::string_view baseURLVariable = "QUARRY_X_API_BASE_URL";
    // The host of the post URLs built from the answer.
    static constexpr std::string_view webHost = "x.com";
    static constexpr std::string_view searchPath = "2/tweets/search/recent";

    // QUARRY_X_API_BASE_URL when set and not blank, else `defaultBaseURL`.
    static std::string baseURLFrom(const QuarryEnvironment& environment);

    // Without a fetcher the exchange goes through the platform's HTTP client, which keeps the
    // connection for the next search. The store, never null, is the vault of the caller's
    // support folder.
    explicit XAPISearchService(std::shared_ptr<XAPICredentialStore> credentialStore,
                               Fetcher fetcher = {}, Settings settings = {});

    // Without a token the stored one is read from the vault; none there is "X_API_KEY_MISSING",
    // reported before an empty query and without any network traffic.
    XSearchResult search(const XAPIQueryAdapter::Request& request, const std::string& model,
                         const std::optional<std::string>& bearerToken = std::nullopt) const;
    // Adapts the request's query (no id bounds) and searches with the stored token.
    XSearchResult search(const XSearchRequest& request) const;

    // A harvest call, adapted with its id bounds, with the stored token.
    template <HarvestCallShape Call>
    XSearchResult search(const Call& call, const std::string& model) const {
        return search(XAPIQueryAdapter::adapt(call), model);
    }

    // None when the trimmed token answers a search; the search's error otherwise. The stored
    // token is not consulted.
    Result<void> verifyToken(std::string_view candidate) const;

    // One post per tweet whose author is among the included users, in X's order.
    static std::vector<XPost> mapPosts(const XAPIRecentSearchResponse& response);
    // A count in the short form of Grok's answers: 999, 1k, 1.5k, 12k, 2.5m.
    static std::optional<std::string> formatMetric(std::optional<std::int64_t> count);

    const std::shared_ptr<XAPICredentialStore>& credentialStore() const { return credentialStore_; }

private:
    // `unreachable`, when given, is set when no answer came back from X at all.
    XSearchResult search(const XAPIQueryAdapter::Request& request, const std::string& model,
                         const std::optional<std::string>& bearerToken, bool* unreachable) const;
    // The request URL, or X_API_SEARCH_FAILED saying why none can be formed.
    Result<std::string> buildURL(const XAPIQueryAdapter::Request& request) const;
    static std::optional<std::string> errorMessage(std::string_view body);

    std::shared_ptr<XAPICredentialStore> credentialStore_;
    Fetcher fetcher_;
    Settings settings_;
};

} // namespace quarry
