// A store that has read nothing yet shows, archives, unarchives and tags a lead, and stores
// catches, on the rows they touch alone; what it answers, writes, keeps beside the rows and tells
// is what a store holding every record answers, writes, keeps and tells.

#include <sqlite3.h>

#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "tests/QuarryEngine/Store/StoreTestSupport.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using testing::at;
using testing::makeMonitor;
using testing::makePost;
namespace fs = std::filesystem;

// Two monitors and four posts: alice's starred and tagged, bob's starred and archived with a
// note, carol's caught twice and not starred, dora's with no time of its own.
void seed(const fs::path& root) {
    // The helper returns void because the ASSERT macros need that. A failed one leaves this
    // function alone, and the calling test goes on.
    LeadStore store(root, {}, [] {});
    ASSERT_TRUE(store.saveMonitor(makeMonitor("m1", "Roasters", at(0))).ok());
    ASSERT_TRUE(store.saveMonitor(makeMonitor("m2", "Cafes", at(1))).ok());
    // Five catches make four posts, since 103 comes first under m2 and then under m1. The first
    // pair names the element type, which the bare braces after it take over.
    for (const auto& [monitor, post] : {std::pair{"m1", makePost("101", "alice")},
                                        {"m1", makePost("102", "bob")},
                                        {"m2", makePost("103", "carol")},
                                        {"m1", makePost("103", "carol")},
                                        {"m2", makePost("104", "dora", std::nullopt)}})
        ASSERT_TRUE(store
                        .upsertCaughtPost(monitor, post, {"roaster"}, MatchStrength::strong, "asks",
                                          std::nullopt, at(20))
                        .persisted());
    // Starring is what makes a lead, so 101 and 102 have one while 103 and 104 are posts without.
    // The cases that ask for a missing lead rely on 103 staying unstarred.
    ASSERT_TRUE(store.setStarred("101", at(30)).ok());
    ASSERT_TRUE(store.setStarred("102", at(31)).ok());
    ASSERT_TRUE(store.setLeadTags("101", {"Hot", "Q3"}, at(32)).ok());
    ASSERT_TRUE(store.archive("102", "not now", at(33)).ok());
}

// Every row of every table but the database's own bookkeeping, in key order: the records, the
// columns and lists kept beside them, the kept counts and the moved keys. (Each database file
// has an id of its own, which two stores never share.)
std::string tables(const fs::path& database) {
    sqlite3* db = nullptr;
    std::ostringstream out;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return "cannot open";
    // Each statement orders its rows by key, so two databases filled by different paths give the
    // same text when they hold the same rows.
    for (const char* sql :
         {"SELECT * FROM meta WHERE key <> 'fileId' ORDER BY key",
          "SELECT * FROM monitors ORDER BY key", "SELECT * FROM runs ORDER BY key",
          "SELECT * FROM caught_posts ORDER BY key", "SELECT * FROM leads ORDER BY key",
          "SELECT * FROM account_overlays ORDER BY key",
          "SELECT * FROM client_mutations ORDER BY key",
          "SELECT * FROM changes ORDER BY revision, kind, key",
          "SELECT * FROM post_monitors ORDER BY monitor, key",
          "SELECT * FROM post_counts ORDER BY scope, monitor, strong, hidden, seen",
          "SELECT * FROM lead_facets ORDER BY kind, value"}) {
        out << sql << '\n';
        sqlite3_stmt* statement = nullptr;
        // A statement that cannot be prepared leaves its error in the text, so a table missing
        // from one database shows up as a difference between the two.
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
            out << "error: " << sqlite3_errmsg(db) << '\n';
            continue;
        }
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                // SQLite hands back a null pointer for an SQL NULL, and that must not be streamed
                // as text. The word NULL stands in for it.
                const auto* text = sqlite3_column_text(statement, c);
                out << (text ? reinterpret_cast<const char*>(text) : "NULL") << '|';
            }
            out << '\n';
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return out.str();
}

// Tells three outcomes apart: an error with its code, a success without a lead ("none"), and the
// lead as JSON. Asking for a lead that is not there is the second, not the first.
std::string text(const Result<std::optional<HarvestedLead>>& result) {
    if (!result.ok()) return "error " + result.error().code;
    return result.value() ? CoreJSON::encode(*result.value()) : "none";
}

// One line for each result, in the order of the batch, so a comparison also covers the order and
// which catch was created and which merged.
std::string text(const std::vector<CaughtPostUpsertResult>& results) {
    std::string out;
    for (const auto& r : results)
        out += CoreJSON::encode(r.post) + (r.created ? " created " : " merged ") +
               (r.persisted() ? "stored\n" : "error " + r.written.error().code + "\n");
    return out;
}

// The defaults, weak and "beans", differ from the strong and "roaster" that seed uses, so a catch
// of a seeded post brings something to merge unless the case passes the seeded values itself.
CaughtPostUpsert catchOf(TweetData post, MatchStrength relevance = MatchStrength::weak,
                         std::vector<std::string> terms = {"beans"}) {
    return CaughtPostUpsert{std::move(post), std::move(terms), relevance,
                            std::nullopt,    std::nullopt,     std::nullopt};
}

// One call to run on both stores. Its times are fixed with at(), so the two answers can be
// compared as text.
struct RowCase {
    const char* name;
    // What the store answers, as text.
    std::function<std::string(LeadStore&)> run;
    // True means exactly one new revision and one notice. Unarchiving a lead that is already
    // active counts as a write, while a change to a lead that does not exist does not.
    bool writes;
};

// GoogleTest finds this by argument lookup and names a failing case by it.
void PrintTo(const RowCase& c, std::ostream* os) {
    *os << c.name;
}

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const std::vector<RowCase>& rowCases() {
    static const std::vector<RowCase> all = {
        {"show",
         [](LeadStore& s) {
             auto lead = s.lead("101");
             return lead ? CoreJSON::encode(*lead) : "none";
         },
         false},
        {"show by link",
         [](LeadStore& s) {
             // The blank in front and the query behind the id are part of the case: both stores
             // must treat them alike.
             auto lead = s.lead(" https://x.com/bob/status/102?s=1");
             return lead ? CoreJSON::encode(*lead) : "none";
         },
         false},
        {"show (no such lead)", [](LeadStore& s) { return s.lead("103") ? "some" : "none"; },
         false},
        {"archive with a note",
         [](LeadStore& s) { return text(s.archive("101", "  call in May \n", at(40))); }, true},
        {"archive (already archived, a new note)",
         [](LeadStore& s) { return text(s.archive("102", "later", at(41))); }, true},
        {"archive (a blank note keeps the old one)",
         [](LeadStore& s) { return text(s.archive("102", " ", at(42))); }, true},
        {"archive (no such lead)",
         [](LeadStore& s) { return text(s.archive("103", std::nullopt, at(43))); }, false},
        {"unarchive", [](LeadStore& s) { return text(s.unarchive("102", at(44))); }, true},
        {"unarchive (active)", [](LeadStore& s) { return text(s.unarchive("101", at(45))); }, true},
        {"tags",
         [](LeadStore& s) {
             // Against the seeded "Hot" and "Q3", this drops one tag, repeats the other in lower
             // case and adds a new one.
             return text(s.setLeadTags("101", {"q3", "Warm"}, at(46)));
         },
         true},
        {"tags cleared", [](LeadStore& s) { return text(s.setLeadTags("101", {}, at(47))); }, true},
        {"tags (no such lead)",
         [](LeadStore& s) { return text(s.setLeadTags("999", {"x"}, at(48))); }, false},
        {"upsert a new post",
         [](LeadStore& s) {
             return text(s.upsertCaughtPosts("m1", {catchOf(makePost("201", "erin"))}, at(50)));
         },
         true},
        {"upsert under a new handle",
         [](LeadStore& s) {
             // Post 101 is held under m1 by alice, so this catch brings a known post a second
             // monitor and a new handle at once.
             return text(
                 s.upsertCaughtPosts("m2", {catchOf(makePost("101", "alice_new"))}, at(51)));
         },
         true},
        {"upsert a batch (one post twice, one with no time)",
         [](LeadStore& s) {
             // The second 202 follows the first within one call, so its answer depends on a row
             // the same batch has just made. All three catches together make one revision.
             return text(s.upsertCaughtPosts("m2",
                                             {catchOf(makePost("202", "fay")),
                                              catchOf(makePost("202", "fay")),
                                              catchOf(makePost("104", "dora", std::nullopt),
                                                      MatchStrength::strong, {"roaster"})},
                                             at(52)));
         },
         true},
        {"upsert (nothing new)",
         [](LeadStore& s) {
             // Post, monitor, term, strength and time are those of the seed, so there is nothing
             // to store and no revision is made.
             return text(s.upsertCaughtPosts(
                 "m1", {catchOf(makePost("102", "bob"), MatchStrength::strong, {"roaster"})},
                 at(20)));
         },
         false},
        {"upsert one",
         [](LeadStore& s) {
             // The braces wrap the single result in a vector, so the same text function serves it.
             return text({s.upsertCaughtPost("m1", makePost("203", "gus"), {"roaster"},
                                             MatchStrength::strong, "asks", "a quote", at(53))});
         },
         true},
    };
    return all;
}

// The base fixture gives one folder, root, and this one adds a second, so two stores can start
// from equal contents and be driven side by side.
class LeadStoreRowCopy : public testing::StoreTest, public ::testing::WithParamInterface<RowCase> {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        loadedRoot = testing::makeTempRoot();
    }
    void TearDown() override {
        // With an error code the removal does not throw, so a failed cleanup cannot keep the base
        // TearDown from running.
        std::error_code ec;
        fs::remove_all(loadedRoot, ec);
        StoreTest::TearDown();
    }
    fs::path loadedRoot;
};

TEST_P(LeadStoreRowCopy, AnswersWritesAndTellsWhatAStoreHoldingEverythingDoes) {
    seed(root);
    seed(loadedRoot);

    int inPlaceNotices = 0, loadedNotices = 0;
    LeadStore inPlace(root, {}, [&] { ++inPlaceNotices; });
    LeadStore loaded(loadedRoot, {}, [&] { ++loadedNotices; });
    // Asking for all leads makes this store read everything, which the count of one full decode
    // confirms. It must happen before the case runs, or both stores would work on single rows and
    // the comparison would prove nothing.
    ASSERT_EQ(loaded.allLeads().size(), 2u);
    ASSERT_EQ(loaded.fullDecodes(), 1);
    // Both folders were seeded by the same calls, so this revision serves as the starting point
    // for either store.
    const std::int64_t before = loaded.revision();

    EXPECT_EQ(GetParam().run(inPlace), GetParam().run(loaded));
    // Nothing but the touched rows was read.
    EXPECT_EQ(inPlace.fullDecodes(), 0);
    // Equal counts alone would also hold if neither store told anything, so the next check fixes
    // the number itself.
    EXPECT_EQ(inPlaceNotices, loadedNotices);
    EXPECT_EQ(inPlaceNotices, GetParam().writes ? 1 : 0);
    EXPECT_EQ(inPlace.changesSince(before), loaded.changesSince(before));
    EXPECT_EQ(inPlace.revision(), before + (GetParam().writes ? 1 : 0));

    // The same rows, the same columns and counts kept beside them, the same moved keys.
    const fs::path loadedFile = loadedRoot / "Monitors" / "monitor-store.sqlite";
    EXPECT_EQ(tables(databaseFile()), tables(loadedFile));
    // And a later reader of each answers alike.
    LeadStore afterInPlace(root, {}, [] {});
    LeadStore afterLoaded(loadedRoot, {}, [] {});
    EXPECT_TRUE(
        testing::sameText(afterInPlace.exportedJSON().value(), afterLoaded.exportedJSON().value()));
}

INSTANTIATE_TEST_SUITE_P(EveryLeadAndCatch, LeadStoreRowCopy, ::testing::ValuesIn(rowCases()),
                         [](const auto& info) {
                             // GoogleTest does not allow spaces or brackets in test names, so
                             // "show (no such lead)" becomes "shownosuchlead". Two cases that
                             // differ in punctuation alone would get the same name, which
                             // GoogleTest refuses.
                             std::string name;
                             for (char c : std::string(info.param.name))
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });

class LeadStoreRowCopyFallback : public testing::StoreTest {};

// A lead whose row does not decode is left to the whole read, which says the store needs
// recovery and writes nothing.
TEST_F(LeadStoreRowCopyFallback, ARowThatDoesNotDecodeIsLeftToTheWholeRead) {
    seed(root);
    // A lone brace is not valid JSON, so the row is still there under its key but its body cannot
    // be decoded.
    ASSERT_EQ(testing::runSQL(databaseFile(), "UPDATE leads SET body = '{' WHERE key = '101'"), "");
    // Taken after the damage, so the last check shows that the broken row itself was left as it
    // is, neither repaired nor dropped.
    const std::string before = tables(databaseFile());
    LeadStore store(root, {}, [] {});
    EXPECT_FALSE(store.lead("101"));
    auto archived = store.archive("101", std::nullopt, at(60));
    // The broken lead is reported as not found, a success without a value, and not as an error.
    EXPECT_TRUE(archived.ok() && !archived.value());
    auto tagged = store.setLeadTags("101", {"x"}, at(61));
    EXPECT_TRUE(tagged.ok() && !tagged.value());
    // Post 301 is new and has nothing to do with the broken lead, yet its catch is refused too.
    // The batch still answers with one result per item, and the error sits in that result.
    auto caught = store.upsertCaughtPosts("m1", {catchOf(makePost("301", "hal"))}, at(62));
    ASSERT_EQ(caught.size(), 1u);
    EXPECT_FALSE(caught.front().persisted());
    EXPECT_EQ(caught.front().written.error().code, "STORAGE_NEEDS_RECOVERY");
    EXPECT_EQ(store.loadState(), MonitorStoreLoadState::decodeFailed);
    EXPECT_EQ(tables(databaseFile()), before);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
