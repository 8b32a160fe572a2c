// An exchange file merged into a store that holds no copy is written record by record as it is
// read; it must leave exactly the rows the merge over a whole copy leaves.

#include <sqlite3.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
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

// Records of every kind under keys from `first` to `last`; `variant` gives some of them other
// content, so that a file of one variant replaces records of the other.
void seed(LeadStore& store, int first, int last, bool variant) {
    // The range is half open: 0 and 3000 give the ids 10000 to 12999. Callers pass overlapping
    // ranges to choose which posts two stores share.
    ASSERT_TRUE(store.saveMonitor(makeMonitor("m1", "Roasters", at(0))).ok());
    ASSERT_TRUE(store.saveMonitor(makeMonitor("m2", variant ? "Bakers" : "Cafes", at(1))).ok());
    if (variant) ASSERT_TRUE(store.saveMonitor(makeMonitor("m9", "Only here", at(2))).ok());
    MonitorRun run{};
    // The run and the client mutation get a different key in each variant, so a merge finds them
    // new, while m1 and m2 are shared and can collide.
    run.id = variant ? "r2" : "r1";
    run.monitorId = "m1";
    run.startedAt = at(5);
    ASSERT_TRUE(store.saveRun(run).ok());
    ASSERT_TRUE(store.saveClientMutation(variant ? "cm-9" : "cm-1", {"m1", "fp", at(2)}).ok());
    for (const char* monitor : {"m1", "m2"}) {
        std::vector<CaughtPostUpsert> items;
        for (int k = first; k < last; ++k) {
            // Splits the posts so that each has one monitor: multiples of three go to m2 and the
            // rest to m1. For k = 3 the test is true for m1, which skips it, and false for m2,
            // which keeps it.
            if ((k % 3 == 0) != (std::string(monitor) == "m2")) continue;
            // The remainder gives 97 authors, author0 to author96, once the range is long enough.
            // A later check on the accounts table counts on there being more than 90.
            TweetData post = makePost(std::to_string(10000 + k), "author" + std::to_string(k % 97));
            post.text = "Looking for a roaster, post " + std::to_string(k) +
                        (variant && k % 2 == 0 ? " (edited)" : "");
            // Views differ between the variants for any k above zero, 6003 against 20010 for k =
            // 2001, so posts with an odd k, whose text is the same in both, differ as well.
            post.views = k * (variant ? 3 : 10);
            items.push_back(CaughtPostUpsert{post,
                                             {"roaster"},
                                             k % 5 ? MatchStrength::strong : MatchStrength::weak,
                                             "asks",
                                             std::nullopt,
                                             {}});
        }
        for (const auto& r : store.upsertCaughtPosts(monitor, items, at(20)))
            ASSERT_TRUE(r.persisted());
    }
    // The two steps overlap in part: 2003 is starred in both variants, 2043 in the variant alone
    // and 2053 in the plain one alone. A merge therefore meets leads on both sides and on either
    // side.
    for (int k = first; k < last; ++k)
        if (k % (variant ? 40 : 50) == 3)
            ASSERT_TRUE(store.setStarred(std::to_string(10000 + k), at(30 + k)).value());
    // The post four places in must exist for this to answer true, so a range needs at least five
    // posts.
    ASSERT_TRUE(store.setHidden(std::to_string(10000 + first + 4), true).value());
    // The tagged author need not have a post in the range: 1400 to 1450 gives author42 to
    // author91, without author2.
    ASSERT_TRUE(store.setAccountTags(variant ? "author2" : "author1", {"Warm"}).ok());
}

// Every row of every table, the moved keys and the bookkeeping rows aside (they tell how the
// rows came to be, not what the store holds), by table; and the tables and indexes themselves.
std::map<std::string, std::vector<std::string>> rowsOf(const fs::path& database) {
    std::map<std::string, std::vector<std::string>> out;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    std::vector<std::string> tables;
    sqlite3_stmt* s = nullptr;
    // The table names come from the database itself, so a table added to the schema is compared
    // without a change here.
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    // The schema table does not list itself, so it is added by hand. Its rows bring the index
    // definitions into the comparison.
    tables.emplace_back("sqlite_master");
    for (const auto& table : tables) {
        if (table == "changes") continue;
        // Where a table's pages begin tells nothing of what it holds.
        const std::string sql =
            table == "meta" ? "SELECT * FROM meta WHERE key NOT IN ('changesFloor', 'fileId') "
                              "AND key NOT LIKE 'imported%'"
            : table == "sqlite_master" ? "SELECT type, name, tbl_name, sql FROM sqlite_master"
                                       : "SELECT * FROM " + table;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
        // Makes the entry even when the table is empty, so a table that exists on one side alone
        // still makes the maps differ.
        auto& rows = out[table];
        while (sqlite3_step(s) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                const auto* text = sqlite3_column_text(s, c);
                row += text ? reinterpret_cast<const char*>(text) : "<null>";
                row += '|';
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(s);
        // The queries give no order, so rows come back as they happen to be stored. Sorting leaves
        // the content as the thing compared, not the order of writing.
        std::sort(rows.begin(), rows.end());
    }
    sqlite3_close(db);
    return out;
}

class LeadStoreStreamedImportTest : public testing::StoreTest {
protected:
    fs::path database(const fs::path& at) const { return at / "Monitors" / "monitor-store.sqlite"; }

    // The import of `file` over a copy of the support folder `base` (none: an empty folder),
    // record by record or (`whole`) over the copy a read loaded first.
    struct Imported {
        // Holds an error when the import call itself fails. A file that could not be taken in is
        // told by the state inside a successful answer.
        Result<LeadStoreImport> answer;
        std::string exported;
        // Stays empty when the import left no database file.
        std::map<std::string, std::vector<std::string>> rows;
        // How often the importing store read everything, which shows whether the import really
        // went record by record.
        std::int64_t fullDecodes = 0;
        int notices = 0;
    };
    // Runs one import in a folder of its own, then gathers what the importing store reported and
    // what is left on disk. The base folder is copied, so it can serve several imports and stays
    // as it was.
    Imported importInto(const std::optional<fs::path>& base, const fs::path& file, bool whole,
                        const std::string& name) {
        // The name must be new within a test, because the copy below does not overwrite files that
        // are already there.
        const fs::path at = root / name;
        if (base) fs::copy(*base, at, fs::copy_options::recursive);
        int notices = 0;
        LeadStore store(at, {}, [&] { ++notices; });
        // Pieces split by their records only, so that both ways commit as many revisions however
        // busy the machine is.
        store.setImportPieceTime(std::chrono::hours(1));
        // An export makes the store load its copy, and the import that follows then merges over
        // that copy instead of streaming.
        if (whole) (void)store.exportedJSON();
        // Braced initializers run from left to right, so the import is finished before the decode
        // count and the notices are read. Moving these fields in the struct would change that.
        Imported out{store.importJSON(file), {}, {}, store.fullDecodes(), notices};
        // Read by a new store, so it shows what reached the disk and not the importing store's
        // memory.
        out.exported = LeadStore(at, {}, [] {}).exportedJSON().value();
        // Opening a missing database read-only fails, and rowsOf would report that as a test
        // failure.
        if (fs::exists(database(at))) out.rows = rowsOf(database(at));
        return out;
    }
};

TEST_F(LeadStoreStreamedImportTest, WritesTheRowsTheWholeMergeWrites) {
    const fs::path source = root / "Source";
    const fs::path base = root / "Base";
    {
        // Both stores are closed at the end of this block, before their folders are copied and
        // their databases opened directly.
        LeadStore store(source, {}, [] {});
        seed(store, 0, 3000, false);
        writeBytes(root / "export.json", store.exportedJSON().value());
        LeadStore other(base, {}, [] {});
        // Keys 2000 to 2999 are in both the file and this store with other content, 0 to 1999 in
        // the file alone and 3000 to 3499 here alone. One import thus replaces, adds and leaves
        // records alone.
        seed(other, 2000, 3500, true);
    }
    const fs::path file = root / "export.json";
    struct Case {
        const char* name;
        std::optional<fs::path> base;
    };
    for (const Case& c : {Case{"into an empty folder", std::nullopt}, Case{"into a store", base}}) {
        SCOPED_TRACE(c.name);
        const auto streamed = importInto(c.base, file, false, std::string(c.name) + " streamed");
        const auto whole = importInto(c.base, file, true, std::string(c.name) + " whole");
        ASSERT_TRUE(streamed.answer.ok());
        ASSERT_TRUE(whole.answer.ok());
        EXPECT_EQ(streamed.answer.value().state, MonitorStoreLoadState::loaded);
        EXPECT_EQ(streamed.answer.value().counts, whole.answer.value().counts);
        EXPECT_EQ(streamed.fullDecodes, 0);
        // An import may commit in several pieces, but those who listen are told once.
        EXPECT_EQ(streamed.notices, 1);
        EXPECT_TRUE(testing::sameText(streamed.exported, whole.exported));
        EXPECT_EQ(streamed.rows, whole.rows);
        // Guards against two equal but empty results: the file has 97 authors, so the table must
        // be well filled.
        EXPECT_GT(streamed.rows.at("accounts").size(), 90u);
    }
    // Over a store holding the very records: nothing changes, nothing is written.
    const auto again = importInto(source, file, false, "again");
    // The file was exported from the very store whose copy it is merged into, so each record meets
    // its equal.
    EXPECT_EQ(again.answer.value().counts.added + again.answer.value().counts.updated, 0);
    EXPECT_EQ(again.notices, 0);
    EXPECT_EQ(again.rows, rowsOf(database(source)));
}

TEST_F(LeadStoreStreamedImportTest, AFileThatStopsDecodingHalfWayChangesNothing) {
    const fs::path base = root / "Base";
    std::string text;
    {
        LeadStore store(root / "Source", {}, [] {});
        seed(store, 0, 2000, false);
        text = store.exportedJSON().value();
        LeadStore other(base, {}, [] {});
        seed(other, 1000, 2500, true);
    }
    struct Case {
        const char* name;
        std::string text;
    };
    std::string badRecord = text;
    // The search starts in the middle of the text, so many good records come before the bad one
    // and the import has to take back what it already wrote.
    const auto at = badRecord.find("\"views\"", badRecord.size() / 2);
    ASSERT_NE(at, std::string::npos);
    // Replaces the seven characters of the quoted member name. The old number then belongs to "x",
    // so the text stays valid JSON and the only fault is a string where a number is expected.
    badRecord.replace(at, 7, "\"views\": \"many\", \"x\"");
    // The three files fail at different points: in the syntax, in the form of one record, and at
    // the very end, where the schema number stands after all the records.
    const Case cases[] = {
        {"cut half way", text.substr(0, text.size() / 2)},
        {"a record half way of the wrong form", badRecord},
        {"a newer schema", text.substr(0, text.rfind('}')) + ", \"schemaVersion\": 99 }"},
    };
    // Taken before any import, as the one reference for all cases. The imports work on copies, so
    // it holds throughout.
    const auto before = rowsOf(database(base));
    const std::string exportedBefore = LeadStore(base, {}, [] {}).exportedJSON().value();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = root / ("bad-" + std::to_string(n) + ".json");
        writeBytes(file, c.text);
        const auto over = importInto(base, file, false, "over-" + std::to_string(n));
        ASSERT_TRUE(over.answer.ok());
        // A file that cannot be used is not an error of the call: the answer is ok and its state
        // tells what went wrong.
        EXPECT_NE(over.answer.value().state, MonitorStoreLoadState::loaded);
        EXPECT_EQ(over.rows, before);
        EXPECT_TRUE(testing::sameText(over.exported, exportedBefore));
        EXPECT_EQ(over.notices, 0);
        // The same file into an empty folder, where undoing means more than taking back rows: the
        // database made for the import must be gone too.
        const auto fresh = importInto(std::nullopt, file, false, "fresh-" + std::to_string(n));
        EXPECT_NE(fresh.answer.value().state, MonitorStoreLoadState::loaded);
        EXPECT_FALSE(
            fs::exists(root / ("fresh-" + std::to_string(n)) / "Monitors" / "monitor-store.sqlite"))
            << "a store that had no database is left without one";
        ++n;
    }
}

TEST_F(LeadStoreStreamedImportTest, AKeyRepeatedIsRefusedAndTheOthersTakenIn) {
    const fs::path base = root / "Base";
    std::map<std::string, CaughtPost> held;
    {
        LeadStore store(base, {}, [] {});
        // Gives the ids 10000 to 10599, which include the four held keys the cases repeat.
        seed(store, 0, 600, false);
        for (const auto& post : store.posts()) held.emplace(post.id, post);
    }
    auto edited = [&](const std::string& key, const std::string& text) {
        CaughtPost post = held.at(key);
        post.post.text = text;
        return post;
    };
    // A held post under an id the store does not know. The id stands both in the record and in the
    // post inside it, and both must change together.
    CaughtPost fresh = held.at("10001");
    fresh.id = fresh.post.postId = "99999";
    CaughtPost freshEdited = fresh;
    freshEdited.post.text = "edited";
    // Each key's records in file order.
    struct Case {
        const char* name;
        std::string key;
        std::vector<CaughtPost> records;
    };
    // Between them the cases put the held version first, last and in the middle, or leave it out.
    // A merge that let the first or the last record win would change a row in at least one of
    // them.
    const Case cases[] = {
        {"new to the store", "99999", {fresh, freshEdited}},
        {"edited, then as held", "10002", {edited("10002", "first"), held.at("10002")}},
        {"as held, then edited", "10004", {held.at("10004"), edited("10004", "last")}},
        {"edited twice", "10005", {edited("10005", "first"), edited("10005", "last")}},
        {"edited, then as held, then edited",
         "10007",
         {edited("10007", "a"), held.at("10007"), edited("10007", "b")}},
    };
    // An exchange file of no records but these posts, in this order.
    auto fileOf = [](const std::vector<std::pair<std::string, CaughtPost>>& entries) {
        // The members are joined by hand because the payload's own map cannot hold one key twice.
        std::string posts;
        for (const auto& [key, record] : entries)
            posts += (posts.empty() ? "" : ", ") + CoreJSON::encode(key) + ": " +
                     CoreJSON::encode(record);
        std::string text = CoreJSON::encode(LeadStorePayload{});
        // This must match how the encoder writes an empty member, spaces included, or the posts
        // cannot be put in.
        const std::string none = "\"caughtPosts\": {}";
        const auto at = text.find(none);
        EXPECT_NE(at, std::string::npos);
        return text.replace(at, none.size(), "\"caughtPosts\": { " + posts + " }");
    };
    std::vector<std::pair<std::string, CaughtPost>> entries;
    for (const Case& c : cases)
        for (const auto& record : c.records) entries.emplace_back(c.key, record);
    // Goes last, after all the repeated keys, to show that a refusal does not stop the import from
    // taking in what follows.
    CaughtPost once = fresh;
    once.id = once.post.postId = "99998";
    entries.emplace_back(once.id, once);
    const fs::path file = root / "repeats.json";
    writeBytes(file, fileOf(entries));
    const auto rowsBefore = rowsOf(database(base));
    const auto streamed = importInto(base, file, false, "streamed");
    const auto whole = importInto(base, file, true, "whole");
    ASSERT_TRUE(streamed.answer.ok());
    ASSERT_TRUE(whole.answer.ok());
    EXPECT_EQ(streamed.answer.value().state, MonitorStoreLoadState::loaded);
    EXPECT_EQ(streamed.fullDecodes, 0) << "read record by record all the same";
    // Which of a key's records would stand is not the import's to guess: each such key is
    // refused once, its row left as held; the key given once is taken in.
    const LeadStoreImportCounts counts{.added = 1, .refused = std::size(cases)};
    // The cases hold eleven records under five keys, and the count goes by key: five refused and
    // one added.
    EXPECT_EQ(streamed.answer.value().counts, counts);
    EXPECT_EQ(whole.answer.value().counts, counts);
    std::vector<std::string> refusedKeys;
    for (const auto& refusal : streamed.answer.value().refused) {
        EXPECT_EQ(refusal.member, "caughtPosts");
        EXPECT_EQ(refusal.reason, "its key appears more than once in the file");
        refusedKeys.push_back(refusal.key);
    }
    std::vector<std::string> expected;
    // Refusals are told in the order the keys first appear in the file. As 99999 comes first, a
    // list sorted by key would fail here.
    for (const Case& c : cases) expected.push_back(c.key);
    EXPECT_EQ(refusedKeys, expected);
    EXPECT_TRUE(testing::sameText(streamed.exported, whole.exported));
    EXPECT_EQ(streamed.rows, whole.rows);
    const auto after = CoreJSON::decode<LeadStorePayload>(streamed.exported);
    // Neither of the two versions was taken in, although the store held nothing under this key.
    EXPECT_FALSE(after.caughtPosts.contains("99999"));
    EXPECT_TRUE(after.caughtPosts.contains("99998"));
    // The key 99999 was never held, so it has no earlier record to compare with and is passed
    // over.
    for (const Case& c : cases)
        if (held.contains(c.key)) EXPECT_EQ(after.caughtPosts.at(c.key), held.at(c.key));
}

TEST_F(LeadStoreStreamedImportTest,
       AnExchangeFileWaitingForItsFirstStartIsStreamedByTheFirstWrite) {
    std::string text;
    {
        LeadStore store(root / "Source", {}, [] {});
        seed(store, 0, 1500, false);
        text = store.exportedJSON().value();
        LeadStore small(root / "Small", {}, [] {});
        // These keys also lie in the large export, with other content, so the import case has
        // records to replace and not just to add.
        seed(small, 1400, 1450, true);
        writeBytes(root / "small.json", small.exportedJSON().value());
    }
    // The first start of a support folder holding only the exchange file.
    auto firstStart = [&](const std::string& name, const std::string& exchange) {
        const fs::path at = root / name;
        fs::create_directories(at / "Monitors");
        writeBytes(at / "Monitors" / "monitor-store.json", exchange);
        return at;
    };
    struct Case {
        const char* name;
        std::function<bool(LeadStore&)> write;
    };
    // Three kinds of first write: one changes a post that is in the waiting file, one merges a
    // second file over it, and one adds a record the file does not have. Each must first take in
    // the waiting file.
    const Case cases[] = {
        {"a hide", [](LeadStore& s) { return s.setHidden("10010", true).ok(); }},
        {"an import", [&](LeadStore& s) { return s.importJSON(root / "small.json").ok(); }},
        {"a monitor saved",
         [](LeadStore& s) { return s.saveMonitor(makeMonitor("m7", "Mills", at(9))).ok(); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets two folders with the same exchange file, one for each way, since the
        // first write turns the file into a database.
        const fs::path streamedAt = firstStart("streamed-" + std::to_string(n), text);
        const fs::path wholeAt = firstStart("whole-" + std::to_string(n), text);
        ++n;
        LeadStore streamed(streamedAt, {}, [] {});
        ASSERT_TRUE(c.write(streamed));
        EXPECT_EQ(streamed.fullDecodes(), 0) << "neither the file nor the store read whole";
        // The export before the write makes this store load the file whole, so the same write then
        // runs over a copy. That gives the result the streamed way must match.
        LeadStore whole(wholeAt, {}, [] {});
        (void)whole.exportedJSON();
        ASSERT_TRUE(c.write(whole));
        EXPECT_TRUE(testing::sameText(LeadStore(streamedAt, {}, [] {}).exportedJSON().value(),
                                      LeadStore(wholeAt, {}, [] {}).exportedJSON().value()));
        EXPECT_EQ(rowsOf(database(streamedAt)), rowsOf(database(wholeAt)));
        EXPECT_EQ(readBytes(LeadStore::importedExchangeFilePath(streamedAt)), text)
            << "the exchange file is kept as it was, under its imported name";
        // Left in place under its waiting name, the file would look like one still to be taken in.
        EXPECT_FALSE(fs::exists(streamedAt / "Monitors" / "monitor-store.json"));
    }
    // A file that does not stream whole is read whole as before: its fault is told and nothing
    // is made from it.
    const fs::path cut = firstStart("cut", text.substr(0, text.size() / 2));
    LeadStore store(cut, {}, [] {});
    const auto hidden = store.setHidden("10010", true);
    // Either an error or a plain false is accepted here. What counts is that the call does not
    // claim to have hidden the post.
    EXPECT_FALSE(hidden.ok() && hidden.value())
        << "nothing is hidden in a file that cannot be read";
    EXPECT_EQ(store.loadState(), MonitorStoreLoadState::decodeFailed);
    EXPECT_FALSE(fs::exists(database(cut)));
    // A file that could not be read keeps both its name and its bytes, so nothing is lost by the
    // attempt.
    EXPECT_EQ(readBytes(cut / "Monitors" / "monitor-store.json"), text.substr(0, text.size() / 2));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
