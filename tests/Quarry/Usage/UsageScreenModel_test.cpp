/*
 * Checks that the usage screen ties two models together: opening a row's editor goes through the
 * shared monitors model, and closing that editor makes the usage model rebuild its report. The
 * signal log is attached only once the workers settle, so reports from set-up stay out of the
 * counts.
 */
#include <gtest/gtest.h>

#include "Quarry/Usage/UsageScreenModel.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/Quarry/support/DraftingBed.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

TEST(UsageScreenRows, ARowSelectsItsMonitorOpensItsEditorAndClosingRefreshes) {
    DraftingBed bed;
    const Monitor a = bed.addMonitor("Alpha");
    auto monitors = bed.monitors();
    UsageViewModel usage(*bed.backend,
                         std::make_shared<FakeClock>(Timestamp::fromSeconds(1'780'000'000)));
    UsageScreenModel screen(&usage, monitors.get());
    ASSERT_TRUE(workersSettled());
    SignalLog log;
    log.watch(&usage, &UsageViewModel::reportChanged, "report");

    screen.openEditor(QString::fromStdString(a.id));
    EXPECT_EQ(monitors->selectedMonitorId(), a.id);
    ASSERT_TRUE(monitors->editor().editingMonitor());
    EXPECT_EQ(monitors->editor().editingMonitor()->id, a.id);
    EXPECT_EQ(log.count("report"), 0u);
    monitors->editor().closeEditor();
    ASSERT_TRUE(workersSettled());
    // The rebuild runs on the workers, so it can be counted only after they settle.
    EXPECT_EQ(log.count("report"), 1u);

    // A row whose monitor is gone selects its id but opens nothing.
    screen.openEditor("gone");
    EXPECT_EQ(monitors->selectedMonitorId(), "gone");
    EXPECT_FALSE(monitors->editor().editingMonitor());
    ASSERT_TRUE(workersSettled());
    // Still the one report from the close above: a failed open adds none.
    EXPECT_EQ(log.count("report"), 1u);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
