/*
 * Checks how an X search picks a backend, what it asks Grok and how it reads the reply, first
 * through static functions and then through a complete service running against fakes. The static
 * tests need no files or processes: they pass in values and compare the returned prompt, request
 * or result. The fixture tests first arrange preferences, health, stored key and the agent's
 * answer in a temporary home, then call search and judge the route by the result's backend mark,
 * the number of X API requests and the events received. That arrangement has to come before the
 * search, because routing depends on it and an agent keeps the answer it was started with.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include <boost/json.hpp>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Search/XSearchRouting.h"
#include "QuarryEngine/Grok/GrokCLIService.h"
#include "QuarryEngine/Grok/GrokHealth.h"
#include "QuarryEngine/Grok/GrokPreferences.h"
#include "QuarryEngine/Search/XAPICredentialStore.h"
#include "QuarryEngine/Search/XSearchService.h"
#include "tests/support/FakeGrokService.h"
#include "tests/support/FakeXAPI.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using testing::FakeXAPI;

// The fields are filled by position, so reordering the members of XSearchRequest would silently
// move these values. The context id "monitor:m1" and the model "grok-4" are expected again by
// later tests, so change them together.
XSearchRequest request(std::string query, std::int64_t limit = 10,
                       std::optional<std::string> toolRestriction = std::nullopt) {
    return XSearchRequest{
        std::move(query),           limit,       "monitor:m1", "grok-4", std::nullopt, false,
        std::move(toolRestriction), std::nullopt};
}

// An empty backend means nobody may serve the search. With a key and Grok out, always and fallback
// both give the X API while disabled gives nothing. Without a key, always behaves like fallback:
// Grok if it is available, otherwise nothing.
TEST(XSearchRouting, TheFirstRuleThatHoldsDecides) {
    using B = std::optional<HarvestBackend>;
    struct Row {
        XAPIMode mode;
        bool key, grokUnavailable;
        B backend;
    };
    std::vector<Row> rows{
        {XAPIMode::always, true, false, HarvestBackend::xApi},
        {XAPIMode::always, true, true, HarvestBackend::xApi},
        {XAPIMode::always, false, false, HarvestBackend::grok},
        {XAPIMode::always, false, true, std::nullopt},
        {XAPIMode::fallback, true, false, HarvestBackend::grok},
        {XAPIMode::fallback, false, false, HarvestBackend::grok},
        {XAPIMode::fallback, true, true, HarvestBackend::xApi},
        {XAPIMode::fallback, false, true, std::nullopt},
        {XAPIMode::disabled, true, false, HarvestBackend::grok},
        {XAPIMode::disabled, true, true, std::nullopt},
        {XAPIMode::disabled, false, true, std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(rawValue(r.mode)) + (r.key ? " key" : " no key") +
                     (r.grokUnavailable ? " grok out" : " grok ok"));
        // Blocked and over budget count alike.
        EXPECT_EQ(XSearchRouting::pickBackend(r.mode, r.grokUnavailable, false, r.key), r.backend);
        EXPECT_EQ(XSearchRouting::pickBackend(r.mode, false, r.grokUnavailable, r.key), r.backend);
        // Readiness of the fallback depends on mode and key alone, so the state of Grok is not an
        // argument. It holds for always and fallback with a key, and is false for disabled even
        // when a key exists.
        EXPECT_EQ(XSearchRouting::harvestFallbackReady(r.mode, r.key),
                  r.key && r.mode != XAPIMode::disabled);
    }
}

// The prompts are compared character for character, so a change of wording in the service has to
// be repeated here, including line breaks and the dash.
TEST(XSearchPrompts, TheOpenAndTheStrictPromptWordForWord) {
    // Both prompts embed this same reply shape. The N after "sampled" is literal prompt text and
    // is not replaced by the limit.
    const std::string shape =
        R"({"posts":[{"accountId":null,"handle":"string","displayName":null,"verified":null,"text":"verbatim","replies":null,"reposts":null,"likes":null,"views":null,"postedAt":null,"url":null,"inReplyToStatusId":null,"conversationId":null,"replyToHandle":null}],"sampled":N})";
    // The limit of 7 shows up twice, in the rules and in the CURRENT block, and the query goes in
    // with its quotes untouched.
    EXPECT_EQ(XSearchService::prompt("founders hiring \"designer\"", 7),
              "You are Quarry's X data-retrieval function. Search X for posts matching CURRENT "
              "below.\n"
              "Return STRICT JSON only \u2014 no prose, no markdown fences:\n" +
                  shape +
                  "\nRules: ONLY real verified X data; null if missing; keep k/m suffixes; at most "
                  "7 posts; highest relevance first.\n"
                  "\n"
                  "CURRENT:\n"
                  "query: founders hiring \"designer\"\n"
                  "limit: 7");
    // The strict prompt puts the query between quotes without escaping what is inside. The quotes
    // and the backslash in the query therefore reach the agent unchanged, and since_id:1700 stays
    // part of the query text.
    EXPECT_EQ(XSearchService::constrainedPrompt("crm \"a\\b\" since_id:1700", 10),
              "You are Quarry's STRICT harvest executor. Use ONLY x_keyword_search. No web, no "
              "other tools.\n"
              "Call x_keyword_search with query, limit, mode from CURRENT. mode MUST be Latest.\n"
              "Pass through since_id:, max_id:, within_time:, since:, until: verbatim when "
              "present.\n"
              "Return STRICT JSON only:\n" +
                  shape +
                  "\nONLY real tool results \u2014 never invent. null if missing. Keep k/m "
                  "suffixes.\n"
                  "\n"
                  "CURRENT:\n"
                  "query: \"crm \"a\\b\" since_id:1700\"\n"
                  "limit: 10\n"
                  "mode: Latest");
}

// One optional field switches three things together: with a restriction the strict prompt is used,
// web search is off and the tool name is passed on; without it the open prompt is used, web search
// is on and no tool is named.
TEST(XSearchPrompts, TheToolRestrictionChoosesPromptToolsAndWebSearch) {
    // The optional fields are given values that differ from the helper's defaults, so a field that
    // askRequest forgot to copy would show up below.
    auto strict = request("acme since_id:1700", 10, "x_keyword_search");
    strict.workingDir = "/work/dir";
    strict.fresh = true;
    strict.maxTurns = 3;
    auto ask = XSearchService::askRequest(strict, "acme since_id:1700");
    EXPECT_EQ(ask.prompt, XSearchService::constrainedPrompt("acme since_id:1700", 10));
    EXPECT_FALSE(ask.enableWebSearch);
    EXPECT_EQ(ask.toolRestriction, "x_keyword_search");
    // The ask wants a warm agent and rules out falling back to a cold one.
    EXPECT_TRUE(ask.preferWarm);
    EXPECT_FALSE(ask.allowColdFallback);
    EXPECT_EQ(ask.callKind, GrokCallKind::search);
    // Just the id of the context is handed over; the context itself stays empty.
    EXPECT_FALSE(ask.context);
    EXPECT_EQ(ask.contextId, "monitor:m1");
    EXPECT_EQ(ask.model, "grok-4");
    EXPECT_EQ(ask.workingDir, "/work/dir");
    EXPECT_TRUE(ask.fresh);
    EXPECT_EQ(ask.maxTurns, 3);

    auto open = XSearchService::askRequest(request("acme", 10), "acme");
    EXPECT_EQ(open.prompt, XSearchService::prompt("acme", 10));
    EXPECT_TRUE(open.enableWebSearch);
    EXPECT_FALSE(open.toolRestriction);
}

// Builds a successful Grok call, so the tests using it exercise the reading of the answer and not
// the handling of call errors. Passing nullopt gives a call that succeeded without any answer.
GrokAskResult answered(std::optional<std::string> answer) {
    GrokAskResult r;
    r.success = true;
    r.answer = std::move(answer);
    r.capturedSessionId = "sess-1";
    return r;
}

// Odd values inside a post are tolerated, such as the number 7 as handle or a like count given as
// a number. An error at the top level rejects the whole answer: posts missing or null, or sampled
// given as text.
TEST(XSearchAnswers, PayloadsAreReadLenientlyPerPostAndStrictlyAsAWhole) {
    std::string many = R"({"posts":[)";
    // The comma goes before every element except the first, which keeps the array valid JSON. The
    // 25 posts exceed the request's limit of 10, and the case expects all 25 back: reading the
    // answer does not cut the list.
    for (int i = 0; i < 25; ++i) many += std::string(i ? "," : "") + R"({"handle":"h","text":"t"})";
    many += "]}";
    struct Case {
        const char* name;
        std::optional<std::string> answer;
        bool parses;
        std::size_t posts;
        std::optional<std::int64_t> sampled;
    };
    std::vector<Case> cases{
        {"prose around the object",
         "Here you go: {\"posts\":[{\"handle\":\"a\",\"text\":\"b\"}],"
         "\"sampled\":4} hope that helps",
         true, 1, 4},
        {"empty list, no sampled", R"({"posts":[]})", true, 0, std::nullopt},
        {"every post kept beyond the limit", many, true, 25, std::nullopt},
        {"counts of every kind", R"({"posts":[{"handle":7,"text":"t","likes":12,"views":"1.2k"}]})",
         true, 1, std::nullopt},
        {"no posts key", R"({"sampled":3})", false, 0, std::nullopt},
        {"sampled as text", R"({"posts":[],"sampled":"3"})", false, 0, std::nullopt},
        {"posts null", R"({"posts":null})", false, 0, std::nullopt},
        {"no JSON at all", "I could not search X right now.", false, 0, std::nullopt},
        {"no answer", std::nullopt, false, 0, std::nullopt},
    };
    auto req = request("acme");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = XSearchService::resultOfAsk(req, "acme", answered(c.answer));
        EXPECT_EQ(result.success, c.parses);
        EXPECT_EQ(result.posts.size(), c.posts);
        EXPECT_EQ(result.sampled, c.sampled);
        // Session id, query and model are filled in whether or not the answer could be read, so a
        // caller can rely on them after a parse failure too.
        EXPECT_EQ(result.sessionId, "sess-1");
        EXPECT_EQ(result.query, "acme");
        EXPECT_EQ(result.model, "grok-4");
        if (c.parses) {
            EXPECT_FALSE(result.rawAnswer) << "a success never carries the raw answer";
            EXPECT_FALSE(result.error);
            EXPECT_EQ(result.harvestBackend, "grok");
        } else {
            // A failed parse hands back the text that could not be read. A missing answer becomes
            // an empty string here, not an unset value.
            EXPECT_EQ(result.rawAnswer, c.answer.value_or(""));
            ASSERT_TRUE(result.error);
            EXPECT_EQ(
                *result.error,
                (ErrorEnvelope{"X_SEARCH_PARSE_FAILED",
                               "Grok did not return parseable JSON for the X search.", std::nullopt,
                               std::nullopt, false, true, std::nullopt, std::nullopt}));
            // A parse failure carries no backend mark, unlike a Grok call that itself failed,
            // which is marked "grok".
            EXPECT_FALSE(result.harvestBackend);
        }
    }
}

// The first post has both fields empty and is dropped. The second stays because two spaces count
// as text, and the third stays although it has no handle at all.
TEST(XSearchAnswers, OnlyPostsWithNeitherHandleNorTextAreDropped) {
    auto result = XSearchService::resultOfAsk(
        request("acme"), "acme",
        answered(R"({"posts":[{"handle":"","text":""},{"handle":"@al@ice","text":"  "},)"
                 R"({"text":"anonymous"}],"sampled":9})"));
    ASSERT_TRUE(result.success);
    // Stops the test before the indexing below if the number of posts is wrong.
    ASSERT_EQ(result.posts.size(), 2u);
    // Every @ is removed, not just a leading one: "@al@ice" becomes "alice".
    EXPECT_EQ(result.posts[0].handle, "alice");
    EXPECT_EQ(result.posts[0].text, "  ") << "nothing is trimmed";
    EXPECT_EQ(result.posts[1].handle, "");
    // The count is the one the answer reported, 9, and is not recomputed from the two posts that
    // were kept.
    EXPECT_EQ(result.sampled, 9);
}

// When the call itself failed, the partial answer is passed on as raw text and is not parsed for
// posts.
TEST(XSearchAnswers, AFailedGrokCallKeepsItsPartialAnswerAndIsMarkedGrok) {
    GrokAskResult quota;
    quota.success = false;
    quota.answer = "partial";
    quota.capturedSessionId = "s";
    quota.error = ErrorEnvelope{
        "GROK_RUN_FAILED", "You have run out of credits", {}, {}, false, true, {}, {}};
    auto result = XSearchService::resultOfAsk(request("q"), "q", quota);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.rawAnswer, "partial");
    EXPECT_EQ(result.sessionId, "s");
    EXPECT_EQ(result.harvestBackend, "grok");
    ASSERT_TRUE(result.error);
    // The error went in as GROK_RUN_FAILED and comes out with the quota code, so callers can tell
    // exhausted credits from other failed runs.
    EXPECT_EQ(result.error->code, "GROK_QUOTA_EXCEEDED");

    // A failure with neither error nor answer still yields an error for the caller. The raw answer
    // stays unset here, where a parse failure would have given an empty string.
    GrokAskResult bare;
    bare.success = false;
    auto unknown = XSearchService::resultOfAsk(request("q"), "q", bare);
    EXPECT_EQ(unknown.error,
              (ErrorEnvelope{"GROK_ERROR", "unknown Grok error", {}, {}, false, false, {}, {}}));
    EXPECT_FALSE(unknown.rawAnswer);
    EXPECT_EQ(unknown.harvestBackend, "grok");
}

// The whole search path: the Grok gateway over the fake Grok CLI (its warm agent answers every
// prompt with the text given to answer()), the X API client over the loopback fake, a vault, a
// health file and a preferences file in a fresh home.
struct SearchHome : ::testing::Test {
    // Declaration order matters, since members are initialised from top to bottom. The references
    // and paths below are taken from grokHome, and the service at the end needs the fake's URL,
    // health, vault and preferences path. Destruction runs the other way, so the service goes
    // before the things it was built from.
    testing::FakeGrokService grokHome;
    testing::TemporaryHome& temp = grokHome.temp;
    testing::FakeGrok& fakeGrok = grokHome.fake;
    std::filesystem::path grokBinary = grokHome.grok;
    FakeXAPI xapi;
    std::filesystem::path settings = temp.root() / "Settings";
    std::filesystem::path prefs = settings / "grok-preferences.json";
    std::shared_ptr<GrokHealth> health = grokHome.health;
    // The vault file lies under the temporary root, and the callback returns a fixed text, so
    // nothing is read from the computer that runs the tests.
    std::shared_ptr<XAPICredentialStore> vault = std::make_shared<XAPICredentialStore>(
        XAPICredentialStore::vaultFile(temp.root()), std::nullopt,
        [] { return std::optional<std::string>("machine"); });
    // The X API client and the routing environment get the same vault and health objects. A key
    // saved through the fixture is therefore seen by both the routing decision and the request
    // that follows.
    XSearchService service{grokHome.service, XAPISearchService(vault, {}, {xapi.baseURL(), health}),
                           grokHome.scratch(), XSearchService::Environment{health, vault, prefs}};

    // Sets up a working agent with one post, so a test that changes nothing gets a successful Grok
    // result from "grok_user".
    SearchHome() {
        grokHome.peer("turn");
        answer(R"({"posts":[{"handle":"@grok_user","text":"from grok"}],"sampled":1})");
    }

    // What agents started from now on answer every prompt with.
    void answer(const std::string& text) {
        // The setting is a JSON array of answers, here with one entry. Serialising it escapes
        // quotes and control characters, which matters because the answers are often JSON
        // themselves.
        grokHome.peerSettings.set("ACP_PEER_ANSWERS",
                                  boost::json::serialize(boost::json::array{text.c_str()}));
    }
    // The old file is removed first, so nullopt leaves no preferences file and the search falls
    // back on the defaults. Removing a file that does not exist is no error. A failing ASSERT
    // leaves this helper but not the test that called it.
    void mode(std::optional<XAPIMode> m, bool economy = false) {
        std::filesystem::remove(prefs);
        if (m) ASSERT_TRUE(GrokPreferencesFile::save({economy, *m}, prefs).ok());
    }
    // The health file as another process would have left it today.
    void healthState(bool quota, bool circuit, std::int64_t calls, std::int64_t turns) {
        // Starts from a valid snapshot of the present moment and changes just the fields that
        // routing looks at.
        auto s = GrokHealthSnapshot::fresh(Timestamp::now());
        s.quotaBlocked = quota;
        s.circuitOpen = circuit;
        s.callsToday = calls;
        s.agentTurnsToday = turns;
        // An output stream does not create missing directories, and in a fresh home this one may
        // not exist yet.
        std::filesystem::create_directories(settings);
        // The stream is a temporary that closes at the end of this statement, so the file is
        // completely written before the next search reads it.
        std::ofstream(settings / "grok-health.json", std::ios::trunc) << CoreJSON::encode(s);
    }
    // There are three states: nullopt deletes the stored key, false stores one that is not
    // verified, true stores a verified one. The difference between the first two matters because a
    // stored but unverified key must not make the X API available.
    void key(std::optional<bool> verified) {
        if (verified)
            ASSERT_TRUE(vault->saveBearerToken("bearer", *verified).ok());
        else
            ASSERT_TRUE(vault->deleteBearerToken().ok());
    }
};

// Runs the routing rules through the real inputs: preferences file, health file, budget and vault.
TEST_F(SearchHome, EachSearchIsRoutedByModeHealthBudgetAndKey) {
    enum Served { grokServes, xApiServes, nobody };
    struct Row {
        const char* name;
        std::optional<XAPIMode> mode;
        bool economy;
        bool quota, circuit;
        std::int64_t calls, turns;
        std::optional<bool> key;
        Served served;
    };
    // Reaching a budget counts as using it up: under economy 60 calls go to the X API while 59
    // still go to Grok. Calls and turns are separate limits, so 120 turns are enough with just 40
    // calls. Without a preferences file even a verified key does not help when Grok is blocked.
    std::vector<Row> rows{
        {"no preferences, Grok healthy", {}, false, false, false, 0, 0, {}, grokServes},
        {"no preferences, quota blocked, verified key", {}, false, true, false, 0, 0, true, nobody},
        {"always with a verified key, Grok healthy", XAPIMode::always, false, false, false, 0, 0,
         true, xApiServes},
        {"always without a key", XAPIMode::always, false, false, false, 0, 0, {}, grokServes},
        {"fallback, turns at the budget", XAPIMode::fallback, false, false, false, 40, 120, true,
         xApiServes},
        {"fallback, circuit open", XAPIMode::fallback, false, false, true, 0, 0, true, xApiServes},
        {"fallback, stored key not verified", XAPIMode::fallback, false, true, false, 0, 0, false,
         nobody},
        {"disabled, quota blocked", XAPIMode::disabled, false, true, false, 0, 0, true, nobody},
        {"economy budget of 60 used up", XAPIMode::fallback, true, false, false, 60, 0, true,
         xApiServes},
        {"under the economy budget", XAPIMode::fallback, true, false, false, 59, 0, true,
         grokServes},
    };
    // All rows share one service and one home, so each row sets mode, health and key anew;
    // otherwise the state of the previous row would leak in.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        mode(r.mode, r.economy);
        healthState(r.quota, r.circuit, r.calls, r.turns);
        key(r.key);
        // The fake's counter runs on over all rows, so a call is recognised by the increase and
        // not by the total.
        auto before = xapi.requestCount();
        std::size_t events = 0;
        // The query has blanks and a newline around it, and the refused rows below expect it back
        // trimmed as "founders".
        auto result =
            service.search(request("  founders\n"), [&](const ACPTurnEvent&) { ++events; });
        bool xApiCalled = xapi.requestCount() > before;
        switch (r.served) {
        case grokServes:
            EXPECT_TRUE(result.success) << CoreJSON::string(result);
            EXPECT_EQ(result.harvestBackend, "grok");
            ASSERT_EQ(result.posts.size(), 1u);
            EXPECT_EQ(result.posts[0].handle, "grok_user");
            EXPECT_GT(events, 0u);
            EXPECT_FALSE(xApiCalled);
            break;
        case xApiServes:
            EXPECT_TRUE(result.success) << CoreJSON::string(result);
            EXPECT_EQ(result.harvestBackend, "x-api");
            EXPECT_EQ(events, 0u) << "events come only from Grok";
            EXPECT_TRUE(xApiCalled);
            break;
        case nobody:
            EXPECT_FALSE(result.success);
            EXPECT_EQ(result.query, "founders");
            // No backend was asked, so none is named, which separates this refusal from a Grok
            // call that failed.
            EXPECT_FALSE(result.harvestBackend);
            EXPECT_EQ(result.error,
                      ErrorEnvelope::fromCatalog("GROK_QUOTA_EXCEEDED",
                                                 "Grok is blocked and no verified X API key is "
                                                 "configured for fallback."));
            EXPECT_EQ(result.error->helpRef, "topic://setup_grok");
            EXPECT_FALSE(xApiCalled);
            EXPECT_EQ(events, 0u);
            break;
        }
    }
}

TEST_F(SearchHome, ABudgetOfZeroIsNeverUsedUp) {
    // The budget is set through the class and not through this fixture, so the old value is put
    // back right after the search, before the checks, and later tests find it unchanged.
    auto saved = GrokPreferencesFile::currentBudget();
    auto unlimited = saved;
    // Just the call budget is set to 0, yet the 100000 turns written below do not block Grok
    // either.
    unlimited.dailyCallBudget = 0;
    GrokPreferencesFile::setCurrentBudget(unlimited);
    mode(XAPIMode::fallback);
    healthState(false, false, 100000, 100000);
    // With a verified key in fallback mode, a budget seen as used up would send the search to the
    // X API, so a wrong decision becomes visible.
    key(true);
    auto result = service.search(request("founders"));
    GrokPreferencesFile::setCurrentBudget(saved);
    EXPECT_EQ(result.harvestBackend, "grok") << CoreJSON::string(result);
    EXPECT_EQ(xapi.requestCount(), 0u);
}

// Mode and key would let the X API answer, so the zero requests show that the check comes before
// routing. The query is returned as it was given, blanks included.
TEST_F(SearchHome, ABlankQueryIsRefusedBeforeAnyBackendIsAsked) {
    mode(XAPIMode::always);
    key(true);
    auto result = service.search(request(" \n\t "));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.query, " \n\t ");
    EXPECT_FALSE(result.harvestBackend);
    EXPECT_EQ(result.error,
              (ErrorEnvelope{"CLI_USAGE_ERROR", "query required", {}, {}, true, false, {}, {}}));
    EXPECT_EQ(xapi.requestCount(), 0u);
    // The fake's log is empty, so Grok was not started either.
    EXPECT_TRUE(fakeGrok.entries().empty());
}

TEST_F(SearchHome, TheXApiGetsTheUntrimmedQueryWithItsIdTokensTakenOut) {
    mode(XAPIMode::always);
    key(true);
    // Nothing is left once both id tokens are taken out, so the search is refused without a
    // request. The result is still marked "x-api", because the backend had been chosen by then; a
    // blank query has no mark.
    auto onlyIds = service.search(request("since_id:10 max_id:20"));
    EXPECT_EQ(onlyIds.harvestBackend, "x-api");
    ASSERT_TRUE(onlyIds.error);
    EXPECT_EQ(onlyIds.error->message, "query required");
    EXPECT_EQ(xapi.requestCount(), 0u);

    xapi.setEcho(25);
    // The limit of 50 comes down to 10, in the request's max_results as well as in the posts
    // returned.
    auto result = service.search(request("acme since_id:10 max_id:2000", 50, "x_keyword_search"));
    ASSERT_TRUE(result.success) << CoreJSON::string(result);
    EXPECT_LE(result.posts.size(), 10u);
    // The search made of ids alone sent nothing, so index 0 is the request of the second search.
    // The id tokens have moved into parameters of their own, with max_id:2000 sent as until_id,
    // and just "acme" remains as the query.
    auto sent = xapi.requests().at(0);
    EXPECT_EQ(sent.parameter("query"), "acme");
    EXPECT_EQ(sent.parameter("since_id"), "10");
    EXPECT_EQ(sent.parameter("until_id"), "2000");
    EXPECT_EQ(sent.parameter("max_results"), "10");
    EXPECT_EQ(sent.authorization, "Bearer bearer");
}

TEST_F(SearchHome, AStreamedSearchHandsOnEveryEventAndReadsOnlyTheAnswer) {
    // Colour codes and a word of prose stand before the object, and the JSON must still be found
    // behind them.
    answer("\x1b[32mSure:\x1b[0m {\"posts\":[{\"handle\":\"a\",\"text\":\"b\"}],\"sampled\":3}\n");
    std::mutex m;
    std::vector<ACPTurnEvent> seen;
    auto result = service.search(request("acme"), [&](const ACPTurnEvent& e) {
        // The lock allows for events delivered on another thread. The loop after the search reads
        // the list without it, which relies on no event arriving once search has returned.
        std::lock_guard lock(m);
        seen.push_back(e);
    });
    ASSERT_TRUE(result.success) << CoreJSON::string(result);
    EXPECT_EQ(result.sampled, 3);
    EXPECT_EQ(result.posts.size(), 1u);
    std::string answerText;
    bool reasoning = false, tool = false;
    for (const auto& e : seen) {
        // An answer can arrive in several pieces, so they are joined before the text is searched;
        // a single piece need not contain the whole "sampled" entry.
        if (e.kind == ACPTurnEvent::Kind::answerDelta) answerText += e.text;
        reasoning |= e.kind == ACPTurnEvent::Kind::reasoningDelta;
        tool |= e.kind == ACPTurnEvent::Kind::toolActivity;
    }
    EXPECT_TRUE(reasoning);
    EXPECT_TRUE(tool);
    EXPECT_NE(answerText.find("\"sampled\":3"), std::string::npos);

    // Another context gets an agent of its own, started with the new answer.
    answer("");
    seen.clear();
    auto quiet = request("acme");
    // With the old context id the running agent would reply again with the first answer.
    quiet.contextId = "monitor:m2";
    auto silent = service.search(quiet, [&](const ACPTurnEvent& e) {
        std::lock_guard lock(m);
        seen.push_back(e);
    });
    EXPECT_FALSE(seen.empty()) << "reasoning and tool events still arrive";
    // The stream itself worked, so an empty answer is reported as unreadable JSON and not as a
    // streaming error.
    ASSERT_TRUE(silent.error);
    EXPECT_EQ(silent.error->code, "X_SEARCH_PARSE_FAILED");
    EXPECT_EQ(silent.rawAnswer, "");
}

// The exception must not leave search: it is turned into a failed result whose message contains
// the exception's text.
TEST_F(SearchHome, AnEventCallbackThatThrowsStillEndsInAResult) {
    auto result = service.search(
        request("acme"), [](const ACPTurnEvent&) { throw std::runtime_error("window closed"); });
    EXPECT_FALSE(result.success);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, "X_SEARCH_ERROR");
    EXPECT_NE(result.error->message.find("window closed"), std::string::npos);
}

// Without a callback the search takes the path that does not stream, and its answer is read in the
// same way.
TEST_F(SearchHome, APlainSearchUsesOneCallWithoutEvents) {
    auto result = service.search(request("acme"));
    ASSERT_TRUE(result.success) << CoreJSON::string(result);
    EXPECT_EQ(result.posts.at(0).text, "from grok");
    EXPECT_EQ(result.harvestBackend, "grok");
}

// Routing is decided once, before the call. Fallback mode with a verified key sends later searches
// to the X API when Grok is known to be out, but does not rescue a search that Grok has already
// begun.
TEST_F(SearchHome, AGrokFailureIsTheSearchsAnswerAndTheXApiIsNotTried) {
    mode(XAPIMode::fallback);
    key(true);
    // Has to be set before the first search, since it affects agents started from then on.
    grokHome.peer("exit-mid-turn");
    auto before = health->currentSnapshot().consecutiveFailures;
    auto streamed = service.search(request("acme"), [](const ACPTurnEvent&) {});
    EXPECT_FALSE(streamed.success);
    EXPECT_EQ(streamed.harvestBackend, "grok");
    ASSERT_TRUE(streamed.error);
    EXPECT_EQ(streamed.error->code, "X_SEARCH_ERROR");
    // Searching backwards from position 0 can match just the start of the message, so this is a
    // prefix check.
    EXPECT_EQ(streamed.error->message.rfind("X search streaming failed: ", 0), 0u);
    EXPECT_TRUE(streamed.error->retryable);
    EXPECT_GT(health->currentSnapshot().consecutiveFailures, before)
        << "a failed stream counts as a Grok failure";

    // This search must still reach Grok, so the one failure recorded above may not open the
    // circuit; with this key an open circuit would route it to the X API.
    auto plain = service.search(request("acme"));
    EXPECT_FALSE(plain.success);
    EXPECT_EQ(plain.harvestBackend, "grok");
    EXPECT_EQ(xapi.requestCount(), 0u);
}

// The agent begins a turn and does not finish it, so the time limit alone ends the search. The
// result is a retryable error, and the timeout counts as a Grok failure.
TEST_F(SearchHome, AStreamThatNeverEndsIsStoppedAtTheLimit) {
    grokHome.peer("hang-turn");
    XSearchService::Environment limited{health, vault, prefs};
    // The limit belongs to the environment given to the constructor, so this test builds a service
    // of its own with 1.5 seconds.
    limited.streamLimit = std::chrono::milliseconds(1500);
    XSearchService patient(grokHome.service, XAPISearchService(vault, {}, {std::nullopt, health}),
                           grokHome.scratch(), limited);
    std::size_t events = 0;
    auto result = patient.search(request("acme"), [&](const ACPTurnEvent&) { ++events; });
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.harvestBackend, "grok");
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, "X_SEARCH_ERROR");
    EXPECT_TRUE(result.error->retryable);
    // At most the one chunk the agent sends before it goes quiet (none when it starts slowly).
    EXPECT_LE(events, 1u);
    EXPECT_GE(health->currentSnapshot().consecutiveFailures, 1);
}

TEST_F(SearchHome, AStreamRefusedForReadinessIsAskedOnceMoreWithoutStreaming) {
    // Without its binary Grok is refused before a turn starts, so no event can arrive. The search
    // then makes the plain call, and that call's error is the one reported.
    std::filesystem::remove(grokBinary);
    std::size_t events = 0;
    auto result = service.search(request("acme"), [&](const ACPTurnEvent&) { ++events; });
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.harvestBackend, "grok");
    ASSERT_TRUE(result.error);
    EXPECT_NE(result.error->code, "X_SEARCH_ERROR") << "the plain call's own readiness failure";
    EXPECT_EQ(events, 0u);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
