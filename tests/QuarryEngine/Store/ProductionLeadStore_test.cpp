/*
 * Runs stores made by ProductionLeadStore over temporary roots to check two effects of a write: a
 * backup before a build's first rewrite, and a message to observers of that same root. Two builds
 * are played in one process by making two stores with different build strings over one root. A
 * plain LeadStore with an empty hook and a notifier that does nothing reads the results, so
 * looking at the data adds neither backups nor messages. Observers are opened before the writes
 * they are to hear about.
 */
#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Status/AppVersionState.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/StoreChangeObserver.h"
#include "QuarryEngine/Store/ProductionLeadStore.h"
#include "tests/QuarryEngine/Store/StoreTestSupport.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {
namespace fs = std::filesystem;

Monitor monitorNamed(const std::string& id) {
    Monitor m{};
    m.id = id;
    m.name = "Monitor " + id;
    m.createdAt = Timestamp::fromSeconds(1740837909);
    return m;
}

TEST(ProductionLeadStore, BacksUpBeforeABuildsFirstRewriteAndPostsTheChange) {
    testing::TemporaryHome temp;
    auto observed = StoreChangeObserver::open(temp.root());
    ASSERT_TRUE(observed.ok());
    auto& observer = observed.value();

    // The first write of a fresh installation has nothing to back up.
    auto first = ProductionLeadStore::make(AppVersionInfo::cli("build-1"), temp.root());
    ASSERT_TRUE(first->saveMonitor(monitorNamed("a")).ok());
    EXPECT_FALSE(fs::exists(temp.root() / "Backups"));
    // One save gives one message, carrying the pid of the writer, here this process. Receiving
    // also empties the queue, so the count at the end covers only the later saves.
    EXPECT_EQ(observer.receive(), std::vector<pid_t>{::getpid()});
    LeadStore reader(temp.root(), LeadStore::PreRewriteHook{}, [] {});
    // Taken before the second build writes, this text is the reference for what its backup must
    // hold.
    const std::string afterFirst = reader.exportedJSON().value();

    // The next build backs the file up as the previous build left it, once.
    auto second = ProductionLeadStore::make(AppVersionInfo::cli("build-2"), temp.root());
    ASSERT_TRUE(second->saveMonitor(monitorNamed("b")).ok());
    // A second save by the same build must add no backup, hence one record below for two saves.
    ASSERT_TRUE(second->saveMonitor(monitorNamed("c")).ok());
    auto state = CoreJSON::decode<AppVersionState>(
        Files::read(temp.root() / "Settings/app-version.json").bytes);
    ASSERT_EQ(state.monitorStoreBackups.size(), 1u);
    EXPECT_EQ(state.monitorStoreBackups[0].build, "build-2");
    // The copy is a database of its own, holding what the previous build left.
    const fs::path copy = temp.root() / state.monitorStoreBackups[0].backupRelativePath;
    EXPECT_EQ(copy.filename(), "monitor-store.sqlite");
    const fs::path restored = temp.root() / "Restored";
    fs::create_directories(restored / "Monitors");
    fs::copy_file(copy, restored / "Monitors" / "monitor-store.sqlite");
    EXPECT_TRUE(testing::sameText(
        LeadStore(restored, LeadStore::PreRewriteHook{}, [] {}).exportedJSON().value(),
        afterFirst));
    // The reader was opened before the second build wrote, yet must see "b" and "c" beside "a".
    EXPECT_EQ(reader.monitors().size(), 3u);
    EXPECT_EQ(observer.receive().size(), 2u);
}

TEST(ProductionLeadStore, PostsToTheObserversOfItsOwnRoot) {
    testing::TemporaryHome temp;
    // This root lies inside the first one, so the test also shows that a change in a nested root
    // does not reach the observer of the outer one.
    const fs::path otherRoot = temp.root() / "Elsewhere";
    auto atHome = StoreChangeObserver::open(temp.root());
    auto atOther = StoreChangeObserver::open(otherRoot);
    ASSERT_TRUE(atHome.ok());
    ASSERT_TRUE(atOther.ok());

    auto store = ProductionLeadStore::make(AppVersionInfo::cli("build-1"), otherRoot);
    ASSERT_TRUE(store->saveMonitor(monitorNamed("a")).ok());
    EXPECT_EQ(atOther.value().receive(), std::vector<pid_t>{::getpid()});
    EXPECT_TRUE(atHome.value().receive().empty());
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
