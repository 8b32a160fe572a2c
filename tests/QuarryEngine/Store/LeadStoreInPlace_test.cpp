// A store that has read nothing yet stars or hides a post on its rows alone, and what it answers
// and writes is what a store holding every record answers and writes.

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <tuple>

#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"

#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Platform/FileLock.h"
#include "QuarryEngine/Store/LeadStoreDatabase.h"
#include "tests/QuarryEngine/Store/StoreTestSupport.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using testing::at;
using testing::makeMonitor;
using testing::makePost;
namespace fs = std::filesystem;

// Takes a database of this build back to the first schema: every column, index and table the
// later migrations add is dropped.
std::string firstSchema() {
    std::string sql = "DROP INDEX caught_posts_by_account; DROP INDEX caught_posts_newest; "
                      "DROP TABLE post_monitors; DROP TABLE post_counts; DROP TABLE lead_facets; "
                      "DROP TABLE accounts; DROP TABLE account_handles;";
    for (const char* index :
         {"by_account", "by_post", "newest_order", "oldest_order", "oldest_post", "newest_starred",
          "views", "replies", "likes", "reposts"})
        sql += std::string("DROP INDEX leads_") + index + ";";
    for (const char* column :
         {"account", "feed_time", "strong", "hidden", "seen", "views", "reposts", "likes",
          "replies", "id", "handle", "display_name", "first_caught", "last_caught", "monitors"})
        sql += std::string("ALTER TABLE caught_posts DROP COLUMN ") + column + ";";
    for (const char* column : {"id", "account", "post_key", "active", "post_time", "starred_at",
                               "views", "replies", "likes", "reposts", "post_id", "handle",
                               "display_name", "updated_at", "monitors", "timeless", "order_time"})
        sql += std::string("ALTER TABLE leads DROP COLUMN ") + column + ";";
    return sql + "PRAGMA user_version = 1";
}

// Two monitors; alice wrote two posts (so her memory counts two), one of them starred into a
// lead; carol's post is hidden; bob's names his account by id.
void seed(const fs::path& root) {
    LeadStore store(root, {}, [] {});
    ASSERT_TRUE(store.saveMonitor(makeMonitor("m1", "Roasters", at(0))).ok());
    ASSERT_TRUE(store.saveMonitor(makeMonitor("m2", "Cafes", at(1))).ok());
    TweetData bob = makePost("102", "Bob");
    bob.accountId = "@B0b";
    for (const auto& [monitor, post] : {std::pair{"m1", makePost("101", "alice")},
                                        {"m1", bob},
                                        {"m2", makePost("103", "carol")},
                                        {"m2", makePost("105", "@Alice")}})
        ASSERT_TRUE(store
                        .upsertCaughtPost(monitor, post, {"roaster"}, MatchStrength::strong, "asks",
                                          std::nullopt, at(20))
                        .persisted());
    ASSERT_TRUE(store.setStarred("101", at(30)).ok());
    ASSERT_TRUE(store.setHidden("103", true).ok());
}

struct FlagCase {
    const char* name;
    std::function<Result<std::optional<MonitorFeedItem>>(LeadStore&)> run;
    bool writes;
};

void PrintTo(const FlagCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<FlagCase>& flagCases() {
    static const std::vector<FlagCase> all = {
        {"star (new lead)", [](LeadStore& s) { return s.setStarred("105", at(40)); }, true},
        {"star (lead there)", [](LeadStore& s) { return s.setStarred("101", at(41)); }, true},
        {"star (same time again)", [](LeadStore& s) { return s.setStarred("101", at(30)); }, false},
        {"star (by link)",
         [](LeadStore& s) { return s.setStarred(" https://x.com/bob/status/102?s=20", at(42)); },
         true},
        {"hide", [](LeadStore& s) { return s.setHidden("101", true); }, true},
        {"unhide", [](LeadStore& s) { return s.setHidden("103", false); }, true},
        {"hide (already hidden)", [](LeadStore& s) { return s.setHidden("103", true); }, false},
        {"star (no such post)", [](LeadStore& s) { return s.setStarred("999", at(43)); }, false},
    };
    return all;
}

class LeadStoreInPlace : public testing::StoreTest, public ::testing::WithParamInterface<FlagCase> {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        loadedRoot = testing::makeTempRoot();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(loadedRoot, ec);
        StoreTest::TearDown();
    }
    fs::path loadedRoot;
};

TEST_P(LeadStoreInPlace, AnswersAndWritesWhatAStoreHoldingEverythingDoes) {
    seed(root);
    seed(loadedRoot);

    int inPlaceNotices = 0, loadedNotices = 0;
    LeadStore inPlace(root, {}, [&] { ++inPlaceNotices; });
    LeadStore loaded(loadedRoot, {}, [&] { ++loadedNotices; });
    ASSERT_EQ(loaded.monitors().size(), 2u);
    const std::int64_t before = loaded.revision();

    const auto answer = GetParam().run(inPlace);
    const auto expected = GetParam().run(loaded);
    ASSERT_TRUE(answer.ok());
    ASSERT_TRUE(expected.ok());
    EXPECT_EQ(answer.value(), expected.value());
    // Nothing but the post's rows was read.
    EXPECT_EQ(inPlace.fullDecodes(), 0);
    EXPECT_EQ(inPlaceNotices, loadedNotices);
    EXPECT_EQ(inPlaceNotices, GetParam().writes ? 1 : 0);

    // The same records at the same revision, and the change told the same way.
    LeadStore afterInPlace(root, {}, [] {});
    LeadStore afterLoaded(loadedRoot, {}, [] {});
    EXPECT_TRUE(
        testing::sameText(afterInPlace.exportedJSON().value(), afterLoaded.exportedJSON().value()));
    EXPECT_EQ(inPlace.changesSince(before), loaded.changesSince(before));
    EXPECT_EQ(inPlace.revision(), before + (GetParam().writes ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(EveryFlag, LeadStoreInPlace, ::testing::ValuesIn(flagCases()),
                         [](const auto& info) {
                             std::string name;
                             for (char c : std::string(info.param.name))
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });

class LeadStoreInPlaceWrites : public testing::StoreTest {};

// A database of the first schema gets the account column filled from its posts when opened.
TEST_F(LeadStoreInPlaceWrites, AnOlderDatabaseIsMigratedBeforeItsAccountsAreCounted) {
    seed(root);
    ASSERT_EQ(testing::runSQL(databaseFile(), firstSchema()), "");
    LeadStore store(root, {}, [] {});
    auto starred = store.setStarred("105", at(50));
    ASSERT_TRUE(starred.ok());
    ASSERT_TRUE(starred.value());
    EXPECT_EQ(starred.value()->memory.seenCount, 2);
    auto bob = store.setHidden("102", true);
    ASSERT_TRUE(bob.ok() && bob.value());
    EXPECT_EQ(bob.value()->memory.seenCount, 1);
    // The index is there again.
    EXPECT_EQ(testing::runSQL(databaseFile(), "DROP INDEX caught_posts_by_account"), "");
}

// A run over a store that has read nothing yet reads and writes only the rows it touches, and
// stores and answers what a store holding every record does: a new post, one listed twice, a
// post caught again under a new handle (its author gains a prior handle), a weak catch of a
// strong post, the monitor's own change and the run record, in one write.
TEST_F(LeadStoreInPlaceWrites, ARunStoresWhatAStoreHoldingEverythingStores) {
    const fs::path loadedRoot = testing::makeTempRoot();
    seed(root);
    seed(loadedRoot);
    std::vector<CaughtPostUpsert> items;
    items.push_back({makePost("301", "dora"),
                     {"roaster"},
                     MatchStrength::strong,
                     "asks",
                     std::nullopt,
                     std::nullopt});
    items.push_back(items.back());
    items.push_back({makePost("101", "alice_new"),
                     {"beans"},
                     MatchStrength::weak,
                     std::nullopt,
                     std::nullopt,
                     at(70)});
    items.push_back({makePost("102", "Bob"),
                     {"roaster"},
                     MatchStrength::weak,
                     std::nullopt,
                     std::nullopt,
                     std::nullopt});
    auto record = [&](LeadStore& store, int& notices) {
        MonitorRun run{};
        run.id = "run-1";
        run.monitorId = "m1";
        run.startedAt = at(60);
        auto stored = store.recordRun("m1", items, at(65), run,
                                      [](const auto& catches, Monitor* monitor, MonitorRun& r) {
                                          r.newPosts = static_cast<std::int64_t>(catches.size());
                                          if (monitor) monitor->name = "Renamed by the run";
                                          return monitor != nullptr;
                                      });
        EXPECT_TRUE(stored.ok());
        (void)notices;
        return std::pair{stored.ok() ? stored.value() : std::vector<CaughtPostUpsertResult>{}, run};
    };
    int inPlaceNotices = 0, loadedNotices = 0;
    LeadStore inPlace(root, {}, [&] { ++inPlaceNotices; });
    LeadStore loaded(loadedRoot, {}, [&] { ++loadedNotices; });
    ASSERT_EQ(loaded.monitors().size(), 2u);
    const std::int64_t before = loaded.revision();
    EXPECT_EQ(record(inPlace, inPlaceNotices), record(loaded, loadedNotices));
    EXPECT_EQ(inPlace.fullDecodes(), 0);
    EXPECT_EQ(inPlaceNotices, 1);
    EXPECT_EQ(loadedNotices, 1);
    EXPECT_EQ(inPlace.changesSince(before), loaded.changesSince(before));
    LeadStore afterInPlace(root, {}, [] {});
    LeadStore afterLoaded(loadedRoot, {}, [] {});
    EXPECT_TRUE(
        testing::sameText(afterInPlace.exportedJSON().value(), afterLoaded.exportedJSON().value()));
    EXPECT_EQ(afterInPlace.revision(), before + 1);
    // The same run again changes nothing and writes nothing.
    LeadStore again(root, {}, [&] { ++inPlaceNotices; });
    record(again, inPlaceNotices);
    EXPECT_EQ(inPlaceNotices, 1);
    EXPECT_EQ(again.fullDecodes(), 0);
    std::error_code ec;
    fs::remove_all(loadedRoot, ec);
}

// The monitors, runs and a monitor's overview come from their own rows and the kept counts, as a
// store holding every record gives them.
TEST_F(LeadStoreInPlaceWrites, MonitorsAndRunsAreReadWithoutThePosts) {
    seed(root);
    {
        LeadStore writer(root, {}, [] {});
        for (const auto& [id, monitor, started] :
             {std::tuple{"r1", "m1", 5}, {"r2", "m2", 9}, {"r3", "m1", 9}}) {
            MonitorRun run{};
            run.id = id;
            run.monitorId = monitor;
            run.startedAt = at(started);
            ASSERT_TRUE(writer.saveRun(run).ok());
        }
        ASSERT_TRUE(writer.saveClientMutation("c1", MonitorClientMutationRecord{}).ok());
    }
    LeadStore loaded(root, {}, [] {});
    ASSERT_EQ(loaded.monitors().size(), 2u);
    auto fresh = [&](auto read) {
        LeadStore store(root, {}, [] {});
        auto answer = read(store);
        EXPECT_EQ(store.fullDecodes(), 0);
        return answer;
    };
    EXPECT_EQ(fresh([](LeadStore& s) { return s.monitors(); }), loaded.monitors());
    EXPECT_EQ(fresh([](LeadStore& s) { return s.monitorNames(); }), loaded.monitorNames());
    for (const char* id : {"m1", "m2", "none"}) {
        EXPECT_EQ(fresh([&](LeadStore& s) { return s.monitor(id); }), loaded.monitor(id));
        EXPECT_EQ(fresh([&](LeadStore& s) { return s.runs(std::string(id)); }),
                  loaded.runs(std::string(id)));
        const auto overview = fresh([&](LeadStore& s) { return s.monitorOverview(id); });
        const auto expected = loaded.monitorOverview(id);
        EXPECT_EQ(overview.monitor, expected.monitor);
        EXPECT_EQ(overview.runs, expected.runs);
        EXPECT_EQ(overview.caughtCount, expected.caughtCount);
        EXPECT_EQ(overview.unseenCount, expected.unseenCount);
    }
    EXPECT_EQ(fresh([](LeadStore& s) { return s.runs(); }), loaded.runs());
    EXPECT_EQ(fresh([](LeadStore& s) { return s.run("r2"); }), loaded.run("r2"));
    EXPECT_EQ(fresh([](LeadStore& s) { return s.clientMutationRecord("c1"); }),
              loaded.clientMutationRecord("c1"));
    for (const char* id : {"101", " https://x.com/bob/status/102?s=20", "999"}) {
        EXPECT_EQ(fresh([&](LeadStore& s) { return s.caughtPost(id); }), loaded.caughtPost(id));
        // Read twice over the kept connection, after another store's write.
        LeadStore store(root, {}, [] {});
        const auto first = store.caughtPost(id);
        ASSERT_TRUE(LeadStore(root, {}, [] {}).setHidden("101", !first || !first->hidden).ok());
        EXPECT_EQ(store.caughtPost(id), LeadStore(root, {}, [] {}).caughtPost(id));
        EXPECT_EQ(store.fullDecodes(), 0);
    }
}

// One number a query gives, or -1.
std::int64_t queried(const fs::path& database, const char* sql) {
    sqlite3* db = nullptr;
    std::int64_t out = -1;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        out = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return out;
}

// Before a schema migration the database is copied aside as it was; without the copy it is
// neither migrated nor written, and the newest ten copies are kept.
TEST_F(LeadStoreInPlaceWrites, AMigrationIsPrecededByACopyOfTheDatabase) {
    seed(root);
    ASSERT_EQ(testing::runSQL(databaseFile(), firstSchema()), "");
    const fs::path copies = root / "Backups" / "schema-migrations";
    // A file where the folder should be: no copy can be made.
    fs::create_directories(root / "Backups");
    testing::writeBytes(copies, "not a folder");
    {
        LeadStore store(root, {}, [] {});
        EXPECT_TRUE(isFailed(store.loadState()));
        auto refused = store.saveMonitor(makeMonitor("m3"));
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().code, "STORAGE_NEEDS_RECOVERY");
        EXPECT_NE(refused.error().message.find(databaseFile().string()), std::string::npos);
    }
    EXPECT_EQ(queried(databaseFile(), "PRAGMA user_version"), 1);

    fs::remove(copies);
    for (int k = 0; k < 12; ++k)
        fs::create_directories(copies /
                               ("2000-01-01T00-00-" + std::to_string(10 + k) + "Z-schema-1"));
    LeadStore store(root, {}, [] {});
    EXPECT_EQ(store.monitors().size(), 2u);
    EXPECT_EQ(queried(databaseFile(), "PRAGMA user_version"), LeadStoreDatabase::schemaVersion);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(copies))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 10u);
    EXPECT_EQ(names.front(), "2000-01-01T00-00-13Z-schema-1");
    const fs::path copy = copies / names.back() / "monitor-store.sqlite";
    EXPECT_TRUE(names.back().ends_with("-schema-1")) << names.back();
    EXPECT_EQ(queried(copy, "PRAGMA user_version"), 1);
    EXPECT_EQ(queried(copy, "SELECT count(*) FROM monitors"), 2);
    EXPECT_EQ(queried(copy, "SELECT count(*) FROM caught_posts"), 4);
    // Opened again, the migrated database is not copied again.
    LeadStore again(root, {}, [] {});
    EXPECT_EQ(again.monitors().size(), 2u);
    EXPECT_EQ(std::distance(fs::directory_iterator(copies), fs::directory_iterator()), 10);
}

// A failed backup hook or a held write lock refuses the change and leaves the rows as they were.
TEST_F(LeadStoreInPlaceWrites, ARefusedWriteChangesNoRow) {
    seed(root);
    const std::string stored = storedText();
    hookCode = "STORAGE_BACKUP_FAILED";
    auto store = open();
    auto refused = store->setStarred("105", at(50));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, "STORAGE_BACKUP_FAILED");
    EXPECT_EQ(notices, 0);
    EXPECT_EQ(storedText(), stored);

    hookCode.reset();
    auto held = FileLock::acquire(lockFile(), std::chrono::milliseconds(1000));
    ASSERT_TRUE(held.ok());
    store->setWriteLockTimeout(std::chrono::milliseconds(50));
    auto locked = store->setHidden("101", true);
    ASSERT_FALSE(locked.ok());
    EXPECT_EQ(locked.error().code, "STORAGE_LOCK_FAILED");
    EXPECT_EQ(storedText(), stored);
}

// Posts that tie and differ on every key the feed sorts and filters by: three monitors (one
// post names a monitor twice, one a monitor never saved), weak and strong, seen, hidden,
// missing counts, no posting date (the catch's then counts), equal dates, an archived lead.
void seedFeed(const fs::path& root) {
    LeadStore store(root, {}, [] {});
    for (const char* id : {"m1", "m2", "m3"}) ASSERT_TRUE(store.saveMonitor(makeMonitor(id)).ok());
    struct Row {
        const char* id;
        std::vector<std::string> monitors;
        MatchStrength relevance;
        std::optional<std::int64_t> postedAt;
        std::optional<std::int64_t> views, likes;
    };
    const std::vector<Row> rows = {
        {"201", {"m1"}, MatchStrength::strong, 100, 50, 3},
        {"202", {"m1", "m2"}, MatchStrength::strong, 100, 50, std::nullopt},
        {"203", {"m2", "m2"}, MatchStrength::weak, 90, std::nullopt, 0},
        {"204", {"m1", "gone"}, MatchStrength::strong, std::nullopt, 7, 3},
        {"205", {"m3"}, MatchStrength::strong, 120, 0, 9},
        {"206", {"m2"}, MatchStrength::weak, 100, 50, 3},
        {"207", {"m1"}, MatchStrength::strong, 80, 500, 1},
        {"208", {"m3", "m1"}, MatchStrength::strong, 100, std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        TweetData post = makePost(row.id, std::string("author") + row.id[2],
                                  row.postedAt ? std::optional(at(*row.postedAt)) : std::nullopt);
        post.views = row.views;
        post.likes = row.likes;
        for (const auto& monitor : row.monitors)
            ASSERT_TRUE(store
                            .upsertCaughtPost(monitor, post, {"roaster"}, row.relevance, "asks",
                                              std::nullopt, at(95))
                            .persisted());
    }
    ASSERT_TRUE(store.markSeen({"201", "205"}).ok());
    ASSERT_TRUE(store.setHidden("202", true).ok());
    ASSERT_TRUE(store.setStarred("207", at(130)).ok());
    ASSERT_TRUE(store.setStarred("208", at(131)).ok());
    ASSERT_TRUE(store.archive("208", std::nullopt, at(132)).ok());
}

std::vector<MonitorFeedRequest> feedRequests() {
    std::vector<MonitorFeedRequest> out;
    for (std::optional<std::string> monitor :
         {std::optional<std::string>(), std::optional<std::string>("m1"),
          std::optional<std::string>("m2"), std::optional<std::string>("gone"),
          std::optional<std::string>("none")})
        for (auto match : {MonitorFeedMatch::strong, MonitorFeedMatch::all})
            for (auto sort : {MonitorFeedSort::newest, MonitorFeedSort::views,
                              MonitorFeedSort::likes, MonitorFeedSort::replies})
                for (bool unseenOnly : {false, true})
                    for (bool includeHidden : {false, true})
                        for (std::optional<std::int64_t> limit :
                             {std::optional<std::int64_t>(2), std::optional<std::int64_t>(0),
                              std::optional<std::int64_t>(-3), std::optional<std::int64_t>()})
                            out.push_back(MonitorFeedRequest{.monitorId = monitor,
                                                             .match = match,
                                                             .sort = sort,
                                                             .unseenOnly = unseenOnly,
                                                             .includeHidden = includeHidden,
                                                             .limit = limit,
                                                             .cursor = std::nullopt,
                                                             .allPosts = false,
                                                             .includeFullPosts = limit == 2});
    return out;
}

std::string describe(const MonitorFeedRequest& r) {
    return CoreJSON::encode(r);
}

class LeadStoreInPlaceFeed : public testing::StoreTest {
protected:
    // Every request, and each page after the first by its cursor, answered by a store that
    // has read nothing and by `loaded`, which holds every record.
    void expectSameFeeds(LeadStore& loaded) {
        for (MonitorFeedRequest request : feedRequests()) {
            for (int page = 0; page < 10; ++page) {
                SCOPED_TRACE(describe(request));
                LeadStore inPlace(root, {}, [] {});
                const MonitorFeedResult answer = inPlace.feed(request);
                ASSERT_EQ(answer, loaded.feed(request));
                ASSERT_EQ(inPlace.fullDecodes(), 0);
                if (!answer.nextCursor) break;
                request.cursor = answer.nextCursor;
            }
        }
        for (auto match : {MonitorFeedMatch::strong, MonitorFeedMatch::all}) {
            LeadStore inPlace(root, {}, [] {});
            EXPECT_EQ(inPlace.unseenCounts(match), loaded.unseenCounts(match));
            EXPECT_EQ(inPlace.fullDecodes(), 0);
        }
    }
};

TEST_F(LeadStoreInPlaceFeed, PagesAndCountsAreThoseOfTheStoreHoldingEverything) {
    seedFeed(root);
    LeadStore loaded(root, {}, [] {});
    ASSERT_EQ(loaded.monitors().size(), 3u);
    expectSameFeeds(loaded);

    // A cursor of another filter, and one whose anchor was hidden since, answer the empty page.
    MonitorFeedRequest request = feedRequests().front();
    LeadStore first(root, {}, [] {});
    const auto cursor = first.feed(request).nextCursor;
    ASSERT_TRUE(cursor);
    MonitorFeedRequest other = request;
    other.cursor = cursor;
    other.sort = MonitorFeedSort::likes;
    LeadStore second(root, {}, [] {});
    EXPECT_EQ(second.feed(other), loaded.feed(other));
    EXPECT_EQ(second.feed(other).page.showing, 0);
}

// The kept counts and columns follow every kind of write, the migration's included.
TEST_F(LeadStoreInPlaceFeed, KeptCountsFollowEveryWrite) {
    seedFeed(root);
    {
        LeadStore writer(root, {}, [] {});
        ASSERT_TRUE(writer.setHidden("201", true).ok());
        ASSERT_TRUE(writer.setHidden("202", false).ok());
        ASSERT_TRUE(writer.markSeen({"204", "203"}).ok());
        TweetData moved = makePost("205", "author5", at(60));
        moved.views = 9000;
        ASSERT_TRUE(writer
                        .upsertCaughtPost("m2", moved, {"x"}, MatchStrength::weak, "r",
                                          std::nullopt, at(140))
                        .persisted());
        ASSERT_TRUE(writer.deleteMonitor("m3").ok());
    }
    LeadStore loaded(root, {}, [] {});
    ASSERT_EQ(loaded.monitors().size(), 2u);
    expectSameFeeds(loaded);

    ASSERT_EQ(testing::runSQL(databaseFile(), firstSchema()), "");
    expectSameFeeds(loaded);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
