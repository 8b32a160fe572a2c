// An import merges: the newer record under a key wins, an older export never reverts what the
// store holds, every record is checked before any is written (a refused one is listed and
// nothing of it taken in), the monitors stay within their limit, and a long import goes in
// pieces that other writers get between, all of them put back when it fails part way.

#include <sys/file.h>
#include <sys/stat.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Platform/FileLock.h"
#include "QuarryEngine/Store/ImportedRecordRules.h"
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

// Drives imports end to end against a store in a temporary folder: seed it, export it, alter the
// decoded payload, write that beside the store and import it back. Results are read from the
// import's counts and refusals, and mostly again through a second store opened on the same root,
// which shows what reached the disk. The fixture for imports in pieces runs the import on its own
// thread and steps in between commits using two separate locks: the store's write lock, and a lock
// on a small note file carrying the percentage done. Tests that share a changing store depend on
// taking their exports before the edits they compare against.
class LeadStoreImportMergeTest : public testing::StoreTest {
protected:
    // One monitor, `posts` caught posts, every fifth starred as a lead.
    void seed(LeadStore& store, int posts = 20) {
        // The fatal assertions need a void function, and a failing one ends the seeding, not the
        // test that called it.
        ASSERT_TRUE(store.saveMonitor(makeMonitor("m1", "Roasters", at(0))).ok());
        std::vector<CaughtPostUpsert> items;
        for (int k = 0; k < posts; ++k)
            items.push_back(CaughtPostUpsert{makePost(std::to_string(1000 + k)),
                                             {"roaster"},
                                             MatchStrength::strong,
                                             "asks",
                                             std::nullopt,
                                             {}});
        for (const auto& r : store.upsertCaughtPosts("m1", items, at(20)))
            ASSERT_TRUE(r.persisted());
        // With the default 20 posts, ids 1000 to 1019, this stars 1000, 1005, 1010 and 1015; with
        // 5 posts, just 1000. Tests that name a lead rely on these ids.
        for (int k = 0; k < posts; k += 5)
            ASSERT_TRUE(store.setStarred(std::to_string(1000 + k), at(30)).value());
    }
    // Gives a decoded copy, detached from the store, so a test can edit it freely before writing
    // it out as an exchange file.
    LeadStorePayload exported(LeadStore& store) {
        return CoreJSON::decode<LeadStorePayload>(store.exportedJSON().value());
    }
    fs::path write(const LeadStorePayload& payload, const std::string& name = "file.json") {
        // The file lies next to the root, not under it, so the exchange file is not part of the
        // store's own folder. Two writes under one name in a test replace each other.
        const fs::path file = root.parent_path() / (root.filename().string() + "-" + name);
        writeBytes(file, CoreJSON::encode(payload));
        files.push_back(file);
        return file;
    }
    void TearDown() override {
        // These files are outside the root and are tracked here for that reason. A path listed
        // twice does no harm: removing a file that is gone returns false and does not throw.
        for (const auto& file : files) fs::remove(file);
        StoreTest::TearDown();
    }
    std::vector<fs::path> files;
};

TEST_F(LeadStoreImportMergeTest, AnOlderExportKeepsTheStoresNewerEditsAndANewerFileWins) {
    auto store = open();
    seed(*store);
    // Taken before the three edits below, so it holds the older state of exactly those three
    // records.
    const LeadStorePayload old = exported(*store);
    const fs::path oldFile = write(old, "old.json");
    // Edited after the export: a tag, an archive, a renamed monitor.
    ASSERT_TRUE(store->setLeadTags("1000", {"hot"}, at(100)).ok());
    ASSERT_TRUE(store->archive("1005", std::string("called back"), at(101)).ok());
    ASSERT_TRUE(store
                    ->updateMonitor("m1",
                                    [](Monitor& m) {
                                        m.name = "Roasters, renamed";
                                        m.revision += 1;
                                        m.updatedAt = at(102);
                                        return true;
                                    })
                    .ok());
    const std::string before = store->exportedJSON().value();

    const auto imported = store->importJSON(oldFile);
    ASSERT_TRUE(imported.ok());
    const std::int64_t records = static_cast<std::int64_t>(
        old.monitors.size() + old.caughtPosts.size() + old.leads.size() + old.runs.size() +
        old.accountOverlays.size() + old.clientMutations.size());
    // The three kept records are the leads 1000 and 1005 and the monitor m1, each edited after the
    // export. All others in the file equal the store's and count as unchanged.
    EXPECT_EQ(imported.value().counts,
              (LeadStoreImportCounts{.kept = 3, .unchanged = records - 3}));
    EXPECT_TRUE(imported.value().refused.empty());
    // The payload carries the store's revision as well, so equal text also means that an import
    // with nothing to take in leaves the revision where it was.
    EXPECT_TRUE(testing::sameText(store->exportedJSON().value(), before)) << "nothing reverted";
    EXPECT_TRUE(testing::sameText(LeadStore(root, {}, [] {}).exportedJSON().value(), before));
    EXPECT_EQ(store->lead("1000")->tags, std::vector<std::string>{"hot"});
    EXPECT_TRUE(store->lead("1005")->archivedAt);

    // A file newer than the store: its records win, a record new to the store is added.
    LeadStorePayload newer = exported(*store);
    newer.leads.at("1000").tags = {"warm"};
    // Later than the store's own edit of this lead at(100), so the file's tags replace "hot".
    newer.leads.at("1000").updatedAt = at(200);
    newer.monitors.at("m1").name = "Roasters, from the laptop";
    // The revision alone goes up; updatedAt stays as the store exported it. The monitor therefore
    // wins by its revision, unlike the leads here, whose updatedAt is moved.
    newer.monitors.at("m1").revision += 1;
    Monitor extra = makeMonitor("m2", "Bakeries", at(5));
    newer.monitors.emplace("m2", extra);
    // Older than the store's own: kept.
    newer.leads.at("1005").archivedAt.reset();
    // Later than the starring at(30) but earlier than the archiving at(101). The file's version
    // without archivedAt must lose to the last edit, or the import would bring the lead back from
    // the archive.
    newer.leads.at("1005").updatedAt = at(50);
    const auto merged = store->importJSON(write(newer, "newer.json"));
    ASSERT_TRUE(merged.ok());
    // The file has one record more than the first, m2. Added is m2, updated are lead 1000 and m1,
    // kept is lead 1005: four in all, so records + 1 - 4 = records - 3 stay unchanged.
    EXPECT_EQ(
        merged.value().counts,
        (LeadStoreImportCounts{.added = 1, .updated = 2, .kept = 1, .unchanged = records - 3}));
    LeadStore fresh(root, {}, [] {});
    EXPECT_EQ(fresh.lead("1000")->tags, std::vector<std::string>{"warm"});
    EXPECT_TRUE(fresh.lead("1005")->archivedAt);
    EXPECT_EQ(fresh.monitor("m1")->name, "Roasters, from the laptop");
    EXPECT_TRUE(fresh.monitor("m2"));
}

TEST_F(LeadStoreImportMergeTest, HostileRecordsAreRefusedListedAndNothingOfThemTakenIn) {
    auto store = open();
    seed(*store, 5);
    const LeadStorePayload base = exported(*store);
    const Monitor good = base.monitors.at("m1");
    const CaughtPost post = base.caughtPosts.at("1001");
    const HarvestedLead lead = base.leads.at("1000");
    // One refused record: where it goes in the payload, the key it goes under and the exact reason
    // expected back. `add` receives the key, so the record and the later lookup cannot drift
    // apart.
    struct Case {
        const char* name;
        std::string member;
        std::string key;
        std::string reason;
        std::function<void(LeadStorePayload&, const std::string&)> add;
    };
    auto monitorUnder = [&](std::string id) {
        // Copies its captures because `id` is a parameter of the outer lambda and is gone once
        // that returns, while this one is kept in the case table and called later.
        return [=](LeadStorePayload& p, const std::string& key) {
            Monitor m = good;
            m.id = id;
            p.monitors.insert_or_assign(key, m);
        };
    };
    auto postUnder = [&](std::string id) {
        return [=](LeadStorePayload& p, const std::string& key) {
            CaughtPost c = post;
            c.id = id;
            p.caughtPosts.insert_or_assign(key, c);
        };
    };
    // Each record is a copy of a valid one with a single thing wrong, so the reason can be pinned
    // to one rule. The NUL strings give their length, since a plain literal would end at the NUL
    // and become "a". Keys within a member are distinct; a repeated one would overwrite an earlier
    // case and upset the refused count.
    const Case cases[] = {
        {"an empty id", "monitors", "", "its key is empty", monitorUnder("")},
        {"a NUL", "monitors", std::string("a\0b", 3),
         "its key holds a control character or line break", monitorUnder(std::string("a\0b", 3))},
        {"a line break", "monitors", "x\ny", "its key holds a control character or line break",
         monitorUnder("x\ny")},
        {"a path", "monitors", "../../etc/passwd", "its key holds a slash",
         monitorUnder("../../etc/passwd")},
        {"a key that is not its id", "monitors", "ghost", "its id differs from its key",
         monitorUnder("m1")},
        {"a post not under its id", "caughtPosts", "2001", "its id differs from its key",
         postUnder("2002")},
        {"a post of a monitor with a bad id", "caughtPosts", "2003",
         "a monitor id holds a control character or line break",
         [&](LeadStorePayload& p, const std::string& key) {
             CaughtPost c = post;
             c.id = key;
             // Key and id agree here, so the record passes that rule and the fault is found in the
             // list of monitor ids it refers to.
             c.monitorIds = {"m1\r"};
             p.caughtPosts.insert_or_assign(key, c);
         }},
        {"a lead whose post id climbs", "leads", "2004", "its post id holds a slash",
         [&](LeadStorePayload& p, const std::string& key) {
             HarvestedLead l = lead;
             l.id = key;
             // Again key and id agree; just the reference to the post is bad, which shows that a
             // lead's postId is checked in its own right.
             l.postId = "../2004";
             p.leads.insert_or_assign(key, l);
         }},
        {"a monitor a create refuses", "monitors", "m-bad",
         "MONITOR_NAME_INVALID: name must be one line of text without control characters or "
         "line breaks.",
         [&](LeadStorePayload& p, const std::string& key) {
             Monitor m = good;
             m.id = key;
             // A well-formed id with a name a create would turn down. The reason expected for it
             // carries the error code as well as the message.
             m.name = "Leads\r\nBcc: everyone@example.com";
             p.monitors.insert_or_assign(key, m);
         }},
    };
    // Starts empty, not from the export, so the counts cover the nine bad records and the two good
    // ones and nothing else.
    LeadStorePayload file;
    for (const Case& c : cases) c.add(file, c.key);
    // Beside them, good records: a new monitor and a new post.
    file.monitors.emplace("m2", makeMonitor("m2", "Bakeries", at(5)));
    CaughtPost added = post;
    // The id has to match the key "3000", or this record would be refused like the post under
    // 2001.
    added.id = added.post.postId = "3000";
    file.caughtPosts.emplace("3000", added);
    const std::string before = store->exportedJSON().value();

    const auto imported = store->importJSON(write(file));
    ASSERT_TRUE(imported.ok());
    EXPECT_EQ(imported.value().counts,
              (LeadStoreImportCounts{.added = 2, .refused = std::size(cases)}));
    // Keyed by member and key so that the check does not depend on the order in which refusals are
    // listed. The map would hide a record listed twice.
    std::map<std::pair<std::string, std::string>, std::string> refused;
    for (const auto& r : imported.value().refused) refused[{r.member, r.key}] = r.reason;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(refused.contains({c.member, c.key}));
        EXPECT_EQ(refused.at({c.member, c.key}), c.reason);
    }
    LeadStorePayload after = exported(*store);
    LeadStorePayload expected = CoreJSON::decode<LeadStorePayload>(before);
    after.monitors.erase("m2");
    after.caughtPosts.erase("3000");
    // Taking in the two good records moves the store's revision, so it is evened out before the
    // whole payloads are compared. With m2 and 3000 removed, any other difference comes from a
    // refused record.
    after.revision = expected.revision;
    EXPECT_EQ(after, expected) << "no refused record, nor part of one, was taken in";
    EXPECT_TRUE(store->monitor("m2"));
    EXPECT_TRUE(store->caughtPost("3000"));
    EXPECT_EQ(store->monitors().size(), 2u);
}

TEST_F(LeadStoreImportMergeTest, MonitorsBeyondTheLimitAreRefusedWhole) {
    constexpr int limit = static_cast<int>(ImportedRecordRules::monitorLimit);
    // A store of 990 monitors, written as one database.
    LeadStorePayload held;
    for (int m = 0; m < limit - 10; ++m) {
        const std::string id = "held-" + std::to_string(m);
        held.monitors.emplace(id, makeMonitor(id, "Held " + std::to_string(m), at(m)));
    }
    fs::create_directories(databaseFile().parent_path());
    // Writes all 990 monitors in one go, with no store open yet; the store opened below then
    // starts from them.
    ASSERT_TRUE(LeadStoreDatabase::create(databaseFile(), held).ok());
    auto fileOf = [&](int first, int count) {
        LeadStorePayload file;
        for (int m = first; m < first + count; ++m) {
            const std::string id = "new-" + std::to_string(m);
            file.monitors.emplace(id, makeMonitor(id, "New " + std::to_string(m), at(m)));
        }
        // First id and count are both in the name, so the files of the two cases exist side by
        // side.
        return write(file, "monitors-" + std::to_string(first) + "-" + std::to_string(count));
    };
    auto store = open();
    const std::string before = store->exportedJSON().value();
    struct Case {
        const char* name;
        fs::path file;
        std::string message;
    };
    // The first file has 1001 monitors and is too large by itself. The second has 11, which is
    // fine alone, but 990 + 11 = 1001 goes one over.
    const Case cases[] = {
        {"more than a store holds in the file alone", fileOf(0, limit + 1),
         "holds more than 1000 monitors, the most one store holds."},
        {"more with the store's own", fileOf(0, 11),
         "Nothing imported: the store would hold 1001 monitors, and holds at most 1000."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto imported = store->importJSON(c.file);
        ASSERT_FALSE(imported.ok());
        EXPECT_EQ(imported.error().code, "MONITOR_LIMIT_REACHED");
        // Compared at the end only, leaving room for whatever the message puts before the tested
        // words.
        EXPECT_TRUE(imported.error().message.ends_with(c.message)) << imported.error().message;
        EXPECT_TRUE(testing::sameText(store->exportedJSON().value(), before));
    }
    // Up to the limit, and a monitor the store holds already counts once.
    LeadStorePayload file;
    for (int m = 0; m < 10; ++m) {
        const std::string id = "new-" + std::to_string(m);
        file.monitors.emplace(id, makeMonitor(id, "New", at(m)));
    }
    // A copy of what the store holds. The total is 990 + 10 = 1000; counting held-0 a second time
    // would make 1001 and refuse the file.
    file.monitors.emplace("held-0", held.monitors.at("held-0"));
    const auto imported = store->importJSON(write(file, "fits.json"));
    ASSERT_TRUE(imported.ok()) << imported.error().message;
    EXPECT_EQ(imported.value().counts, (LeadStoreImportCounts{.added = 10, .unchanged = 1}));
    EXPECT_EQ(store->monitors().size(), ImportedRecordRules::monitorLimit);
}

// A store holding 60 posts and an exchange file changing 40 of them (and adding 20), imported
// 10 records a piece.
class LeadStoreImportPiecesTest : public LeadStoreImportMergeTest {
protected:
    void SetUp() override {
        LeadStoreImportMergeTest::SetUp();
        auto store = open();
        seed(*store, 60);
        LeadStorePayload file = exported(*store);
        // Leaves the posts as the records to import, so that `records` is the number of posts and
        // the counts can be worked out from it.
        file.monitors.clear();
        file.leads.clear();
        file.accountOverlays.clear();
        for (auto it = file.caughtPosts.begin(); it != file.caughtPosts.end();) {
            // Of the ids 1000 to 1059, the 20 from 1002 to 1059 that divide by 3 are dropped,
            // leaving 40. Post 1001 stays, and the tests below look at it.
            if (std::stoi(it->first) % 3 == 0) {
                it = file.caughtPosts.erase(it);
                continue;
            }
            // Later than the seeding at(20), which makes the file's version the newer one, so it
            // replaces the store's.
            it->second.lastCaughtAt = at(500);
            it->second.matchReason = "asks again";
            ++it;
        }
        for (int k = 0; k < 20; ++k) {
            CaughtPost post = file.caughtPosts.begin()->second;
            // Ids 5000 to 5019 are new to the store. Id and key are set together because an import
            // refuses a post whose id differs from its key. In all 40 + 20 = 60 records, six
            // pieces of ten.
            post.id = post.post.postId = std::to_string(5000 + k);
            file.caughtPosts.emplace(post.id, post);
        }
        records = static_cast<std::int64_t>(file.caughtPosts.size());
        exchange = write(file, "pieces.json");
        before = store->exportedJSON().value();
    }
    std::optional<std::int64_t> percentNoted() {
        const int fd = ::open((root / "Monitors" / ".monitor-store.import").c_str(), O_RDONLY);
        if (fd < 0) return std::nullopt;
        // A running import holds an exclusive lock on the note, so a shared one that is not
        // granted means it is still going. This works within one process too, as flock treats
        // separately opened descriptors as separate holders. If the lock is granted, closing the
        // descriptor gives it back.
        const bool running = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
        char text[32] = {};
        const auto n = ::pread(fd, text, sizeof text - 1, 0);
        ::close(fd);
        // A percentage left in the file by an import that has ended does not count, nor does an
        // empty note.
        if (!running || n <= 0) return std::nullopt;
        return std::stoll(text);
    }
    // Waits (at most a minute) for the import to note that it is part way, then takes the
    // store's lock between two of its pieces.
    FileLock betweenPieces() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        // No note and a note of 0 are treated alike: both mean that the import is not yet part
        // way.
        while (!percentNoted().value_or(0)) {
            // Throws because gtest's fatal assertions cannot be used in a function that returns a
            // value.
            if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("no piece");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The import holds this lock while it writes a piece, so the call waits for the piece to
        // end. The caller owns the lock returned, and the import stands still until it is
        // released.
        auto lock = FileLock::acquire(lockFile(), std::chrono::minutes(1));
        if (!lock) throw std::runtime_error("no lock");
        return std::move(lock).value();
    }
    fs::path exchange;
    std::string before;
    std::int64_t records = 0;
};

TEST_F(LeadStoreImportPiecesTest, OtherWritersGetTheStoreBetweenPieces) {
    auto importer = open();
    importer->setImportPieceRecords(10);
    // launch::async is needed: a deferred call would not start before get(), and the wait for a
    // first piece would run out. The future's destructor also waits for the import, so an
    // assertion that returns early does not destroy the store under it.
    auto imported = std::async(std::launch::async, [&] { return importer->importJSON(exchange); });
    {
        // Must go out of scope before get() below, since the import cannot finish while this lock
        // is held.
        FileLock held = betweenPieces();
        const auto percent = percentNoted();
        ASSERT_TRUE(percent);
        EXPECT_GT(*percent, 0);
        EXPECT_LT(*percent, 100);
        // The import waits meanwhile; a write in its place is this one.
        ASSERT_EQ(imported.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    }
    // A writer in another store object gets in between pieces too.
    LeadStore other(root, {}, [] {});
    ASSERT_TRUE(other.saveMonitor(makeMonitor("m9", "Between", at(9))).ok());
    const auto answer = imported.get();
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    // The monitor saved by the other store is not a record of the file, so it appears in no count:
    // 20 added and 40 updated.
    EXPECT_EQ(answer.value().counts, (LeadStoreImportCounts{.added = 20, .updated = records - 20}));
    LeadStore fresh(root, {}, [] {});
    EXPECT_EQ(fresh.caughtPost("1001")->matchReason, "asks again");
    EXPECT_TRUE(fresh.caughtPost("5019"));
    EXPECT_TRUE(fresh.monitor("m9"));
    EXPECT_FALSE(percentNoted()) << "no import is noted as running once it ended";
}

TEST_F(LeadStoreImportPiecesTest, AFailurePartWayPutsBackEveryPieceButAnotherWritersChange) {
    auto importer = open();
    importer->setImportPieceRecords(10);
    auto imported = std::async(std::launch::async, [&] { return importer->importJSON(exchange); });
    std::string changedByOther;
    {
        FileLock held = betweenPieces();
        // Under the lock, as another writer would: a post the import wrote is changed again.
        LeadStore reader(root, {}, [] {});
        ASSERT_EQ(reader.caughtPost("1001")->matchReason, "asks again")
            << "the first piece is committed";
        // The file changes under the import: the import must not stand.
        std::string text = readBytes(exchange);
        // A trailing newline leaves the JSON's meaning as it was, so what the import reacts to is
        // the file having changed, not its records.
        writeBytes(exchange, text + "\n");
        // Released early because setHidden takes the same lock through another store object and
        // would otherwise wait on this scope.
        held.unlock();
        LeadStore other(root, {}, [] {});
        ASSERT_TRUE(other.setHidden("1001", true).value());
        changedByOther = other.exportedJSON().value();
    }
    const auto answer = imported.get();
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().code, "STORAGE_WRITE_FAILED");
    EXPECT_NE(answer.error().message.find("the file changed while it was imported"),
              std::string::npos)
        << answer.error().message;
    LeadStorePayload after = CoreJSON::decode<LeadStorePayload>(storedText());
    LeadStorePayload expected = CoreJSON::decode<LeadStorePayload>(before);
    // The post another writer changed after the import wrote it keeps that change.
    EXPECT_TRUE(after.caughtPosts.at("1001").hidden);
    // The record is left whole, with the import's own matchReason next to the other writer's
    // hidden flag. Putting back the old version would have lost the hiding.
    EXPECT_EQ(after.caughtPosts.at("1001").matchReason, "asks again");
    after.caughtPosts.erase("1001");
    expected.caughtPosts.erase("1001");
    // The revision is not put back along with the records, so it is left out of the comparison, as
    // is post 1001, checked above.
    after.revision = expected.revision;
    EXPECT_EQ(after, expected) << "every other record is as before the import";
    // Undoing covers additions too: a post the import brought in is removed, not just changed ones
    // restored.
    EXPECT_EQ(LeadStore(root, {}, [] {}).caughtPost("5000"), std::nullopt);
}

TEST_F(LeadStoreImportMergeTest, AWriterWaitingOnAnImportSaysSo) {
    auto store = open();
    seed(*store, 1);
    // An import holds the store and notes how far it is.
    const fs::path notePath = root / "Monitors" / ".monitor-store.import";
    const int note = ::open(notePath.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(note, 0);
    // Plays the running import: the exclusive lock says one is at work, the text says how far. The
    // store's write lock, taken next, is what holds the writer up.
    ASSERT_EQ(::flock(note, LOCK_EX), 0);
    ASSERT_EQ(::pwrite(note, "40\n", 3, 0), 3);
    auto held = FileLock::acquire(lockFile());
    ASSERT_TRUE(held);

    LeadStore writer(root, {}, [] {});
    std::vector<std::string> notices;
    writer.setLockWaitNotice([&](const std::string& notice) { notices.push_back(notice); });
    // Long enough for the notice to be given during the wait, and short enough that the save then
    // fails and its message can be checked.
    writer.setWriteLockTimeout(std::chrono::milliseconds(1500));
    const auto saved = writer.saveMonitor(makeMonitor("m2", "Waiting", at(2)));
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().code, "STORAGE_LOCK_FAILED");
    EXPECT_NE(saved.error().message.find("an import is running, 40 % done"), std::string::npos)
        << saved.error().message;
    // Compared as a whole list, so the notice must come exactly once in the wait, not at every
    // retry.
    EXPECT_EQ(notices, std::vector<std::string>{"an import is running, 40 % done; waiting for it "
                                                "to let go"});

    // Without an import, a writer held up says nothing of one.
    ::close(note);
    notices.clear();
    const auto plain = writer.saveMonitor(makeMonitor("m2", "Waiting", at(2)));
    ASSERT_FALSE(plain.ok());
    EXPECT_EQ(plain.error().message.find("import"), std::string::npos) << plain.error().message;
    EXPECT_TRUE(notices.empty());
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
