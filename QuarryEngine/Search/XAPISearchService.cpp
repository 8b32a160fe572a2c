/*
 * Sends one post search to the X API and turns its answer, or the reason there is none, into an
 * XSearchResult. The main search overload settles the token, builds the address, runs the fetcher
 * and then sorts the response by transport error and HTTP status; the other overloads and
 * verifyToken all lead into it. Failures become error envelopes with a code and two flags, and
 * once a token is known their messages pass through a mask that removes it. Successful answers are
 * decoded, joined with their authors and counted for the health record when there is one.
 */
#include "QuarryEngine/Search/XAPISearchService.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "QuarryCore/Encoding/PercentEncoding.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Search/XAPIErrorEnvelope.h"
#include "QuarryCore/Text/SecretMask.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Grok/GrokHealth.h"
#include "QuarryEngine/Platform/ServiceURL.h"
#include "QuarryEngine/Search/XAPICredentialStore.h"

namespace quarry {

namespace {

constexpr std::string_view xApiBackend = "x-api";

// Each call here passes the two flags as opposites: either a person must act or a retry may help.
// XAPICredentialStore::recordVerificationFailure reads the second one to decide whether a stored
// token may lose its verified mark.
ErrorEnvelope xApiError(std::string code, std::string message, bool requiresManual,
                        bool retryable) {
    return ErrorEnvelope{std::move(code), std::move(message), std::nullopt, std::nullopt,
                         requiresManual,  retryable,          std::nullopt, std::nullopt};
}

XSearchResult xApiFailure(const XAPIQueryAdapter::Request& request, const std::string& model,
                          ErrorEnvelope error) {
    // The fields are filled by position, so a change in the order of XSearchResult must be carried
    // over here and to the success case in search.
    return XSearchResult{false,        request.query,    model,
                         {},           std::nullopt,     std::nullopt,
                         std::nullopt, std::move(error), std::string(xApiBackend)};
}

// The general failure, marked as worth a retry; cases that need a person build their own envelope.
ErrorEnvelope searchFailed(std::string message) {
    return xApiError("X_API_SEARCH_FAILED", std::move(message), false, true);
}

// The host an address names, for a person to read ("api.x.com").
std::string hostOf(const std::string& url) {
    auto start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    const auto end = url.find_first_of(":/?#", start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Why an exchange with `host` brought no answer, in words a person reads; the transport's own
// text stays out of it.
std::string unreachableReason(HttpResponse::Failure failure, const std::string& host) {
    using Failure = HttpResponse::Failure;
    switch (failure) {
    case Failure::hostNotFound:
        return "This computer could not find " + host + "; check its internet connection.";
    case Failure::couldNotConnect:
        return "This computer could not connect to " + host + "; check its internet connection.";
    case Failure::timedOut:
        return host + " did not answer in time; try again in a moment.";
    case Failure::secureConnection:
        return "A secure connection to " + host + " could not be made.";
    case Failure::tooLarge:
        return host + " sent a larger answer than expected.";
    case Failure::cancelled:
        return "The exchange with " + host + " was stopped.";
    case Failure::none:
    case Failure::other:
        break;
    }
    // Reached by the two cases that break and by a value outside the enumeration.
    return host + " could not be reached; check this computer's internet connection.";
}

std::string withoutSecret(const std::string& text, const std::string& secret) {
    return SecretMask::masked(text, secret, "[redacted]");
}

std::string shortForm(std::int64_t value, double divisor, const char* suffix) {
    double x = static_cast<double>(value) / divisor;
    // Rounds down, so 12,345 gives "12k" and 999,999 gives "999k", never "1000k".
    if (x >= 10) return std::to_string(static_cast<std::int64_t>(std::floor(x))) + suffix;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", x);
    std::string out(text);
    // Drops a zero decimal: 2,000 prints as "2.0" and becomes "2k", while 1,500 stays "1.5k".
    // Since the one-decimal form rounds, 9,960 prints as "10.0" and becomes "10k".
    if (out.size() > 2 && out.ends_with(".0")) out.resize(out.size() - 2);
    return out + suffix;
}

} // namespace

std::string XAPISearchService::baseURLFrom(const QuarryEnvironment& environment) {
    auto setting = environment.value(baseURLVariable);
    std::string base = setting ? Text::trimWhitespaceAndNewlines(*setting) : std::string();
    // A setting of nothing but white space counts as unset. The address is not checked here;
    // buildURL does that for each request.
    return base.empty() ? std::string(defaultBaseURL) : base;
}

XAPISearchService::XAPISearchService(std::shared_ptr<XAPICredentialStore> credentialStore,
                                     Fetcher fetcher, Settings settings)
    : credentialStore_(std::move(credentialStore)), fetcher_(std::move(fetcher)),
      settings_(std::move(settings)) {
    // Search dereferences the store without a test when it is given no token, so a null store
    // breaks the class's precondition.
    assert(credentialStore_ && "the X API search is handed the vault it reads");
    // A harvest sends its calls one after another to one host: the connection is kept.
    if (!fetcher_)
        fetcher_ = [](const HttpRequest& request) {
            return HttpClient::sendReusingConnections(request);
        };
}

std::optional<std::string> XAPISearchService::formatMetric(std::optional<std::int64_t> count) {
    // An unknown count stays absent and is not shown as "0", which is what a real zero gives.
    if (!count) return std::nullopt;
    // Smaller counts are written in full: 999 stays "999" and 1,000 becomes "1k".
    if (*count < 1000) return std::to_string(*count);
    if (*count < 1000000) return shortForm(*count, 1000.0, "k");
    return shortForm(*count, 1000000.0, "m");
}

// Joins each post with its author by id and keeps the order of the response. The lookup table
// holds views and pointers into the response, which must stay unchanged while it is in use; the
// posts returned hold their own data.
std::vector<XPost> XAPISearchService::mapPosts(const XAPIRecentSearchResponse& response) {
    // X lists each author once; should one come twice, the first listing serves.
    std::unordered_map<std::string_view, const XAPIUser*> users;
    if (response.includes && response.includes->users) {
        users.reserve(response.includes->users->size());
        for (const auto& user : *response.includes->users) users.emplace(user.id, &user);
    }
    std::vector<XPost> posts;
    if (!response.data) return posts;
    posts.reserve(response.data->size());
    for (const auto& tweet : *response.data) {
        auto it = users.find(tweet.authorId);
        // Without its author a post has no handle and no address, so it is left out. The result
        // can therefore be shorter than the list X sent.
        if (it == users.end()) continue;
        const XAPIUser& user = *it->second;
        const auto& metrics = tweet.publicMetrics;
        // Takes a pointer to the metrics member, so that one test for missing metrics serves all
        // four counts.
        auto metric = [&](std::optional<std::int64_t> XAPIMetrics::*field) {
            return metrics ? formatMetric((*metrics).*field) : std::nullopt;
        };
        // The reference stays valid for the rest of the pass because nothing more is added to the
        // vector until the next one.
        XPost& post = posts.emplace_back();
        post.accountId = user.id;
        post.handle = user.username;
        post.displayName = user.name;
        post.verified = user.verified;
        post.text = tweet.text;
        post.replies = metric(&XAPIMetrics::replyCount);
        post.reposts = metric(&XAPIMetrics::retweetCount);
        post.likes = metric(&XAPIMetrics::likeCount);
        post.views = metric(&XAPIMetrics::impressionCount);
        post.postedAt = tweet.createdAt;
        std::string& url = post.url.emplace();
        url.reserve(8 + webHost.size() + 1 + user.username.size() + 8 + tweet.id.size());
        url.append("https://").append(webHost).append("/").append(user.username);
        url.append("/status/").append(tweet.id);
        // The post answered, never the user: in_reply_to_user_id names a person.
        post.inReplyToStatusId = tweet.repliedToId();
        post.conversationId = tweet.conversationId;
    }
    return posts;
}

Result<std::string> XAPISearchService::buildURL(const XAPIQueryAdapter::Request& request) const {
    const std::string base = settings_.baseURL.value_or(std::string(defaultBaseURL));
    // The Bearer token must not travel in clear text: https only, or http to this machine.
    auto accepted = ServiceURL::acceptedEndpoint(base);
    // Stays empty both when the address is refused and when the search path cannot be resolved
    // against it; the two share one error.
    std::optional<std::string> endpoint;
    if (accepted) endpoint = ServiceURL::resolveInFolder(*accepted, searchPath);
    if (!endpoint)
        return searchFailed("unsupported URL: the X API address \"" + base +
                            "\" is not https (plain http only to a loopback address)");
    // mapPosts depends on these fields. Without the author_id expansion the response would list no
    // authors and every post would be dropped. The names are views of literals, while the values
    // are owned strings.
    std::vector<std::pair<std::string_view, std::string>> items{
        {"query", request.query},
        {"max_results", std::to_string(request.maxResults)},
        {"tweet.fields", "created_at,public_metrics,conversation_id,in_reply_to_user_id,author_id,"
                         "referenced_tweets"},
        {"expansions", "author_id"},
        {"user.fields", "username,name,verified"},
    };
    // Each bound is sent only when set, as an empty one would be a different request from none.
    if (request.sinceId) items.emplace_back("since_id", *request.sinceId);
    if (request.untilId) items.emplace_back("until_id", *request.untilId);
    std::string url = *endpoint;
    // The first pair is joined with a question mark and later ones with an ampersand, giving
    // "?query=...&max_results=10...". This counts on an endpoint without a query of its own.
    char separator = '?';
    for (const auto& [name, value] : items) {
        url += separator;
        url += name;
        url += '=';
        // Only values are encoded, since the names are fixed. A raw "&" or "#" in the user's query
        // would otherwise end the value early.
        url += PercentEncoding::queryValue(value);
        separator = '&';
    }
    return url;
}

std::optional<std::string> XAPISearchService::errorMessage(std::string_view body) {
    auto envelope = CoreJSON::tryDecode<XAPIErrorEnvelope>(body);
    // A body of another shape, such as an HTML error page, gives none, and the callers put their
    // own sentence in its place.
    if (!envelope) return std::nullopt;
    return envelope->message();
}

XSearchResult XAPISearchService::search(const XAPIQueryAdapter::Request& request,
                                        const std::string& model,
                                        const std::optional<std::string>& bearerToken) const {
    return search(request, model, bearerToken, nullptr);
}

XSearchResult XAPISearchService::search(const XAPIQueryAdapter::Request& request,
                                        const std::string& model,
                                        const std::optional<std::string>& bearerToken,
                                        bool* unreachable) const {
    // The optional flag is only ever set to true, never cleared, so a caller that passes one must
    // start it at false.
    std::string token;
    if (bearerToken) {
        // Any token handed in is used as it stands, even an empty one, and the vault is then not
        // read.
        token = *bearerToken;
    } else {
        auto stored = credentialStore_->loadBearerToken();
        // This failure does not go through the mask below because there is no token yet to remove.
        if (!stored.ok())
            return xApiFailure(
                request, model,
                xApiError("X_API_KEY_MISSING", "No X API Bearer Token is saved.", true, false));
        token = stored.value();
    }
    // Messages come from X and the transport; should one quote the token, it must not travel
    // on into a log line, the verification meta or the caller's display.
    auto fail = [&](ErrorEnvelope error) {
        // Every failure from here on leaves through this lambda; calling xApiFailure directly
        // would skip the mask.
        error.message = withoutSecret(std::move(error.message), token);
        return xApiFailure(request, model, std::move(error));
    };
    // Tested before anything is sent, so an empty query costs no request.
    if (request.query.empty())
        return fail(xApiError("CLI_USAGE_ERROR", "query required", true, false));

    auto url = buildURL(request);
    if (!url.ok()) return fail(std::move(url).error());

    HttpRequest http;
    http.method = "GET";
    http.url = std::move(url).value();
    // The token travels in its own field and never becomes part of the address.
    http.bearerToken = token;
    http.timeout = std::chrono::seconds(60);
    http.idleTimeout = std::chrono::seconds(60);
    HttpResponse response;
    try {
        response = fetcher_(http);
    } catch (const std::exception& e) {
        // A replaced fetcher may fail by throwing; that is a failed exchange like any other.
        return fail(searchFailed(e.what()));
    }
    if (response.transportError) {
        // Set only here. A fetcher that throws leaves it false, so verifyToken passes that error
        // on unchanged.
        if (unreachable) *unreachable = true;
        return fail(searchFailed(unreachableReason(response.failure, hostOf(http.url))));
    }

    long status = response.status;
    // The specific statuses come before the general handling because each needs its own code and
    // flags. A rate limit says nothing about the token and stays retryable; the rejection below
    // does not.
    if (status == 429)
        return fail(xApiError("X_API_RATE_LIMIT", "X API rate limit reached.", false, true));
    if (status == 401 || status == 403)
        return fail(xApiError(
            "X_API_AUTH_FAILED",
            errorMessage(response.body).value_or("X API rejected the Bearer Token."), true, false));
    if (status >= 200 && status <= 299) {
        XAPIRecentSearchResponse decoded;
        // A success status alone is not enough: a body that does not decode is reported as a
        // failed search.
        try {
            decoded = CoreJSON::decode<XAPIRecentSearchResponse>(response.body);
        } catch (const std::exception& e) {
            return fail(searchFailed(e.what()));
        }
        auto posts = mapPosts(decoded);
        // Taken before the posts are moved into the result, after which their size could not be
        // relied on. It counts the mapped posts, not the ones X sent.
        auto count = static_cast<std::int64_t>(posts.size());
        // Only a decoded answer is recorded, and one with no posts still counts, as a read of
        // zero.
        if (settings_.health) settings_.health->recordXApiRead(count);
        return XSearchResult{
            true,         request.query, model,        std::move(posts),        count,
            std::nullopt, std::nullopt,  std::nullopt, std::string(xApiBackend)};
    }
    // Handles all remaining statuses: a 500 with an unreadable body reads "X API search failed
    // (HTTP 500)."
    std::string message =
        errorMessage(response.body)
            .value_or("X API search failed (HTTP " + std::to_string(status) + ").");
    // The match runs on a lower-cased copy, so the message goes out in its own case. "Credits
    // depleted" contains "credit" and becomes a billing error that a retry cannot mend.
    std::string lower = Text::lowercased(message);
    if (lower.find("credit") != std::string::npos || lower.find("billing") != std::string::npos)
        return fail(xApiError("X_API_BILLING_REQUIRED", std::move(message), true, false));
    return fail(searchFailed(std::move(message)));
}

XSearchResult XAPISearchService::search(const XSearchRequest& request) const {
    // Passes no token, so the stored one is used.
    return search(XAPIQueryAdapter::adapt(request.query, request.limit), request.model);
}

Result<void> XAPISearchService::verifyToken(std::string_view candidate) const {
    // A small fixed query, since only the outcome matters and the posts are thrown away.
    XAPIQueryAdapter::Request probe{"x", 10, std::nullopt, std::nullopt};
    bool unreachable = false;
    // The trimmed candidate is always passed as a present value, even when empty, so the stored
    // token is never tested in its place. Nothing is saved or recorded in the vault here; that is
    // left to the caller.
    auto result = search(probe, "x-api", Text::trimWhitespaceAndNewlines(candidate), &unreachable);
    if (result.success) return {};
    // X never answered: nothing is known of the token, only why the check could not be made.
    if (unreachable && result.error)
        return xApiError("X_API_VERIFY_FAILED",
                         "X API token verification failed. " + result.error->message, false, true);
    // X's own verdict keeps its code and flags, so a caller can tell a rejected token from a rate
    // limit.
    if (result.error) return *result.error;
    // Failures built by search always carry an error, so this only keeps a failed result without
    // one from passing as verified.
    return xApiError("X_API_VERIFY_FAILED", "X API token verification failed.", true, false);
}

} // namespace quarry
