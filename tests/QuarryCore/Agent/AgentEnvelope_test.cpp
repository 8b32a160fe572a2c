/*
 * Checks the envelope that carries an agent tool's answer, together with its checks and suggested
 * actions, both as values and as JSON. AgentEnvelope::make works out the blocking count from the
 * checks and the retry flag from the error, unless the caller gives them. CoreJSON then writes the
 * envelope and reads it back, and reading is strict: it takes values as they stand and derives
 * nothing.
 */
#include <gtest/gtest.h>

#include "QuarryCore/Agent/AgentEnvelope.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "tests/support/RoundTrip.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using quarry::testing::topLevelKeys;
using S = AgentCheckStatus;
using Sev = AgentIssueSeverity;

// The code and message are fillers, so a test's outcome can depend only on the severity and status
// it passes.
AgentCheck check(Sev severity, S status) {
    return {"CODE", status, severity, "m", {}, {}};
}

// Both halves are needed. A warning or a skipped check blocks just as a failed one does when its
// severity is blocking, while a failed advisory check does not.
TEST(AgentCheck, BlockingIssueIsABlockingCheckThatDidNotPass) {
    struct Case {
        Sev severity;
        S status;
        bool blocking;
    };
    const Case cases[] = {
        {Sev::blocking, S::failed, true},  {Sev::blocking, S::warning, true},
        {Sev::blocking, S::skipped, true}, {Sev::blocking, S::passed, false},
        {Sev::advisory, S::failed, false}, {Sev::info, S::failed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.severity)) + "/" + std::string(rawValue(c.status)));
        EXPECT_EQ(check(c.severity, c.status).isBlockingIssue(), c.blocking);
    }
}

TEST(AgentCheck, ReadingIsStrict) {
    // Read successfully first, so that each bad text below fails for its single difference: a
    // missing suggestedActions, a null status, a status in the wrong case, an unknown severity.
    const std::string good = R"({"code":"X","status":"failed","severity":"blocking","message":"m",)"
                             R"("suggestedActions":[]})";
    EXPECT_NO_THROW(CoreJSON::decode<AgentCheck>(good));
    const char* bad[] = {
        R"({"code":"X","status":"failed","severity":"blocking","message":"m"})",
        R"({"code":"X","status":null,"severity":"blocking","message":"m","suggestedActions":[]})",
        R"({"code":"X","status":"Failed","severity":"blocking","message":"m","suggestedActions":[]})",
        R"({"code":"X","status":"failed","severity":"fatal","message":"m","suggestedActions":[]})",
    };
    for (const char* text : bad)
        EXPECT_THROW(CoreJSON::decode<AgentCheck>(text), json::DecodeError) << text;
}

// A help plan holds only string arguments, while a suggested action holds any JSON value. Going
// from plan to action and back therefore loses nothing, not even the difference between absent and
// empty arguments.
TEST(SuggestedAction, ConvertsToAndFromHelpPlans) {
    const HelpNextToolPlan plans[] = {
        {"doctor", std::nullopt, "Local readiness without Grok call."},
        {"help", std::map<std::string, std::string>{{"topic", "setup_grok"}}, "Full setup topic."},
        {"help", std::map<std::string, std::string>{}, "empty"},
    };
    for (const auto& plan : plans)
        EXPECT_EQ(SuggestedAction::make(plan).stringOnlyHelpPlan(), plan);

    const auto fromPlan = SuggestedAction::make(plans[1]);
    EXPECT_EQ(fromPlan.args->at("topic"), AgentJSONValue("setup_grok"));

    // The other direction is lossy: 5, true and null are dropped and not turned into text, which
    // leaves only id.
    const SuggestedAction mixed{"monitor_get",
                                std::map<std::string, AgentJSONValue>{
                                    {"limit", 5}, {"id", "m1"}, {"flag", true}, {"n", nullptr}},
                                "r"};
    EXPECT_EQ(mixed.stringOnlyHelpPlan().args, (std::map<std::string, std::string>{{"id", "m1"}}));
    // When no argument is a string the result is an empty map, not an absent one, so the plan
    // still shows that there were arguments.
    const SuggestedAction noStrings{"x", std::map<std::string, AgentJSONValue>{{"limit", 5}}, "r"};
    EXPECT_EQ(noStrings.stringOnlyHelpPlan().args, (std::map<std::string, std::string>{}));
}

TEST(SuggestedAction, AbsentAndEmptyArgumentsDiffer) {
    const SuggestedAction absent{"t", std::nullopt, "r"};
    const SuggestedAction empty{"t", std::map<std::string, AgentJSONValue>{}, "r"};
    EXPECT_FALSE(absent == empty);
    // Absent arguments leave the key out altogether, whereas empty ones are written as {}.
    EXPECT_EQ(topLevelKeys(absent), (std::vector<std::string>{"reason", "tool"}));
    EXPECT_NE(CoreJSON::encode(empty).find("\"args\": {}"), std::string::npos);
}

TEST(AgentEnvelope, DerivesCountAndRetryOnlyWhenNotGiven) {
    // Two of the four count as blocking issues, the failed and the skipped one. The passed check
    // and the advisory one do not.
    const auto checks =
        std::vector<AgentCheck>{check(Sev::blocking, S::failed), check(Sev::blocking, S::passed),
                                check(Sev::advisory, S::failed), check(Sev::blocking, S::skipped)};
    auto derived =
        AgentEnvelope<AgentEmptyData>::make({.ok = false, .tool = "t", .checks = checks});
    EXPECT_EQ(derived.blockingIssuesCount, 2);
    // There are no checks here, so a derived count would be 0; the given 5 must win.
    auto given = AgentEnvelope<AgentEmptyData>::make({.tool = "t", .blockingIssuesCount = 5});
    EXPECT_EQ(given.blockingIssuesCount, 5);
    EXPECT_NE(CoreJSON::encode(given).find("\"blockingIssuesCount\": 5"), std::string::npos);

    ErrorEnvelope retryableError{"GROK_TIMEOUT", "m", {}, {}, false, true, {}, {}};
    struct Case {
        std::optional<bool> retryable;
        std::optional<ErrorEnvelope> error;
        bool expected;
    };
    // A given value wins in both directions, even false against a retryable error. Without one the
    // error decides, and without an error the flag is false.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false},
        {std::nullopt, retryableError, true},
        {false, retryableError, false},
        {true, std::nullopt, true},
    };
    for (const auto& c : cases) {
        auto e = AgentEnvelope<AgentEmptyData>::make(
            {.tool = "t", .retryable = c.retryable, .error = c.error});
        EXPECT_EQ(e.retryable, c.expected);
        EXPECT_FALSE(e.safeToRetry); // never derived from the error
    }
    EXPECT_TRUE(
        AgentEnvelope<AgentEmptyData>::make({.tool = "t", .safeToRetry = true}).safeToRetry);

    // Fields stay independent after construction.
    derived.checks.clear();
    // The count is fixed when make runs. Code that changes the checks afterwards has to update the
    // count itself.
    EXPECT_EQ(derived.blockingIssuesCount, 2);
}

TEST(AgentEnvelope, WritesOptionalKeysOnlyWhenPresent) {
    const auto bare = AgentEnvelope<AgentEmptyData>::make(
        {.ok = true, .tool = "monitor_get", .sourceVersionId = "contract:1.0.0"});
    // These fourteen keys are written even when their lists are empty; mode, phase, data and error
    // are missing because they were not set.
    EXPECT_EQ(topLevelKeys(bare),
              (std::vector<std::string>{"blockingIssuesCount", "changed", "checks",
                                        "envelopeVersion", "nextOps", "ok", "receipts", "remaining",
                                        "retryable", "safeToRetry", "sourceVersionId",
                                        "suggestedActions", "tool", "warnings"}));
    // Compares the exact text: keys in alphabetical order, two spaces of indent, empty containers
    // on one line and no newline at the end.
    EXPECT_EQ(CoreJSON::encode(bare),
              "{\n  \"blockingIssuesCount\": 0,\n  \"changed\": [],\n  \"checks\": [],\n"
              "  \"envelopeVersion\": 1,\n  \"nextOps\": [],\n  \"ok\": true,\n"
              "  \"receipts\": [],\n  \"remaining\": {},\n  \"retryable\": false,\n"
              "  \"safeToRetry\": false,\n  \"sourceVersionId\": \"contract:1.0.0\",\n"
              "  \"suggestedActions\": [],\n  \"tool\": \"monitor_get\",\n  \"warnings\": []\n}");

    const auto full = AgentEnvelope<AgentEmptyData>::make(
        {.tool = "t",
         .mode = "m",
         .phase = "failed",
         .data = AgentEmptyData{},
         .error = ErrorEnvelope::fromCatalog("MONITOR_NOT_FOUND")});
    // The fourteen keys above plus mode, phase, data and error.
    EXPECT_EQ(topLevelKeys(full).size(), 18u);
    EXPECT_NE(CoreJSON::encode(full).find("\"data\": {}"), std::string::npos);
}

TEST(AgentEnvelope, ReadsStrictlyAndTakesValuesAsWritten) {
    auto base = CoreJSON::toValue(AgentEnvelope<AgentEmptyData>::make({.tool = "t"}));
    // A reference into base, so each edit below changes what the next read sees, and the edits add
    // up.
    auto& obj = base.as_object();
    obj["error"] = nullptr;
    obj["data"] = boost::json::array{1, 2};
    obj["blockingIssuesCount"] = 3; // disagrees with the empty checks and stays
    auto read = CoreJSON::fromValue<AgentEnvelope<AgentEmptyData>>(base);
    EXPECT_FALSE(read.error.has_value());
    EXPECT_TRUE(read.data.has_value()); // any value other than null is an empty payload
    EXPECT_EQ(read.blockingIssuesCount, 3);

    // Null reads the same as a missing payload, unlike the array above.
    obj["data"] = nullptr;
    EXPECT_FALSE(CoreJSON::fromValue<AgentEnvelope<AgentEmptyData>>(base).data.has_value());

    // The count is required on reading. It is not worked out from the checks, although make would
    // do so.
    obj.erase("blockingIssuesCount");
    EXPECT_THROW(CoreJSON::fromValue<AgentEnvelope<AgentEmptyData>>(base), json::DecodeError);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
