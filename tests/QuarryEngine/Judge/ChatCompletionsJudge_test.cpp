// The chat-completions judge against a loopback server that speaks the public wire format and
// checks each request as a strict server does.

#include <gtest/gtest.h>

#include <thread>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Judge/ChatCompletionsJudge.h"
#include "tests/QuarryEngine/Judge/JudgeTestSupport.h"
#include "tests/support/FakeChatCompletions.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using Behaviour = testing::FakeChatCompletions::Behaviour;
using namespace std::chrono_literals;

// The same text is given to each judge that gets a key, compared with the Authorization header,
// and searched for in an error message, so it has to be distinctive.
const std::string key = "sk-test-0123456789";

// The fixture is built anew for each test, so the server's request log starts empty and a
// behaviour set in one test does not leak into the next.
struct ChatJudge : ::testing::Test {
    testing::FakeChatCompletions fake;

    ChatJudge() { fake.expect(key, "judge-model"); }

    // Builds a judge against the fixture's server. The 10 ms retry base keeps tests that go
    // through several attempts short, and the timeout is a parameter so that a test can set it
    // below the server's delay.
    ChatCompletionsJudge judge(std::int64_t batch = 8, std::chrono::milliseconds timeout = 10s) {
        ChatCompletionsJudge::Options o;
        // The added slash has to be dropped by the judge: the failure test expects messages that
        // name the address exactly as baseURL() gives it.
        o.baseURL = fake.baseURL() + "/";
        o.apiKey = key;
        o.model = "judge-model";
        o.batchSize = batch;
        o.timeout = timeout;
        o.retryBase = 10ms;
        auto made = ChatCompletionsJudge::make(o);
        if (!made.ok()) ADD_FAILURE() << made.error().message;
        return std::move(made).value();
    }

    // p1 and p3 are fits.
    static RelevanceJudgeRequest request(std::size_t posts = 4) {
        std::vector<TweetData> list;
        // Ids count from 1, so the odd ids that fit stand at even indexes. expectFitsAreOdd
        // depends on this pairing.
        for (std::size_t i = 1; i <= posts; ++i)
            list.push_back(testing::judgePost("p" + std::to_string(i), "@a" + std::to_string(i),
                                              i % 2 == 1 ? "We are looking for a designer"
                                                         : "Designers are overrated"));
        return RelevanceJudgeRequest::make(testing::judgeMonitor(), std::move(list), 0, true);
    }

    // A failed ASSERT here returns from this helper and not from the test that called it, so the
    // lines after the call still run.
    static void expectFitsAreOdd(const RelevanceJudgeResult& result, std::size_t posts) {
        ASSERT_TRUE(result.success) << CoreJSON::string(result.error);
        // Ends the check before the loop could index past the end of a short list.
        ASSERT_EQ(result.decisions.size(), posts);
        for (std::size_t i = 0; i < posts; ++i) {
            EXPECT_EQ(result.decisions[i].postId, "p" + std::to_string(i + 1));
            EXPECT_EQ(result.decisions[i].judgment,
                      i % 2 == 0 ? RelevanceJudgment::strong : RelevanceJudgment::noise);
        }
    }
};

// Keeps one entry for each request in the order received, so repeated formats stay visible as
// retries. An empty string marks a request that named no format.
std::vector<std::string> formats(const std::vector<testing::FakeChatCompletions::Request>& seen) {
    std::vector<std::string> out;
    for (const auto& r : seen) out.push_back(r.responseFormat);
    return out;
}

TEST_F(ChatJudge, AnswersThatJudgeEveryPost) {
    struct Case {
        Behaviour behaviour;
        std::vector<std::string> formatsSent;
        std::vector<int> statuses;
    };
    // Formats and statuses pair up by position. With refuseAnyFormat the judge steps down from
    // json_schema (400) to json_object (400) to no format (200). A 429 says nothing about the
    // format, so the rate-limited case repeats json_schema.
    for (const Case& c : {
             Case{Behaviour::plain, {"json_schema"}, {200}},
             Case{Behaviour::fenced, {"json_schema"}, {200}},
             Case{Behaviour::refuseSchema, {"json_schema", "json_object"}, {400, 200}},
             Case{Behaviour::refuseAnyFormat, {"json_schema", "json_object", ""}, {400, 400, 200}},
             Case{Behaviour::rateLimited, {"json_schema", "json_schema"}, {429, 200}},
         }) {
        // Each case needs a server of its own: the expected lists cover the whole request log,
        // which would otherwise still hold the requests of the case before.
        testing::FakeChatCompletions server;
        server.expect(key, "judge-model");
        server.behave(c.behaviour);
        ChatCompletionsJudge::Options o;
        o.baseURL = server.baseURL();
        o.apiKey = key;
        o.model = "judge-model";
        o.retryBase = 10ms;
        auto made = ChatCompletionsJudge::make(o).value();
        SCOPED_TRACE(static_cast<int>(c.behaviour));
        expectFitsAreOdd(made.judge(request()), 4);
        const auto seen = server.requests();
        EXPECT_EQ(formats(seen), c.formatsSent);
        std::vector<int> statuses;
        for (const auto& r : seen) {
            statuses.push_back(r.status);
            EXPECT_EQ(r.path, "/v1/chat/completions");
            EXPECT_EQ(r.authorization, "Bearer " + key);
        }
        EXPECT_EQ(statuses, c.statuses);
        if (c.behaviour == Behaviour::rateLimited) {
            // The retry base is 10 ms, so a gap near one second has to come from the server's
            // header. The bound stays 100 ms under the full second to leave room for timing
            // differences.
            EXPECT_GE(seen[1].at - seen[0].at, 900ms) << "Retry-After: 1 is honoured";
        }
        // The format the endpoint took is kept for the rest of the run.
        made.judge(request());
        EXPECT_EQ(server.requests().back().responseFormat, c.formatsSent.back());
    }
}

// Halving goes depth first, the left half before the right: four posts give 1 + 2 + 4 = 7
// requests. The decisions must still come back as p1 to p4, as if one request had answered.
TEST_F(ChatJudge, ALengthStopJudgesTheBatchInHalvesDownToOnePost) {
    fake.behave(Behaviour::length);
    expectFitsAreOdd(judge().judge(request(4)), 4);
    std::vector<std::vector<std::string>> asked;
    for (const auto& r : fake.requests()) asked.push_back(r.postIds);
    EXPECT_EQ(
        asked,
        (std::vector<std::vector<std::string>>{
            {"p1", "p2", "p3", "p4"}, {"p1", "p2"}, {"p1"}, {"p2"}, {"p3", "p4"}, {"p3"}, {"p4"}}));
}

// All four posts fit in one batch of 8, so the request count shows the retries alone: 1 means the
// failure is final at once, and 4 for the HTTP 500 means one attempt and three retries.
TEST_F(ChatJudge, FailuresFailTheWholeBatchAndNameTheEndpoint) {
    struct Case {
        Behaviour behaviour;
        std::string words;
        std::size_t requests;
    };
    for (const Case& c : {
             Case{Behaviour::refusal, "the model refused: I can't help with judging these posts.",
                  1},
             Case{Behaviour::serverError, "HTTP 500: The server had an error", 4},
             Case{Behaviour::malformed, "Judge returned an unparseable answer.", 1},
             Case{Behaviour::slow, "no answer within 1 s", 1},
         }) {
        SCOPED_TRACE(c.words);
        // The 3 s delay outlasts the 1 s timeout given to the judge below, which is what makes the
        // slow case fail.
        fake.behave(c.behaviour, 3s);
        // The cases share the fixture's server, whose log keeps growing, so each one counts from
        // where it began.
        const std::size_t before = fake.requests().size();
        RelevanceJudgeResult result = judge(8, 1s).judge(request());
        EXPECT_FALSE(result.success);
        EXPECT_TRUE(result.decisions.empty()) << "nothing unjudged comes back judged";
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->code, "RELEVANCE_JUDGE_FAILED");
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix.
        EXPECT_EQ(result.error->message.rfind("Judging through " + fake.baseURL() + " failed: ", 0),
                  0u)
            << result.error->message;
        EXPECT_NE(result.error->message.find(c.words), std::string::npos) << result.error->message;
        EXPECT_EQ(fake.requests().size() - before, c.requests);
    }
}

TEST_F(ChatJudge, AWrongKeyIsRefusedAndNeverAppearsInTheMessage) {
    // Changes what the server accepts while judge() goes on sending the other key, which leads to
    // the 401.
    fake.expect("sk-the-right-one", "judge-model");
    RelevanceJudgeResult result = judge().judge(request());
    ASSERT_TRUE(result.error);
    EXPECT_NE(result.error->message.find("HTTP 401: Incorrect API key provided."),
              std::string::npos);
    EXPECT_EQ(result.error->message.find(key), std::string::npos);
}

TEST_F(ChatJudge, SubBatchesRunAtMostTwoAtATimeAndKeepTheirOrder) {
    // The delay keeps each call open long enough for a second one to overlap it. With instant
    // answers the peak might stay at one.
    fake.behave(Behaviour::slow, 200ms);
    // Batches of 3 split 14 posts into 3 + 3 + 3 + 3 + 2, hence five requests. The helper then
    // checks that p1 to p14 come back in input order although calls overlap.
    expectFitsAreOdd(judge(3).judge(request(14)), 14);
    const auto seen = fake.requests();
    ASSERT_EQ(seen.size(), 5u);
    std::size_t listed = 0;
    // Two calls at a time may reach the server in either order, so the posts are summed up rather
    // than compared batch by batch.
    for (const auto& r : seen) listed += r.postIds.size();
    EXPECT_EQ(listed, 14u);
    EXPECT_EQ(fake.mostAtOnce(), 2);
}

TEST_F(ChatJudge, StoppingEndsTheCallsUnderWay) {
    fake.behave(Behaviour::slow, 3s);
    std::stop_source stop;
    // Declared after the stop source it refers to, so the thread is joined before that source is
    // destroyed.
    std::jthread stopper([&stop] {
        std::this_thread::sleep_for(100ms);
        stop.request_stop();
    });
    // Four posts in batches of 2 make two calls. The stop comes after 100 ms, long before the 3 s
    // answers and the 10 s timeout, so neither of those can end the calls first.
    RelevanceJudgeResult result = judge(2).judge(request(4), stop.get_token());
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, "JUDGE_CANCELLED");
}

TEST_F(ChatJudge, TheKeyGoesOnlyOverHttpsOrToThisMachine) {
    for (const auto& [url, accepted] : std::vector<std::pair<std::string, bool>>{
             {"http://example.com/v1", false},
             {"http://10.0.0.2:11434/v1", false},
             {"ftp://127.0.0.1/v1", false},
             {"not a url", false},
             {"https://api.example.com/v1", true},
             {"http://127.0.0.1:11434/v1", true},
             {"http://localhost:8080/v1/", true},
         }) {
        ChatCompletionsJudge::Options o;
        o.baseURL = url;
        o.apiKey = key;
        o.model = "m";
        auto made = ChatCompletionsJudge::make(o);
        EXPECT_EQ(made.ok(), accepted) << url;
        if (!made.ok()) EXPECT_EQ(made.error().code, "JUDGE_NOT_CONFIGURED");
    }
    // The loopback address is of the accepted kind, so the refusal comes from what these options
    // leave unset.
    ChatCompletionsJudge::Options noModel;
    noModel.baseURL = "http://127.0.0.1:1/v1";
    EXPECT_FALSE(ChatCompletionsJudge::make(noModel).ok());
}

// Works on the body text alone, so no request is sent and the server's behaviour plays no part.
TEST_F(ChatJudge, TheRequestIsTheStrictLeanVerdictShape) {
    auto body = boost::json::parse(
                    judge().requestBody("prompt", ChatCompletionsJudge::AnswerFormat::jsonSchema))
                    .as_object();
    EXPECT_EQ(body.at("model"), "judge-model");
    EXPECT_EQ(body.at("temperature"), 0);
    EXPECT_EQ(body.at("messages").as_array().size(), 2u);
    const auto& format = body.at("response_format").as_object();
    EXPECT_EQ(format.at("type"), "json_schema");
    const auto& schema = format.at("json_schema").as_object();
    EXPECT_EQ(schema.at("strict"), true);
    const auto& verdict =
        schema.at("schema").at("properties").at("verdicts").at("items").as_object();
    // Arrays compare in order, so this fixes the order of the names as well as their presence.
    EXPECT_EQ(verdict.at("required"), (boost::json::array{"id", "fit"}));
    EXPECT_EQ(verdict.at("properties").at("fit").at("enum"), (boost::json::array{"yes", "no"}));
    auto none =
        boost::json::parse(judge().requestBody("prompt", ChatCompletionsJudge::AnswerFormat::none))
            .as_object();
    // Without a format the field has to be left out altogether; a null value would fail this
    // check.
    EXPECT_FALSE(none.contains("response_format"));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
