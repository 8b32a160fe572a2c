#include <gtest/gtest.h>

#include "QuarryCore/Grok/GrokAskResult.h"
#include "QuarryCore/Grok/GrokHealthGateDecision.h"
#include "QuarryCore/Grok/GrokSessionsJSON.h"
#include "QuarryCore/Grok/GrokWarmResult.h"
#include "QuarryCore/Grok/MonitorFailureNotificationDecision.h"
#include "tests/support/RoundTrip.h"

namespace quarry {
namespace {

using quarry::testing::expectRoundTrip;

const Timestamp kAt = Timestamp::fromSeconds(1767225600); // 2026-01-01T00:00:00Z

MonitorFailureNotification fullNotice() {
    return {"monitor-failure:m1:1767225600", "m1", "Leads", "Quarry monitor run failed",
            "Leads did not finish: timeout", false, kAt};
}

GrokSessionRecord fullSession() {
    return {"6F9619FF-8B86-D011-B42D-00C04FC964FF", "reply-draft", "grok", "grok-build",
            "/tmp/Scratch", "vs-1", kAt, kAt.addingSeconds(60), "Draft a reply",
            GrokSessionStatus::active};
}

GrokHealthSnapshot fullSnapshot() {
    return GrokHealthSnapshot::make(true, true, 3, 2, 7, 9, {{"search", 4}, {"judge", 3}}, 1200,
                                    kAt, kAt, kAt.addingSeconds(5), "GROK_QUOTA_EXCEEDED",
                                    "Grok credits or usage limit reached.", kAt, kAt, kAt,
                                    kAt.addingSeconds(9), 40, 0.2, kAt);
}

ErrorEnvelope sampleError() {
    return {"GROK_WARM_FAILED", "worker exited", "Retry later.", "quarryctl grok warm", false,
            true, "grok", "t-1"};
}

TEST(GrokRecordsRoundTrip, GrokSessionRecord) {
    auto minimal = fullSession();
    minimal.lastPrompt.reset();
    minimal.vendorSessionId = "";
    minimal.status = GrokSessionStatus::invalidated;
    expectRoundTrip(minimal, "minimal");
    expectRoundTrip(fullSession(), "full");
}

TEST(GrokRecordsRoundTrip, GrokSessionsJSON) {
    expectRoundTrip(GrokSessionsJSON{std::nullopt, {}}, "minimal");
    auto stale = fullSession();
    stale.status = GrokSessionStatus::stale;
    expectRoundTrip(GrokSessionsJSON{"reply-draft", {fullSession(), stale}}, "full");
}

TEST(GrokRecordsRoundTrip, GrokHealthSnapshot) {
    expectRoundTrip(GrokHealthSnapshot::fresh(kAt), "minimal");
    expectRoundTrip(fullSnapshot(), "full");
}

TEST(GrokRecordsRoundTrip, GrokHealthGateDecision) {
    expectRoundTrip(GrokHealthGateDecision{true, std::nullopt, GrokHealthSnapshot::fresh(kAt)},
                    "minimal");
    expectRoundTrip(GrokHealthGateDecision{false, "Grok is paused.", fullSnapshot()}, "full");
}

TEST(GrokRecordsRoundTrip, GrokAskResult) {
    expectRoundTrip(GrokAskResult{false, std::nullopt, "default", "grok-build", "/tmp/Scratch",
                                  false, std::nullopt, std::nullopt, std::nullopt, false, false,
                                  std::nullopt, "", std::nullopt},
                    "minimal");
    expectRoundTrip(GrokAskResult{true, "answer \u00e9 / \"quoted\"", "reply-draft", "grok-build",
                                  "/work", true, "vs-0", "vs-1", fullSession(), false, false, -2,
                                  "warning", sampleError()},
                    "full");
}

TEST(GrokRecordsRoundTrip, GrokWarmResult) {
    expectRoundTrip(GrokWarmResult{false, "default", "grok-build", "/tmp/Scratch", std::nullopt,
                                   false, 0, 0, std::nullopt},
                    "minimal");
    expectRoundTrip(GrokWarmResult{true, "reply-draft", "grok-build", "/work", "vs-1", true, 4, 2,
                                   sampleError()},
                    "full");
}

TEST(GrokRecordsRoundTrip, MonitorFailureNotification) {
    expectRoundTrip(MonitorFailureNotification{"monitor-failure:fleet:0", std::nullopt,
                                               "All monitors", "t", "b", true, kAt},
                    "minimal");
    expectRoundTrip(fullNotice(), "full");
}

TEST(GrokRecordsRoundTrip, MonitorFailureNotificationDecision) {
    expectRoundTrip(MonitorFailureNotificationDecision{false, std::nullopt, std::nullopt},
                    "minimal");
    expectRoundTrip(MonitorFailureNotificationDecision{true, fullNotice(), std::nullopt},
                    "notify");
    expectRoundTrip(MonitorFailureNotificationDecision{false, std::nullopt,
                                                       MonitorNotificationSuppression::grokPaused},
                    "suppressed");
}

} // namespace
} // namespace quarry
