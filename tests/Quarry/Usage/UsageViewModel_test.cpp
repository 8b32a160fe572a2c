/*
 * Drives the usage view model against a real backend fixture and a fake clock, checking what it
 * reports and when it reports again. A request starts work that finishes on the workers, so the
 * tests settle them before reading the report or the signal log. The log is attached after the
 * first report has arrived, so each test starts with an empty one.
 */
#include "Quarry/Usage/UsageViewModel.h"

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "QuarryCore/Usage/UsageValueEstimator.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/QuarryEngine/Backend/BackendFixture.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

class UsageViewModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        model = std::make_unique<UsageViewModel>(fixture.backend(), clock);
        ASSERT_TRUE(testing::workersSettled());
        log.watch(model.get(), &UsageViewModel::reportChanged, "report")
            .watch(model.get(), &UsageViewModel::timeRangeChanged, "range");
    }

    // The day ranges are UTC's.
    testing::BackendFixture fixture{{"TZ", "UTC"}};
    // 2026-05-28T20:26:40Z
    std::shared_ptr<FakeClock> clock =
        std::make_shared<FakeClock>(Timestamp::fromSeconds(1'780'000'000));
    // Declared after the fixture and the clock, so it is destroyed before the backend it was built
    // on.
    std::unique_ptr<UsageViewModel> model;
    testing::SignalLog log;
};

TEST_F(UsageViewModelTest, ANewModelHoldsTodaysReport) {
    const auto& report = model->report();
    EXPECT_EQ(report.timeRange, UsageTimeRange::today);
    EXPECT_EQ(report.generatedAt, clock->now());
    // The backend's period, not the placeholder's: today from midnight.
    EXPECT_EQ(report.periodStart, Timestamp::fromSeconds(1'780'000'000 - 73'600));
    EXPECT_EQ(report.footerNote, UsageValueEstimator::standardFooter);
    EXPECT_EQ(model->reportVariant().toMap().value("timeRange").toString(), "today");

    const auto empty = UsageViewModel::emptyReport(clock->now());
    EXPECT_EQ(empty.periodStart, clock->now());
    EXPECT_TRUE(empty.usingGrokCLI);
    EXPECT_EQ(empty.totalPostsScanned, 0);
    EXPECT_EQ(empty.footerNote, UsageValueEstimator::standardFooter);
}

TEST_F(UsageViewModelTest, EachRefreshOccasionRebuildsTheReportOnce) {
    // Neither call changes anything: today is already the range, and an unknown name is ignored
    // rather than falling back to a default.
    model->setTimeRange(UsageTimeRange::today);
    model->setTimeRangeName(QStringLiteral("fortnight"));
    EXPECT_TRUE(log.names.empty());

    model->setTimeRangeName(QStringLiteral("lastWeek"));
    ASSERT_TRUE(testing::workersSettled());
    EXPECT_EQ(log.names, (std::vector<std::string>{"range", "report"}));
    EXPECT_EQ(model->report().timeRange, UsageTimeRange::lastWeek);

    // Drops the signals of the range change, so the count below covers the occasions alone.
    log.names.clear();
    const std::vector<std::function<void()>> occasions = {
        [&] { model->screenShown(); },
        [&] { model->refresh(); },
        // Only closing the editor the table opened counts.
        [&] { model->editingMonitorChanged(false); },
        [&] { model->editingMonitorChanged(true); },
        [&] { model->editingMonitorChanged(false); },
    };
    for (const auto& occasion : occasions) {
        occasion();
        ASSERT_TRUE(testing::workersSettled());
    }
    // Five occasions, three reports: the screen being shown, the explicit refresh and the last
    // close. The first false has no open editor before it, and opening one rebuilds nothing.
    EXPECT_EQ(log.count("report"), 3u);

    // With nothing run in between, two reports differ only in their times.
    auto before = model->report();
    clock->advance(5);
    model->refresh();
    ASSERT_TRUE(testing::workersSettled());
    auto after = model->report();
    EXPECT_EQ(after.generatedAt, before.generatedAt.addingSeconds(5));
    // The times move with the clock, so they are levelled first; the comparison then covers every
    // other field.
    before.generatedAt = after.generatedAt;
    before.periodStart = after.periodStart;
    before.periodEnd = after.periodEnd;
    before.dayStart = after.dayStart;
    EXPECT_EQ(before, after);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
