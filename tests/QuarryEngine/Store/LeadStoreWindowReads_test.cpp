// The reads of only the rows asked for answer what the reads of a store holding every record
// answer, page by page, and never read the store whole; where the database cannot be read so
// they answer nothing, and the store serves the call from its copy.

#include <gtest/gtest.h>

#include <tuple>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Monitor/FeedTextSearch.h"
#include "QuarryEngine/Platform/FileLock.h"
#include "QuarryEngine/Store/LeadStoreRowReads.h"
#include "tests/QuarryEngine/Store/StoreTestSupport.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using testing::at;
using testing::makeMonitor;
using testing::makePost;
namespace fs = std::filesystem;

// Posts that tie and differ on what the feed sorts and filters by: two monitors and one never
// saved, weak and strong, seen and hidden, missing counts, no posting date, equal dates.
void seed(const fs::path& root) {
    LeadStore store(root, {}, [] {});
    // Both monitors have the same time and m2 is saved before m1, so a list of monitors has a tie
    // to settle.
    ASSERT_TRUE(store.saveMonitor(makeMonitor("m2", "Cafes", at(5))).ok());
    ASSERT_TRUE(store.saveMonitor(makeMonitor("m1", "Roasters", at(5))).ok());
    struct Row {
        const char* id;
        std::vector<std::string> monitors;
        MatchStrength relevance;
        // An empty value means the post has no date or no view count, which must not be mixed up
        // with zero: 305 has 0 views, 303 has none recorded.
        std::optional<std::int64_t> postedAt, views;
    };
    // Posts 301, 302 and 306 share the date 100, and the first two share 50 views as well, so
    // neither sort can order them by its value alone. The monitor "gone" is used by 304 and has no
    // record.
    const std::vector<Row> rows = {
        {"301", {"m1"}, MatchStrength::strong, 100, 50},
        {"302", {"m1", "m2"}, MatchStrength::strong, 100, 50},
        {"303", {"m2"}, MatchStrength::weak, 90, std::nullopt},
        {"304", {"m1", "gone"}, MatchStrength::strong, std::nullopt, 7},
        {"305", {"m2"}, MatchStrength::strong, 120, 0},
        {"306", {"m1"}, MatchStrength::strong, 100, std::nullopt},
        {"307", {"m1"}, MatchStrength::strong, 80, 500},
    };
    // The author's name ends in the last digit of the id, so 305 belongs to author5. Later tests
    // use author1 and author5 by name.
    for (const Row& row : rows) {
        // 301 and 306 share an author, so each counts two posts.
        TweetData post = makePost(
            row.id, row.id == std::string("306") ? "author1" : std::string("author") + row.id[2],
            row.postedAt ? std::optional(at(*row.postedAt)) : std::nullopt);
        post.views = row.views;
        // A post under two monitors is caught once for each, and the second catch merges into the
        // first.
        for (const auto& monitor : row.monitors)
            ASSERT_TRUE(store
                            .upsertCaughtPost(monitor, post, {"roaster"}, row.relevance, "asks",
                                              std::nullopt, at(95))
                            .persisted());
    }
    // Marks one post seen and another hidden, so the unseen and hidden filters each have something
    // to leave out.
    ASSERT_TRUE(store.markSeen({"301"}).ok());
    ASSERT_TRUE(store.setHidden("302", true).ok());
    ASSERT_TRUE(store.setStarred("307", at(130)).ok());
    // Runs r2 and r3 start at the same time under different monitors, which makes a tie when the
    // runs of all monitors are listed.
    for (const auto& [id, monitor, started] :
         {std::tuple{"r1", "m1", 10}, {"r2", "m2", 30}, {"r3", "m1", 30}}) {
        MonitorRun run{};
        run.id = id;
        run.monitorId = monitor;
        run.startedAt = at(started);
        ASSERT_TRUE(store.saveRun(run).ok());
    }
}

// All combinations of three monitor choices with two values each for match, sort, unseen and
// hidden, 48 in total. The first asks for strong posts of any monitor, newest first, without
// hidden ones, and other tests use it as their plain request.
std::vector<MonitorFeedRequest> requests() {
    std::vector<MonitorFeedRequest> out;
    for (std::optional<std::string> monitor :
         {std::optional<std::string>(), std::optional<std::string>("m1"),
          std::optional<std::string>("gone")})
        for (auto match : {MonitorFeedMatch::strong, MonitorFeedMatch::all})
            for (auto sort : {MonitorFeedSort::newest, MonitorFeedSort::views})
                for (bool unseenOnly : {false, true})
                    for (bool includeHidden : {false, true})
                        out.push_back(MonitorFeedRequest{.monitorId = monitor,
                                                         .match = match,
                                                         .sort = sort,
                                                         .unseenOnly = unseenOnly,
                                                         .includeHidden = includeHidden,
                                                         .limit = 1,
                                                         .cursor = std::nullopt,
                                                         .allPosts = false,
                                                         .includeFullPosts = true});
    // The limit of 1 in these requests does not set the page size in these tests, as feedWindow
    // takes its own.
    return out;
}

class LeadStoreWindowReads : public testing::StoreTest {};

TEST_F(LeadStoreWindowReads, PagesChainedByTheirLastPostAreTheWholeFeed) {
    seed(root);
    LeadStore loaded(root, {}, [] {});
    LeadStore windowed(root, {}, [] {});
    for (const auto& request : requests()) {
        SCOPED_TRACE(CoreJSON::encode(request));
        // The whole feed from the store that holds everything is the yardstick for each page size.
        const auto expected = loaded.feedItems(loaded.feedIds(request));
        // A limit of 1 puts a page break between any two posts, ties included, and 100 takes all
        // seven posts in one page.
        for (const std::int64_t limit : {1, 2, 100}) {
            std::vector<MonitorFeedItem> paged;
            std::optional<CaughtPost> after;
            // Seven posts need at most seven pages, so the bound ends the loop when a faulty
            // cursor would page for ever.
            for (int page = 0; page < 10; ++page) {
                auto window = windowed.feedWindow(request, after, limit);
                ASSERT_TRUE(window);
                ASSERT_LE(static_cast<std::int64_t>(window->items.size()), limit);
                paged.insert(paged.end(), window->items.begin(), window->items.end());
                if (!window->more) break;
                // A page that promises more must hold a post, because the next page starts after
                // its last one.
                ASSERT_FALSE(window->items.empty());
                after = window->items.back().caughtPost;
            }
            EXPECT_EQ(paged, expected) << "limit " << limit;
        }
        EXPECT_EQ(LeadStoreRowReads::caughtPostCount(windowed, request.monitorId, request.match,
                                                     request.includeHidden, request.unseenOnly),
                  loaded.caughtPostCount(request.monitorId, request.match, request.includeHidden,
                                         request.unseenOnly));
    }
    EXPECT_EQ(windowed.fullDecodes(), 0);
    // A negative limit gives an empty window, not a missing one, so it does not look like a
    // database that cannot be read.
    EXPECT_EQ(windowed.feedWindow(requests().front(), std::nullopt, -1)->items.size(), 0u);
}

TEST_F(LeadStoreWindowReads, APageGoesOnFromItsPostsPlaceWhateverBecameOfThePost) {
    seed(root);
    const auto request = requests().front();
    LeadStore store(root, {}, [] {});
    const auto first = store.feedWindow(request, std::nullopt, 2);
    ASSERT_TRUE(first && first->items.size() == 2u);
    // The post is kept as it was on the page, before it is hidden. That copy is what the next call
    // gets as its cursor.
    const CaughtPost last = first->items.back().caughtPost;
    // Taken before the post is hidden, as the answer that must still hold afterwards.
    const auto rest = store.feedWindow(request, last, 100);
    ASSERT_TRUE(rest);
    // Hidden since, it still marks where the next page starts.
    ASSERT_TRUE(store.setHidden(last.id, true).ok());
    // A new store holds no copy, so the page has to come from the rows as they are now, with the
    // cursor post already hidden.
    LeadStore fresh(root, {}, [] {});
    EXPECT_EQ(fresh.feedWindow(request, last, 100), rest);
    EXPECT_EQ(fresh.fullDecodes(), 0);
}

TEST_F(LeadStoreWindowReads, RecordsAndRevisionsAreThoseOfTheStoreHoldingEverything) {
    seed(root);
    LeadStore loaded(root, {}, [] {});
    LeadStore windowed(root, {}, [] {});
    EXPECT_EQ(LeadStoreRowReads::monitors(windowed), loaded.monitors());
    for (std::optional<std::string> monitor :
         {std::optional<std::string>(), std::optional<std::string>("m1"),
          std::optional<std::string>("none")})
        EXPECT_EQ(LeadStoreRowReads::runs(windowed, monitor), loaded.runs(monitor));
    // Mixes a plain id, a link with a blank and a query, an unknown id and a hidden post, in an
    // order that is not the feed's. Both stores must treat all four alike.
    const std::vector<std::string> asked = {"305", " https://x.com/a/status/301?s=20", "999",
                                            "302"};
    EXPECT_EQ(LeadStoreRowReads::feedItems(windowed, asked), loaded.feedItems(asked));
    const std::int64_t before = loaded.revision();
    EXPECT_EQ(LeadStoreRowReads::revision(windowed), before);
    EXPECT_EQ(windowed.fullDecodes(), 0);

    // What moved since a revision, as the store that followed every write tells it.
    ASSERT_TRUE(loaded.setStarred("305", at(140)).ok());
    ASSERT_TRUE(loaded.saveMonitor(makeMonitor("m3", "New", at(6))).ok());
    ASSERT_TRUE(loaded.setAccountNote("author5", std::string("met")).ok());
    // Asks from before the three writes, from after the first, and from the last revision, where
    // nothing has moved since.
    for (const std::int64_t since : {before, before + 1, before + 3}) {
        // The answer has two layers. The outer one is empty when the rows could not be read, the
        // inner one when they were read but cannot tell what changed since that revision.
        const auto changes = LeadStoreRowReads::changesSince(windowed, since);
        ASSERT_TRUE(changes);
        EXPECT_EQ(*changes, loaded.changesSince(since)) << since;
    }
    // A revision the database never reached, or whose changes it no longer keeps: it cannot tell.
    const auto beyond = LeadStoreRowReads::changesSince(windowed, before + 4);
    // One past the last revision, which is before + 3. The read itself worked, so the outer value
    // is there and the inner one is empty.
    ASSERT_TRUE(beyond);
    EXPECT_FALSE(*beyond);
    // Raises the floor to before + 1, so a question that starts at before asks for changes below
    // what is kept.
    ASSERT_EQ(
        testing::runSQL(databaseFile(), "UPDATE meta SET value = " + std::to_string(before + 1) +
                                            " WHERE key = 'changesFloor'"),
        "");
    const auto forgotten = LeadStoreRowReads::changesSince(windowed, before);
    ASSERT_TRUE(forgotten);
    EXPECT_FALSE(*forgotten);
    // Moving the floor touches the kept changes alone and leaves the revision where the three
    // writes put it.
    EXPECT_EQ(LeadStoreRowReads::revision(windowed), before + 3);
    EXPECT_EQ(windowed.fullDecodes(), 0);
}

// No database yet (an exchange file alone, or nothing), a damaged one, a foreign one: nothing
// is answered, so the caller asks the reads that say what state the store is in; the check of
// a database row by row says whether it would load.
TEST_F(LeadStoreWindowReads, AStoreItCannotReadRowByRowAnswersNothing) {
    // Asks all the row reads of a new store and returns what the row check says. That check has
    // three results: no value without a database, true for one that loads and false for one that
    // does not.
    const auto nothingAnswered = [&](const std::string& what) {
        LeadStore store(root, {}, [] {});
        EXPECT_FALSE(store.feedWindow(requests().front(), std::nullopt, 5)) << what;
        EXPECT_FALSE(LeadStoreRowReads::feedItems(store, {"301"})) << what;
        EXPECT_FALSE(LeadStoreRowReads::caughtPostCount(store, std::nullopt, MonitorFeedMatch::all,
                                                        true, false))
            << what;
        EXPECT_FALSE(LeadStoreRowReads::revision(store)) << what;
        EXPECT_FALSE(LeadStoreRowReads::monitors(store)) << what;
        EXPECT_FALSE(LeadStoreRowReads::runs(store, std::nullopt)) << what;
        EXPECT_FALSE(LeadStoreRowReads::changesSince(store, 0)) << what;
        return LeadStoreRowReads::readable(store);
    };
    EXPECT_EQ(nothingAnswered("no store"), std::nullopt);
    fs::create_directories(storeFile().parent_path());
    testing::writeBytes(storeFile(), "{}");
    EXPECT_EQ(nothingAnswered("an exchange file alone"), std::nullopt);
    // Removed so that the seed starts from an empty folder and does not take this file in as a
    // store to import.
    fs::remove(storeFile());

    seed(root);
    {
        LeadStore store(root, {}, [] {});
        EXPECT_EQ(LeadStoreRowReads::readable(store), true);
    }
    // A row that does not decode.
    ASSERT_EQ(testing::runSQL(databaseFile(),
                              "UPDATE monitors SET body = 'not json'; UPDATE runs SET body = "
                              "'[]'; UPDATE caught_posts SET body = '{'"),
              "");
    {
        LeadStore store(root, {}, [] {});
        EXPECT_FALSE(LeadStoreRowReads::monitors(store));
        EXPECT_FALSE(LeadStoreRowReads::runs(store, std::nullopt));
        EXPECT_FALSE(LeadStoreRowReads::feedItems(store, {"301"}));
        EXPECT_FALSE(store.feedWindow(requests().front(), std::nullopt, 5));
        EXPECT_EQ(LeadStoreRowReads::readable(store), false);
        // None of the failed reads fell back to reading the store whole. That step is left to the
        // caller.
        EXPECT_EQ(store.fullDecodes(), 0);
    }
    // The file exists but holds no SQLite header, so the check answers false where a missing file
    // gives no value.
    testing::writeBytes(databaseFile(), std::string(4096, '\0'));
    EXPECT_EQ(nothingAnswered("a zero-filled database"), false);
    // The file must go first, so that the next statement makes a new database that has none of the
    // store's tables.
    fs::remove(databaseFile());
    ASSERT_EQ(testing::runSQL(databaseFile(), "CREATE TABLE other(x); INSERT INTO other "
                                              "VALUES(zeroblob(2000))"),
              "");
    EXPECT_EQ(nothingAnswered("a foreign database"), false);
}

// The store's own calls are served from the rows while it holds no copy and the database
// allows, else from a copy it loads: either way as a store holding every record answers them.
TEST_F(LeadStoreWindowReads, EachCallIsServedFromTheRowsElseFromACopy) {
    seed(root);
    const auto answers = [](LeadStore& store) {
        // Gathers the answers in one tuple, so that stores served in different ways are compared
        // in one step. The checks below pick the two counts by position, 4 and 5, so a new entry
        // belongs at the end.
        return std::tuple{store.storedMonitors(),
                          store.storedRuns(std::string("m1")),
                          store.storedRevision(),
                          store.feedItems({"305", " https://x.com/a/status/301?s=20", "999"}),
                          store.caughtPostCount(std::nullopt, MonitorFeedMatch::all, true, false),
                          store.caughtPostCount(std::string("m1"), MonitorFeedMatch::all, true,
                                                false, std::string("author1")),
                          store.readable()};
    };
    LeadStore loaded(root, {}, [] {});
    // Checked before the answers are taken, so that what the others are measured against comes
    // from a store that loaded properly.
    ASSERT_EQ(loaded.loadState(), MonitorStoreLoadState::loaded);
    const auto expected = answers(loaded);
    // The count with words must lie between nothing and all posts. Otherwise a search that ignored
    // its words, or found nothing, would pass the comparisons below.
    ASSERT_GT(std::get<5>(expected), 0);
    ASSERT_LT(std::get<5>(expected), std::get<4>(expected));

    LeadStore rows(root, {}, [] {});
    EXPECT_EQ(answers(rows), expected);
    EXPECT_EQ(rows.fullDecodes(), 0) << "no copy was loaded";

    // The same records in an exchange file, with no database yet: only the copy can answer.
    const fs::path exchangeRoot = testing::makeTempRoot();
    // The store is made before its exchange file is written and still answers from it, so it reads
    // at the first call and not when it is built.
    LeadStore copied(exchangeRoot, {}, [] {});
    fs::create_directories(copied.exchangeFilePath().parent_path());
    testing::writeBytes(copied.exchangeFilePath(), loaded.exportedJSON().value());
    EXPECT_EQ(answers(copied), expected);
    EXPECT_GT(copied.fullDecodes(), 0);
    std::error_code ec;
    fs::remove_all(exchangeRoot, ec);
}

// A window marking the rows it shows seen writes those rows alone, and answers and writes what
// a store holding every record does.
TEST_F(LeadStoreWindowReads, SeenMarksAreWrittenOnTheirRowsAsTheWholeStoreWritesThem) {
    const fs::path loadedRoot = testing::makeTempRoot();
    seed(root);
    // Both folders must start alike, since each list of ids is applied to one through the rows and
    // to the other through the copy.
    seed(loadedRoot);
    // The lists build on each other: 305 is unseen in the first and already seen in the second, so
    // their order matters. The first also names 305 twice, gives 304 as a link and asks for an
    // unknown id.
    const std::vector<std::vector<std::string>> cases = {
        {"305", " https://x.com/a/status/304?s=20", "305", "999"},
        // Already seen, or no such post: nothing is written.
        {"301", "305"},
        {"998"},
    };
    for (const auto& ids : cases) {
        SCOPED_TRACE(ids.front());
        int windowNotices = 0, loadedNotices = 0;
        LeadStore windowed(root, {}, [&] { ++windowNotices; });
        LeadStore loaded(loadedRoot, {}, [&] { ++loadedNotices; });
        // Both folders stand at the same revision here, so one number serves as the starting point
        // for both lists of changes.
        const std::int64_t before = loaded.revision();
        auto marked = LeadStoreRowReads::markSeen(windowed, ids);
        // No value would mean that the row path declined the call. A value holds the result of the
        // write, which may still be an error, so both are checked.
        ASSERT_TRUE(marked);
        ASSERT_TRUE(marked->ok());
        auto expected = loaded.markSeen(ids);
        ASSERT_TRUE(expected.ok());
        EXPECT_EQ(marked->value(), expected.value());
        EXPECT_EQ(windowed.fullDecodes(), 0);
        EXPECT_EQ(windowNotices, loadedNotices);
        EXPECT_TRUE(testing::sameText(LeadStore(root, {}, [] {}).exportedJSON().value(),
                                      LeadStore(loadedRoot, {}, [] {}).exportedJSON().value()));
        EXPECT_EQ(windowed.changesSince(before), loaded.changesSince(before));
    }
    {
        LeadStore windowed(root, {}, [] {});
        LeadStore loaded(loadedRoot, {}, [] {});
        // Compared once after all the lists, so a write that counted a revision for nothing would
        // show here.
        EXPECT_EQ(LeadStoreRowReads::revision(windowed), LeadStoreRowReads::revision(loaded));
    }

    // A store holding a copy marks through it.
    LeadStore holding(root, {}, [] {});
    // The revision is read through the whole store's copy (the monitors are read by their rows).
    ASSERT_GT(holding.revision(), 0);
    // Post 303 is still unseen, so the empty answer does not come from having nothing to do.
    // Written behind the copy's back, the rows would no longer agree with it.
    EXPECT_FALSE(LeadStoreRowReads::markSeen(holding, {"303"}));
    std::error_code ec;
    fs::remove_all(loadedRoot, ec);
}

// Words typed over the feed find posts by their text, the author's handle or name, in any case
// (beyond ASCII too), with the words taken literally; pages and the count agree with the rule
// applied to the whole list, and no read takes the store whole.
TEST_F(LeadStoreWindowReads, WordsFindThePostsWhoseTextOrAuthorHoldsThem) {
    {
        LeadStore store(root, {}, [] {});
        ASSERT_TRUE(store.saveMonitor(makeMonitor("m1", "Roasters", at(5))).ok());
        ASSERT_TRUE(store.saveMonitor(makeMonitor("m2", "Cafes", at(5))).ok());
        struct Row {
            const char* id;
            const char* handle;
            std::optional<std::string> name;
            const char* text;
            std::vector<std::string> monitors;
        };
        // The posts are built so that a word can be found in the text, the handle or the name
        // alone, with letters beyond ASCII in both cases and with the characters % and _ that SQL
        // patterns treat as wildcards.
        const std::vector<Row> rows = {
            {"401", "beanco", "Bean Co", "Need a new ROASTER for our CAFÉ", {"m1", "m2"}},
            {"402", "Roastworks", std::nullopt, "Hiring baristas", {"m1"}},
            {"403", "pastry", "Zoë Ärger", "ÉCLAIR shop opening", {"m1"}},
            {"404", "promo", std::nullopt, "50% off_today", {"m1"}},
            {"405", "quiet", std::nullopt, "roast of the week", {"m2"}},
        };
        // Each post is dated one step after the one before it, so newest first means the highest
        // id first.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            TweetData post =
                makePost(rows[i].id, rows[i].handle, at(100 + static_cast<std::int64_t>(i)));
            post.displayName = rows[i].name;
            post.text = rows[i].text;
            for (const auto& monitor : rows[i].monitors)
                ASSERT_TRUE(store
                                .upsertCaughtPost(monitor, post, {"roast"}, MatchStrength::strong,
                                                  "asks", std::nullopt, at(95))
                                .persisted());
        }
    }
    struct Case {
        const char* words;
        const char* monitor;
        std::vector<std::string> found;
    };
    // "roast" finds 402 by its handle and 401 by the word ROASTER in its text. "%" finds just 404,
    // where a wildcard would find all, and "off today" misses the same post because the text has
    // an underscore there. Words that are blank filter nothing.
    const std::vector<Case> cases = {
        {"roast", "m1", {"402", "401"}}, {"  café ", "m1", {"401"}},
        {"éclair", "m1", {"403"}},       {"ZOË ärger", "m1", {"403"}},
        {"@roastworks", "m1", {"402"}},  {"%", "m1", {"404"}},
        {"f_t", "m1", {"404"}},          {"off today", "m1", {}},
        {"roast", "m2", {"405", "401"}}, {" ", "m2", {"405", "401"}},
    };
    LeadStore loaded(root, {}, [] {});
    LeadStore windowed(root, {}, [] {});
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.words) + " in " + c.monitor);
        MonitorFeedRequest request = requests().front();
        request.monitorId = c.monitor;
        request.match = MonitorFeedMatch::all;
        std::vector<std::string> paged;
        std::optional<CaughtPost> after;
        // Pages of one post make the search resume after each hit, and the bound stops a cursor
        // that does not move.
        for (int page = 0; page < 10; ++page) {
            auto window = windowed.feedWindow(request, after, 1, std::string(c.words));
            ASSERT_TRUE(window);
            for (const auto& item : window->items) paged.push_back(item.id());
            if (!window->more) break;
            after = window->items.back().caughtPost;
        }
        EXPECT_EQ(paged, c.found);
        std::vector<std::string> ruled;
        // Blank words give no needle, and then every post passes the rule below.
        const auto needle = FeedTextSearch::needle(c.words);
        for (const auto& item : loaded.feedItems(loaded.feedIds(request)))
            if (!needle || FeedTextSearch::matches(item.caughtPost, *needle))
                ruled.push_back(item.id());
        // The pages are held against two yardsticks, the list written by hand above and the shared
        // matching rule run over the whole feed, so a mistake in one of them does not go
        // unnoticed.
        EXPECT_EQ(paged, ruled);
        EXPECT_EQ(LeadStoreRowReads::caughtPostCount(windowed, request.monitorId, request.match,
                                                     false, false, std::string(c.words)),
                  static_cast<std::int64_t>(c.found.size()));
    }
    EXPECT_EQ(windowed.fullDecodes(), 0);
}

TEST_F(LeadStoreWindowReads, ARefusedSeenMarkChangesNoRow) {
    seed(root);
    const std::string stored = storedText();
    // Set before the store is opened, so the write is refused with this code.
    hookCode = "STORAGE_BACKUP_FAILED";
    auto refused = LeadStoreRowReads::markSeen(*open(), {"305"});
    // A refused write is still an answer: the value is there and holds the error. An empty one
    // would tell the caller to try through the copy instead.
    ASSERT_TRUE(refused);
    ASSERT_FALSE(refused->ok());
    EXPECT_EQ(refused->error().code, "STORAGE_BACKUP_FAILED");
    EXPECT_EQ(notices, 0);
    EXPECT_EQ(storedText(), stored);

    // Cleared so that the second refusal can come from nothing but the lock.
    hookCode.reset();
    // The test holds the write lock itself until it ends, so the store cannot get it however long
    // it waits.
    auto held = FileLock::acquire(lockFile(), std::chrono::milliseconds(1000));
    ASSERT_TRUE(held.ok());
    auto store = open();
    // A short wait lets the refusal come quickly. It is set before the call that has to wait.
    store->setWriteLockTimeout(std::chrono::milliseconds(50));
    auto locked = LeadStoreRowReads::markSeen(*store, {"305"});
    ASSERT_TRUE(locked);
    ASSERT_FALSE(locked->ok());
    EXPECT_EQ(locked->error().code, "STORAGE_LOCK_FAILED");
    EXPECT_EQ(storedText(), stored);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
