#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <variant>

#include "Quarry/Backend/LiveBackend.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Platform/StoreChangeObserver.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;

MonitorCreateRequest request(std::string name) {
    MonitorCreateRequest r{};
    r.name = std::move(name);
    r.find = "hiring designers";
    r.filters = MonitorFilters{"en", TweetType::original, {}, {}, {}, {}, {}};
    r.schedule = MonitorSchedule{MonitorScheduleKind::daily, "UTC", 9, 0, true, {}, {}};
    r.notify = true;
    return r;
}

TEST(LiveBackend, EachCallOpensItsOwnStoresOverTheSameFiles) {
    TemporaryHome home;
    const auto one = makeLiveBackend();
    const auto two = makeLiveBackend();
    EXPECT_NE(one.parts().leadStore.get(), two.parts().leadStore.get());
    ASSERT_TRUE(one.monitorCreate(request("Designers"), Timestamp::now()).persisted);
    EXPECT_EQ(two.monitorList().monitors.size(), 1u);
    // No backup is made before a rewrite.
    ASSERT_TRUE(two.monitorCreate(request("Writers"), Timestamp::now()).persisted);
    EXPECT_FALSE(fs::exists(QuarryPaths::backups()) && !fs::is_empty(QuarryPaths::backups()));
}

TEST(LiveBackend, AStoredWritePostsTheChangeNoticeAndARefusedOneDoesNot) {
    TemporaryHome home;
    const auto backend = makeLiveBackend();
    auto opened = StoreChangeObserver::open(QuarryPaths::support());
    ASSERT_TRUE(std::holds_alternative<StoreChangeObserver>(opened));
    auto& observer = std::get<StoreChangeObserver>(opened);
    ASSERT_TRUE(backend.monitorCreate(request("Designers"), Timestamp::now()).persisted);
    EXPECT_EQ(observer.waitForNotice(std::chrono::milliseconds(5000)), ::getpid());
    EXPECT_FALSE(backend.monitorCreate(request(""), Timestamp::now()).persisted);
    EXPECT_EQ(observer.waitForNotice(std::chrono::milliseconds(300)), std::nullopt);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
