/*
 * Exercises two controllers over a backend in a temporary home: one publishes a health status and
 * runs liveness probes, the other saves the economy-mode choice. Saving and probing end after the
 * call that starts them, so the tests check what holds at once, then settle the workers or poll
 * before checking the rest. The economy controller takes a pointer to the health controller, or
 * null; given one, it has the status published again after a save, whether that succeeded or
 * failed.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Quarry/Platform/AsyncBridge.h"
#include "Quarry/Platform/Clock.h"
#include "Quarry/Settings/GrokEconomyController.h"
#include "Quarry/Settings/GrokHealthController.h"
#include "QuarryEngine/Grok/GrokPreferences.h"
#include "QuarryEngine/Platform/FileLock.h"
#include "QuarryEngine/Platform/LockedFileUpdate.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/QuarryEngine/Backend/BackendFixture.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using testing::SignalLog;
using testing::writeBytes;

class GrokControllersTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(AsyncBridge::waitForIdle(30000)); }

    testing::BackendFixture fixture;
    // The test moves this clock itself, so a refresh time can be compared for equality.
    std::shared_ptr<FakeClock> clock =
        std::make_shared<FakeClock>(Timestamp::fromSeconds(1'780'000'000));
};

TEST_F(GrokControllersTest, HealthIsPublishedAtOnceAndStampedAfterEachRefresh) {
    GrokHealthController health(fixture.backend(), clock);
    // No wait is needed: the constructor has already published a status and stamped it.
    ASSERT_TRUE(health.statusValue().has_value());
    EXPECT_FALSE(health.statusVariant().toMap().isEmpty());
    EXPECT_EQ(health.lastRefresh(), clock->now());

    SignalLog log;
    log.watch(&health, &GrokHealthController::statusValueChanged, "status")
        .watch(&health, &GrokHealthController::lastRefreshChanged, "lastRefresh");
    // Without this step the old stamp would equal the new one, and the last check would pass even
    // if refresh did nothing.
    clock->advance(90);
    health.refresh();
    // The status is announced before its time, so whoever reacts to the new stamp finds the new
    // status in place.
    EXPECT_EQ(log.names, (std::vector<std::string>{"status", "lastRefresh"}));
    EXPECT_EQ(health.lastRefresh(), clock->now());
}

TEST_F(GrokControllersTest, OneLivenessProbeAtATimeAndNoneQueuedBehindIt) {
    GrokHealthController health(fixture.backend(), clock);
    // The first whole status, read on a worker, lands before the probe is watched.
    ASSERT_TRUE(testing::workersSettled());
    // Watching starts only now, so the log holds nothing but what the probes cause.
    SignalLog log;
    log.watch(&health, &GrokHealthController::statusValueChanged, "status")
        .watch(&health, &GrokHealthController::isProbingLivenessChanged, "probing");

    health.probeLiveness(false);
    // Started, not yet running: and a forced request meanwhile is dropped.
    EXPECT_FALSE(health.isProbingLiveness());
    // Two flags cover two stages: this one is set as soon as the probe is asked for,
    // isProbingLiveness only once it runs. A further request is turned away on the first, or the
    // forced one below would slip in between.
    EXPECT_TRUE(health.hasProbeInFlight());
    health.probeLiveness(true);

    ASSERT_TRUE(testing::waitUntil([&] { return !health.hasProbeInFlight(); }));
    // On, result, off: the status is published while the probe still counts as running.
    EXPECT_EQ(log.names, (std::vector<std::string>{"probing", "status", "probing"}));
    EXPECT_FALSE(health.isProbingLiveness());
    // Nothing was left queued behind the first probe.
    ASSERT_TRUE(AsyncBridge::waitForIdle(30000));
    // An idle bridge may still have left events for the main thread; they are delivered here so
    // that a second probe would show up in the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(log.count("probing"), 2u);

    // Idle again: the next request is taken.
    health.probeLiveness(true);
    ASSERT_TRUE(testing::waitUntil([&] { return !health.hasProbeInFlight(); }));
    // Two for each probe, on and off: 2 from the first and 2 from this one.
    EXPECT_EQ(log.count("probing"), 4u);
}

TEST_F(GrokControllersTest, EconomyModeIsSavedThenReadBackAndRefreshesHealthOnce) {
    GrokHealthController health(fixture.backend(), clock);
    // Declared after the health controller it points to, so it is destroyed first.
    GrokEconomyController economy(fixture.backend(), &health);
    EXPECT_FALSE(economy.economyMode());
    SignalLog log;
    log.watch(&economy, &GrokEconomyController::economyModeChanged, "economy")
        .watch(&economy, &GrokEconomyController::lastErrorChanged, "error")
        .watch(&health, &GrokHealthController::statusValueChanged, "health");

    economy.setEconomyMode(true);
    ASSERT_TRUE(testing::workersSettled());

    // One refresh of health, after the choice has changed, and no "error" entry at all.
    EXPECT_EQ(log.names, (std::vector<std::string>{"economy", "health"}));
    EXPECT_TRUE(economy.economyMode());
    EXPECT_EQ(economy.lastError(), std::nullopt);
    // The refreshed status carries the new mode, so it was read after the save and not before.
    EXPECT_TRUE(health.statusValue()->economyMode);
    // The next launch reads the stored choice.
    EXPECT_TRUE(GrokEconomyController(fixture.backend(), nullptr).economyMode());
}

TEST_F(GrokControllersTest, AFailedEconomySaveShowsWhatIsStoredAndSaysSo) {
    GrokHealthController health(fixture.backend(), clock);
    GrokEconomyController economy(fixture.backend(), &health);
    SignalLog log;
    log.watch(&economy, &GrokEconomyController::economyModeChanged, "economy")
        .watch(&economy, &GrokEconomyController::lastErrorChanged, "error")
        .watch(&health, &GrokHealthController::statusValueChanged, "health");
    // A file where the Settings folder should be.
    writeBytes(fixture.home.root() / "Settings", "not a folder");

    economy.setEconomyMode(true);
    ASSERT_TRUE(testing::workersSettled());

    // "economy" is missing because the stored value, still false, is what the controller goes on
    // showing; health is refreshed all the same.
    EXPECT_EQ(log.names, (std::vector<std::string>{"error", "health"}));
    EXPECT_FALSE(economy.economyMode());
    EXPECT_EQ(economy.lastErrorText(), GrokEconomyController::saveFailure);
}

TEST_F(GrokControllersTest, AFailedSaveOfTheChoiceAlreadyStoredIsStillAFailure) {
    const auto file = fixture.home.root() / "Settings" / "grok-preferences.json";
    // Stores the choice directly, so the save below asks for what the file already holds.
    // Comparing the stored value with the wanted one would then look like success; the error has
    // to come from the save itself.
    ASSERT_TRUE(GrokPreferencesFile::setEconomyMode(true, file).ok());
    GrokEconomyController economy(fixture.backend(), nullptr);
    ASSERT_TRUE(economy.economyMode());
    // A folder where the lock file should be.
    std::filesystem::remove(LockedFileUpdate::lockPath(file));
    // The child folder keeps the lock path from being an empty folder that a plain remove could
    // clear away.
    std::filesystem::create_directories(LockedFileUpdate::lockPath(file) / "x");

    economy.setEconomyMode(true);
    ASSERT_TRUE(testing::workersSettled());

    EXPECT_TRUE(economy.economyMode());
    EXPECT_EQ(economy.lastErrorText(), GrokEconomyController::saveFailure);
}

TEST_F(GrokControllersTest, AnEconomySaveWaitsForAnotherWritersLockOffTheMainThread) {
    GrokEconomyController economy(fixture.backend(), nullptr);
    const auto file = fixture.home.root() / "Settings" / "grok-preferences.json";
    // Nothing has been saved yet, so the folder has to be made before a lock can be taken in it.
    std::filesystem::create_directories(file.parent_path());
    // Another writer of the preferences holds their lock.
    auto held = FileLock::acquire(LockedFileUpdate::lockPath(file));
    ASSERT_TRUE(held.ok());

    // This thread holds the lock and releases it only further down, so a save done on the calling
    // thread would be waiting for itself.
    economy.setEconomyMode(true);
    // The call came back while the lock is held: the write waits on a worker.
    QCoreApplication::processEvents();
    EXPECT_FALSE(economy.economyMode());
    // Must come before the workers are settled, since the waiting save can't end while the lock is
    // held.
    held.value().unlock();
    ASSERT_TRUE(testing::workersSettled());
    EXPECT_TRUE(economy.economyMode());
    EXPECT_EQ(economy.lastError(), std::nullopt);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
