/*
 * Runs blocking HTTP exchanges through libcurl easy handles and edits URLs with libcurl's own
 * parser. Both senders pass a handle to performExchange, which sets the options, lets the
 * callbacks gather body and headers in a Sink on its stack, and turns the outcome into an
 * HttpResponse. send closes its handle afterwards, while sendReusingConnections borrows one from
 * the mutex-guarded HandlePool and gives it back. A handle still points into the finished call
 * until it is reset or closed, so one of the two must follow each exchange.
 */
#include "QuarryEngine/Platform/HttpClient.h"

#include <curl/curl.h>
#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <mutex>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "QuarryEngine/Platform/CurlTarget.h"

namespace quarry {

namespace {

struct Sink {
    std::string body;
    std::size_t limit = 0;
    bool overflow = false;
    std::vector<std::pair<std::string, std::string>> headers;
    const HttpRequest* request = nullptr;
};

// Only a value that is digits to its end counts: "120" gives 120, while "120, 120" or a number
// beyond 64 bits is passed over and the search goes on.
std::optional<std::uint64_t> announcedLength(const Sink& sink) {
    for (const auto& [name, value] : sink.headers) {
        if (name != "content-length") continue;
        std::uint64_t length = 0;
        const auto* end = value.data() + value.size();
        if (auto [ptr, ec] = std::from_chars(value.data(), end, length);
            ec == std::errc() && ptr == end)
            return length;
    }
    return std::nullopt;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    std::size_t n = size * count;
    // The limit is inclusive and counts bytes after libcurl has unpacked them: with a limit of 100
    // and 90 held, a piece of 10 is kept and one of 11 ends the exchange.
    if (sink->body.size() + n > sink->limit) {
        sink->overflow = true;
        return 0; // aborts the transfer
    }
    sink->body.append(data, n);
    if (sink->request && sink->request->onBodyBytes)
        sink->request->onBodyBytes(announcedLength(*sink), n);
    return n;
}

// libcurl hands over one whole header line per call. "Content-Length: 120" is stored as
// "content-length" and "120"; a line without a colon, such as the blank one closing the block, is
// skipped but still reported as consumed, since a smaller result would abort the transfer.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    std::string_view line(data, size * count);
    // A new status line (after 100 Continue, for one) starts a new header block.
    if (line.rfind("HTTP/", 0) == 0) sink->headers.clear();
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        std::string name(line.substr(0, colon));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() &&
               (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
            value.remove_suffix(1);
        sink->headers.emplace_back(std::move(name), std::string(value));
    }
    return size * count;
}

// A line break inside a name or value would end that header early and turn the rest into further
// headers.
bool headerIsSafe(std::string_view text) {
    return text.find_first_of("\r\n") == std::string_view::npos;
}

} // namespace

// Stored names are already lower-case, so only the name asked for is converted; of repeated
// headers the first wins.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [k, v] : headers)
        if (k == lower) return v;
    return std::nullopt;
}

std::optional<boost::json::value> HttpResponse::jsonBody() const {
    // With an error code, parse reports bad syntax instead of throwing; an empty body counts as
    // bad syntax too.
    boost::system::error_code ec;
    auto value = boost::json::parse(body, ec);
    if (ec) return std::nullopt;
    return value;
}

namespace {

// A socket the process keeps between exchanges must not outlive an exec.
int closeOnExec(void*, curl_socket_t socket, curlsocktype) {
    int flags = ::fcntl(socket, F_GETFD);
    if (flags >= 0) ::fcntl(socket, F_SETFD, flags | FD_CLOEXEC);
    return CURL_SOCKOPT_OK;
}

HttpResponse::Failure failureOf(CURLcode rc) {
    using Failure = HttpResponse::Failure;
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return Failure::hostNotFound;
    case CURLE_COULDNT_CONNECT:
        return Failure::couldNotConnect;
    case CURLE_OPERATION_TIMEDOUT:
        return Failure::timedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
        return Failure::secureConnection;
    default:
        return Failure::other;
    }
}

// libcurl calls this several times a second while an exchange runs, also while it waits.
int abortWhenStopped(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A nonzero result makes libcurl end with CURLE_ABORTED_BY_CALLBACK, which performExchange
    // reports as cancelled.
    return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

// One exchange on a handle without options of a previous one; the handle stays the caller's.
HttpResponse performExchange(CURL* curl, const HttpRequest& request) {
    HttpResponse response;
    Sink sink;
    sink.limit = request.maxResponseBytes;
    sink.request = &request;
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    curl_slist* headers = nullptr;
    bool badHeader = false;
    for (const auto& [name, value] : request.headers) {
        if (!headerIsSafe(name) || !headerIsSafe(value)) badHeader = true;
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    }
    if (request.bearerToken) {
        if (!headerIsSafe(*request.bearerToken)) badHeader = true;
        headers =
            curl_slist_append(headers, ("Authorization: Bearer " + *request.bearerToken).c_str());
    }
    // libcurl adds "Expect: 100-continue" to larger bodies; servers need not answer it.
    headers = curl_slist_append(headers, "Expect:");
    if (badHeader) {
        curl_slist_free_all(headers);
        response.transportError = "a request header holds a line break";
        return response;
    }

    CurlTarget::aim(curl, request.url);
    // Without this libcurl may time out name lookups with SIGALRM, which acts on the whole process
    // and not just this thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A 3xx is returned like any other status, so the caller decides whether to follow it.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    if (request.connectTimeout)
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(request.connectTimeout->count()));
    if (request.idleTimeout) {
        // Together these give up once the rate stays under 1 byte per second for idleTimeout; the
        // result code is then the same as for the overall timeout.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(request.idleTimeout->count()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    if (request.acceptCompressed) curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.body) {
        // The explicit size lets a body contain zero bytes, which would otherwise end it. libcurl
        // does not copy POSTFIELDS, so request.body must stay unchanged until curl_easy_perform
        // returns.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
    } else if (request.method == "POST") {
        // A POST without data would make libcurl ask its read callback for the body, by default
        // from standard input; size 0 sends none.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
    }

    // A token that can never be stopped needs no callback. libcurl calls it only with NOPROGRESS
    // off.
    if (request.stop.stop_possible()) {
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, abortWhenStopped);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &request.stop);
    }

    CURLcode rc = curl_easy_perform(curl);
    // CURLE_OK means an HTTP response came, whatever its status: a 404 lands here too. On other
    // codes the gathered body and headers are dropped and status stays 0.
    if (rc == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
        response.body = std::move(sink.body);
        response.headers = std::move(sink.headers);
    } else {
        response.timedOut = rc == CURLE_OPERATION_TIMEDOUT;
        // Tested before the result code, because an overflow arrives as a plain write error, which
        // failureOf would call other.
        if (sink.overflow) {
            response.transportError = "the response body is too large";
            response.failure = HttpResponse::Failure::tooLarge;
        } else if (rc == CURLE_ABORTED_BY_CALLBACK) {
            response.transportError = "the exchange was cancelled";
            response.failure = HttpResponse::Failure::cancelled;
        } else {
            response.transportError = errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc);
            response.failure = failureOf(rc);
        }
    }
    // libcurl uses the list without copying it, so it can be freed only after the exchange.
    curl_slist_free_all(headers);
    return response;
}

// Idle handles with their open connections, shared by the whole process. Never destroyed, so
// that an exchange on another thread during exit finds it whole.
class HandlePool {
public:
    static HandlePool& shared() {
        static auto* pool = new HandlePool();
        return *pool;
    }

    // A taken handle leaves the pool, so one thread has it to itself, as libcurl requires. The
    // last one returned goes out first. Null when libcurl cannot make a new one.
    CURL* take() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                CURL* curl = idle_.back();
                idle_.pop_back();
                return curl;
            }
        }
        return curl_easy_init();
    }

    // Only a handle whose exchange went through comes back: after a failure its connection
    // may be in any state, so it goes with the handle.
    void give(CURL* curl, bool reusable) {
        if (reusable) {
            // Keeps the connections, the DNS cache and the TLS sessions, forgets the options
            // (and with them every pointer into the finished exchange).
            curl_easy_reset(curl);
            std::lock_guard lock(mutex_);
            if (idle_.size() < maxIdle) {
                idle_.push_back(curl);
                return;
            }
        }
        // Also closes a good handle when the pool is full: if six exchanges run at once and all
        // end before another starts, four handles stay and two are closed. The lock is released by
        // now, so closing connections holds up no other thread.
        curl_easy_cleanup(curl);
    }

private:
    // Enough for the searches that run at once.
    static constexpr std::size_t maxIdle = 4;
    std::mutex mutex_;
    std::vector<CURL*> idle_;
};

} // namespace

void HttpClient::initialiseLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpResponse HttpClient::send(const HttpRequest& request) {
    initialiseLibrary();
    CURL* curl = curl_easy_init();
    if (!curl) {
        HttpResponse response;
        response.transportError = "could not start an HTTP exchange";
        return response;
    }
    HttpResponse response = performExchange(curl, request);
    curl_easy_cleanup(curl);
    return response;
}

HttpResponse HttpClient::sendReusingConnections(const HttpRequest& request) {
    initialiseLibrary();
    HandlePool& pool = HandlePool::shared();
    CURL* curl = pool.take();
    if (!curl) {
        HttpResponse response;
        response.transportError = "could not start an HTTP exchange";
        return response;
    }
    // Set for each exchange, because give resets the handle's options.
    curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, closeOnExec);
    HttpResponse response = performExchange(curl, request);
    // An HTTP error such as 500 still counts as a response and keeps the handle; a timeout or an
    // overflow closes it.
    pool.give(curl, response.receivedResponse());
    return response;
}

namespace {

// Owns one CURLU and frees it on leaving scope; a copy would free the same handle twice.
struct URLHandle {
    CURLU* handle = curl_url();
    ~URLHandle() { curl_url_cleanup(handle); }
    // The string copy supplies the terminating zero libcurl needs. With no flags set, text lacking
    // a scheme is refused.
    bool parse(std::string_view url) {
        return handle &&
               curl_url_set(handle, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK;
    }
    // None for a part the URL lacks. libcurl allocates the text, so it is copied and then released
    // with curl_free.
    std::optional<std::string> get(CURLUPart part) {
        char* text = nullptr;
        if (curl_url_get(handle, part, &text, 0) != CURLUE_OK || !text) return std::nullopt;
        std::string out(text);
        curl_free(text);
        return out;
    }
};

} // namespace

bool HttpClient::isValidURL(std::string_view url) {
    URLHandle u;
    return u.parse(url) && u.get(CURLUPART_HOST).has_value();
}

std::optional<std::string> HttpClient::appendingPathComponent(std::string_view url,
                                                              std::string_view component) {
    URLHandle u;
    if (!u.parse(url) || !u.get(CURLUPART_HOST)) return std::nullopt;
    // Path "/api" becomes "/api/" and then "/api/report", while "/api/" gains no second slash. The
    // query is a separate part of the handle and stays behind the new path. No escaping is asked
    // for, so the component must come escaped.
    std::string path = u.get(CURLUPART_PATH).value_or("/");
    if (path.empty() || path.back() != '/') path += '/';
    path += component;
    if (curl_url_set(u.handle, CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK) return std::nullopt;
    return u.get(CURLUPART_URL);
}

HttpRequest HttpClient::jsonPostRequest(const std::string& url, const boost::json::value& body,
                                        std::optional<std::string> bearerToken,
                                        std::chrono::milliseconds timeout) {
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers.emplace_back("Content-Type", "application/json");
    request.bearerToken = std::move(bearerToken);
    request.body = boost::json::serialize(body);
    request.timeout = timeout;
    return request;
}

// Goes through send, so each call opens and closes its own connection.
HttpResponse HttpClient::postJSON(const std::string& url, const boost::json::value& body,
                                  std::optional<std::string> bearerToken,
                                  std::chrono::milliseconds timeout) {
    return send(jsonPostRequest(url, body, std::move(bearerToken), timeout));
}

} // namespace quarry
