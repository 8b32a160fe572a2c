/*
 * Tests the two file-backed stores, one for cached runs with their read cursors and one for run
 * schedules. They cover sort order, replacement by key, reloading from disk and what happens with
 * incomplete files. Helper functions registered here also run as child processes that write to the
 * same folder, to show that a store merges with what others have written and does not overwrite
 * it. Reading through a newly built store is how the tests tell saved data from data held in
 * memory.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <chrono>
#include <fstream>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Run/ReadDerivation.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "QuarryEngine/Run/RunCacheStore.h"
#include "QuarryEngine/Run/RunScheduleStore.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Receipts carry a nested entry so that a reload has more than plain numbers to restore. The
// completion time is the argument because cached runs are sorted by it.
CachedRun run(const std::string& surface, std::int64_t completedAt) {
    return CachedRun{SurfaceKey{surface},
                     RefreshDepth::quick,
                     "h",
                     surface,
                     1,
                     "grok-build",
                     RunResult{},
                     RunReceipts{1, 0, 1, 0, 0, false, {}, {{"effortSummary", "x"}}},
                     Timestamp::fromSeconds(completedAt)};
}

RunSchedule schedule(const std::string& id, std::int64_t nextFireAt) {
    RunScheduleRequest request{SurfaceKey{"search:" + id},
                               RefreshDepth::quick,
                               RunParams::empty(),
                               RunScheduleCadence::daily,
                               7,
                               0,
                               "UTC",
                               true,
                               false};
    RunSchedule s = RunSchedule::make(request, Timestamp::fromSeconds(0), id,
                                      RunScheduleReliability::appRunningOnly, std::nullopt);
    // Overwrites the fire time so that a test chooses the sort key itself.
    s.nextFireAt = Timestamp::fromSeconds(nextFireAt);
    return s;
}

void writeFile(const fs::path& path, const std::string& text) {
    // An output stream does not create missing folders, so they have to be made first.
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the text is in the file before a
    // store opens it.
    std::ofstream(path) << text;
}

std::string readFile(const fs::path& path) {
    return Files::read(path).bytes;
}

// Writes runs (and read cursors) for surfaces "<prefix>0" ... into a store of its own.
QY_TEST_HELPER(saveCachedRuns) {
    // Arguments are the folder, the surface prefix and the count, all as strings because they
    // cross a process boundary.
    RunCacheStore store(args.at(0));
    int count = std::stoi(args.at(2));
    for (int i = 0; i < count; ++i) {
        auto r = run(args.at(1) + std::to_string(i), 1000 + i);
        store.saveCachedRun(r);
        store.markRead(r, Timestamp::fromSeconds(5000));
    }
    return 0;
}

QY_TEST_HELPER(saveSchedules) {
    // Takes the same arguments as the helper above, with the prefix used for schedule ids.
    RunScheduleStore store(args.at(0));
    int count = std::stoi(args.at(2));
    for (int i = 0; i < count; ++i) store.save(schedule(args.at(1) + std::to_string(i), 100 + i));
    return 0;
}

// Runs one helper to its end before returning, for tests that need the other process's write to be
// finished. It has to return void because ASSERT_TRUE does.
void runHelper(const char* name, std::vector<std::string> args) {
    Subprocess::RunOptions options;
    options.timeout = 60s;
    auto result = Subprocess::run(testing::helper(name, std::move(args)), options);
    ASSERT_TRUE(result.succeeded()) << result.standardError;
}

// Starts all the children before waiting for any of them, so that their writes can overlap.
void runTogether(const char* name, const std::vector<std::vector<std::string>>& argumentLists) {
    std::vector<Subprocess> children;
    for (const auto& args : argumentLists) {
        auto spawned = Subprocess::spawn(testing::helper(name, args));
        ASSERT_TRUE(spawned.ok());
        children.push_back(std::move(spawned.value()));
    }
    // One absolute deadline for all the children: the total wait is bounded by 60 seconds, not 60
    // per child.
    auto deadline = std::chrono::steady_clock::now() + 60s;
    for (auto& child : children) {
        auto exit = child.wait(deadline);
        ASSERT_TRUE(exit);
        EXPECT_EQ(exit->exitCode, 0);
    }
}

TEST(RunCacheStore, LoadingAndListing) {
    testing::TemporaryHome home;
    {
        RunCacheStore store(home.root());
        EXPECT_TRUE(store.cachedRuns().empty());
        EXPECT_EQ(store.cachedRun(SurfaceKey::home()), std::nullopt);
        EXPECT_EQ(store.readCursor(SurfaceKey::home()), std::nullopt);
        EXPECT_FALSE(fs::exists(store.filePath())) << "creating a store writes nothing";
        store.saveCachedRun(run("search:b", 9 * 3600));
        store.saveCachedRun(run("search:a", 11 * 3600));
        store.saveCachedRun(run("home", 10 * 3600));
        // A second save for the same surface replaces the first, so three runs remain and home's
        // time is 36001.
        store.saveCachedRun(run("home", 10 * 3600 + 1));
        std::vector<std::string> order;
        for (const auto& r : store.cachedRuns()) order.push_back(r.surface.rawValue);
        // Newest completion first: 11:00, then 10:00:01, then 09:00, whatever the order of saving.
        EXPECT_EQ(order, (std::vector<std::string>{"search:a", "home", "search:b"}));
        EXPECT_EQ(store.cachedRun(SurfaceKey::home())->completedAt, Timestamp::fromSeconds(36001));

        // Marking the same run twice keeps the result id but moves the viewing time, and the later
        // cursor is the one kept.
        auto first = store.markRead(run("home", 36001), Timestamp::fromSeconds(40000));
        auto second = store.markRead(run("home", 36001), Timestamp::fromSeconds(50000));
        EXPECT_EQ(second.lastResultId, ReadDerivation::resultId(run("home", 36001)));
        EXPECT_EQ(store.readCursor(SurfaceKey::home()), second);
        EXPECT_NE(first, second);
    }
    RunCacheStore reopened(home.root());
    EXPECT_EQ(reopened.cachedRuns().size(), 3u);
    EXPECT_EQ(reopened.readCursor(SurfaceKey::home())->lastViewedAt, Timestamp::fromSeconds(50000));
    std::string text = readFile(reopened.filePath());
    // Keys are written in sorted order at both levels: search:b was saved first, yet home comes
    // before search:a in the file.
    EXPECT_LT(text.find("\"cachedRuns\""), text.find("\"readCursors\""));
    EXPECT_LT(text.find("\"home\""), text.find("\"search:a\""));

    const fs::path file = home.root() / "run-cache.json";
    // A file without "readCursors" still loads its runs; the missing part counts as empty.
    writeFile(file, CoreJSON::write(boost::json::parse(R"({"cachedRuns":{"home":)" +
                                                       CoreJSON::encode(run("home", 1)) + "}}")));
    EXPECT_EQ(RunCacheStore(home.root()).cachedRuns().size(), 1u);
    EXPECT_EQ(RunCacheStore(home.root()).readCursor(SurfaceKey::home()), std::nullopt);
    writeFile(file, "{}");
    EXPECT_TRUE(RunCacheStore(home.root()).cachedRuns().empty());

    // Removes a required member from one run and leaves search:x intact, to show that the sound
    // run is not loaded either.
    auto broken = CoreJSON::toValue(run("home", 1));
    broken.as_object().erase("receipts");
    boost::json::object root{
        {"cachedRuns", {{"home", broken}, {"search:x", CoreJSON::toValue(run("search:x", 2))}}}};
    writeFile(file, CoreJSON::write(root));
    RunCacheStore damaged(home.root());
    EXPECT_TRUE(damaged.cachedRuns().empty()) << "one bad run empties the whole store";
    // A save merges with the file's contents, and an unreadable file contributes nothing, so only
    // search:y is left.
    damaged.saveCachedRun(run("search:y", 3));
    EXPECT_EQ(RunCacheStore(home.root()).cachedRuns().size(), 1u) << "the next write replaces it";
}

TEST(RunCacheStore, AWriteThatCannotReachTheFileStaysInMemory) {
    testing::TemporaryHome home;
    // A regular file occupies the path the store wants as its folder, so the folder cannot be
    // created and no write can succeed.
    writeFile(home.root() / "blocked", "a file where the folder should be");
    RunCacheStore store(home.root() / "blocked");
    // The failed write is not reported to the caller; the run and the cursor stay readable from
    // this store object.
    store.saveCachedRun(run("home", 1));
    EXPECT_EQ(store.cachedRuns().size(), 1u);
    auto cursor = store.markRead(run("home", 1), Timestamp::fromSeconds(2));
    EXPECT_EQ(store.readCursor(SurfaceKey::home()), cursor);
}

TEST(RunCacheStore, AnotherProcessesEntriesSurviveALongLivedStore) {
    testing::TemporaryHome home;
    // Built before the other process writes, so its memory lacks that entry. A save that wrote out
    // just this memory would drop the child's run.
    RunCacheStore longLived(home.root());
    runHelper("saveCachedRuns", {home.root().string(), "search:child", "1"});
    longLived.saveCachedRun(run("home", 7));
    longLived.markRead(run("home", 7), Timestamp::fromSeconds(8));

    RunCacheStore fresh(home.root());
    EXPECT_TRUE(fresh.cachedRun(SurfaceKey{"search:child0"}));
    EXPECT_TRUE(fresh.readCursor(SurfaceKey{"search:child0"}));
    EXPECT_TRUE(fresh.cachedRun(SurfaceKey::home()));
    EXPECT_TRUE(longLived.cachedRun(SurfaceKey{"search:child0"})) << "a write takes in the file";

    runTogether("saveCachedRuns", {{home.root().string(), "search:p", "25"},
                                   {home.root().string(), "search:q", "25"}});
    RunCacheStore after(home.root());
    // 25 runs from each of two children, plus search:child0 and home. A lost update between the
    // children would show as a smaller number.
    EXPECT_EQ(after.cachedRuns().size(), 52u);
    // Cursors are checked one by one because a merge could keep the runs and still lose these.
    for (const char* prefix : {"search:p", "search:q"})
        for (int i = 0; i < 25; ++i)
            EXPECT_TRUE(after.readCursor(SurfaceKey{prefix + std::to_string(i)})) << prefix << i;
}

TEST(RunScheduleStore, LoadingOrderAndReplacement) {
    testing::TemporaryHome home;
    {
        RunScheduleStore store(home.root());
        EXPECT_TRUE(store.all().empty());
        // Schedules sort by next fire time, then by id: c at 07:30 comes first, and a precedes b
        // because both are at 08:00. Saving c twice leaves one entry.
        store.save(schedule("b", 8 * 3600));
        store.save(schedule("a", 8 * 3600));
        store.save(schedule("c", 7 * 3600 + 1800));
        store.save(schedule("c", 7 * 3600 + 1800));
        std::vector<std::string> order;
        for (const auto& s : store.all()) order.push_back(s.id);
        EXPECT_EQ(order, (std::vector<std::string>{"c", "a", "b"}));
    }
    const fs::path file = home.root() / "run-schedules.json";
    auto doc = boost::json::parse(readFile(file));
    std::vector<std::string> keys;
    // The parsed object keeps the order of the text, so this checks the written key order as well
    // as the set of keys. An absent lastFiredAt is left out, not written as null.
    for (const auto& kv : doc.at("schedules").at("a").as_object()) keys.emplace_back(kv.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "nextFireAt", "reliability", "reliabilityNote",
                                              "request", "updatedAt"}))
        << "no lastFiredAt before the first fire";
    EXPECT_EQ(RunScheduleStore(home.root()).all().size(), 3u);

    writeFile(file, "{}");
    EXPECT_TRUE(RunScheduleStore(home.root()).all().empty());
    // As with cached runs, one schedule lacking a required member makes the store load as empty.
    auto bad = CoreJSON::toValue(schedule("a", 1));
    bad.as_object().erase("reliabilityNote");
    writeFile(file, CoreJSON::write(boost::json::object{{"schedules", {{"a", bad}}}}));
    EXPECT_TRUE(RunScheduleStore(home.root()).all().empty());
}

TEST(RunScheduleStore, AnotherProcessesSchedulesSurviveALongLivedStore) {
    testing::TemporaryHome home;
    // Opened before the child writes, so its later save has to take in the file first or the
    // child's schedule is lost.
    RunScheduleStore longLived(home.root());
    runHelper("saveSchedules", {home.root().string(), "child", "1"});
    longLived.save(schedule("mine", 1));
    EXPECT_EQ(RunScheduleStore(home.root()).all().size(), 2u);

    runTogether("saveSchedules",
                {{home.root().string(), "p", "25"}, {home.root().string(), "q", "25"}});
    // The first child's schedule, "mine", and 25 from each of the two children that ran together.
    EXPECT_EQ(RunScheduleStore(home.root()).all().size(), 52u);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
