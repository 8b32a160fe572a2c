// Which writes post the cross-process store-changed notice: every successful write of the
// monitor store through the default notifier, and nothing else.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "QuarryCore/Run/RunSchedule.h"
#include "QuarryEngine/Platform/StoreChangeObserver.h"
#include "QuarryEngine/Run/RunCacheStore.h"
#include "QuarryEngine/Run/RunScheduleStore.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "tests/QuarryEngine/Schedule/ScheduleTestSupport.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace std::chrono_literals;

// The observer is opened before a test builds its store, so a notice from the very first write is
// already caught.
class StoreChangeNotices : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = StoreChangeObserver::open(home.root());
        ASSERT_TRUE(opened.ok());
        // An optional, because the observer can't exist until opening has succeeded. If the
        // assertion above fails, GoogleTest skips the test body, so the tests may use it
        // unchecked.
        observer.emplace(std::move(opened.value()));
    }

    // The wait starts again after each notice and the loop ends at the first wait that stays
    // silent. Counted notices are used up, and a result of 0 costs the full wait.
    std::size_t noticesWithin(std::chrono::milliseconds wait) {
        std::size_t count = 0;
        while (observer->waitForNotice(wait)) ++count;
        return count;
    }

    // Declared before the observer so that the folder is removed after the observer has gone.
    testing::TemporaryHome home;
    std::optional<StoreChangeObserver> observer;
};

// The time and schedule are fixed, so two calls with one id give equal monitors. The test of an
// unchanged write depends on that.
Monitor monitor(const std::string& id) {
    return testing::scheduledMonitor(
        id, MonitorSchedule{MonitorScheduleKind::daily, "UTC", {}, {}, {}, {}, {}},
        Timestamp::fromSeconds(1736935200));
}

TEST_F(StoreChangeNotices, EachMonitorStoreWritePostsOnceWithThePostersPid) {
    LeadStore store(home.root(), {});
    ASSERT_TRUE(store.saveMonitor(monitor("m1")).ok());
    ASSERT_TRUE(store.saveMonitor(monitor("m2")).ok());
    // Five seconds is a ceiling, as the wait ends when a notice comes. The short waits below look
    // for silence and run their full length.
    EXPECT_EQ(observer->waitForNotice(5s), ::getpid());
    EXPECT_EQ(observer->waitForNotice(5s), ::getpid());
    EXPECT_EQ(noticesWithin(100ms), 0u);
    // A write that changes nothing writes and posts nothing.
    ASSERT_TRUE(store.saveMonitor(monitor("m2")).ok());
    EXPECT_EQ(noticesWithin(100ms), 0u);
}

TEST_F(StoreChangeNotices, RefusedWritesPostNothing) {
    const auto file = home.root() / "Monitors" / "monitor-store.json";
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the broken text is on disk
    // before the store is built.
    std::ofstream(file) << "{ not json";
    LeadStore store(home.root(), {});
    EXPECT_EQ(store.saveMonitor(monitor("m1")).error().code, "STORAGE_NEEDS_RECOVERY");
    // A second kind of write meets the same unreadable file and must be refused as well, again
    // without a notice.
    EXPECT_FALSE(store
                     .upsertCaughtPost("m1", TweetData{}, {}, MatchStrength::strong, {}, {},
                                       Timestamp::fromSeconds(1))
                     .persisted());
    EXPECT_EQ(noticesWithin(100ms), 0u);
}

TEST_F(StoreChangeNotices, RunCacheAndScheduleWritesPostNothing) {
    RunCacheStore cache(home.root());
    const CachedRun run{SurfaceKey::search("beans"),
                        RefreshDepth::quick,
                        "h",
                        "beans",
                        1,
                        "grok-build",
                        RunResult{},
                        RunReceipts{},
                        Timestamp::fromSeconds(100)};
    cache.saveCachedRun(run);
    cache.markRead(run, Timestamp::fromSeconds(200));
    RunScheduleStore schedules(home.root());
    RunScheduleRequest request{SurfaceKey::search("beans"),
                               RefreshDepth::quick,
                               RunParams::empty(),
                               RunScheduleCadence::daily,
                               7,
                               0,
                               "UTC",
                               true,
                               false};
    schedules.save(RunSchedule::make(request, Timestamp::fromSeconds(0), std::string("s1"),
                                     RunScheduleReliability::appRunningOnly, std::nullopt));
    // Proves that the cache really wrote its file; otherwise silence could just mean that nothing
    // had been saved.
    ASSERT_TRUE(std::filesystem::exists(cache.filePath()));
    EXPECT_EQ(noticesWithin(150ms), 0u);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
