/*
 * Drives the reply client through a fake HTTP service or an injected transport function and checks
 * both sides of the exchange: the request that goes out and the answer or error envelope that
 * comes back. Tests script a reply with answerNext or replyNext, call complete, then read the
 * recorded requests, so the scripting has to come before the call. The last tests cover which
 * endpoints yield a client and how environment variables feed the same construction path.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryEngine/Reply/GroqReplyService.h"
#include "tests/support/FakeReplyService.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using testing::FakeReplyService;
using testing::ScriptedReply;

// The padding goes on both sides of the fake's endpoint, so one argument tests leading and
// trailing trimming together.
GroqReplyService client(const FakeReplyService& fake, const std::string& token = "tok-1",
                        const std::string& endpointPadding = "") {
    auto made = GroqReplyService::make(endpointPadding + fake.endpoint() + endpointPadding, token,
                                       "qwen/qwen3-32b", "inst_abc");
    if (!made) ADD_FAILURE() << "no client";
    return *made;
}

TEST(GroqReplyService, PostsExactlyPromptModelAndInstallIdWithTheBearerToken) {
    FakeReplyService fake;
    fake.answerNext("  an answer with blanks  ");
    // The token has blanks at its start and inside, while the endpoint is wrapped in a space and a
    // newline. The endpoint must come out trimmed, the token must not, and the prompt's quotes and
    // line break must survive JSON escaping.
    auto answer = client(fake, " tok 1", " \n").complete("Say \"hi\"\nplease");
    ASSERT_TRUE(answer.answer) << answer.error->message;
    EXPECT_FALSE(answer.error);
    // The blanks around the answer belong to it and reach the caller untouched.
    EXPECT_EQ(*answer.answer, "  an answer with blanks  ");

    auto requests = fake.service.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, FakeReplyService::path); // the trimmed endpoint, nothing appended
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.header("Authorization"), "Bearer  tok 1"); // the token untrimmed
    // Comparing parsed values ignores member order and spacing, but an additional member in the
    // body would still fail.
    EXPECT_EQ(boost::json::parse(r.body),
              boost::json::parse(R"({"prompt":"Say \"hi\"\nplease","model":"qwen/qwen3-32b",
                                     "installId":"inst_abc"})"));
}

TEST(GroqReplyService, AnEmptyTokenSendsNoAuthorization) {
    FakeReplyService fake;
    fake.answerNext("ok");
    auto c = client(fake, "");
    // An empty token counts as no token, so the header is left out instead of being sent as a bare
    // "Bearer ".
    EXPECT_FALSE(c.appToken());
    EXPECT_TRUE(c.complete("p").answer);
    EXPECT_FALSE(fake.service.requests().at(0).header("Authorization"));
}

// Runs a table of scripted replies through complete. The first six have status 200 but no usable
// answer; the others fail on their status, even where the body holds a well-formed answer, as with
// 503 and 300.
TEST(GroqReplyService, EveryFailureIsARetryableEnvelopeBuiltDirectly) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        std::string code;
        std::string message;
    };
    const std::string bad = "Reply service returned no answer.";
    const Case cases[] = {
        {"empty answer", {200, R"({"answer":""})"}, "GROQ_BAD_RESPONSE", bad},
        {"numeric answer", {200, R"({"answer":5})"}, "GROQ_BAD_RESPONSE", bad},
        {"no answer member", {200, R"({"text":"x"})"}, "GROQ_BAD_RESPONSE", bad},
        {"array at top", {200, R"([{"answer":"x"}])"}, "GROQ_BAD_RESPONSE", bad},
        {"empty body", {200, ""}, "GROQ_BAD_RESPONSE", bad},
        {"not json", {200, "answer: yes", "text/plain"}, "GROQ_BAD_RESPONSE", bad},
        {"503", {503, R"({"answer":"ignored"})"}, "GROQ_HTTP_503", "Reply service returned 503."},
        {"300", {300, R"({"answer":"x"})"}, "GROQ_HTTP_300", "Reply service returned 300."},
        // A redirect is never followed, so the token cannot be sent on to another address.
        {"redirect",
         {307, "", "text/plain", {}, "http://example.com/steal"},
         "GROQ_HTTP_307",
         "Reply service returned 307."},
    };
    FakeReplyService fake;
    // One client serves all the cases, so a failed call must leave nothing behind that changes the
    // next one.
    auto c = client(fake);
    for (const auto& k : cases) {
        fake.replyNext(k.reply);
        auto answer = c.complete("p");
        EXPECT_FALSE(answer.answer) << k.name;
        ASSERT_TRUE(answer.error) << k.name;
        // Compares the whole envelope, so an optional field that was unexpectedly filled in would
        // fail here too.
        EXPECT_EQ(*answer.error, (ErrorEnvelope{k.code, k.message, std::nullopt, std::nullopt,
                                                false, true, std::nullopt, std::nullopt}))
            << k.name;
    }
    EXPECT_EQ(fake.service.requestCount(), std::size(cases)); // one request each, no retry

    // Statuses at both ends of the success range pass.
    for (int status : {200, 299}) {
        // 299 passes while 300 in the table above fails, which fixes the upper edge of the range.
        // The unknown member "extra" is ignored.
        fake.replyNext({status, R"({"answer":"fine","extra":1})"});
        EXPECT_EQ(c.complete("p").answer, "fine") << status;
    }
}

// What HTTP over a socket cannot produce: a final 1xx status, or an answer without a status.
TEST(GroqReplyService, StatusesOutsideTheSuccessRangeAndNoResponseAtAll) {
    HttpRequest seen;
    // Captured by reference in the transport below, so assigning to it changes what the same
    // client receives on its next call.
    long status = 199;
    auto c = GroqReplyService::make("https://reply.example.com/v1", "t", "m", "i",
                                    [&](const HttpRequest& r) {
                                        seen = r;
                                        HttpResponse response;
                                        response.status = status;
                                        response.body = R"({"answer":"x"})";
                                        return response;
                                    });
    ASSERT_TRUE(c);
    // The body is a valid answer, so the status alone causes the refusal: 199 is just below the
    // range that starts at 200.
    auto answer = c->complete("p");
    EXPECT_EQ(answer.error->code, "GROQ_HTTP_199");
    EXPECT_EQ(answer.error->message, "Reply service returned 199.");
    EXPECT_EQ(seen.url, "https://reply.example.com/v1");
    // The client sets both limits on the request itself; the caller of complete passes neither.
    EXPECT_EQ(seen.timeout, std::chrono::seconds(60));
    EXPECT_EQ(seen.idleTimeout, std::chrono::seconds(15));
    // Status 0 means that no response came. It has its own code and message and is not reported as
    // "GROQ_HTTP_0".
    status = 0;
    answer = c->complete("p");
    EXPECT_EQ(answer.error->code, "GROQ_NO_RESPONSE");
    EXPECT_EQ(answer.error->message, "Reply service gave no response.");
    EXPECT_TRUE(answer.error->retryable);
}

TEST(GroqReplyService, AnUnreachableServiceNamesTheTransportError) {
    std::string endpoint;
    {
        // The fake is destroyed at the end of this block while the endpoint string lives on, so
        // the later call goes to an address whose service is gone.
        FakeReplyService fake;
        endpoint = fake.endpoint();
    }
    auto c = GroqReplyService::make(endpoint, "secret-token", "m", "i");
    ASSERT_TRUE(c);
    auto answer = c->complete("p");
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(answer.error->code, "GROQ_UNREACHABLE");
    // rfind with position 0 is a prefix test. The size check after it requires some transport
    // detail behind the prefix, whose wording is left open because it can differ by platform.
    EXPECT_EQ(answer.error->message.rfind("Couldn't reach the reply service: ", 0), 0u);
    EXPECT_GT(answer.error->message.size(),
              std::string("Couldn't reach the reply service: ").size());
    // The message may be shown or logged, so the token must not appear in it.
    EXPECT_EQ(answer.error->message.find("secret-token"), std::string::npos);
    EXPECT_TRUE(answer.error->retryable);
}

TEST(GroqReplyService, OnlyAUsableEndpointGivesAClient) {
    // Plain http is refused for a host that is accepted below with https, and a loopback address
    // does not rescue the ftp scheme.
    for (const char* endpoint : {"", "   ", "not a url", "http://reply.example.com/v1",
                                 "ftp://127.0.0.1/", "file:///tmp/x"})
        EXPECT_FALSE(GroqReplyService::make(endpoint, "t", "m", "i")) << endpoint;
    // An empty token does not prevent construction, and endpoint() returns the trimmed form.
    auto https = GroqReplyService::make(" https://reply.example.com/v1 ", "", "m", "i");
    ASSERT_TRUE(https);
    EXPECT_EQ(https->endpoint(), "https://reply.example.com/v1");
    EXPECT_EQ(https->model(), "m");
}

TEST(GroqReplyConfig, ReadsTheEnvironmentItIsGiven) {
    // With the variable unset, the default endpoint applies. This differs from the next case,
    // where it is set but empty.
    const QuarryEnvironment none;
    EXPECT_EQ(GroqReplyConfig::endpoint(none), GroqReplyConfig::defaultEndpoint);
    EXPECT_EQ(GroqReplyConfig::appToken(none), "");
    EXPECT_EQ(GroqReplyConfig::model, "qwen/qwen3-32b");

    // Setting the variable to an empty string switches the service off; it does not fall back to
    // the default.
    const QuarryEnvironment empty({{"QUARRY_REPLY_ENDPOINT", ""}});
    EXPECT_FALSE(GroqReplyConfig::isEnabled(empty));
    EXPECT_FALSE(GroqReplyService::configured("i", {}, empty));

    // Blanks pass the enabled check, but configured still gives no client, since an endpoint of
    // blanks alone is refused at construction.
    const QuarryEnvironment blanks({{"QUARRY_REPLY_ENDPOINT", "   "}});
    EXPECT_TRUE(GroqReplyConfig::isEnabled(blanks)); // blanks count as set, untrimmed
    EXPECT_EQ(GroqReplyConfig::endpoint(blanks), "   ");
    EXPECT_FALSE(GroqReplyService::configured("i", {}, blanks));

    FakeReplyService fake;
    fake.answerNext("configured");
    const QuarryEnvironment set(
        {{"QUARRY_REPLY_ENDPOINT", fake.endpoint()}, {"QUARRY_REPLY_TOKEN", "env-token"}});
    auto c = GroqReplyService::configured("inst_1", {}, set);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->complete("p").answer, "configured");
    EXPECT_EQ(fake.service.requests().at(0).header("Authorization"), "Bearer env-token");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
