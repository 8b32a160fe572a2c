// The exchange form read from the database a row at a time is, byte for byte, what the encoder
// of the whole copy writes; and a store that holds no copy saves, changes and deletes monitors
// on their rows alone, leaving what a store holding every record leaves.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Store/LeadStoreDatabase.h"
#include "QuarryEngine/Store/LeadStoreRowReads.h"
#include "tests/QuarryEngine/Store/StoreTestSupport.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using testing::at;
using testing::makeMonitor;
using testing::makePost;
using testing::readBytes;
using testing::runSQL;
using testing::writeBytes;
namespace fs = std::filesystem;

// Thousands of records of every kind, with text the writer escapes ("/", controls) or keeps
// (non-ASCII), absent optional fields and numbers of every size; m2 shares some posts with m1.
void seedMany(LeadStore& store, int posts) {
    // The checks below use ASSERT_, which gtest allows only in functions returning void, so this
    // helper hands nothing back. Callers must pass at least 8 posts, because post 100007 is hidden
    // further down and has to exist by then.
    ASSERT_TRUE(store.saveMonitor(makeMonitor("m1", "Roasters \u00e9/\u2603", at(0))).ok());
    ASSERT_TRUE(store.saveMonitor(makeMonitor("m2", "Cafes", at(1))).ok());
    for (int k = 0; k < 40; ++k) {
        MonitorRun run{};
        run.id = "r" + std::to_string(k);
        run.monitorId = k % 2 ? "m1" : "m2";
        run.startedAt = at(5 + k);
        ASSERT_TRUE(store.saveRun(run).ok());
    }
    ASSERT_TRUE(store.saveClientMutation("cm-1", {"m1", "fp", at(2)}).ok());
    for (const char* monitor : {"m1", "m2"}) {
        std::vector<CaughtPostUpsert> items;
        // m1 takes all the posts and m2 those whose k divides by 3, under the same ids. With 3000
        // posts m2 upserts 1000 that m1 already has, so the store ends with 3000 records and not
        // 4000.
        for (int k = 0; k < posts; ++k) {
            if (std::string(monitor) == "m2" && k % 3 != 0) continue;
            TweetData post = makePost(std::to_string(100000 + k), "author" + std::to_string(k % 97),
                                      k % 11 ? std::optional<Timestamp>(at(k)) : std::nullopt);
            post.text = "Need a roaster \u2615 / post " + std::to_string(k) + "\t\x01" +
                        std::string(static_cast<std::size_t>(k % 300), 'x');
            // The braces make the product 64-bit. From k = 2148 the value, 2148006444, no longer
            // fits a signed 32-bit integer, so the larger seeds also check that wide numbers
            // survive the export. Posts whose k divides by 5 keep what makePost gave them.
            if (k % 5) post.views = std::int64_t{k} * 1000003;
            items.push_back(
                CaughtPostUpsert{post,
                                 {"roaster"},
                                 k % 4 ? MatchStrength::strong : MatchStrength::weak,
                                 k % 2 ? std::optional<std::string>("asks") : std::nullopt,
                                 std::nullopt,
                                 {}});
        }
        for (const auto& r : store.upsertCaughtPosts(monitor, items, at(20)))
            ASSERT_TRUE(r.persisted());
    }
    // Starring is what gives the store its leads: ids 100000, 100050, 100100 and so on, 60 of them
    // for 3000 posts. The import test relies on 100050 being among them.
    for (int k = 0; k < posts; k += 50)
        ASSERT_TRUE(store.setStarred(std::to_string(100000 + k), at(30)).value());
    ASSERT_TRUE(store.setHidden("100007", true).value());
    ASSERT_TRUE(store.setAccountTags("author1", {"Warm"}).ok());
    ASSERT_TRUE(store.setAccountNote("author2", "met at the fair").ok());
}

// What a streamed export handed over: the accepted pieces joined in order, how many there were,
// and the size of the biggest. The last two let a test tell real streaming from one large write.
struct Pieces {
    std::string text;
    std::size_t count = 0;
    std::size_t largest = 0;
};

// Runs the export with a callback that collects pieces and returns false to stop it. The default
// stopAfter is the largest size_t, which the count does not reach, so the export runs to its end.
Result<void> exportInPieces(LeadStore& store, Pieces& out,
                            std::size_t stopAfter = static_cast<std::size_t>(-1)) {
    return store.exportJSON([&](std::string_view piece) {
        // The test comes before the append, so a refused piece is neither kept nor counted. With
        // stopAfter 2, pieces one and two are stored and the third call returns false.
        if (out.count == stopAfter) return false;
        out.text += piece;
        ++out.count;
        out.largest = std::max(out.largest, piece.size());
        return true;
    });
}

class LeadStoreExportTest : public testing::StoreTest {};

TEST_F(LeadStoreExportTest, AStreamedExportIsTheWholeCopysTextAPieceAtATime) {
    {
        // The inner scope closes the seeding store before the database is opened directly, so the
        // reference is read from what was stored and not from that store's memory.
        auto store = open();
        seedMany(*store, 3000);
    }
    // The reference: every record decoded whole and written by the shared encoder.
    auto opened = LeadStoreDatabase::open(databaseFile(), std::chrono::milliseconds(5000));
    ASSERT_EQ(opened.status, LeadStoreDatabase::Status::ok);
    auto whole = opened.database->load();
    ASSERT_TRUE(whole.ok());
    ASSERT_EQ(whole.value().caughtPosts.size(), 3000u);
    ASSERT_FALSE(whole.value().leads.empty());
    ASSERT_FALSE(whole.value().accountOverlays.empty());
    const std::string expected = CoreJSON::encode(whole.value());
    // The direct handle is dropped before a store opens the same file; the expected text is
    // already a string of its own and does not need it.
    opened.database.reset();

    auto fresh = open();
    Pieces streamed;
    ASSERT_TRUE(exportInPieces(*fresh, streamed).ok());
    EXPECT_EQ(streamed.text, expected);
    EXPECT_EQ(fresh->fullDecodes(), 0) << "the export read no copy of the store";
    EXPECT_GT(streamed.count, 10u) << "the text went out in pieces";
    // The limit is 131072 bytes. The runs of 'x' in the 3000 posts alone add up to 448500
    // characters (ten rounds of 0 to 299), so an export sent as one piece would fail here.
    EXPECT_LT(streamed.largest, std::size_t{1} << 17) << "no piece holds much more than a record";

    // A store holding its copy gives the same text, and so does the text made whole.
    ASSERT_FALSE(fresh->allLeads().empty());
    // allLeads made the store decode everything, which moves the counter from 0 to 1. Without this
    // check the next export might still be streaming from rows, and the second path would go
    // untested.
    ASSERT_EQ(fresh->fullDecodes(), 1);
    Pieces held;
    ASSERT_TRUE(exportInPieces(*fresh, held).ok());
    EXPECT_EQ(held.text, expected);
    EXPECT_TRUE(testing::sameText(fresh->exportedJSON().value(), expected));

    // An empty store (no records of any kind, no revision yet written) too.
    fs::remove_all(root / "Monitors");
    auto empty = open();
    // Saving a monitor and deleting it again leaves a store that has been written to but has no
    // monitor left. The two ways of exporting are then compared with each other, not with a fixed
    // text.
    ASSERT_TRUE(empty->saveMonitor(makeMonitor("m1")).ok());
    ASSERT_TRUE(empty->deleteMonitor("m1").ok());
    const std::string emptyText = open()->exportedJSON().value();
    Pieces none;
    ASSERT_TRUE(exportInPieces(*open(), none).ok());
    EXPECT_EQ(none.text, emptyText);
}

TEST_F(LeadStoreExportTest, AnExportThatCannotFinishFailsAndSaysWhy) {
    {
        auto store = open();
        seedMany(*store, 400);
    }
    // The intact bytes are kept in memory so that each case can start from the same good database,
    // whatever the case before it did to the file.
    const std::string good = readBytes(databaseFile());
    const std::string recovery =
        "Monitor store needs recovery; nothing exported: " + databaseFile().string() +
        " cannot be read.";
    // One way for an export to fail: damage is applied to a fresh good copy, stopAfter limits the
    // pieces accepted, and code and message are the exact error expected.
    struct Case {
        const char* name;
        std::function<void()> damage;
        std::size_t stopAfter;
        const char* code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a row that does not decode",
         [&] {
             // A lone brace is unfinished JSON, so the row is still there but its body cannot be
             // decoded. Key 100300 exists because 400 posts were seeded, 100000 to 100399.
             ASSERT_EQ(
                 runSQL(databaseFile(), "UPDATE caught_posts SET body = '{' WHERE key = '100300'"),
                 "");
         },
         static_cast<std::size_t>(-1), "STORAGE_NEEDS_RECOVERY", recovery},
        {"a zero-filled file", [&] { writeBytes(databaseFile(), std::string(good.size(), '\0')); },
         static_cast<std::size_t>(-1), "STORAGE_NEEDS_RECOVERY", recovery},
        {"a writer that stops", [] {}, 2, "STORAGE_WRITE_FAILED", "The export was stopped."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root / "Monitors");
        fs::create_directories(root / "Monitors");
        writeBytes(databaseFile(), good);
        c.damage();
        // Taken after the damage, so the comparison at the end of the loop also shows that a
        // failed export does not repair or replace a broken file.
        const std::string before = readBytes(databaseFile());
        Pieces pieces;
        auto exported = exportInPieces(*open(), pieces, c.stopAfter);
        ASSERT_FALSE(exported.ok());
        EXPECT_EQ(exported.error().code, c.code);
        EXPECT_EQ(exported.error().message, c.message);
        EXPECT_EQ(readBytes(databaseFile()), before) << "an export writes nothing";
    }

    // With no database yet, the exchange file is the store, and its text is exported.
    fs::remove_all(root / "Monitors");
    fs::create_directories(root / "Monitors");
    LeadStorePayload payload;
    payload.monitors.emplace("m1", makeMonitor("m1"));
    payload.revision = 7;
    writeBytes(storeFile(), CoreJSON::encode(payload));
    Pieces exchange;
    ASSERT_TRUE(exportInPieces(*open(), exchange).ok());
    EXPECT_TRUE(testing::sameText(exchange.text, CoreJSON::encode(payload)));
    // Exporting from the exchange file must not create a database as a side effect.
    EXPECT_FALSE(fs::exists(databaseFile()));
}

// The same monitor writes and imports made by a store that read nothing and by one holding
// every record.
TEST_F(LeadStoreExportTest, MonitorWritesAndImportsOnTheirRowsLeaveWhatAWholeStoreLeaves) {
    {
        auto store = open();
        seedMany(*store, 300);
    }
    // Both stores must start from identical bytes, so the copy is made after the seeding store has
    // closed. The folder sits beside root, and anything an earlier run left there is removed
    // first.
    const fs::path other = root.parent_path() / (root.filename().string() + "-whole");
    fs::remove_all(other);
    fs::copy(root, other, fs::copy_options::recursive);

    // An exchange file of a few records: one post changed, one new, a lead and a monitor as
    // they are, an overlay new.
    LeadStorePayload file;
    {
        const auto all = CoreJSON::decode<LeadStorePayload>(open()->exportedJSON().value());
        file.revision = 3;
        CaughtPost changed = all.caughtPosts.at("100010");
        changed.hidden = !changed.hidden;
        file.caughtPosts.emplace("100010", changed);
        // The map key, the record's id and the post's own id must all agree, so both ids are
        // changed along with the key.
        CaughtPost added = changed;
        added.id = "990001";
        added.post.postId = "990001";
        file.caughtPosts.emplace("990001", added);
        file.leads.emplace("100050", all.leads.at("100050"));
        file.monitors.emplace("m1", all.monitors.at("m1"));
        file.accountOverlays.emplace("newcomer", AccountOverlay{{"vip"}, "note", {}});
    }
    const fs::path fileName = root.parent_path() / (root.filename().string() + "-import.json");
    writeBytes(fileName, CoreJSON::encode(file));

    // Runs one fixed sequence of writes and records each outcome as text. The answers are compared
    // between the two stores, not with constants. Order matters: m3 is saved before the run and
    // the client mutation that name it, and m2 is deleted twice so the second call meets a missing
    // monitor.
    auto writes = [&](LeadStore& store) {
        std::vector<std::string> answers;
        auto imported = store.importJSON(fileName);
        answers.push_back(CoreJSON::string(imported.value().counts));
        answers.push_back(CoreJSON::string(store.importJSON(fileName).value().counts));
        const Monitor extra = makeMonitor("m3", "Bakeries", at(3));
        answers.push_back(store.saveMonitor(extra).ok() ? "saved" : "failed");
        answers.push_back(store.saveMonitor(extra).ok() ? "saved again" : "failed");
        // The callback's result says whether to keep the edit: true here stores the new name,
        // while the later call returning false leaves m1 as it was and still answers with the
        // monitor.
        auto renamed = store.updateMonitor("m1", [](Monitor& m) {
            m.name = "Roasters, renamed";
            return true;
        });
        answers.push_back(CoreJSON::string(renamed.value()));
        auto unchanged = store.updateMonitor("m1", [](Monitor&) { return false; });
        answers.push_back(CoreJSON::string(unchanged.value()));
        auto nobody = store.updateMonitor("nobody", [](Monitor&) { return true; });
        answers.push_back(nobody.value() ? "found" : "absent");
        MonitorRun run{};
        run.id = "r-new";
        run.monitorId = "m3";
        run.startedAt = at(90);
        answers.push_back(store.saveRun(run).ok() ? "run" : "failed");
        answers.push_back(store.saveClientMutation("cm-2", {"m3", "fp2", at(4)}).ok() ? "cm"
                                                                                      : "failed");
        auto removed = store.deleteMonitor("m2");
        answers.push_back(CoreJSON::string(removed.value()));
        answers.push_back(store.deleteMonitor("m2").value() ? "removed twice" : "gone");
        return answers;
    };

    auto inPlace = open();
    const int noticesBefore = notices;
    const auto inPlaceAnswers = writes(*inPlace);
    EXPECT_EQ(inPlace->fullDecodes(), 0) << "no write read the whole store";
    // The six are the first import, the first save of m3, the rename, the run, the client mutation
    // and the first delete of m2. The repeated import, save and delete, the declined update and
    // the unknown monitor add none. A difference is taken because earlier stores may have raised
    // the counter.
    EXPECT_EQ(notices - noticesBefore, 6) << "each write that changed something told it once";

    LeadStore whole(other, {}, [] {});
    // Reading the leads first forces the full decode, so the same writes now go through a store
    // that holds its records.
    ASSERT_FALSE(whole.allLeads().empty());
    ASSERT_EQ(whole.fullDecodes(), 1);
    EXPECT_EQ(writes(whole), inPlaceAnswers);

    const std::string inPlaceText = storedText();
    ASSERT_FALSE(inPlaceText.empty());
    // A new store is opened on the copied folder, so the comparison is between what both left on
    // disk.
    EXPECT_TRUE(testing::sameText(inPlaceText, LeadStore(other, {}, [] {}).exportedJSON().value()));
    const auto payload = CoreJSON::decode<LeadStorePayload>(inPlaceText);
    EXPECT_FALSE(payload.monitors.contains("m2"));
    for (const auto& [key, post] : payload.caughtPosts)
        EXPECT_EQ(std::count(post.monitorIds.begin(), post.monitorIds.end(), "m2"), 0) << key;
    // The feed's filing moved with the posts: none is filed under the deleted monitor.
    EXPECT_EQ(open()->caughtPostCount(std::string("m2"), MonitorFeedMatch::all, true, false), 0);
    EXPECT_EQ(LeadStoreRowReads::caughtPostCount(*open(), std::string("m2"), MonitorFeedMatch::all,
                                                 true, false),
              0);
    // Both paths lie outside root, so the test removes them itself.
    fs::remove_all(other);
    fs::remove(fileName);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
