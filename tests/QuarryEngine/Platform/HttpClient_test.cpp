/*
 * Runs the HTTP client against a loopback server whose routes give a chosen status, a slow reply
 * or a large body. The echo route records what arrived in a mutex-guarded struct, which the test
 * reads after the response. Both ways of sending, with a fresh or a kept connection, go through
 * the same failures, and further tests check that a kept connection leaks nothing and is replaced
 * when dead. The URL helpers are tested at the end without a server.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/json.hpp>

#include "QuarryEngine/Platform/HttpClient.h"
#include "tests/support/LoopbackServer.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {
using namespace std::chrono_literals;

// Written on a server thread and read on the test's thread, so both sides take the mutex.
struct Seen {
    std::mutex mutex;
    std::string method, path, body, contentType, authorization;
};

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& s = server.server();
        // The server's stop waits this long for an idle connection a client keeps.
        s.set_keep_alive_timeout(1);
        s.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(seen.mutex);
            seen.method = req.method;
            seen.path = req.path;
            seen.body = req.body;
            seen.contentType = req.get_header_value("Content-Type");
            seen.authorization = req.get_header_value("Authorization");
            res.set_header("X-Reply", "yes");
            res.set_content(R"({"ok":true})", "application/json");
        });
        // The path names the status to return: /status/404 answers 404. A 204 must have no body,
        // so none is set for it.
        s.Get("/status/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
            if (res.status != 204) res.set_content("{\"error\":\"x\"}", "application/json");
        });
        // The 1500 ms asked for here are well beyond the 300 ms the timeout test allows.
        s.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            if (server.hold(1500ms)) res.set_content("late", "text/plain");
        });
        s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(200000, 'b'), "text/plain");
        });
        // Large enough that the body arrives in more than one piece, which the progress test
        // relies on.
        s.Get("/download", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(300000, 'd'), "application/octet-stream");
        });
        server.start();
    }
    testing::LoopbackServer server;
    Seen seen;
};

TEST_F(HttpClientTest, PostsCompactJSONWithTheBearerToken) {
    boost::json::value body = {{"installId", "abc"}, {"path", "a/b"}};
    auto response = HttpClient::postJSON(server.baseURL() + "/echo", body, "s3cret-token");
    ASSERT_TRUE(response.isSuccess()) << response.transportError.value_or("");
    EXPECT_EQ(response.status, 200);
    // Sent as X-Reply and asked for in lower case: the lookup ignores case.
    EXPECT_EQ(response.header("x-reply"), "yes");
    EXPECT_EQ(response.jsonBody(), boost::json::parse(R"({"ok":true})"));
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.contentType, "application/json");
    EXPECT_EQ(seen.authorization, "Bearer s3cret-token");
    // Compared as parsed values, so key order and the escaping of the slash in "a/b" do not
    // matter; the next check covers compactness.
    EXPECT_EQ(boost::json::parse(seen.body), body);
    EXPECT_EQ(seen.body.find('\n'), std::string::npos);
}

// Both ways of sending behave alike; the second keeps its handle (and connection) between
// the rows, so a failed exchange must not spoil the next one.
const std::pair<const char*, HttpResponse (*)(const HttpRequest&)> senders[] = {
    {"send", &HttpClient::send},
    {"sendReusingConnections", &HttpClient::sendReusingConnections},
};

TEST_F(HttpClientTest, TellsEachPieceOfTheBodyAsItArrivesWithTheAnnouncedLength) {
    HttpRequest request;
    request.url = server.baseURL() + "/download";
    // Each entry is the announced total and the size of that piece alone, not a running sum.
    std::vector<std::pair<std::optional<std::uint64_t>, std::size_t>> pieces;
    request.onBodyBytes = [&](std::optional<std::uint64_t> length, std::size_t bytes) {
        pieces.emplace_back(length, bytes);
    };
    const auto response = HttpClient::send(request);
    ASSERT_TRUE(response.isSuccess());
    EXPECT_EQ(response.body.size(), 300000u);
    // A single call at the end would also add up to the right total, so more than one is required.
    EXPECT_GT(pieces.size(), 1u);
    std::size_t total = 0;
    for (const auto& [length, bytes] : pieces) {
        EXPECT_EQ(length, 300000u);
        total += bytes;
    }
    EXPECT_EQ(total, 300000u);
}

TEST_F(HttpClientTest, StatusCodesAndTransportFailures) {
    // The order within a pass matters: the timeout, the oversized body and the refused scheme come
    // before a last plain request, which must succeed on whatever handle they left.
    for (const auto& [name, send] : senders) {
        SCOPED_TRACE(name);
        for (int status : {204, 404, 500}) {
            HttpRequest request;
            request.url = server.baseURL() + "/status/" + std::to_string(status);
            auto response = send(request);
            // A 404 or 500 is still a response received; only isSuccess turns false. Transport
            // errors are the cases below, where no usable response came.
            EXPECT_TRUE(response.receivedResponse());
            EXPECT_EQ(response.status, status);
            EXPECT_EQ(response.isSuccess(), status == 204);
        }

        HttpRequest slow;
        slow.url = server.baseURL() + "/slow";
        slow.timeout = 300ms;
        auto timedOut = send(slow);
        EXPECT_TRUE(timedOut.timedOut);
        EXPECT_FALSE(timedOut.isSuccess());

        HttpRequest big;
        big.url = server.baseURL() + "/big";
        // The route sends 200000 bytes, 200 times this cap.
        big.maxResponseBytes = 1000;
        EXPECT_EQ(send(big).transportError, "the response body is too large");

        HttpRequest other;
        other.url = "file:///etc/passwd";
        EXPECT_TRUE(send(other).transportError);

        HttpRequest after;
        after.url = server.baseURL() + "/status/204";
        EXPECT_EQ(send(after).status, 204);
    }
}

// The first request sets a token and an extra header, the second neither. The server must see both
// as empty the second time, although the connection is the same.
TEST_F(HttpClientTest, AKeptConnectionCarriesNothingOfTheRequestBefore) {
    struct Call {
        int port = 0;
        std::string authorization, extra;
    };
    std::mutex mutex;
    std::vector<Call> calls;
    auto record = [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        // The client's port identifies its connection: a new connection would normally come from
        // another port.
        calls.push_back({req.remote_port, req.get_header_value("Authorization"),
                         req.get_header_value("X-Extra")});
        res.set_content("{}", "application/json");
    };
    auto& s = server.server();
    s.Get("/who", record);

    HttpRequest first;
    first.url = server.baseURL() + "/who";
    first.bearerToken = "first-token";
    first.headers.emplace_back("X-Extra", "one");
    ASSERT_EQ(HttpClient::sendReusingConnections(first).status, 200);
    HttpRequest second;
    second.url = server.baseURL() + "/who";
    ASSERT_EQ(HttpClient::sendReusingConnections(second).status, 200);

    std::lock_guard lock(mutex);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].authorization, "Bearer first-token");
    EXPECT_EQ(calls[0].extra, "one");
    EXPECT_EQ(calls[1].authorization, "");
    EXPECT_EQ(calls[1].extra, "");
    // One connection served both.
    EXPECT_EQ(calls[1].port, calls[0].port);
}

TEST_F(HttpClientTest, AKeptConnectionTheServerDroppedIsReplaced) {
    HttpRequest request;
    request.url = server.baseURL() + "/status/204";
    ASSERT_EQ(HttpClient::sendReusingConnections(request).status, 204);

    // The same address served anew: the kept connection is dead.
    const int port = server.port();
    // The port was read beforehand, so that the second server can take the same address and the
    // client sees only a connection that has gone dead.
    server.stop();
    httplib::Server again;
    again.Get("/status/204", [](const httplib::Request&, httplib::Response& res) {
        res.status = 204;
        // Kept by nobody, so the stop below need not wait for it.
        res.set_header("Connection", "close");
    });
    // Bound before the thread starts, so a failed bind leaves the test without a running thread to
    // join.
    ASSERT_TRUE(again.bind_to_port("127.0.0.1", port));
    std::thread serving([&] { again.listen_after_bind(); });
    while (!again.is_running()) std::this_thread::sleep_for(1ms);
    auto response = HttpClient::sendReusingConnections(request);
    // Stopped and joined before the result is checked: destroying a thread that is still joinable
    // would end the program.
    again.stop();
    serving.join();
    EXPECT_EQ(response.status, 204) << response.transportError.value_or("");
}

TEST_F(HttpClientTest, TokensNeverAppearInFailureTextAndLineBreaksAreRefused) {
    int port = server.port();
    // With the server gone the request fails to connect, which yields an error text to search for
    // the token.
    server.stop();
    auto refused = HttpClient::postJSON("http://127.0.0.1:" + std::to_string(port) + "/echo",
                                        boost::json::object{}, "tok-123456");
    ASSERT_TRUE(refused.transportError);
    EXPECT_EQ(refused.transportError->find("tok-123456"), std::string::npos);

    HttpRequest injected;
    injected.url = "http://127.0.0.1:1/";
    // Written out as it stands, the token would end its header line and begin another header. The
    // expected text is about the header, not about a failed connection.
    injected.bearerToken = "a\r\nX-Evil: 1";
    EXPECT_EQ(HttpClient::send(injected).transportError, "a request header holds a line break");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry

namespace quarry {
namespace {
namespace QUARRY_UNIT {

// The component goes at the end of the path, before a query: "/api?x=1" becomes "/api/report?x=1".
// A trailing slash is not doubled, and text that is no URL gives nullopt.
TEST(HttpClientURLs, AppendingOnePathComponent) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"http://h.example", "http://h.example/report"},
        {"http://h.example/", "http://h.example/report"},
        {"https://h.example/api", "https://h.example/api/report"},
        {"https://h.example/api/", "https://h.example/api/report"},
        {"https://h.example/api?x=1", "https://h.example/api/report?x=1"},
        {"not a url", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [base, expected] : cases)
        EXPECT_EQ(HttpClient::appendingPathComponent(base, "report"), expected) << base;
    EXPECT_TRUE(HttpClient::isValidURL("https://h.example"));
    // A host without a scheme is not taken as a URL.
    EXPECT_FALSE(HttpClient::isValidURL("h.example"));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
