/*
 * Follows a search from the raw query to X's recent-search endpoint and back. An adapter lifts id
 * bounds out of the query, the client takes the token from the vault, checks query and address,
 * sends the request and turns the answer into posts or a catalogued error. Mapping and number
 * formatting are tested on values alone, while client tests speak HTTP to a loopback server or
 * call an injected fetcher. Vault and health file are shared by the clients of one test, so a
 * token has to be stored before a search can go out, and the posts read add up in the health file.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Search/XAPIQueryAdapter.h"
#include "QuarryEngine/Grok/GrokHealth.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "QuarryEngine/Search/XAPICredentialStore.h"
#include "QuarryEngine/Search/XAPISearchService.h"
#include "tests/support/FakeXAPI.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using Request = XAPIQueryAdapter::Request;
using testing::FakeXAPI;
using testing::FakeXAPIReply;

// A bound passed as an argument beats a token in the query, and among tokens the first of a kind
// wins. The text loses all of them: "since_id:1 a since_id:2 max_id:3 max_id:4" becomes "a" with
// bounds 1 and 3.
TEST(XAPIQueryAdapter, IdTokensBecomeBoundsAndTheFirstBoundWins) {
    struct Case {
        std::string query;
        // Bounds given by the caller; empty means that the query's own tokens may set them.
        std::optional<std::string> since, until;
        Request expected;
    };
    // A token without a value gives an empty bound, which is not the same as none. Runs of spaces
    // shrink to one, while a tab or line break inside the text is kept and merely trimmed at the
    // ends.
    std::vector<Case> cases{
        {"acme OR widget since_id:1700 max_id:1800",
         {},
         {},
         {"acme OR widget", 10, "1700", "1800"}},
        {"acme OR widget since_id:1700 max_id:1800",
         "1650",
         {},
         {"acme OR widget", 10, "1650", "1800"}},
        {"a max_id:9", {}, "5", {"a", 10, {}, "5"}},
        {"since_id:1 a since_id:2 max_id:3 max_id:4", {}, {}, {"a", 10, "1", "3"}},
        {"since_id: hiring", {}, {}, {"hiring", 10, "", {}}},
        {"  two   spaces  ", {}, {}, {"two spaces", 10, {}, {}}},
        // Only the plain space separates: a token after a tab or line break is no token.
        {"a\tsince_id:1\nb", {}, {}, {"a\tsince_id:1\nb", 10, {}, {}}},
        {"\nfounders ", {}, {}, {"founders", 10, {}, {}}},
        {"since_id:1 max_id:2", {}, {}, {"", 10, "1", "2"}},
    };
    // Each call asks for 50, yet the expected requests carry 10.
    for (const auto& c : cases)
        EXPECT_EQ(XAPIQueryAdapter::adapt(c.query, 50, c.since, c.until), c.expected) << c.query;

    // An operator in capitals is still recognized. `min_faves` and the id tokens pass, so they
    // don't mark a query as unsupported.
    EXPECT_TRUE(XAPIQueryAdapter::hasUnsupportedOperators("a MIN_VIEWS:100"));
    EXPECT_TRUE(XAPIQueryAdapter::hasUnsupportedOperators("x_semantic:founders"));
    EXPECT_FALSE(XAPIQueryAdapter::hasUnsupportedOperators("min_faves:10 since_id:1"));
}

// Up to 999 the number stands as it is. From 1000 to 9999 it is rounded to one decimal with a zero
// dropped, so 1049 gives "1k", 1050 "1.1k" and 9999 "10k". From 10000 on the thousands are cut,
// not rounded: 999999 is "999k", not "1m".
TEST(XAPISearchService, MetricsTakeTheShortFormOfGrokAnswers) {
    std::vector<std::pair<std::optional<std::int64_t>, std::optional<std::string>>> cases{
        {std::nullopt, std::nullopt},
        {0, "0"},
        {-5, "-5"},
        {999, "999"},
        {1000, "1k"},
        {1049, "1k"},
        {1050, "1.1k"},
        {1500, "1.5k"},
        {9999, "10k"},
        {10500, "10k"},
        {12345, "12k"},
        {999999, "999k"},
        {1000000, "1m"},
        {2500000, "2.5m"},
        {15000000, "15m"},
    };
    // The -1 is just a label for the missing count in a failure message.
    for (const auto& [count, text] : cases)
        EXPECT_EQ(XAPISearchService::formatMetric(count), text) << count.value_or(-1);
}

TEST(XAPISearchService, TweetsMapToPostsOfTheirIncludedAuthors) {
    auto response = CoreJSON::decode<XAPIRecentSearchResponse>(FakeXAPI::sampleSuccessBody());
    auto posts = XAPISearchService::mapPosts(response);
    ASSERT_EQ(posts.size(), 2u) << "the tweet whose author is not included is dropped";
    XPost reply;
    reply.accountId = "2244994945";
    reply.handle = "someone";
    reply.displayName = "Some One";
    reply.verified = false;
    reply.text = "anyone know a good CRM?";
    reply.replies = "1.1k";
    reply.reposts = "1k";
    reply.likes = "10k";
    reply.views = "999k";
    reply.postedAt = "2024-05-13T17:00:00.000Z";
    reply.url = "https://x.com/someone/status/1790000000000000003";
    reply.inReplyToStatusId = "1789500000000000000";
    reply.conversationId = "1789000000000000000";
    // Compares the whole post, so metrics, ids and the URL built from handle and tweet id are
    // fixed together.
    EXPECT_EQ(posts[0], reply);
    EXPECT_EQ(posts[1].url, "https://x.com/someone/status/1790000000000000001");
    EXPECT_EQ(posts[1].accountId, posts[0].accountId);
    // An optional is true when it holds anything, even an empty string, so these fields are absent
    // and not blank.
    EXPECT_FALSE(posts[1].likes || posts[1].views || posts[1].inReplyToStatusId);

    // With no included users there is no handle for any tweet, so none is mapped; a post without
    // an author is not made up.
    response.includes.reset();
    EXPECT_TRUE(XAPISearchService::mapPosts(response).empty());

    // The same user listed twice must neither fail nor double the post.
    auto twice = CoreJSON::decode<XAPIRecentSearchResponse>(
        R"({"data":[{"id":"1","text":"t","author_id":"7"}],
            "includes":{"users":[{"id":"7","username":"a"},{"id":"7","username":"b"}]}})");
    EXPECT_EQ(XAPISearchService::mapPosts(twice).size(), 1u);
}

// `in_reply_to_user_id` names a person and must not end up as a post id. The answered post comes
// from the reference of type "replied_to", wherever it stands in the list, and an empty id there
// counts as no reply.
TEST(XAPISearchService, ThePostAnsweredIsTheRepliedToReferenceNeverAUser) {
    struct Case {
        const char* fields;
        std::optional<std::string> expected;
    };
    std::vector<Case> cases{
        {R"("in_reply_to_user_id":"783214")", std::nullopt},
        {R"("in_reply_to_user_id":"783214","referenced_tweets":[])", std::nullopt},
        {R"("referenced_tweets":[{"type":"quoted","id":"11"},{"type":"retweeted","id":"12"}])",
         std::nullopt},
        {R"("in_reply_to_user_id":"783214",
            "referenced_tweets":[{"type":"quoted","id":"11"},{"type":"replied_to","id":"13"}])",
         "13"},
        {R"("referenced_tweets":[{"type":"replied_to","id":""}])", std::nullopt},
    };
    for (const auto& c : cases) {
        // The fields are spliced in after a comma, so each case must hold at least one member and
        // no trailing comma.
        auto response = CoreJSON::decode<XAPIRecentSearchResponse>(
            std::string(R"({"data":[{"id":"20","text":"t","author_id":"7",)") + c.fields +
            R"(}],"includes":{"users":[{"id":"7","username":"a"}]}})");
        auto posts = XAPISearchService::mapPosts(response);
        ASSERT_EQ(posts.size(), 1u) << c.fields;
        EXPECT_EQ(posts[0].inReplyToStatusId, c.expected) << c.fields;
    }
}

// The client over real HTTP against the loopback fake, with its own vault and health file.
struct XAPIClient : ::testing::Test {
    // Order matters here: the environment takes its address from `fake`, and the vault and health
    // file lie under `temp`, so these two are built first and destroyed last.
    testing::TemporaryHome temp;
    FakeXAPI fake;
    // The environment the service's address is taken from, as a program hands it in.
    QuarryEnvironment environment =
        temp.environment().with("QUARRY_X_API_BASE_URL", fake.baseURL());
    // A constant secret, so the sealed token opens whichever machine runs the tests.
    std::shared_ptr<XAPICredentialStore> vault = std::make_shared<XAPICredentialStore>(
        XAPICredentialStore::vaultFile(temp.root()), std::nullopt,
        [] { return std::optional<std::string>("machine"); });
    std::shared_ptr<GrokHealth> health =
        std::make_shared<GrokHealth>(temp.root() / "Settings" / "grok-health.json");

    // Built anew at each call from the current `environment`, so a test changes the address by
    // replacing that member before the call. Without a fetcher the service uses real HTTP.
    XAPISearchService client() {
        return XAPISearchService(vault, {}, {XAPISearchService::baseURLFrom(environment), health});
    }
    // A failed assertion here returns from this helper alone; the calling test would go on.
    void storeToken(const std::string& token = "stored-token") {
        ASSERT_TRUE(vault->saveBearerToken(token, true).ok());
    }
    // Counts posts received, not requests: one search that returns two posts adds 2.
    std::int64_t reads() { return health->currentSnapshot().xApiReadsToday; }
};

// Checks the complete shape of a failure: the query comes back, no posts or extras are set, and
// the backend is still named.
void expectFailure(const XSearchResult& result, const std::string& query, const std::string& code,
                   const std::string& message, bool requiresManual, bool retryable) {
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.query, query);
    EXPECT_TRUE(result.posts.empty());
    EXPECT_FALSE(result.sampled || result.rawAnswer || result.sessionId);
    EXPECT_EQ(result.harvestBackend, "x-api");
    // Guards the dereference below. Such an assertion returns from the function, which is why the
    // helper is void.
    ASSERT_TRUE(result.error.has_value());
    EXPECT_EQ(*result.error,
              (ErrorEnvelope{code, message, std::nullopt, std::nullopt, requiresManual, retryable,
                             std::nullopt, std::nullopt}));
}

TEST_F(XAPIClient, ASearchSendsTheRecentSearchRequestAndCountsTheReads) {
    storeToken();
    fake.enqueue(FakeXAPIReply::ok(FakeXAPI::sampleSuccessBody()));
    auto result = client().search(
        Request{"(crm OR \"sales tool\") +lang:en & #b2b", 10, "", "1800"}, "grok-4");
    ASSERT_TRUE(result.success) << CoreJSON::string(result);
    EXPECT_EQ(result.posts.size(), 2u);
    EXPECT_EQ(result.sampled, 2);
    EXPECT_EQ(result.model, "grok-4");
    EXPECT_EQ(result.harvestBackend, "x-api");
    EXPECT_FALSE(result.error || result.rawAnswer || result.sessionId);

    ASSERT_EQ(fake.requestCount(), 1u);
    auto sent = fake.requests()[0];
    EXPECT_EQ(sent.authorization, "Bearer stored-token");
    // A vector comparison, so the order of the parameters is fixed along with their names.
    EXPECT_EQ(sent.parameterNames(),
              (std::vector<std::string>{"query", "max_results", "tweet.fields", "expansions",
                                        "user.fields", "since_id", "until_id"}));
    // In a URL, `+`, `&` and `#` have meanings of their own, so the text arrives whole only if it
    // was percent-encoded.
    EXPECT_EQ(sent.parameter("query"), "(crm OR \"sales tool\") +lang:en & #b2b");
    EXPECT_EQ(sent.parameter("max_results"), "10");
    EXPECT_EQ(sent.parameter("tweet.fields"),
              "created_at,public_metrics,conversation_id,in_reply_to_user_id,author_id,"
              "referenced_tweets");
    EXPECT_EQ(sent.parameter("expansions"), "author_id");
    EXPECT_EQ(sent.parameter("user.fields"), "username,name,verified");
    EXPECT_EQ(sent.parameter("since_id"), "") << "an empty since id is still sent";
    // The upper bound travels as `until_id`, although the token in a query is called `max_id`.
    EXPECT_EQ(sent.parameter("until_id"), "1800");

    auto snapshot = health->currentSnapshot();
    EXPECT_EQ(snapshot.xApiReadsToday, 2);
    // Two posts read give 0.01, which is 0.005 for each.
    EXPECT_DOUBLE_EQ(snapshot.xApiEstimatedUsdToday, 0.01);
}

// Nothing is queued, so the fake gives its own answer without posts. That is a success with a
// sample of 0, not an error.
TEST_F(XAPIClient, NoMatchIsASuccessWithoutPosts) {
    storeToken();
    auto result = client().search(Request{"nobody says this", 10, {}, {}}, "m");
    ASSERT_TRUE(result.success);
    EXPECT_TRUE(result.posts.empty());
    EXPECT_EQ(result.sampled, 0);
    EXPECT_EQ(reads(), 0);
    // The seven names of a bounded search less `since_id` and `until_id`.
    EXPECT_EQ(fake.requests()[0].parameterNames().size(), 5u) << "no bounds, no bound parameters";
}

TEST_F(XAPIClient, AnswersOfXBecomeCataloguedErrors) {
    storeToken();
    struct Case {
        const char* name;
        FakeXAPIReply reply;
        std::string code, message;
        // Exactly one of the two is true in each row: refused tokens and billing need the user,
        // the others may be tried again.
        bool requiresManual, retryable;
    };
    // The text speaks of credits, but status 429 settles it first. The same word under 402 means
    // billing, and a 403 that names billing is still an auth failure.
    auto credits = FakeXAPIReply::problem(429, "Too Many Requests", "Your credits ran out");
    // Besides the status, the rows fix where the message comes from. An empty detail gives way to
    // the title, an empty first error message is taken as it is, and a missing body gets a text
    // made here from the status.
    std::vector<Case> cases{
        {"429 is decided before the body", credits, "X_API_RATE_LIMIT", "X API rate limit reached.",
         false, true},
        {"429 with X's headers", FakeXAPIReply::rateLimited(), "X_API_RATE_LIMIT",
         "X API rate limit reached.", false, true},
        {"401", FakeXAPIReply::unauthorized(), "X_API_AUTH_FAILED", "Unauthorized", true, false},
        {"403 naming billing stays an auth failure",
         FakeXAPIReply::problem(403, "Forbidden", "billing account suspended"), "X_API_AUTH_FAILED",
         "billing account suspended", true, false},
        {"403 without a body",
         {403, "", {}, {}},
         "X_API_AUTH_FAILED",
         "X API rejected the Bearer Token.",
         true,
         false},
        {"402 credits depleted",
         FakeXAPIReply::problem(402, "Payment Required",
                                "Your enrolled account does not have any Credits left."),
         "X_API_BILLING_REQUIRED", "Your enrolled account does not have any Credits left.", true,
         false},
        {"500 without a body",
         {500, "", {}, {}},
         "X_API_SEARCH_FAILED",
         "X API search failed (HTTP 500).",
         false,
         true},
        {"empty detail gives the title", FakeXAPIReply::problem(400, "Invalid Request", ""),
         "X_API_SEARCH_FAILED", "Invalid Request", false, true},
        {"first error item, even empty",
         {503, R"({"errors":[{"message":""},{"message":"second"}]})", {}, {}},
         "X_API_SEARCH_FAILED",
         "",
         false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One reply for one search keeps answer and expectation paired through the loop.
        fake.enqueue(c.reply);
        expectFailure(client().search(Request{"q", 10, {}, {}}, "m"), "q", c.code, c.message,
                      c.requiresManual, c.retryable);
    }
    EXPECT_EQ(reads(), 0) << "failures are not counted";
}

TEST_F(XAPIClient, ASuccessBodyOfTheWrongShapeFailsAsAWhole) {
    storeToken();
    // The first two are not JSON, the third lacks an author id, and the last has text where
    // `verified` must be a boolean. One bad field loses the whole answer; no partial list is
    // returned.
    for (std::string body : {"<html>busy</html>", "", R"({"data":[{"id":"1","text":"no author"}]})",
                             R"({"data":[{"id":"1","text":"t","author_id":"7"}],
                                 "includes":{"users":[{"id":"7","username":"a","verified":"yes"}]}})"}) {
        fake.enqueue(FakeXAPIReply::ok(body));
        auto result = client().search(Request{"q", 10, {}, {}}, "m");
        EXPECT_FALSE(result.success) << body;
        ASSERT_TRUE(result.error) << body;
        EXPECT_EQ(result.error->code, "X_API_SEARCH_FAILED") << body;
        EXPECT_FALSE(result.error->message.empty());
        EXPECT_TRUE(result.error->retryable);
    }
    EXPECT_EQ(reads(), 0);
}

TEST_F(XAPIClient, NothingIsSentWithoutATokenAQueryOrASafeAddress) {
    // Query and token are both missing here, and the token is the one reported, so it is checked
    // first.
    expectFailure(client().search(Request{"", 10, {}, {}}, "m"), "", "X_API_KEY_MISSING",
                  "No X API Bearer Token is saved.", true, false);
    storeToken();
    // Two id tokens and nothing else leave an empty text, which the client refuses although there
    // are bounds.
    auto adapted = XAPIQueryAdapter::adapt("since_id:1 max_id:2", 10);
    expectFailure(client().search(adapted, "m"), "", "CLI_USAGE_ERROR", "query required", true,
                  false);

    // The request carries the bearer token, so plain http to a host that is not loopback would
    // send it readable over the network. The refusal names the address as given.
    for (std::string base : {"http://api.example.com", "ftp://127.0.0.1", "not a url"}) {
        environment = environment.with("QUARRY_X_API_BASE_URL", base);
        auto result = client().search(Request{"q", 10, {}, {}}, "m");
        ASSERT_TRUE(result.error) << base;
        EXPECT_EQ(result.error->code, "X_API_SEARCH_FAILED") << base;
        EXPECT_EQ(result.error->message, "unsupported URL: the X API address \"" + base +
                                             "\" is not https (plain http only to a loopback "
                                             "address)");
        EXPECT_TRUE(result.error->retryable) << base;
    }
    // Covers the refusals above together: none of them reached the server.
    EXPECT_EQ(fake.requestCount(), 0u);
}

TEST_F(XAPIClient, AnExchangeThatFailsIsARetryableSearchFailure) {
    storeToken();
    std::string address;
    {
        // The server ends with this scope while its address is kept, so the client then calls a
        // port where nobody listens.
        FakeXAPI gone;
        address = gone.baseURL();
    }
    environment = environment.with("QUARRY_X_API_BASE_URL", address);
    auto result = client().search(Request{"q", 10, {}, {}}, "m");
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, "X_API_SEARCH_FAILED");
    EXPECT_TRUE(result.error->retryable);
    EXPECT_EQ(result.harvestBackend, "x-api");
}

// Whitespace alone counts as unset. The address is trimmed here but not judged; the refusal of a
// wrong scheme comes when a search is made.
TEST(XAPISearchServiceAddress, TheEnvironmentNamesItTrimmedElseTheDefault) {
    const std::string fallback(XAPISearchService::defaultBaseURL);
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, fallback},
        {"", fallback},
        {" \n\t", fallback},
        {"  https://x.example/api \n", "https://x.example/api"},
        {"http://127.0.0.1:9", "http://127.0.0.1:9"},
    };
    for (const auto& [value, expected] : cases) {
        // Tells a variable that is not there from one that is set but empty; both lead to the
        // default.
        const QuarryEnvironment environment =
            value ? QuarryEnvironment({{"QUARRY_X_API_BASE_URL", *value}}) : QuarryEnvironment();
        EXPECT_EQ(XAPISearchService::baseURLFrom(environment), expected) << value.value_or("unset");
    }
}

// Four threads make three searches each, and twelve answers of ten posts make 120 reads. An update
// lost between threads would give a smaller count.
TEST_F(XAPIClient, SearchesSideBySideAreEachCountedOnce) {
    storeToken();
    fake.setEcho(10);
    // One service object for the four threads, so its shared use is tested along with the health
    // count.
    auto shared = client();
    std::atomic<int> succeeded{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 3; ++i)
                if (shared.search(Request{"q" + std::to_string(t), 10, {}, {}}, "m").success)
                    ++succeeded;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(succeeded.load(), 12);
    EXPECT_EQ(reads(), 120);
    EXPECT_EQ(fake.requestCount(), 12u);
}

TEST_F(XAPIClient, AFetcherThatThrowsIsAFailedExchange) {
    storeToken();
    // The injected fetcher takes the place of HTTP. What it throws must not leave `search`; the
    // exception's text becomes the error message.
    XAPISearchService throwing(
        vault, [](const HttpRequest&) -> HttpResponse { throw std::runtime_error("offline"); },
        {std::nullopt, health});
    auto result = throwing.search(Request{"q", 10, {}, {}}, "m");
    expectFailure(result, "q", "X_API_SEARCH_FAILED", "offline", false, true);
}

TEST_F(XAPIClient, ASearchRequestIsAlwaysAskedForTenPosts) {
    storeToken();
    // The fake offers 25 and the request below asks for 50, but 10 is what is sent and what comes
    // back.
    fake.setEcho(25);
    // This overload takes an unadapted request, so the client itself has to lift `since_id:5` out
    // of the text.
    XSearchRequest request{"founders hiring since_id:5", 50, "ctx", "m", {}, false, {}, {}};
    auto result = client().search(request);
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.posts.size(), 10u);
    // The echo's replies answer the next older post; no id in that field is an author's.
    int replies = 0;
    for (std::size_t i = 0; i < result.posts.size(); ++i) {
        const auto& post = result.posts[i];
        if (!post.inReplyToStatusId) continue;
        ++replies;
        EXPECT_NE(post.inReplyToStatusId, post.accountId);
        // A reply needs an older post after it in the list, so the last entry can't be one. This
        // also keeps the next index in range.
        ASSERT_LT(i + 1, result.posts.size());
        EXPECT_TRUE(result.posts[i + 1].url->ends_with("/status/" + *post.inReplyToStatusId));
    }
    // Without this count the loop would pass even if no post were a reply.
    EXPECT_EQ(replies, 3);
    EXPECT_EQ(result.query, "founders hiring");
    EXPECT_EQ(fake.requests()[0].parameter("max_results"), "10");
    EXPECT_EQ(fake.requests()[0].parameter("since_id"), "5");
}

TEST_F(XAPIClient, AHarvestCallSendsItsOwnBoundsOverTheQuerysTokens) {
    // A local type with these members is all that `search` needs, so harvest calls can bring their
    // own. The upper bound comes first here, the reverse of `Request`.
    struct Call {
        std::string query;
        std::int64_t limit;
        std::optional<std::string> maxId, sinceId;
    };
    storeToken();
    // The query's own 1 and 9 lose to 100 and 800, and both tokens still leave the text.
    auto result = client().search(Call{"acme since_id:1 max_id:9", 30, "800", "100"}, "m");
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.query, "acme");
    auto sent = fake.requests().at(0);
    EXPECT_EQ(sent.parameter("since_id"), "100");
    EXPECT_EQ(sent.parameter("until_id"), "800");
    EXPECT_EQ(sent.parameter("max_results"), "10");
}

TEST_F(XAPIClient, VerifyingSendsTheTrimmedCandidateNotTheStoredToken) {
    // The stored token differs from the candidate, so the header shows which of the two was sent.
    storeToken("old-token");
    fake.acceptOnly("new-token");
    EXPECT_TRUE(client().verifyToken("  new-token \n").ok());
    auto sent = fake.requests().at(0);
    EXPECT_EQ(sent.authorization, "Bearer new-token");
    EXPECT_EQ(sent.parameter("query"), "x");
    EXPECT_EQ(sent.parameter("max_results"), "10");

    // Here X did answer, so the error keeps its auth code; the separate verify code is for
    // exchanges that never got an answer.
    auto refused = client().verifyToken("wrong").failure();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, "X_API_AUTH_FAILED");
    EXPECT_EQ(vault->loadBearerToken().value(), "old-token") << "verifying stores nothing";
}

TEST_F(XAPIClient, AVerificationThatNeverReachesXSaysWhyInPlainWords) {
    using Failure = HttpResponse::Failure;
    struct Case {
        Failure failure;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {Failure::hostNotFound,
         "This computer could not find api.x.com; check its internet connection."},
        {Failure::couldNotConnect,
         "This computer could not connect to api.x.com; check its internet connection."},
        {Failure::timedOut, "api.x.com did not answer in time; try again in a moment."},
        {Failure::secureConnection, "A secure connection to api.x.com could not be made."},
        {Failure::other, "api.x.com could not be reached; check this computer's internet "
                         "connection."},
    };
    // Without the variable the default address is used, which is why the texts name api.x.com.
    // Nothing goes out, because the fetcher below answers instead.
    environment = environment.without("QUARRY_X_API_BASE_URL");
    for (const auto& c : cases) {
        XAPISearchService offline(vault,
                                  [&](const HttpRequest&) {
                                      HttpResponse response;
                                      // The same raw text in each case, so the sentence can come
                                      // from the failure kind alone. The check below makes sure
                                      // that the raw text is not shown.
                                      response.transportError = "Could not resolve host: api.x.com";
                                      response.failure = c.failure;
                                      return response;
                                  },
                                  {XAPISearchService::baseURLFrom(environment), health});
        const auto error = offline.verifyToken("candidate").failure();
        ASSERT_TRUE(error) << c.reason;
        EXPECT_EQ(error->code, "X_API_VERIFY_FAILED");
        EXPECT_EQ(error->message, "X API token verification failed. " + c.reason);
        EXPECT_EQ(error->message.find("Could not resolve"), std::string::npos);
        EXPECT_TRUE(error->retryable);
    }
    // Through the real transport: a server that is gone.
    std::string address;
    {
        // As before, the scope ends the server and leaves a dead address.
        FakeXAPI gone;
        address = gone.baseURL();
    }
    environment = environment.with("QUARRY_X_API_BASE_URL", address);
    const auto refused = client().verifyToken("candidate").failure();
    ASSERT_TRUE(refused);
    // The text names the host that was called, without its port, and not X's usual one.
    EXPECT_EQ(refused->message, "X API token verification failed. This computer could not "
                                "connect to 127.0.0.1; check its internet connection.");
}

// Every file under `folder` holding any of `secrets`, by the first found.
std::string filesHolding(const std::filesystem::path& folder,
                         const std::vector<std::string>& secrets) {
    // Stays empty when no file holds a secret, so the caller can add it to its list of problems as
    // it is.
    std::string found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        auto bytes = Files::read(entry.path()).bytes;
        for (const auto& secret : secrets)
            if (bytes.find(secret) != std::string::npos) {
                found += entry.path().string() + " holds \"" + secret + "\"\n";
                // One line for a file is enough, even if it holds several of the secrets.
                break;
            }
    }
    return found;
}

TEST_F(XAPIClient, TheTokenReachesNoFileNoLogLineAndNoMessage) {
    const std::string good = "AAAAAAAAAAAAAAAAAAAAAQuarryGoodBearer%2Fk3y%3D";
    const std::string typo = "AAAAAAAAAAAAAAAAAAAAAQuarryTypoBearer%2Fk3z%3D";
    // The process-wide log keeps the folder of its first line, so the scenario runs in a fresh
    // process of its own whose log lands in this test's support folder.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in a child process, where a failed expectation would not reach the parent test.
    // Problems are gathered as text instead and turned into an exit code at the end. In the
    // "threadsafe" style the child runs the test from its start, so it has a fixture of its own.
    auto scenario = [&] {
        // Started before the client is made and with debugging on, so that the more talkative log
        // is what gets scanned.
        QYLog::shared().start(environment.with("QUARRY_DEBUG", "1"));
        std::string problems;
        auto note = [&](bool ok, const std::string& what) {
            if (!ok) problems += what + "\n";
        };
        fake.acceptOnly(good);
        auto x = client();
        auto refused = x.verifyToken(typo).failure();
        note(refused && refused->code == "X_API_AUTH_FAILED", "the typo was not refused");
        // Writes the refusal to the metadata file, one of the places where the rejected token
        // could leak.
        if (refused) vault->recordVerificationFailure(typo, *refused);
        auto checked = x.verifyToken(good).failure();
        note(!checked, "the good token was refused: " + (checked ? checked->message : ""));
        note(vault->saveBearerToken(good, true).ok(), "the good token was not saved");
        fake.setEcho(4);
        note(x.search(Request{"crm", 10, {}, {}}, "m").success, "the search failed");
        // X quoting the token back in its problem text.
        fake.enqueue(FakeXAPIReply::problem(401, "Unauthorized", "Token " + good + " revoked"));
        // A queued reply goes before the echo set above. Its text holds the token, which must be
        // replaced before the message reaches the caller.
        auto quoted = x.search(Request{"crm", 10, {}, {}}, "m");
        note(quoted.error && quoted.error->message == "Token [redacted] revoked",
             "the quoted token was not taken out: " +
                 (quoted.error ? quoted.error->message : std::string("no error")));
        // The message goes on to disk here, so a token left in it would turn up in the scan.
        if (quoted.error) vault->recordVerificationFailure(good, *quoted.error);
        fake.enqueue(FakeXAPIReply::rateLimited());
        if (auto limited = x.verifyToken(good).failure())
            vault->recordVerificationFailure(good, *limited);
        note(vault->loadBearerToken().value() == good, "the token does not open again");
        // A marker line: finding it after the drain proves that the log was written where the scan
        // will look.
        QYLog::shared().log("test", "leak scan");
        note(QYLog::shared().drain(std::chrono::seconds(5)), "the log did not drain");
        auto log = temp.root() / "Logs" / "quarry.log";
        note(Files::read(log).bytes.find("leak scan") != std::string::npos,
             "the log is not in the support folder");
        // The vault stores hex, so a token written there unsealed would not be found by its plain
        // text. Both spellings are searched for.
        std::vector<std::string> secrets{good, typo, XAPICredentialStore::hexFromBytes(good),
                                         XAPICredentialStore::hexFromBytes(typo)};
        problems += filesHolding(temp.base(), secrets);
        std::fputs(problems.c_str(), stderr);
        // Flushed by hand, because `_Exit` ends the process without running destructors or exit
        // handlers.
        std::fflush(stderr);
        std::_Exit(problems.empty() ? 0 : 1);
    };
    // The exit code alone decides; the text on stderr is there to explain a failure.
    EXPECT_EXIT(scenario(), ::testing::ExitedWithCode(0), "");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
