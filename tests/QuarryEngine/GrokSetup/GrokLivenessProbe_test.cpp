/*
 * Runs the liveness probe against a fake Grok service and checks the returned result, the health
 * record and the command lines the fake logged. Each test first sets a JSON scenario that fixes
 * what the fake answers, then calls the probe, then reads the log through calls(). The probe
 * shares its health object with the test, so a snapshot taken after a run shows what that run
 * recorded. Whether a later probe is due depends on that record, so runs within one test are
 * order-dependent.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "QuarryCore/Grok/GrokQuotaDetector.h"
#include "QuarryEngine/Grok/GrokLivenessProbe.h"
#include "tests/support/FakeGrokService.h"
#include "tests/support/RoundTrip.h"

namespace quarry {
// GoogleTest finds this by argument-dependent lookup, so it must stay in the result's own
// namespace. Inside the unnamed namespace below it would not be found, and failed comparisons
// would lose the JSON text.
void PrintTo(const GrokLivenessProbeResult& r, std::ostream* os) {
    *os << CoreJSON::encode(r);
}

namespace {
namespace QUARRY_UNIT {
using namespace std::chrono_literals;

// The values are matched to the envelope's fields by position. A change in the field order could
// still compile, because both flags are plain booleans, and would then build a wrong expectation.
ErrorEnvelope bare(std::string code, std::string message, bool retryable) {
    return {std::move(code), std::move(message), {}, {}, false, retryable, {}, {}};
}

// The one-shot calls the fake answered, version runs left out.
std::vector<std::vector<std::string>> calls(const testing::FakeGrok& fake) {
    std::vector<std::vector<std::string>> out;
    auto entries = fake.entries();
    // The position in the unfiltered log is also the index argv() takes, so entries are skipped
    // here rather than removed first.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto mode = entries[i].at("mode").as_string();
        if (mode == "call" || mode == "resume") out.push_back(fake.argv(i));
    }
    return out;
}

const std::string ready = R"({"call":{"chunks":["QUARRY_READY"]}})";

// Looks for the run as neighbours in order: {"-m", "grok-build"} matches only when the model
// directly follows its flag, not when both merely occur.
bool has(const std::vector<std::string>& argv, const std::vector<std::string>& run) {
    return std::search(argv.begin(), argv.end(), run.begin(), run.end()) != argv.end();
}

TEST(GrokLivenessProbe, TheAnswerDecidesTheOutcomeAndTheHealthRecordKeepsIt) {
    struct Case {
        std::string name;
        std::string scenario;
        GrokLivenessProbeResult expected;
        // After the probe: failures in a row and the last failure's code.
        std::int64_t consecutiveFailures;
        std::optional<std::string> lastFailureCode;
    };
    // The values stand for ran, success, the reason for skipping and the error, in that order.
    const GrokLivenessProbeResult ok{true, true, std::nullopt, std::nullopt};
    const auto wrongToken =
        bare("GROK_PROBE_FAILED", "Grok liveness probe did not return QUARRY_READY.", true);
    // The chunks are judged as one text: "QUARRY_" and "READY is the token." make a match only
    // once joined. The match respects case, and an empty answer fails just like a wrong one. In
    // the last row the error keeps the gateway's code, with "  boom\n" trimmed to "boom".
    const std::vector<Case> cases = {
        {"the token wrapped in blanks and line ends",
         R"({"call":{"chunks":["  \n QUARRY_READY \n\n"]}})", ok, 0, std::nullopt},
        {"the token inside a sentence",
         R"({"call":{"chunks":["Sure: ", "QUARRY_", "READY is the token."]}})", ok, 0,
         std::nullopt},
        {"the token in lower case",
         R"({"call":{"chunks":["quarry_ready"]}})",
         {true, false, std::nullopt, wrongToken},
         1,
         "GROK_PROBE_FAILED"},
        {"no answer at all",
         R"({"call":{"chunks":[]}})",
         {true, false, std::nullopt, wrongToken},
         1,
         "GROK_PROBE_FAILED"},
        {"the gateway's own failure passes through",
         R"({"call":{"stdout":"","stderr":"  boom\n","exitCode":1}})",
         {true, false, std::nullopt, bare("GROK_RUN_FAILED", "boom", true)},
         1,
         "GROK_RUN_FAILED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each row starts the counters at zero, which is what makes the exact
        // counts below valid.
        testing::FakeGrokService f;
        f.fake.scenario(c.scenario);
        GrokLivenessProbe probe(f.service, f.health);
        // Cut to the whole second so that a time recorded in whole seconds cannot seem earlier:
        // with 10.7 kept here, a recorded 10 would give a negative difference.
        auto before = Timestamp::now().truncatedToSecond();
        EXPECT_EQ(probe.run(false, "grok-build"), c.expected);
        auto health = f.health->currentSnapshot();
        EXPECT_EQ(health.consecutiveFailures, c.consecutiveFailures);
        EXPECT_EQ(health.lastFailureCode, c.lastFailureCode);
        EXPECT_EQ(health.callsToday, 1);
        EXPECT_EQ(health.callsByKindToday["liveness"], 1);
        ASSERT_TRUE(health.lastLivenessProbeAt);
        EXPECT_GE(health.lastLivenessProbeAt->secondsSince(before), 0);
        ASSERT_EQ(calls(f.fake).size(), 1u);
        auto argv = calls(f.fake)[0];
        EXPECT_TRUE(has(argv, {"-p", "Reply with the single token QUARRY_READY"}));
        EXPECT_TRUE(has(argv, {"-m", "grok-build"}));
        EXPECT_TRUE(has(argv, {"--max-turns", "1"}));
    }
}

// The fake fails as in the "boom" case, with status 1 and text on stderr, but this text must turn
// the code into the detector's constant instead of GROK_RUN_FAILED.
TEST(GrokLivenessProbe, ExhaustedCreditsComeBackNormalised) {
    testing::FakeGrokService f;
    f.fake.scenario(
        R"({"call":{"stdout":"","stderr":"You have run out of credits\n","exitCode":1}})");
    auto result = GrokLivenessProbe(f.service, f.health).run(true, "grok-build");
    EXPECT_TRUE(result.ran);
    EXPECT_FALSE(result.success);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, GrokQuotaDetector::normalizedCode);
    // Counted once, by the gateway.
    EXPECT_EQ(f.health->currentSnapshot().consecutiveFailures, 1);
}

TEST(GrokLivenessProbe, RunsOnlyWhenDueOrForcedAndNeverResumes) {
    testing::FakeGrokService f;
    f.fake.scenario(ready);
    GrokLivenessProbe probe(f.service, f.health);
    const GrokLivenessProbeResult skipped{false, false, "rate_limited_or_x_api_always",
                                          std::nullopt};
    const GrokLivenessProbeResult ok{true, true, std::nullopt, std::nullopt};

    EXPECT_EQ(probe.run(false, "grok-build"), ok);
    // Within the six hours nothing is asked; a forced probe is, and starts afresh.
    EXPECT_EQ(probe.run(false, "grok-build"), skipped);
    EXPECT_EQ(calls(f.fake).size(), 1u);
    // The different model name lets the second command line be told apart from the first.
    EXPECT_EQ(probe.run(true, "grok-other"), ok);
    auto made = calls(f.fake);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_TRUE(has(made[1], {"-m", "grok-other"}));
    for (const auto& argv : made)
        EXPECT_EQ(std::find(argv.begin(), argv.end(), "--resume"), argv.end());

    // While a quota block stands the probe is due again after five minutes.
    auto blocked = [&](double secondsAgo) {
        // Starting from the current snapshot keeps the other fields. The result is written
        // straight to the file, so the health object has to pick it up from disk, and the
        // temporary stream is closed at the end of the statement, before the next probe reads.
        auto s = f.health->currentSnapshot();
        s.quotaBlocked = true;
        s.lastLivenessProbeAt = Timestamp::now().addingSeconds(-secondsAgo).truncatedToSecond();
        std::ofstream(f.temp.root() / "Settings" / "grok-health.json", std::ios::trunc)
            << CoreJSON::encode(s);
    };
    // 240 and 360 seconds lie on either side of the 300 second limit, so the first run is skipped
    // and the second one asks.
    blocked(240);
    EXPECT_EQ(probe.run(false, "grok-build"), skipped);
    blocked(360);
    EXPECT_EQ(probe.run(false, "grok-build"), ok);
    EXPECT_EQ(calls(f.fake).size(), 3u);
    // A good answer is a billed success: the block is lifted.
    EXPECT_FALSE(f.health->currentSnapshot().quotaBlocked);
}

TEST(GrokLivenessProbe, HarvestOnTheXApiAlonePausesItUnlessForced) {
    testing::FakeGrokService f;
    f.fake.scenario(ready);
    auto preferences = f.temp.base() / "grok-preferences.json";
    std::ofstream(preferences) << R"({"xApiMode":"always"})";
    // The pause is set up from two things together: a verified key and a preferences file whose
    // mode is "always".
    GrokHealth::Environment environment;
    environment.hasVerifiedKey = [] { return true; };
    environment.preferencesFile = preferences;
    auto health =
        std::make_shared<GrokHealth>(f.temp.root() / "Settings" / "grok-health.json", environment);
    GrokLivenessProbe probe(f.service, health);

    EXPECT_EQ(probe.run(false, "grok-build"),
              (GrokLivenessProbeResult{false, false, "rate_limited_or_x_api_always", {}}));
    EXPECT_TRUE(calls(f.fake).empty());
    // The skip reason is shared with the time limit, but no earlier probe exists here, so the
    // limit cannot be the cause. A skipped run also leaves the probe time unset.
    EXPECT_FALSE(health->currentSnapshot().lastLivenessProbeAt);
    EXPECT_EQ(probe.run(true, "grok-build"), (GrokLivenessProbeResult{true, true, {}, {}}));
    EXPECT_EQ(calls(f.fake).size(), 1u);
}

TEST(GrokLivenessProbe, ItsResultHasOneJSONForm) {
    testing::expectRoundTrip(
        GrokLivenessProbeResult{true, false, std::nullopt, bare("GROK_PROBE_FAILED", "m", true)},
        "failed");
    const GrokLivenessProbeResult skipped{false, false, "rate_limited_or_x_api_always", {}};
    testing::expectRoundTrip(skipped, "skipped");
    // A missing error gets no key at all, while a false success is still written.
    EXPECT_EQ(testing::topLevelKeys(skipped),
              (std::vector<std::string>{"ran", "skippedReason", "success"}));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
