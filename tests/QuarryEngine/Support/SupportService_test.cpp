/*
 * Drives the support client over real HTTP against a loopback server and checks what arrives and
 * how the reply is judged. SetUp registers four routes with different replies and then starts the
 * server; client() builds a SupportService for the base URL plus an optional suffix, which picks
 * the route. The handlers append to received, and the tests read that list in sending order once
 * the calls have returned. The last test sends nothing: it covers which endpoint texts yield a
 * client at all.
 */
#include <gtest/gtest.h>

#include <mutex>

#include <boost/json.hpp>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryEngine/Support/SupportService.h"
#include "tests/support/LoopbackServer.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

// A loopback stand-in of the support service that records each request.
class SupportServiceTest : public ::testing::Test {
protected:
    struct Received {
        std::string path;
        std::string contentType;
        bool hasAuthorization = false;
        boost::json::object body;
    };

    void SetUp() override {
        // The handlers below copy this local with [=]; a reference would dangle once SetUp
        // returns. The lock is needed because the handlers run on the server's threads.
        auto record = [this](const httplib::Request& req) {
            std::lock_guard lock(mutex);
            received.push_back({req.path, req.get_header_value("Content-Type"),
                                req.has_header("Authorization"),
                                boost::json::parse(req.body).as_object()});
        };
        auto& s = server.server();
        s.Post("/report", [=](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.set_content(R"({"id":"r1"})", "application/json");
        });
        s.Post("/api/report", [=](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.status = 204;
        });
        s.Post("/support", [=](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.set_content("thanks", "text/plain");
        });
        // Success in the body, failure in the status: a client that judged by the JSON would
        // accept this reply.
        s.Post("/broken/report", [=](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.status = 500;
            res.set_content(R"({"ok":true})", "application/json");
        });
        server.start();
    }

    SupportService client(const std::string& suffix = "") {
        auto made = SupportService::make(server.baseURL() + suffix, "install-1");
        if (!made) ADD_FAILURE() << "no client";
        return *made;
    }

    // Boost.JSON objects iterate in insertion order, so the names are sorted to keep the
    // comparison independent of how the client builds its body.
    std::vector<std::string> keys(const boost::json::object& o) {
        std::vector<std::string> out;
        for (const auto& kv : o) out.emplace_back(kv.key());
        std::sort(out.begin(), out.end());
        return out;
    }

    testing::LoopbackServer server;
    std::mutex mutex;
    std::vector<Received> received;
};

// This is 14:05:09.750 UTC. The expected text ends in 14:05:09Z, so the fraction is cut off;
// rounding would give 14:05:10Z.
const Timestamp march1 = Timestamp::fromSeconds(1740837909) + std::chrono::milliseconds(750);

TEST_F(SupportServiceTest, SendsAnErrorReportWithEveryValueAsText) {
    EXPECT_TRUE(client().sendReport("STORAGE_WRITE_FAILED", "store", "disk full", "1.2", "Linux 6",
                                    SupportReportKind::autoReport, std::nullopt, march1));
    ASSERT_EQ(received.size(), 1u);
    const auto& r = received[0];
    EXPECT_EQ(r.path, "/report");
    EXPECT_EQ(r.contentType, "application/json");
    EXPECT_FALSE(r.hasAuthorization);
    // Object equality ignores key order but not extra keys, so an absent note must have no key
    // here, not even a null one.
    EXPECT_EQ(r.body, boost::json::parse(R"({"installId":"install-1","appVersion":"1.2",
        "os":"Linux 6","errorCode":"STORAGE_WRITE_FAILED","component":"store",
        "message":"disk full","occurredAt":"2025-03-01T14:05:09Z","kind":"auto"})"));
}

TEST_F(SupportServiceTest, OptionalKeysAreLeftOutOnlyWhenAbsentOrEmpty) {
    auto c = client();
    // An empty note drops the key while a single space is sent as it is: the test is for
    // emptiness, without trimming.
    ASSERT_TRUE(c.sendReport("E", "c", "m", "v", "o", SupportReportKind::manual, "", march1));
    ASSERT_TRUE(c.sendReport("E", "c", "m", "v", "o", SupportReportKind::manual, " ", march1));
    ASSERT_TRUE(c.sendSupport("help", "v", "o", std::nullopt, ""));
    ASSERT_TRUE(c.sendSupport("help", "v", "o", "me@example.com", "billing"));
    ASSERT_EQ(received.size(), 4u);
    EXPECT_FALSE(received[0].body.contains("note"));
    EXPECT_EQ(received[0].body.at("kind"), "manual");
    EXPECT_EQ(received[1].body.at("note"), " ");
    EXPECT_EQ(received[2].path, "/support");
    EXPECT_EQ(keys(received[2].body),
              (std::vector<std::string>{"appVersion", "installId", "message", "os"}));
    EXPECT_EQ(received[3].body.at("fromEmail"), "me@example.com");
    EXPECT_EQ(received[3].body.at("category"), "billing");
}

TEST_F(SupportServiceTest, AcceptanceFollowsTheStatusCodeOnly) {
    // A base with a path keeps it; 204 without a body and 200 with plain text are accepted.
    EXPECT_TRUE(client("/api").sendReport("E", "c", "m", "v", "o", SupportReportKind::manual,
                                          std::nullopt, march1));
    EXPECT_EQ(received.back().path, "/api/report");
    // The slash at the end of the base must not be doubled: the count of five below holds only if
    // this request reached the /support route.
    EXPECT_TRUE(client("/").sendSupport("m", "v", "o", std::nullopt, std::nullopt));
    EXPECT_FALSE(client("/broken").sendReport("E", "c", "m", "v", "o", SupportReportKind::manual,
                                              std::nullopt, march1));
    // Two reports in a row are both sent.
    auto c = client();
    EXPECT_TRUE(c.sendReport("E", "c", "m", "v", "o", SupportReportKind::autoReport, {}, march1));
    EXPECT_TRUE(c.sendReport("E", "c", "m", "v", "o", SupportReportKind::autoReport, {}, march1));
    EXPECT_EQ(received.size(), 5u);
    // The port is read before stopping, so the next client points at a port where the server no
    // longer listens. The send must then return false instead of throwing.
    int port = server.port();
    server.stop();
    auto gone = SupportService::make("http://127.0.0.1:" + std::to_string(port), "i");
    EXPECT_FALSE(gone->sendSupport("m", "v", "o", std::nullopt, std::nullopt));
}

TEST_F(SupportServiceTest, EndpointSettingAndClientCreation) {
    EXPECT_FALSE(SupportService::make("   ", "i"));
    EXPECT_FALSE(SupportService::make("", "i"));
    EXPECT_FALSE(SupportService::make("not a url", "i"));
    auto trimmed = SupportService::make(server.baseURL() + "\n", "i");
    ASSERT_TRUE(trimmed);
    EXPECT_EQ(trimmed->endpoint, server.baseURL());

    // Three spaces are enough for isEnabled(), which wants a value that is not empty, while make()
    // finds nothing left after trimming. So a true isEnabled() is no promise that a client can be
    // made.
    const QuarryEnvironment blanks({{"QUARRY_EMAIL_ENDPOINT", "   "}});
    EXPECT_TRUE(SupportService::isEnabled(blanks));
    EXPECT_FALSE(SupportService::make(SupportService::configuredEndpoint(blanks), "i"));
    EXPECT_FALSE(SupportService::isEnabled(QuarryEnvironment({{"QUARRY_EMAIL_ENDPOINT", ""}})));
    EXPECT_FALSE(SupportService::isEnabled(QuarryEnvironment()));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
