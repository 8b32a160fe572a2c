#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

namespace quarry {

// One HTTP exchange. The bearer token goes only into the Authorization header; nothing here
// logs or echoes a request, so a token cannot leak through this layer.
struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> bearerToken;
    std::optional<std::string> body;
    // The whole exchange, connection included.
    std::chrono::milliseconds timeout{60000};
    std::optional<std::chrono::milliseconds> connectTimeout;
    // Gives up when no byte has moved for this long (the exchange as a whole still has
    // `timeout`).
    std::optional<std::chrono::seconds> idleTimeout;
    // Asks for the response body compressed (every encoding libcurl reads). Off for short
    // answers, where unpacking costs more than the bytes saved.
    bool acceptCompressed = true;
    // Bytes of response body kept; a larger body fails the exchange.
    std::size_t maxResponseBytes = 16 * 1024 * 1024;
    // Stopping it ends the exchange within a moment, as a transport error.
    std::stop_token stop;
    // Called on the sending thread with each piece of the response body as it arrives, with
    // the length the response announced (its Content-Length), when it announced one.
    std::function<void(std::optional<std::uint64_t> announcedLength, std::size_t bytes)>
        onBodyBytes;
};

struct HttpResponse {
    // Why no HTTP response came back, in kinds a caller can put in plain words.
    enum class Failure {
        none,
        hostNotFound,
        couldNotConnect,
        timedOut,
        secureConnection,
        tooLarge,
        cancelled,
        other
    };

    // Set when no HTTP response came back (refused, timed out, bad address, body too large): the
    // transport's own text, for logs.
    std::optional<std::string> transportError;
    Failure failure = Failure::none;
    bool timedOut = false;
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers; // names lower-cased
    std::string body;

    bool receivedResponse() const { return !transportError; }
    bool isSuccess() const { return !transportError && status >= 200 && status <= 299; }
    std::optional<std::string> header(std::string_view name) const;
    // The body parsed as JSON, when it is JSON.
    std::optional<boost::json::value> jsonBody() const;
};

// HTTP(S) over libcurl: safe from any thread, no signals, http and https only, redirects not
// followed.
class HttpClient {
public:
    // One easy handle per exchange: nothing outlives the call.
    static HttpResponse send(const HttpRequest& request);
    // The same exchange through one of a few handles the process keeps with their open
    // connections, so a series of requests to one server pays for the connection and the TLS
    // handshake once. A kept connection the server has since closed is replaced unseen; the
    // requests share nothing else (headers, token and body are each request's own).
    static HttpResponse sendReusingConnections(const HttpRequest& request);
    // libcurl's process-wide set-up, done once before the first handle of any protocol.
    static void initialiseLibrary();

    // Whether the text is an absolute URL libcurl would send to (scheme and host present).
    static bool isValidURL(std::string_view url);
    // The URL with one more path component, before any query: ".../api" + "report" gives
    // ".../api/report". None for an invalid URL.
    static std::optional<std::string> appendingPathComponent(std::string_view url,
                                                             std::string_view component);

    // The POST of a compact JSON body with "Content-Type: application/json", for callers that
    // send it through a session of their own.
    static HttpRequest
    jsonPostRequest(const std::string& url, const boost::json::value& body,
                    std::optional<std::string> bearerToken = std::nullopt,
                    std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Sends that request.
    static HttpResponse postJSON(const std::string& url, const boost::json::value& body,
                                 std::optional<std::string> bearerToken = std::nullopt,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(60));
};

} // namespace quarry
