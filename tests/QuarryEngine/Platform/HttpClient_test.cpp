#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include <boost/json.hpp>

#include "QuarryEngine/Platform/HttpClient.h"
#include "tests/support/LoopbackServer.h"

namespace quarry {
namespace {
using namespace std::chrono_literals;

struct Seen {
    std::mutex mutex;
    std::string method, path, body, contentType, authorization;
};

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& s = server.server();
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
        s.Get("/status/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
            if (res.status != 204) res.set_content("{\"error\":\"x\"}", "application/json");
        });
        s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(1500ms);
            res.set_content("late", "text/plain");
        });
        s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(200000, 'b'), "text/plain");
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
    EXPECT_EQ(response.header("x-reply"), "yes");
    EXPECT_EQ(response.jsonBody(), boost::json::parse(R"({"ok":true})"));
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.contentType, "application/json");
    EXPECT_EQ(seen.authorization, "Bearer s3cret-token");
    EXPECT_EQ(boost::json::parse(seen.body), body);
    EXPECT_EQ(seen.body.find('\n'), std::string::npos);
}

TEST_F(HttpClientTest, StatusCodesAndTransportFailures) {
    for (int status : {204, 404, 500}) {
        HttpRequest request;
        request.url = server.baseURL() + "/status/" + std::to_string(status);
        auto response = HttpClient::send(request);
        EXPECT_TRUE(response.receivedResponse());
        EXPECT_EQ(response.status, status);
        EXPECT_EQ(response.isSuccess(), status == 204);
    }

    HttpRequest slow;
    slow.url = server.baseURL() + "/slow";
    slow.timeout = 300ms;
    auto timedOut = HttpClient::send(slow);
    EXPECT_TRUE(timedOut.timedOut);
    EXPECT_FALSE(timedOut.isSuccess());

    HttpRequest big;
    big.url = server.baseURL() + "/big";
    big.maxResponseBytes = 1000;
    EXPECT_EQ(HttpClient::send(big).transportError, "the response body is too large");

    HttpRequest other;
    other.url = "file:///etc/passwd";
    EXPECT_TRUE(HttpClient::send(other).transportError);
}

TEST_F(HttpClientTest, TokensNeverAppearInFailureTextAndLineBreaksAreRefused) {
    int port = server.port();
    server.stop();
    auto refused = HttpClient::postJSON("http://127.0.0.1:" + std::to_string(port) + "/echo",
                                        boost::json::object{}, "tok-123456");
    ASSERT_TRUE(refused.transportError);
    EXPECT_EQ(refused.transportError->find("tok-123456"), std::string::npos);

    HttpRequest injected;
    injected.url = "http://127.0.0.1:1/";
    injected.bearerToken = "a\r\nX-Evil: 1";
    EXPECT_EQ(HttpClient::send(injected).transportError, "a request header holds a line break");
}

} // namespace
} // namespace quarry

namespace quarry {
namespace {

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
    EXPECT_FALSE(HttpClient::isValidURL("h.example"));
}

} // namespace
} // namespace quarry
