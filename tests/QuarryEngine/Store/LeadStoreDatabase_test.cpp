// The database under the lead store: hostile files in its place, and the exchange form (the
// JSON file imported on first use, exported and merged back) kept record for record.

#include <functional>

#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Store/LeadStoreDatabase.h"
#include "tests/QuarryEngine/Store/StoreTestSupport.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using testing::at;
using testing::makeMonitor;
using testing::makePost;
using testing::readBytes;
using testing::writeBytes;
namespace fs = std::filesystem;

// Monitors, a run, enough caught posts to fill many pages, a lead, an account overlay and a
// client mutation record.
void seed(LeadStore& store) {
    // Every step asserts its own success, but a fatal assertion only returns from this function,
    // so a caller carries on with a partly filled store.
    ASSERT_TRUE(store.saveMonitor(makeMonitor("m1", "Roasters", at(0))).ok());
    ASSERT_TRUE(store.saveMonitor(makeMonitor("m2", "Cafes", at(1))).ok());
    MonitorRun run{};
    run.id = "r1";
    run.monitorId = "m1";
    run.startedAt = at(5);
    ASSERT_TRUE(store.saveRun(run).ok());
    ASSERT_TRUE(store.saveClientMutation("cm-1", {"m1", "fp", at(2)}).ok());
    std::vector<CaughtPostUpsert> items;
    // Ids run from 1000 to 1119 and authors from author0 to author6; k = 8, for example, gives
    // post 1008 by author1. The 400 dots per post add 48,000 bytes of filler in total, which is
    // what spreads the records over many pages.
    for (int k = 0; k < 120; ++k) {
        TweetData post = makePost(std::to_string(1000 + k), "author" + std::to_string(k % 7));
        post.text = "Looking for a roaster, post " + std::to_string(k) + std::string(400, '.');
        post.views = k * 10;
        items.push_back(
            CaughtPostUpsert{post, {"roaster"}, MatchStrength::strong, "asks", std::nullopt, {}});
    }
    // All items go in with one call, yet each has its own result, so each is checked.
    for (const auto& r : store.upsertCaughtPosts("m1", items, at(20))) ASSERT_TRUE(r.persisted());
    ASSERT_TRUE(store.setStarred("1003", at(30)).value());
    ASSERT_TRUE(store.setHidden("1004", true).value());
    ASSERT_TRUE(store.setAccountTags("author1", {"Warm"}).ok());
}

class LeadStoreDatabaseTest : public testing::StoreTest {
protected:
    // The bytes of a database the store wrote, with no log beside it.
    std::string goodDatabase() {
        {
            // The inner block destroys the store before the file is read. Bytes copied while it
            // was open could lack changes still held in the log.
            auto store = open();
            seed(*store);
        }
        return readBytes(databaseFile());
    }
};

struct Hostile {
    const char* name;
    // Receives the path to fill and the bytes of a good database. Cases that build their file from
    // nothing ignore the second argument.
    std::function<void(const fs::path& database, const std::string& good)> make;
    // The state expected both from an opened store and from the static inspection of the folder.
    MonitorStoreLoadState state;
};

std::vector<Hostile> hostileFiles() {
    // Adapts a function from good bytes to bad bytes into one that writes the result. The function
    // is captured by value because the returned lambda outlives this call.
    auto bytes = [](std::function<std::string(const std::string&)> f) {
        return [f](const fs::path& database, const std::string& good) {
            writeBytes(database, f(good));
        };
    };
    return {
        {"zero bytes", bytes([](const std::string&) { return std::string(); }),
         MonitorStoreLoadState::decodeFailed},
        {"truncated to its header", bytes([](const std::string& g) { return g.substr(0, 100); }),
         MonitorStoreLoadState::decodeFailed},
        {"truncated", bytes([](const std::string& g) { return g.substr(0, g.size() / 2); }),
         MonitorStoreLoadState::decodeFailed},
        {"zero-filled", bytes([](const std::string& g) { return std::string(g.size(), '\0'); }),
         MonitorStoreLoadState::decodeFailed},
        {"pages overwritten", bytes([](const std::string& g) {
             // Leaves the first 8192 bytes intact, so the header still looks right, then puts 32
             // bytes of 0xff at offset 32 of each 4096-byte step. The first damage covers bytes
             // 8224 to 8255. The loop condition keeps each replacement inside the file, whose size
             // must not change.
             std::string out = g;
             for (std::size_t at = 8192; at + 64 < out.size(); at += 4096)
                 out.replace(at + 32, 32, std::string(32, '\xff'));
             return out;
         }),
         MonitorStoreLoadState::decodeFailed},
        {"another program's database",
         [](const fs::path& database, const std::string&) {
             // Makes a healthy database that simply isn't a lead store. An empty string from the
             // helper means the SQL ran without an error.
             ASSERT_EQ(testing::runSQL(database, "CREATE TABLE notes(body TEXT);"
                                                 "INSERT INTO notes VALUES('mine')"),
                       "");
         },
         MonitorStoreLoadState::decodeFailed},
        {"a newer schema",
         [](const fs::path& database, const std::string& good) {
             // The content stays good and only the version number is raised by one, so the
             // different state can come from nothing but the version.
             writeBytes(database, good);
             ASSERT_EQ(testing::runSQL(database,
                                       "PRAGMA user_version = " +
                                           std::to_string(LeadStoreDatabase::schemaVersion + 1)),
                       "");
         },
         MonitorStoreLoadState::unsupportedSchema},
        {"a folder",
         [](const fs::path& database, const std::string&) { fs::create_directories(database); },
         MonitorStoreLoadState::decodeFailed},
    };
}

TEST_F(LeadStoreDatabaseTest, AnUnreadableDatabaseRefusesEveryWriteAndIsNeverOverwritten) {
    // Both forms are taken before the loop, because each round wipes the folder they came from.
    const std::string good = goodDatabase();
    const std::string exchange = storedText();
    for (const Hostile& hostile : hostileFiles()) {
        SCOPED_TRACE(hostile.name);
        // Clears the whole folder rather than the database alone, so that a log or other file left
        // by the previous case can't affect this one.
        fs::remove_all(root / "Monitors");
        fs::create_directories(root / "Monitors");
        hostile.make(databaseFile(), good);
        // A readable exchange file beside it is not taken instead.
        writeBytes(storeFile(), exchange);
        // A folder has no bytes to compare, so that case only checks afterwards that it is still a
        // folder.
        const bool isFolder = fs::is_directory(databaseFile());
        const std::string before = isFolder ? "" : readBytes(databaseFile());
        // Reset before the store opens, so the zero checks below cover the load as well as the
        // refused writes.
        hookCalls = notices = 0;

        auto store = open();
        EXPECT_EQ(store->loadState(), hostile.state);
        EXPECT_EQ(LeadStore::inspectLoadState(root), hostile.state);
        EXPECT_TRUE(store->monitors().empty());
        // Refused with the cause, naming the file.
        const ErrorEnvelope refused = store->saveMonitor(makeMonitor("m9")).failure().value();
        EXPECT_EQ(refused.code, "STORAGE_NEEDS_RECOVERY");
        EXPECT_TRUE(refused.message.starts_with("Monitor store needs recovery; write blocked: " +
                                                databaseFile().string()))
            << refused.message;
        // Comparing whole envelopes shows that different writes report the same cause, file name
        // included.
        EXPECT_EQ(store->markSeen({"1000"}).failure(), refused);
        EXPECT_EQ(store->setAccountTags("shop", {"x"}).failure(), refused);
        // Every reader is told the same cause instead of an empty store.
        const auto unreadable = store->readFailure();
        ASSERT_TRUE(unreadable);
        EXPECT_EQ(unreadable->code, "STORAGE_NEEDS_RECOVERY");
        EXPECT_NE(unreadable->message.find(databaseFile().string()), std::string::npos);
        // The upsert reports its refusal in the written field of the result, because it also
        // returns a record.
        auto upsert = store->upsertCaughtPost("m1", makePost("1"), {}, MatchStrength::weak,
                                              std::nullopt, std::nullopt, at(0));
        EXPECT_EQ(upsert.written.error().code, "STORAGE_NEEDS_RECOVERY");
        EXPECT_EQ(store->exportedJSON().error().code, "STORAGE_NEEDS_RECOVERY");
        EXPECT_EQ(hookCalls, 0) << "no backup of a failed store";
        EXPECT_EQ(notices, 0);
        if (isFolder)
            EXPECT_TRUE(fs::is_directory(databaseFile()));
        else
            EXPECT_EQ(readBytes(databaseFile()), before);
        EXPECT_EQ(readBytes(storeFile()), exchange);

        // A good database moved into its place loads again.
        fs::remove_all(databaseFile());
        writeBytes(databaseFile(), good);
        EXPECT_EQ(store->loadState(), hostile.state) << "the failed state is sticky";
        // Replacing the file isn't enough; the open store has to be told to load again before it
        // accepts writes.
        EXPECT_EQ(store->reloadFromDisk(), MonitorStoreLoadState::loaded);
        EXPECT_TRUE(store->saveMonitor(makeMonitor("m9")).ok());
        // Two seeded monitors plus "m9", counted by a freshly opened store, so the number comes
        // from disk.
        EXPECT_EQ(open()->monitors().size(), 3u);
    }
}

// The exchange file as the JSON store wrote it is imported on the first write, which then
// leaves exactly what the JSON store would have written for the same change.
TEST_F(LeadStoreDatabaseTest, TheFirstWriteImportsTheExchangeFileAndKeepsItsForm) {
    // Seeding happens under a separate root, which leaves the main one without a database.
    // Otherwise the exchange file would not be read at all.
    const fs::path other = root / "Other";
    LeadStorePayload payload;
    {
        LeadStore scratch(other, {}, [] {});
        seed(scratch);
        payload = CoreJSON::decode<LeadStorePayload>(scratch.exportedJSON().value());
    }
    ASSERT_EQ(payload.caughtPosts.size(), 120u);
    // Encoding the decoded payload again puts the text in the encoder's own form, so later
    // comparisons can be exact.
    const std::string text = CoreJSON::encode(payload);
    writeBytes(storeFile(), text);

    auto store = open();
    EXPECT_TRUE(testing::sameText(store->exportedJSON().value(), text))
        << "read as the store before any write";
    EXPECT_FALSE(fs::exists(databaseFile())) << "reads write nothing";
    // This is the first write, so it has to import all the records before it applies its own
    // change.
    ASSERT_TRUE(store->setHidden("1010", true).value());
    ASSERT_TRUE(fs::is_regular_file(databaseFile()));

    // The expected result is worked out by hand from the same payload: one flag changed and the
    // revision raised by exactly one. An import that counted as a write of its own would show up
    // as a higher revision.
    payload.caughtPosts.at("1010").hidden = true;
    payload.revision = *payload.revision + 1;
    const std::string written = CoreJSON::encode(payload);
    EXPECT_TRUE(testing::sameText(store->exportedJSON().value(), written));
    EXPECT_EQ(storedText(), written) << "a fresh store reads the same from the database";
    EXPECT_EQ(readBytes(LeadStore::importedExchangeFilePath(root)), text)
        << "the exchange file is kept as it was, under its imported name";
    EXPECT_FALSE(fs::exists(storeFile()));

    // Once the database is there, the exchange file is no longer read.
    writeBytes(storeFile(), "{ not json");
    EXPECT_EQ(storedText(), written);
    EXPECT_EQ(open()->loadState(), MonitorStoreLoadState::loaded);
}

TEST_F(LeadStoreDatabaseTest, AnImportMergesAndAnExportImportedElsewhereGivesTheSameRecords) {
    auto store = open();
    seed(*store);
    const std::string exported = store->exportedJSON().value();
    const fs::path file = root / "export.json";
    writeBytes(file, exported);

    // Into an empty store: every record, nothing else.
    const fs::path other = root / "Other";
    LeadStore copy(other, {}, [] {});
    auto imported = copy.importJSON(file);
    ASSERT_TRUE(imported.ok());
    EXPECT_EQ(imported.value().state, MonitorStoreLoadState::loaded);
    auto original = CoreJSON::decode<LeadStorePayload>(exported);
    // Counts records of all six kinds. The revision is not a record and is left out.
    const auto records = static_cast<std::int64_t>(
        original.monitors.size() + original.runs.size() + original.caughtPosts.size() +
        original.leads.size() + original.accountOverlays.size() + original.clientMutations.size());
    EXPECT_EQ(imported.value().counts.added, records);
    auto again = CoreJSON::decode<LeadStorePayload>(copy.exportedJSON().value());
    // The copy counts its own writes, and a whole import is one write, so it stands at 1. The
    // original's number is then put in so that the remaining content can be compared as a whole.
    EXPECT_EQ(again.revision, 1);
    again.revision = original.revision;
    EXPECT_EQ(again, original);
    // A new store on the copy's folder reads from disk, so equal feeds show that the import was
    // saved and not just held in memory.
    EXPECT_EQ(LeadStore(other, {}, [] {}).feed(MonitorFeedRequest{}), store->feed({}));

    // Into a store that moved on since the export: its change is kept, the others stay.
    ASSERT_TRUE(copy.saveMonitor(makeMonitor("m3", "Bakeries", at(3))).ok());
    // The export has 1004 hidden, and this later change in the copy contradicts it. Monitor "m3"
    // is absent from the file.
    ASSERT_TRUE(copy.setHidden("1004", false).value());
    notices = 0;
    auto merged = copy.importJSON(file);
    ASSERT_TRUE(merged.ok());
    // The counts cover the records in the file: 1004 is the one kept and the others are unchanged.
    // "m3" appears in neither number.
    EXPECT_EQ(merged.value().counts, (LeadStoreImportCounts{.kept = 1, .unchanged = records - 1}));
    EXPECT_FALSE(copy.caughtPost("1004")->hidden) << "an older export never reverts a change";
    EXPECT_TRUE(copy.monitor("m3"));

    // Again, nothing changes and nothing is written.
    const std::int64_t revision = copy.revision();
    EXPECT_EQ(copy.importJSON(file).value().counts,
              (LeadStoreImportCounts{.kept = 1, .unchanged = records - 1}));
    EXPECT_EQ(copy.revision(), revision);

    // A file that does not decode changes nothing.
    writeBytes(root / "bad.json", exported.substr(0, exported.size() / 2));
    // Cut in half, the JSON is incomplete. The import still returns a value, so callers have to
    // look at its state and not only at ok().
    EXPECT_EQ(copy.importJSON(root / "bad.json").value().state,
              MonitorStoreLoadState::decodeFailed);
    EXPECT_EQ(copy.importJSON(root / "absent.json").value().state,
              MonitorStoreLoadState::missingNewStore);
    EXPECT_EQ(copy.revision(), revision);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
