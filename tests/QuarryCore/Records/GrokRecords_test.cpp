/*
 * Sends the records about Grok sessions, health, cost and failure notices, and the driver
 * manifest, through the shared round-trip check. The builders at the top return filled samples by
 * value, so a test can change its copy without touching another. Larger records such as the health
 * status and the cost report embed the same samples, which tries a record both alone and nested.
 * The minimal cases leave optional parts absent, the full ones fill them.
 */
#include <gtest/gtest.h>

#include "QuarryCore/Driver/DriverManifest.h"
#include "QuarryCore/Driver/GrokDefaults.h"
#include "QuarryCore/Grok/GrokAskResult.h"
#include "QuarryCore/Grok/GrokCostReport.h"
#include "QuarryCore/Grok/GrokHealthGateDecision.h"
#include "QuarryCore/Grok/GrokHealthStatus.h"
#include "QuarryCore/Grok/GrokSessionsJSON.h"
#include "QuarryCore/Grok/GrokWarmResult.h"
#include "QuarryCore/Monitor/MonitorFailureNotificationDecision.h"
#include "tests/support/RoundTrip.h"

// A namespace of its own: its helper names repeat those of the folder's other test files.
namespace quarry::grokrecordtests {
namespace {
namespace QUARRY_UNIT {

using quarry::testing::expectRoundTrip;

const Timestamp kAt = Timestamp::fromSeconds(1767225600); // 2026-01-01T00:00:00Z

// The number at the end of the id equals the seconds in kAt. The record is built directly here, so
// nothing ties the two together if one is changed.
MonitorFailureNotification fullNotice() {
    return {"monitor-failure:m1:1767225600", "m1",  "Leads", "Quarry monitor run failed",
            "Leads did not finish: timeout", false, kAt};
}

// The two times lie a minute apart, so exchanging them on the way through JSON would make the
// records unequal.
GrokSessionRecord fullSession() {
    return {"6F9619FF-8B86-D011-B42D-00C04FC964FF",
            "reply-draft",
            "grok",
            "grok-build",
            "/tmp/Scratch",
            "vs-1",
            kAt,
            kAt.addingSeconds(60),
            "Draft a reply",
            GrokSessionStatus::active};
}

// The arguments go by position and several neighbours share a type, so the order matters and the
// compiler will not notice a swap. The counts 3, 2, 7 and 9 all differ, and the 4 and 3 in the map
// add up to the 7.
GrokHealthSnapshot fullSnapshot() {
    return GrokHealthSnapshot::make(true, true, 3, 2, 7, 9, {{"search", 4}, {"judge", 3}}, 1200,
                                    kAt, kAt, kAt.addingSeconds(5), "GROK_QUOTA_EXCEEDED",
                                    "Grok credits or usage limit reached.", kAt, kAt, kAt,
                                    kAt.addingSeconds(9), 40, 0.2, kAt);
}

ErrorEnvelope sampleError() {
    return {"GROK_WARM_FAILED",
            "worker exited",
            "Retry later.",
            "quarryctl grok warm",
            false,
            true,
            "grok",
            "t-1"};
}

TEST(GrokRecordsRoundTrip, GrokSessionRecord) {
    // Starts from the full session and takes parts away. lastPrompt becomes absent, while
    // vendorSessionId becomes an empty string, which must not come back as a missing value.
    auto minimal = fullSession();
    minimal.lastPrompt.reset();
    minimal.vendorSessionId = "";
    minimal.status = GrokSessionStatus::invalidated;
    expectRoundTrip(minimal, "minimal");
    expectRoundTrip(fullSession(), "full");
}

TEST(GrokRecordsRoundTrip, GrokSessionsJSON) {
    expectRoundTrip(GrokSessionsJSON{std::nullopt, {}}, "minimal");
    // The two list entries differ only in status, so both the order and each entry's own status
    // have to survive.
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
    // The answer holds an accented letter, a slash and quotes, which JSON text may write in
    // escaped form, and the -2 makes sure that a negative number keeps its sign.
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

TEST(GrokRecordsRoundTrip, DriverManifest) {
    // With only these four values given, the larger sections of the manifest keep their defaults.
    expectRoundTrip(DriverManifest{"t", 1, "Tool", DriverKind::manualPaste}, "minimal");
    // Starts from the built-in manifest and fills in further parts. The arrows below reach into
    // sections without checking for them, so grokManifest has to supply invoke, output, streaming
    // and session, and capture inside session. If it stopped doing so, this test would have to
    // create the section first.
    auto full = GrokDefaults::grokManifest();
    full.invoke->env = {{"A", "1"}, {"B", "two words"}};
    full.invoke->workingDir = "/fixed";
    full.output->doneSignal = DriverDoneSignal::sentinel;
    full.output->sentinel = "<<END>>";
    full.streaming->args = {"--stream", "{{prompt}}"};
    full.session->acquire = DriverSessionAcquire::set;
    full.session->firstTurnArgs = std::vector<std::string>{"--session", "{{sessionId}}"};
    full.session->createArgv = std::vector<std::string>{"grok", "new"};
    full.session->capture->dir = "~/.grok/sessions";
    expectRoundTrip(full, "full");
    // Asks for the manifest again, because full has been altered by now.
    expectRoundTrip(GrokDefaults::grokManifest(), "built-in");
}

TEST(GrokRecordsRoundTrip, GrokCostRecords) {
    expectRoundTrip(GrokCallBudgetSummary{0, 0, 0, 0}, "summary minimal");
    expectRoundTrip(GrokCallBudgetSummary{4, 8, 2, -1}, "summary full");
    // The long text holds a dash outside ASCII and two line breaks, which have to be escaped
    // inside a JSON string.
    const GrokCostEstimate estimate{
        7, 28, 14, 2, 5, "monitor_count", 50, "Advice \u2014 ~2\n\nmore"};
    expectRoundTrip(GrokCostEstimate{0, 0, 0, 0, 0, "", 0, ""}, "estimate minimal");
    expectRoundTrip(estimate, "estimate full");
    expectRoundTrip(GrokCostReport{GrokHealthSnapshot::fresh(kAt), GrokCostEstimate{}, false, {}},
                    "report minimal");
    expectRoundTrip(GrokCostReport{fullSnapshot(), estimate, true, {2, 4, 1, 60}}, "report full");
}

TEST(GrokRecordsRoundTrip, GrokHealthStatusRecords) {
    expectRoundTrip(HarvestFallbackStatus{false, false, std::nullopt, "disabled"},
                    "fallback minimal");
    // Checked alone and then placed in the full status below, so a failure in both cases points at
    // this part.
    const HarvestFallbackStatus fallback{true, true, "x-api", "always"};
    expectRoundTrip(fallback, "fallback full");
    expectRoundTrip(GrokHealthStatus{GrokHealthSnapshot::fresh(kAt), GrokCostEstimate{}, false,
                                     false, false, std::nullopt, "https://u.example", std::nullopt},
                    "status minimal");
    // The shared message and address constants are copied into strings that the record owns.
    expectRoundTrip(GrokHealthStatus{fullSnapshot(),
                                     GrokCostEstimate{1, 2, 2, 2, 5, "catch_up", 0, "g"}, true,
                                     true, true, std::string(GrokHealthStatus::pausedMessage),
                                     std::string(GrokHealthStatus::defaultUsageURL), fallback},
                    "status full");
}

TEST(GrokRecordsRoundTrip, MonitorFailureNotification) {
    // A notice for all monitors has no monitor id, so the second value is absent while the name
    // beside it is still given.
    expectRoundTrip(MonitorFailureNotification{"monitor-failure:fleet:0", std::nullopt,
                                               "All monitors", "t", "b", true, kAt},
                    "minimal");
    expectRoundTrip(fullNotice(), "full");
}

// The cases fill neither the notice nor the suppression reason, then the notice alone, then the
// reason alone.
TEST(GrokRecordsRoundTrip, MonitorFailureNotificationDecision) {
    expectRoundTrip(MonitorFailureNotificationDecision{false, std::nullopt, std::nullopt},
                    "minimal");
    expectRoundTrip(MonitorFailureNotificationDecision{true, fullNotice(), std::nullopt}, "notify");
    expectRoundTrip(MonitorFailureNotificationDecision{false, std::nullopt,
                                                       MonitorNotificationSuppression::grokPaused},
                    "suppressed");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::grokrecordtests
