/*
 * Checks where a monitor's search query comes from: local rules for short find texts in economy
 * mode, otherwise a fast reply service, and a Grok turn when that service gives no usable answer.
 * The fixture scripts both engines and collects the log lines, so a test can tell which engine was
 * asked and why. The failure cases still expect a usable query, the one built by
 * deterministicOperators, next to the error.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "QuarryEngine/Drafting/MonitorOperatorComposer.h"
#include "tests/support/FakeReplyService.h"

// A namespace of its own: its helper names repeat those of the folder's other test files.
namespace quarry::operatorcomposertests {
namespace {
namespace QUARRY_UNIT {

using testing::FakeReplyService;

// Used both in the requests and in the expected local queries, so the two sides can't drift apart.
const MonitorFilters filters{"en",         TweetType::original, std::nullopt, std::nullopt,
                             std::nullopt, std::nullopt,        {"jobs"}};

MonitorOperatorSuggestRequest request(std::string find) {
    return MonitorOperatorSuggestRequest{std::move(find), filters, "grok-4", true};
}

// Stands in for the Grok CLI runtime: records each turn and answers from a script.
struct ScriptedGrok {
    std::vector<GrokAskRequest> asked;
    GrokAskResult next;
    // The callback points back at this object, which must outlive any composer holding it. The
    // script isn't consumed: every turn gets the same result until next is changed.
    GrokTurn turn() {
        return [this](const GrokAskRequest& r) {
            asked.push_back(r);
            return next;
        };
    }
};

// Success and answer are set separately, so a turn that succeeded without any text can be scripted
// too.
GrokAskResult grokAnswer(std::optional<std::string> answer, bool success = true) {
    GrokAskResult r;
    r.success = success;
    r.answer = std::move(answer);
    return r;
}

class MonitorOperatorComposerTest : public ::testing::Test {
protected:
    // Economy mode is passed as a callback over the fixture's flag rather than as a value, so a
    // test can switch it by setting the member.
    MonitorOperatorComposer withService() {
        return MonitorOperatorComposer(
            *GroqReplyService::make(fake.endpoint(), "", "m", "i"), grok.turn(),
            [this] { return economy; }, logger());
    }
    MonitorOperatorComposer grokOnly() {
        return MonitorOperatorComposer(
            grok.turn(), [this] { return economy; }, logger());
    }
    // Copies both views into one string, since they need not stay valid after the call, and lets a
    // test compare a whole line at once.
    DraftingLog logger() {
        return [this](std::string_view category, std::string_view message) {
            lines.push_back(std::string(category) + " " + std::string(message));
        };
    }
    FakeReplyService fake;
    ScriptedGrok grok;
    bool economy = false;
    std::vector<std::string> lines;
};

TEST_F(MonitorOperatorComposerTest, EconomyModeAnswersShortFindTextsLocally) {
    economy = true;
    // Split at spaces alone this text has seven words; it comes to eight if the apostrophe in
    // "can't" splits too. Adding "supplier" below is enough to leave the local path.
    auto eight = request("who can't find a good espresso machine"); // 8 words
    // Economy mode must give the same result whether or not a fast service is configured.
    for (auto composer : {withService(), grokOnly()}) {
        auto result = composer.suggest(eight);
        EXPECT_TRUE(result.success);
        EXPECT_EQ(result.operators,
                  MonitorOperatorComposer::deterministicOperators(eight.find, filters));
        EXPECT_FALSE(result.rawAnswer);
        EXPECT_FALSE(result.error);
    }
    // Neither engine may be asked and no line written, or the mode would save nothing.
    EXPECT_EQ(fake.service.requestCount(), 0u);
    EXPECT_TRUE(grok.asked.empty());
    EXPECT_TRUE(lines.empty());

    fake.answerNext(R"({"operators":"(espresso OR coffee) supplier"})");
    auto nine = withService().suggest(request("who can't find a good espresso machine supplier"));
    EXPECT_EQ(nine.operators, "(espresso OR coffee) supplier");
    EXPECT_EQ(fake.service.requestCount(), 1u);
}

TEST_F(MonitorOperatorComposerTest, TheFastServiceAnswerIsUsedTrimmedAndLogged) {
    fake.answerNext(R"(Sure: {"operators":"  (a OR b) min_views:5 \n"})");
    auto result = withService().suggest(request("a or b"));
    EXPECT_TRUE(result.success);
    // Unlike the draft composer, which strips min_views and warns, this one leaves the term in.
    EXPECT_EQ(result.operators, "(a OR b) min_views:5"); // as written, only trimmed
    EXPECT_EQ(result.rawAnswer, R"(Sure: {"operators":"  (a OR b) min_views:5 \n"})");
    EXPECT_TRUE(grok.asked.empty());
    ASSERT_EQ(lines.size(), 1u);
    // Only the start is compared because the milliseconds differ from run to run.
    EXPECT_EQ(lines[0].rfind("compose engine=groq ok=true ms=", 0), 0u);

    auto prompt = fake.prompts().at(0);
    EXPECT_EQ(prompt, MonitorOperatorComposer::prompt(request("a or b")));
    EXPECT_EQ(prompt.rfind("Compose ONE X search query", 0), 0u);
    // The find text stands on its own line as plain text, not as a JSON string; only the filters
    // are JSON, and their closing brace ends the prompt.
    EXPECT_NE(prompt.find("\n\nFind:\na or b\n\nFilters JSON:\n{"), std::string::npos);
    EXPECT_EQ(prompt.back(), '}');

    // Blank operators from the service fail without asking Grok.
    fake.answerNext(R"({"operators":"   "})");
    auto blank = withService().suggest(request("a or b"));
    EXPECT_FALSE(blank.success);
    // The failed result still holds the local query, so a caller has something to show beside the
    // error.
    EXPECT_EQ(blank.operators, MonitorOperatorComposer::deterministicOperators("a or b", filters));
    EXPECT_EQ(blank.error->message, "Empty monitor operators.");
    EXPECT_EQ(blank.error->code, "MONITOR_OPERATORS_FAILED");
    EXPECT_TRUE(grok.asked.empty());
}

TEST_F(MonitorOperatorComposerTest, AMissGoesToGrokAndTheLogNamesWhy) {
    grok.next = grokAnswer(R"({"operators":" espresso supplier "})");
    // Valid JSON under the wrong key counts as a decode miss, which goes on to Grok, whereas a
    // blank operators value is final.
    fake.answerNext(R"({"query":"x"})");
    auto decodeMiss = withService().suggest(request("espresso"));
    EXPECT_TRUE(decodeMiss.success);
    EXPECT_EQ(decodeMiss.operators, "espresso supplier");

    fake.replyNext({503, ""});
    withService().suggest(request("espresso"));
    // Comes last because the fake can't answer once stopped; a refused connection has to be told
    // apart from an HTTP error.
    fake.service.stop();
    withService().suggest(request("espresso"));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "compose engine=groq miss (decode); grok fallback",
                         "compose engine=groq miss (GROQ_HTTP_503); grok fallback",
                         "compose engine=groq miss (GROQ_UNREACHABLE); grok fallback"}));
    ASSERT_EQ(grok.asked.size(), 3u);
    // Whole requests are compared, so a field not set here must keep its default value in the
    // composer's request as well.
    GrokAskRequest expected;
    expected.prompt = MonitorOperatorComposer::prompt(request("espresso"));
    expected.contextId = "monitor-operators";
    expected.model = "grok-4";
    expected.fresh = true;
    expected.preferWarm = true;
    expected.allowColdFallback = true;
    expected.callKind = GrokCallKind::compose;
    EXPECT_EQ(grok.asked[0], expected);
}

TEST_F(MonitorOperatorComposerTest, GrokOutcomesAlwaysCarryAQuery) {
    const std::string local = MonitorOperatorComposer::deterministicOperators("espresso", filters);
    ErrorEnvelope quota{"GROK_QUOTA_EXCEEDED", "Out of quota.", std::nullopt,
                        std::nullopt,          false,           false,
                        std::nullopt,          std::nullopt};
    // Carries both text and an error, to show that the text of a failed turn is kept as the raw
    // answer but never used as a query.
    GrokAskResult failedWithError = grokAnswer("partial", false);
    failedWithError.error = quota;
    struct Case {
        GrokAskResult turn;
        bool success;
        std::string operators;
        std::optional<std::string> message;
        std::optional<std::string> raw;
    };
    // Operators given as the number 5 are reported as non-JSON although the text parses. The
    // turn's own error message beats the general one, which appears only when the turn failed
    // without an error.
    const Case cases[] = {
        {grokAnswer(R"({"operators":"q"})"), true, "q", std::nullopt, R"({"operators":"q"})"},
        {grokAnswer("not json"), false, local, "Grok returned non-JSON monitor operators.",
         "not json"},
        {grokAnswer(std::nullopt), false, local, "Grok returned non-JSON monitor operators.",
         std::nullopt},
        {grokAnswer(R"({"operators":" "})"), false, local, "Grok returned empty monitor operators.",
         R"({"operators":" "})"},
        {grokAnswer(R"({"operators":5})"), false, local,
         "Grok returned non-JSON monitor operators.", R"({"operators":5})"},
        {failedWithError, false, local, "Out of quota.", "partial"},
        {grokAnswer(std::nullopt, false), false, local, "Monitor operator composition failed.",
         std::nullopt},
    };
    for (const auto& c : cases) {
        grok.next = c.turn;
        auto result = grokOnly().suggest(request("espresso"));
        EXPECT_EQ(result.success, c.success);
        EXPECT_EQ(result.operators, c.operators);
        EXPECT_EQ(result.rawAnswer, c.raw);
        // Turns "no error" into an empty optional, so success and failure rows share one
        // comparison.
        EXPECT_EQ(result.error ? std::optional(result.error->message) : std::nullopt, c.message);
        EXPECT_FALSE(result.validation);
    }
    EXPECT_TRUE(lines.empty()); // the Grok-only composer writes no line
    grok.next = failedWithError;
    // The loop compares messages only; this makes sure the rest of the envelope is passed on
    // unchanged.
    EXPECT_EQ(grokOnly().suggest(request("espresso")).error, quota);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::operatorcomposertests
