/*
 * Tests EmailService, which posts addresses and leads as JSON and opts out with a GET, against a
 * fake server that records requests and plays scripted replies. A test makes a client through the
 * fixture, calls it and reads the recorded request; a call refused before sending shows as a
 * request count of 0. The EmailConfig test needs no server: it covers the endpoint setting and
 * which endpoints EmailService::make takes.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Reply/EmailService.h"
#include "tests/support/FakeEmailService.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using testing::FakeEmailService;
using testing::ScriptedReply;

// Builds a lead with fixed text and times. Fields that must not be sent, such as the times and
// `why`, are filled in so that they would show up in the body if they were.
LeadDigestLead lead(std::string handle, std::optional<std::string> name = std::nullopt,
                    std::optional<std::int64_t> likes = std::nullopt) {
    return LeadDigestLead{"1790",
                          handle,
                          std::move(name),
                          "need a designer",
                          "https://x.com/" + handle + "/status/1790",
                          Timestamp::fromSeconds(1),
                          Timestamp::fromSeconds(2),
                          likes,
                          std::nullopt,
                          std::nullopt,
                          "why"};
}

// gtest builds a new fixture for each test, so the fake server starts with no recorded requests.
class EmailServiceTest : public ::testing::Test {
protected:
    EmailService client() {
        // The `&` and `=` in the id would turn it into two query items if it were sent unencoded.
        auto made = EmailService::make(fake.endpoint(), "inst_1&x=2");
        if (!made) ADD_FAILURE() << "no client";
        return *made;
    }
    // Parsed because Boost.JSON compares objects without regard to key order but arrays in order,
    // so the order of leads still counts.
    boost::json::value body(std::size_t i) {
        return boost::json::parse(fake.service.requests().at(i).body);
    }
    FakeEmailService fake;
};

TEST_F(EmailServiceTest, CaptureSendsTheTrimmedAddressAndRefusesOneWithoutAnAtSign) {
    auto c = client();
    EXPECT_FALSE(c.captureEmail("  nobody.example.com "));
    EXPECT_EQ(fake.service.requestCount(), 0u);
    EXPECT_TRUE(c.captureEmail(" \tme@example.com\n"));
    auto r = fake.service.requests().at(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, fake.path("email/capture"));
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    // No credential goes along with the installation id.
    EXPECT_FALSE(r.header("Authorization"));
    EXPECT_EQ(body(0),
              boost::json::parse(R"({"installId":"inst_1&x=2","email":"me@example.com"})"));
}

TEST_F(EmailServiceTest, InstantMailCarriesLeadsInOrderWithOnlyTheKnownFields) {
    auto c = client();
    EXPECT_FALSE(c.sendInstant("Designers", {}));
    EXPECT_EQ(fake.service.requestCount(), 0u);
    // An unset name or likes is left out of the JSON, but a count of 0 is a value and is sent.
    EXPECT_TRUE(c.sendInstant("Designers", {lead("bare"), lead("full", "Full Name", 0)}));
    EXPECT_EQ(fake.service.requests().at(0).path, fake.path("email/leads"));
    EXPECT_EQ(body(0), boost::json::parse(R"({"installId":"inst_1&x=2","monitorName":"Designers",
        "leads":[{"handle":"bare","text":"need a designer","url":"https://x.com/bare/status/1790"},
                 {"handle":"full","text":"need a designer","url":"https://x.com/full/status/1790",
                  "name":"Full Name","likes":0}]})"));
}

TEST_F(EmailServiceTest, DigestSendsSectionsUnlessItCountsNoLead) {
    auto c = client();
    LeadDigestResult digest{true, Timestamp::fromSeconds(10), std::nullopt, {}, 0};
    EXPECT_FALSE(c.sendDigest(digest));
    EXPECT_EQ(fake.service.requestCount(), 0u);
    // A section without leads goes out with an empty array, and one set to `instant` is not
    // filtered out of the digest.
    digest.sections = {
        LeadDigestSection{"m1", "One", MonitorEmailDelivery::digest, {lead("a")}},
        LeadDigestSection{"m2", "Two", MonitorEmailDelivery::instant, {}},
    };
    digest.totalLeads = 1;
    EXPECT_TRUE(c.sendDigest(digest));
    EXPECT_EQ(fake.service.requests().at(0).path, fake.path("email/digest"));
    EXPECT_EQ(body(0), boost::json::parse(R"({"installId":"inst_1&x=2","totalLeads":1,
        "sections":[{"monitorName":"One","leads":[{"handle":"a","text":"need a designer",
                      "url":"https://x.com/a/status/1790"}]},
                    {"monitorName":"Two","leads":[]}]})"));
}

TEST_F(EmailServiceTest, OptOutIsAGetWithTheInstallationIdAsItsOnlyQueryItem) {
    auto c = client();
    EXPECT_TRUE(c.optOut());
    auto r = fake.service.requests().at(0);
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, fake.path("email/unsubscribe"));
    EXPECT_EQ(r.body, "");
    ASSERT_EQ(r.query.size(), 1u);
    EXPECT_EQ(r.query.begin()->first, "installId");
    EXPECT_EQ(r.query.begin()->second, "inst_1&x=2"); // encoded on the wire, whole here
    // Lowercased because the hex digits of an escape may have either case: `%3D` and `%3d` mean
    // the same.
    std::string lowered = Text::lowercased(*c.optOutURL());
    EXPECT_NE(lowered.find("installid=inst_1%26x%3d2"), std::string::npos) << *c.optOutURL();

    // A query in the endpoint does not become a second item.
    auto withQuery = EmailService::make(fake.endpoint() + "?stale=1", "id");
    ASSERT_TRUE(withQuery);
    EXPECT_TRUE(withQuery->optOut());
    EXPECT_EQ(fake.service.requests().at(1).query.size(), 1u);
}

TEST_F(EmailServiceTest, OnlyA2xxStatusCountsAsAccepted) {
    auto c = client();
    struct Case {
        ScriptedReply reply;
        bool accepted;
    };
    // The status alone decides: a 200 that is not JSON passes, a 500 that says ok does not, and a
    // redirect counts as refused.
    const Case cases[] = {
        {{204, ""}, true},
        {{200, "not json", "text/plain"}, true},
        {{200, R"([1,2])"}, true},
        {{299, R"({"ok":true})"}, true},
        {{500, R"({"ok":true})"}, false},
        {{404, ""}, false},
        {{302, "", "text/plain", {}, "https://example.com/"}, false},
    };
    for (const auto& k : cases) {
        // Each reply is queued for the path that the next call uses, so the POST and the GET are
        // held to the same table.
        fake.service.enqueue(fake.path("email/capture"), k.reply);
        EXPECT_EQ(c.captureEmail("a@b.c"), k.accepted) << k.reply.status;
        fake.service.enqueue(fake.path("email/unsubscribe"), k.reply);
        EXPECT_EQ(c.optOut(), k.accepted) << k.reply.status;
    }
    // With the server stopped no status arrives at all, which must give false instead of an
    // exception.
    fake.service.stop();
    EXPECT_FALSE(c.captureEmail("a@b.c"));
    EXPECT_FALSE(c.optOut());
}

TEST(EmailConfig, EndpointSettingAndServiceCreation) {
    const QuarryEnvironment empty({{"QUARRY_EMAIL_ENDPOINT", ""}});
    EXPECT_EQ(EmailConfig::endpoint(empty), ""); // the built-in default is not used
    EXPECT_FALSE(EmailConfig::isEnabled(empty));
    const QuarryEnvironment blanks({{"QUARRY_EMAIL_ENDPOINT", "  "}});
    // Two blanks count as enabled but trim to no URL, so make can still refuse a setting that
    // isEnabled accepts.
    EXPECT_TRUE(EmailConfig::isEnabled(blanks));
    EXPECT_FALSE(EmailService::make(EmailConfig::endpoint(blanks), "i"));
    EXPECT_EQ(EmailConfig::endpoint(QuarryEnvironment()), EmailConfig::defaultEndpoint);

    for (const char* endpoint : {"not a url", "http://mail.example.com/", "ftp://127.0.0.1/"})
        EXPECT_FALSE(EmailService::make(endpoint, "i")) << endpoint;
    // The newline and the blank are trimmed before the endpoint is stored, so they do not end up
    // in the URLs built from it.
    auto https = EmailService::make("\nhttps://mail.example.com/api ", "i");
    ASSERT_TRUE(https);
    EXPECT_EQ(https->endpoint(), "https://mail.example.com/api");
    EXPECT_EQ(https->optOutURL(), "https://mail.example.com/api/email/unsubscribe?installId=i");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
