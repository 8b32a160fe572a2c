/*
 * Runs lists of finding codes through fixSafe and checks both halves of what it returns: the
 * monitor after the fixes and a result that sorts the codes into applied, skipped and needing the
 * owner. Three codes have an automatic fix here, for the language, the e-mail delivery and the
 * schedule. The tests start from one monitor that has all three problems and remove some of them
 * to see fixes being skipped. The result's persisted flag is what tells a caller whether there is
 * something to save.
 */
#include <gtest/gtest.h>

#include "QuarryCore/Workflow/AgentWorkflowSurface.h"
#include "tests/support/RoundTrip.h"

// A namespace of its own: its helper names repeat those of the folder's other test files.
namespace quarry::monitorfixsafetests {
namespace {
namespace QUARRY_UNIT {

namespace W = AgentWorkflowSurface;
using V = std::vector<std::string>;

const Timestamp kAt = Timestamp::fromSeconds(1767225600);
const std::string kLanguage = "MONITOR_LANGUAGE_FILTER_MISSING";
const std::string kManual = "MONITOR_SCHEDULE_DEFAULT_MANUAL";
const std::string kEmail = "MONITOR_EMAIL_OFF_WHEN_NOTIFY_FALSE";

Monitor monitor() {
    Monitor m{};
    m.id = "m1";
    m.name = "Design leads";
    m.find = "hiring designers";
    // The values after the time zone all differ from what the manual fix leaves behind, so a field
    // it forgot to reset would show up in the comparison.
    m.schedule = {MonitorScheduleKind::twiceDaily, "Europe/Berlin", 9, 30, false, 3600, 7200};
    m.notify = false;
    m.live = true;
    m.createdAt = m.updatedAt = kAt;
    m.revision = 4;
    return m;
}

// Asks the real validator, so the language test also proves that the validator and the fix agree
// on what counts as blank.
bool hasFinding(const Monitor& m, const std::string& code) {
    for (const auto& f : W::validateMonitor(m).findings)
        if (f.code == code) return true;
    return false;
}

TEST(MonitorFixSafe, AppliesEachSafeFixOnceAndHandsTheRestToTheOwner) {
    // The second language code is skipped because the first has already set "en" by then. The
    // lower-case spelling goes to the owner, since codes are matched with their case.
    auto [fixed, result] =
        W::fixSafe(monitor(),
                   {kLanguage, "MONITOR_FIND_REQUIRED", kLanguage, kEmail, kManual,
                    "LEAD_PIPELINE_STALE_RUN", "monitor_language_filter_missing"},
                   false);
    ASSERT_TRUE(fixed);
    EXPECT_EQ(result.monitorId, "m1");
    EXPECT_EQ(result.applied, (V{kLanguage, kEmail, kManual}));
    EXPECT_EQ(result.skipped, V{kLanguage});
    EXPECT_EQ(result.needsOwner, (V{"MONITOR_FIND_REQUIRED", "LEAD_PIPELINE_STALE_RUN",
                                    "monitor_language_filter_missing"}));
    // Changes follow the order of the applied codes. The language had no earlier value, so its
    // entry holds nullopt, while the e-mail entry reports "digest" although the helper never sets
    // a delivery.
    EXPECT_EQ(result.changes,
              (std::vector<MonitorFixChange>{{"filters.language", std::nullopt, "en"},
                                             {"emailDelivery", "digest", "off"},
                                             {"schedule.kind", "twice_daily", "manual"}}));
    EXPECT_TRUE(result.persisted);
    EXPECT_EQ(fixed->filters.language, "en");
    EXPECT_EQ(fixed->emailDelivery, MonitorEmailDelivery::off);
    EXPECT_EQ(fixed->schedule,
              (MonitorSchedule{MonitorScheduleKind::manual, "Europe/Berlin", std::nullopt,
                               std::nullopt, true, std::nullopt, std::nullopt}));
    // Bumping the revision and time is the saver's business.
    EXPECT_EQ(fixed->revision, 4);
    EXPECT_EQ(fixed->updatedAt, kAt);
    testing::expectRoundTrip(result, "result");
}

TEST(MonitorFixSafe, ABlankLanguageIsFixedSoAnAuditThenFixLoopEnds) {
    for (std::string language : {"", "   ", " \n\t"}) {
        auto m = monitor();
        m.filters.language = language;
        ASSERT_TRUE(hasFinding(m, kLanguage));
        auto [fixed, result] = W::fixSafe(m, {kLanguage}, false);
        EXPECT_EQ(result.applied, V{kLanguage});
        // The earlier value is reported exactly as it was, blanks included, and not as nullopt.
        EXPECT_EQ(result.changes,
                  (std::vector<MonitorFixChange>{{"filters.language", language, "en"}}));
        EXPECT_FALSE(hasFinding(*fixed, kLanguage));
    }
    auto german = monitor();
    german.filters.language = "de";
    // A language other than "en" is still a choice, so the fix must not overwrite it. With nothing
    // applied there is nothing to save, even outside a dry run.
    auto [kept, result] = W::fixSafe(german, {kLanguage}, false);
    EXPECT_EQ(result.skipped, V{kLanguage});
    EXPECT_EQ(kept->filters.language, "de");
    EXPECT_FALSE(result.persisted);
}

TEST(MonitorFixSafe, SkipsFixesWhoseProblemIsGone) {
    auto m = monitor();
    m.notify = true;
    m.schedule.kind = MonitorScheduleKind::manual;
    auto [same, r1] = W::fixSafe(m, {kEmail, kManual}, false);
    EXPECT_EQ(r1.skipped, (V{kEmail, kManual}));
    // The schedule is manual but still carries 9:30 and the two intervals. Equality shows that a
    // skipped fix leaves these alone too.
    EXPECT_EQ(*same, m);
    EXPECT_FALSE(r1.persisted);

    m.notify = false;
    m.emailDelivery = MonitorEmailDelivery::off;
    // The e-mail fix needs both notify false and a delivery other than off; here only the first
    // holds.
    EXPECT_EQ(W::fixSafe(m, {kEmail}, false).second.skipped, V{kEmail});
    m.emailDelivery = MonitorEmailDelivery::instant;
    EXPECT_EQ(W::fixSafe(m, {kEmail}, false).second.changes,
              (std::vector<MonitorFixChange>{{"emailDelivery", "instant", "off"}}));
}

TEST(MonitorFixSafe, ADryRunCarriesTheChangesButIsNotToBeSaved) {
    auto [fixed, result] = W::fixSafe(monitor(), {kEmail, kLanguage}, true);
    EXPECT_EQ(result.applied, (V{kEmail, kLanguage}));
    EXPECT_EQ(result.changes.size(), 2u);
    EXPECT_TRUE(result.dryRun);
    EXPECT_FALSE(result.persisted);
    // The returned monitor is changed even in a dry run, so a caller must go by persisted and not
    // by comparing monitors.
    EXPECT_EQ(fixed->filters.language, "en");

    auto [unchanged, empty] = W::fixSafe(monitor(), {}, false);
    EXPECT_EQ(*unchanged, monitor());
    EXPECT_EQ(empty, (MonitorFixSafeResult{"m1", false, {}, {}, {}, {}, false}));
}

TEST(MonitorFixSafe, WithoutAMonitorEveryCodeIsSkippedAndNeedsTheOwner) {
    auto [none, result] = W::fixSafe(std::nullopt, {kLanguage, "X"}, true);
    EXPECT_FALSE(none);
    // With no monitor the id is empty and each code lands in both lists, even one that has an
    // automatic fix.
    EXPECT_EQ(result, (MonitorFixSafeResult{
                          "", true, {}, V{kLanguage, "X"}, V{kLanguage, "X"}, {}, false}));
    // The absent earlier value yields no key at all, so readers must treat a missing key as "was
    // not set".
    auto change = testing::topLevelKeys(MonitorFixChange{"filters.language", std::nullopt, "en"});
    EXPECT_EQ(change, (V{"after", "field"}));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::monitorfixsafetests
