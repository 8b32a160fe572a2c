/*
 * Builds the app's backend over a temporary home and checks what its copies share and what its
 * writes leave behind. One test makes writes through a copy and reads them through the original,
 * then looks for files in the backups folder. The other listens for store change notices around a
 * write that is stored and one that is refused.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <variant>

#include "Quarry/Backend/LiveBackend.h"
#include "Quarry/Platform/AppBundle.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Backend/ReplyService.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Platform/StoreChangeObserver.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "tests/support/QuarryBackendInspection.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;

// Only the name varies between callers; an empty one is what gets a request refused here.
MonitorCreateRequest request(std::string name) {
    MonitorCreateRequest r{};
    r.name = std::move(name);
    r.find = "hiring designers";
    r.filters = MonitorFilters{"en", TweetType::original, {}, {}, {}, {}, {}};
    r.schedule = MonitorSchedule{MonitorScheduleKind::daily, "UTC", 9, 0, true, {}, {}};
    r.notify = true;
    return r;
}

AppVersionInfo version() {
    return macAppVersionInfo(AppBundle::main());
}

TEST(LiveBackend, CopiesOfTheAppBackendShareItsStoresAndItsWritesAreBackedUpAsAProgramsAre) {
    TemporaryHome home;
    // This backend is a temporary, gone before the next is made, so the count of 2 below is this
    // stored monitor plus the copy's.
    ASSERT_TRUE(makeAppBackend(home.environment(), version())
                    .monitors()
                    .monitorCreate(request("Designers"), Timestamp::now())
                    .persisted);
    const auto backend = makeAppBackend(home.environment(), version());
    const auto copy = backend;
    const auto& parts = QuarryBackendInspection::parts(backend);
    EXPECT_EQ(QuarryBackendInspection::parts(copy).leadStore.get(), parts.leadStore.get());
    EXPECT_EQ(QuarryBackendInspection::parts(copy).voiceStore.get(), parts.voiceStore.get());
    ASSERT_TRUE(copy.monitors().monitorCreate(request("Writers"), Timestamp::now()).persisted);
    EXPECT_EQ(backend.monitors().monitorList().monitors.size(), 2u);
    // The voice store is shared as well: the copy's identity is the original's at once.
    ASSERT_TRUE(copy.replies().identitySet("mira_builds").ok());
    ASSERT_TRUE(backend.replies().voiceGet().identity);
    EXPECT_EQ(backend.replies().voiceGet().identity->handle, "mira_builds");
    ASSERT_TRUE(fs::exists(QuarryPaths::backups(home.environment())));
    EXPECT_FALSE(fs::is_empty(QuarryPaths::backups(home.environment())));
}

TEST(LiveBackend, AStoredWritePostsTheChangeNoticeAndARefusedOneDoesNot) {
    TemporaryHome home;
    const auto backend = makeAppBackend(home.environment(), version());
    // Opened before the write, so that its notice cannot be missed.
    auto opened = StoreChangeObserver::open(QuarryPaths::support(home.environment()));
    ASSERT_TRUE(opened.ok());
    auto& observer = opened.value();
    ASSERT_TRUE(backend.monitors().monitorCreate(request("Designers"), Timestamp::now()).persisted);
    // The notice carries the writer's process id, here the test's own.
    EXPECT_EQ(observer.waitForNotice(std::chrono::milliseconds(5000)), ::getpid());
    EXPECT_FALSE(backend.monitors().monitorCreate(request(""), Timestamp::now()).persisted);
    // Passes only after the full 300 ms go by without a notice, including any second one from the
    // stored write.
    EXPECT_EQ(observer.waitForNotice(std::chrono::milliseconds(300)), std::nullopt);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
