#include <gtest/gtest.h>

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
