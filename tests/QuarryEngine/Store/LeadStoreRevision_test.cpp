/*
 * Checks the revision counter a LeadStore keeps with its records, against real files in a
 * temporary home. One test follows the count through two stores over the same file, the notices an
 * observer gets, and an exchange file that has no count. The other gives the store a callback of
 * its own and checks that the write reaches the callback and not the observer.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <boost/json.hpp>

#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Platform/StoreChangeObserver.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "tests/QuarryEngine/Store/StoreTestSupport.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace quarry::testing;

// A fresh store reads the folder again, so the answer is what the disk holds and not what a live
// store remembers. Its empty callback keeps it from posting notices.
boost::json::object exported(const std::filesystem::path& root) {
    LeadStore fresh(root, LeadStore::PreRewriteHook{}, [] {});
    return boost::json::parse(fresh.exportedJSON().value()).as_object();
}

TEST(LeadStoreRevision, EveryWriteCountsOneInAKeyTheFileKeepsBesideTheRecords) {
    testing::TemporaryHome temp;
    auto observed = StoreChangeObserver::open(temp.root());
    ASSERT_TRUE(observed.ok());
    auto& observer = observed.value();

    // No callback is passed, so this store's writes reach the observer, unlike those of the store
    // in the second test.
    LeadStore store(temp.root(), LeadStore::PreRewriteHook{});
    EXPECT_EQ(store.revision(), 0);
    ASSERT_TRUE(store.saveMonitor(makeMonitor("a")).ok());
    ASSERT_TRUE(store.saveMonitor(makeMonitor("b")).ok());
    EXPECT_EQ(store.revision(), 2);
    EXPECT_EQ(exported(temp.root()).at("revision").as_int64(), 2);
    // Each notice names the revision its write made.
    EXPECT_EQ(observer.receiveNotices(),
              (std::vector<StoreChangeNotice>{{::getpid(), 1}, {::getpid(), 2}}));

    // Another store over the file goes on from there.
    LeadStore other(temp.root(), LeadStore::PreRewriteHook{});
    EXPECT_EQ(other.revision(), 2);
    ASSERT_TRUE(other.saveMonitor(makeMonitor("c")).ok());
    // The save went through the other store, so this one has to notice the newer file to answer 3.
    EXPECT_EQ(store.revision(), 3);
    EXPECT_EQ(store.monitors().size(), 3u);

    // An exchange file written by a build that did not count revisions is imported, and
    // counts from 0.
    testing::TemporaryHome older;
    auto plain = exported(temp.root());
    plain.erase("revision");
    writeBytes(older.root() / "Monitors" / "monitor-store.json", boost::json::serialize(plain));
    LeadStore imported(older.root(), LeadStore::PreRewriteHook{});
    EXPECT_EQ(imported.revision(), 0);
    EXPECT_EQ(imported.monitors().size(), 3u);
    ASSERT_TRUE(imported.saveMonitor(makeMonitor("d")).ok());
    EXPECT_EQ(imported.revision(), 1);
    // Three imported monitors and the one saved after them, read back from disk.
    EXPECT_EQ(LeadStore(older.root(), LeadStore::PreRewriteHook{}).monitors().size(), 4u);
}

TEST(LeadStoreRevision, AStoreWithItsOwnNotifierPostsNothingItself) {
    testing::TemporaryHome temp;
    auto observed = StoreChangeObserver::open(temp.root());
    ASSERT_TRUE(observed.ok());
    int told = 0;
    LeadStore store(temp.root(), LeadStore::PreRewriteHook{}, [&] { ++told; });
    ASSERT_TRUE(store.saveMonitor(makeMonitor("a")).ok());
    EXPECT_EQ(told, 1);
    EXPECT_EQ(store.revision(), 1);
    EXPECT_TRUE(observed.value().receive().empty());
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
