/*
 * Pins the JSON form of the ask and warm results: which keys must be present, which may be missing
 * or null, and which value ranges are accepted. The ask tests build their input by wrapping a
 * shared run of required keys with the part under test, so a refusal can be traced to that part.
 * Wrong types, missing required keys and out-of-range numbers are expected to surface as
 * json::DecodeError.
 */
#include <gtest/gtest.h>

#include "QuarryCore/Grok/GrokAskResult.h"
#include "QuarryCore/Grok/GrokWarmResult.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "tests/support/RoundTrip.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

// A fragment without braces or the "success" key; each user puts "{\"success\":...," before it and
// closes the object after it.
const std::string kBase = R"("contextId":"c","model":"m","workingDir":"/w","resumed":false,)"
                          R"("warm":false,"warmSessionReused":false,"stderr":"")";

TEST(GrokAskResult, FailureWithNothingWritesOnlyRequiredKeys) {
    // The members are filled by position, so a reordering of the struct must be followed here. The
    // six empty optionals leave no key behind, while the empty stderr string is still written,
    // which gives eight keys.
    GrokAskResult r{false,        std::nullopt, "c",   "m",   "/w",         false, std::nullopt,
                    std::nullopt, std::nullopt, false, false, std::nullopt, "",    std::nullopt};
    EXPECT_EQ(quarry::testing::topLevelKeys(r),
              (std::vector<std::string>{"contextId", "model", "resumed", "stderr", "success",
                                        "warm", "warmSessionReused", "workingDir"}));
}

TEST(GrokAskResult, Reading) {
    auto ok = CoreJSON::decode<GrokAskResult>("{\"success\":true," + kBase +
                                              ",\"exitCode\":null,\"answer\":null}");
    EXPECT_FALSE(ok.exitCode);
    EXPECT_FALSE(ok.answer);
    // The lowest 32-bit value is still accepted. One step below it, and one step above the
    // highest, 2147483647, are among the refused texts.
    EXPECT_EQ(CoreJSON::decode<GrokAskResult>("{\"success\":false," + kBase +
                                              ",\"exitCode\":-2147483648}")
                  .exitCode,
              -2147483648LL);

    // The first four texts are complete but carry one bad value each; the last three have sound
    // values but lack stderr, workingDir and warm in turn.
    const std::string bad[] = {
        "{\"success\":true," + kBase + ",\"exitCode\":2147483648}",
        "{\"success\":true," + kBase + ",\"exitCode\":-2147483649}",
        "{\"success\":true," + kBase + ",\"exitCode\":\"1\"}",
        "{\"success\":true," + kBase + ",\"answer\":5}",
        R"({"success":true,"contextId":"c","model":"m","workingDir":"/w","resumed":false,)"
        R"("warm":false,"warmSessionReused":false})",
        R"({"success":true,"contextId":"c","model":"m","resumed":false,"stderr":"",)"
        R"("warm":false,"warmSessionReused":false})",
        R"({"success":true,"contextId":"c","model":"m","workingDir":"/w","resumed":false,)"
        R"("stderr":"","warmSessionReused":false})",
    };
    for (const auto& text : bad)
        EXPECT_THROW(CoreJSON::decode<GrokAskResult>(text), json::DecodeError) << text;
}

TEST(GrokWarmResult, Reading) {
    // Left without its closing brace so that each case can append its own counts. The session id
    // and the error may be absent, but leaving out either count is refused.
    const std::string base =
        R"({"success":true,"contextId":"c","model":"m","workingDir":"/w","reusedWarmSession":true)";
    auto r = CoreJSON::decode<GrokWarmResult>(base + R"(,"priorTurnCount":3,"workerCount":1})");
    EXPECT_FALSE(r.sessionId);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.priorTurnCount, 3);
    EXPECT_THROW(CoreJSON::decode<GrokWarmResult>(base + R"(,"priorTurnCount":3})"),
                 json::DecodeError);
    EXPECT_THROW(CoreJSON::decode<GrokWarmResult>(base + R"(,"workerCount":1})"),
                 json::DecodeError);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
