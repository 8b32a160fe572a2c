#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Quarry/Kit/DesktopMotion.h"
#include "Quarry/Kit/MotionGate.h"
#include "Quarry/Platform/RelativeTimeTicker.h"
#include "tests/Quarry/AppTestSupport.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

TEST(DesktopMotion, TheSwitchKDEsInstantAnimationsOrGNOMEsOffSettingReduceMotion) {
    struct Case {
        std::optional<std::string> environment;
        std::string kdeglobals;
        std::optional<bool> gnome;
        bool reduced;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "", std::nullopt, false},
        {"1", "", std::nullopt, true},
        {"0", "", std::nullopt, false},
        {"yes", "", std::nullopt, false},
        {std::nullopt, "[KDE]\nAnimationDurationFactor=0\n", std::nullopt, true},
        {std::nullopt, "[KDE]\n AnimationDurationFactor = 0.0 \n", std::nullopt, true},
        {std::nullopt, "[KDE]\nAnimationDurationFactor=0.5\n", std::nullopt, false},
        // Only the [KDE] group speaks of animations.
        {std::nullopt, "[General]\nAnimationDurationFactor=0\n[KDE]\nSingleClick=true",
         std::nullopt, false},
        {std::nullopt, "[KDE]\nAnimationDurationFactor=\n", std::nullopt, false},
        {std::nullopt, "", false, true},
        {std::nullopt, "", true, false},
        {"0", "[KDE]\nAnimationDurationFactor=1\n", false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopMotion::reducedBy(c.environment, c.kdeglobals, c.gnome), c.reduced)
            << c.environment.value_or("-") << " | " << c.kdeglobals;
}

TEST(MotionGate, RunsOnlyInAnActiveWindowAndStopsOnceWhatItShowsStaysStill) {
    MotionGate gate;
    gate.setReduced(false);
    gate.setStillMilliseconds(150);
    EXPECT_FALSE(gate.running());
    gate.setWindowActive(true);
    EXPECT_TRUE(gate.running());
    // What it shows keeps still: it stops, and an equal value does not wake it.
    gate.setWatch(QStringLiteral("live"));
    ASSERT_TRUE(waitUntil([&] { return !gate.running(); }, std::chrono::seconds(5)));
    gate.setWatch(QStringLiteral("live"));
    EXPECT_FALSE(gate.running());
    // A change runs it again, for a while.
    gate.setWatch(QStringLiteral("warn"));
    EXPECT_TRUE(gate.running());
    // Leaving the window stops it at once; coming back runs it again for a while.
    gate.setWindowActive(false);
    EXPECT_FALSE(gate.running());
    gate.setWindowActive(true);
    EXPECT_TRUE(gate.running());
    ASSERT_TRUE(waitUntil([&] { return !gate.running(); }, std::chrono::seconds(5)));
    // Reduced motion stills it whatever changes.
    gate.setReduced(true);
    gate.setWatch(QStringLiteral("accent"));
    EXPECT_FALSE(gate.running());
    gate.setReduced(false);
    EXPECT_TRUE(gate.running());
}

TEST(RelativeTimeTicker, TicksOnlyWhileTheWindowIsActiveAndCatchesUpOnReturn) {
    RelativeTimeTicker ticker(nullptr, 50);
    int ticks = 0;
    QObject::connect(&ticker, &RelativeTimeTicker::tick, [&] { ++ticks; });
    ticker.setActive(true);
    // The first showing is fresh from its load.
    EXPECT_EQ(ticks, 0);
    ASSERT_TRUE(waitUntil([&] { return ticks >= 2; }, std::chrono::seconds(5)));
    ticker.setActive(false);
    const int paused = ticks;
    (void)waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(ticks, paused);
    ticker.setActive(true);
    EXPECT_EQ(ticks, paused + 1);
    EXPECT_TRUE(ticker.isActive());
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
