// A store that has read nothing yet stars or hides a post on its rows alone, and what it answers
// and writes is what a store holding every record answers and writes.

#include <functional>

#include <gtest/gtest.h>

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
    EXPECT_EQ(afterInPlace.exportedJSON().value(), afterLoaded.exportedJSON().value());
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
    ASSERT_EQ(testing::runSQL(databaseFile(), "DROP INDEX caught_posts_by_account;"
                                              "ALTER TABLE caught_posts DROP COLUMN account;"
                                              "PRAGMA user_version = 1"),
              "");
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

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
