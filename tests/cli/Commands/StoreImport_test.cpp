// `store import` reports what it merged and lists what it refused; a writer started beside a
// long import gets in between its pieces; and a store holds no more than its monitor limit, at
// `monitor create` as at import.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Store/ImportedRecordRules.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Store/LeadStoreDatabase.h"
#include "tests/QuarryEngine/Store/StoreTestSupport.h"
#include "tests/cli/CLIProcess.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;

// The tests write and open the database here directly, so this path must match the one the program
// derives from its root.
fs::path databaseOf(const TemporaryHome& home) {
    return home.root() / "Monitors" / "monitor-store.sqlite";
}

// A store of one monitor and `posts` caught posts written as one database.
LeadStorePayload storeOf(int posts) {
    // Ids, authors and times depend on k alone, so a smaller store is an exact part of a larger
    // one. The import test relies on this: storeOf(10) holds the same first ten posts as
    // storeOf(40000).
    LeadStorePayload payload;
    payload.monitors.emplace("m1", makeMonitor("m1", "Roasters", at(0)));
    for (int k = 0; k < posts; ++k) {
        const std::string id = std::to_string(100000 + k);
        TweetData post = makePost(id, "author" + std::to_string(k % 500));
        payload.caughtPosts.emplace(id, CaughtPost{.id = id,
                                                   .post = post,
                                                   .monitorIds = {"m1"},
                                                   .matchedTerms = {"roaster"},
                                                   .relevance = MatchStrength::strong,
                                                   .firstCaughtAt = at(k),
                                                   .lastCaughtAt = at(k)});
    }
    return payload;
}

// The database is created from the whole payload at once, without going through the program, and
// its folder has to be made first.
void writeStore(const TemporaryHome& home, const LeadStorePayload& payload) {
    fs::create_directories(databaseOf(home).parent_path());
    ASSERT_TRUE(LeadStoreDatabase::create(databaseOf(home), payload).ok());
}

TEST(StoreImportCommand, TheReportCountsEachOutcomeAndListsTheRefusedOnOneLineEach) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    LeadStorePayload held = storeOf(3);
    writeStore(home, held);
    // The file: one post older than the store's, one newer, one as held, one new, and hostile
    // monitors.
    LeadStorePayload file;
    // The held post was last caught at(0), so at(-5) makes this copy the older one. Its hidden
    // flag is a marker that must not show up in the store.
    CaughtPost older = held.caughtPosts.at("100000");
    older.hidden = true;
    older.lastCaughtAt = at(-5);
    // Held at(1) and here at(100), so this copy wins and its new reason must replace the held one.
    CaughtPost newer = held.caughtPosts.at("100001");
    newer.matchReason = "asks again";
    newer.lastCaughtAt = at(100);
    // The id is changed in the record and in the post inside it, to agree with the key it is filed
    // under; a mismatch is what gets the ghost monitor refused.
    CaughtPost fresh = held.caughtPosts.at("100002");
    fresh.id = fresh.post.postId = "200000";
    file.caughtPosts = {{"100000", older},
                        {"100001", newer},
                        {"100002", held.caughtPosts.at("100002")},
                        {"200000", fresh}};
    // Filed under "ghost" while its id is still "m1", so key and id disagree.
    Monitor ghost = held.monitors.at("m1");
    file.monitors.emplace("ghost", ghost);
    Monitor climbing = ghost;
    climbing.id = "../../etc/passwd";
    file.monitors.emplace(climbing.id, climbing);
    // Holds a line break and an escape character, which printed raw would split the report line
    // and could drive the terminal.
    Monitor broken = ghost;
    broken.id = "m\n2\x1b[2J";
    file.monitors.emplace(broken.id, broken);
    const fs::path path = home.root() / "file.json";
    writeBytes(path, CoreJSON::encode(file));

    const auto text = runQuarryctl(env, {"store", "import", path.string()});
    EXPECT_EQ(text.status, 1) << "a refused record fails the command";
    EXPECT_EQ(text.err, "");
    EXPECT_EQ(text.out,
              "Imported " + path.string() +
                  ": 1 added, 1 updated, 1 kept (the store's was newer), 1 unchanged, 3 refused\n"
                  "refused monitors \"../../etc/passwd\": its key holds a slash\n"
                  "refused monitors \"ghost\": its id differs from its key\n"
                  "refused monitors \"m\\u{A}2\\u{1B}[2J\": its key holds a control character "
                  "or line break\n");
    LeadStore store(home.root(), {}, [] {});
    EXPECT_FALSE(store.caughtPost("100000")->hidden) << "the store's newer post is kept";
    EXPECT_EQ(store.caughtPost("100001")->matchReason, "asks again");
    EXPECT_TRUE(store.caughtPost("200000"));
    // Only "m1" is left, so no refused monitor came in under its key or its id.
    EXPECT_EQ(store.monitors().size(), 1u);

    // Again as JSON: the same records all stand as now (the refused ones still refused).
    const auto json = runQuarryctl(env, {"store", "import", path.string(), "--json"});
    EXPECT_EQ(json.status, 1);
    const auto value = boost::json::parse(json.out).as_object();
    EXPECT_EQ(value.at("success"), false);
    // The first import brought in 100001 and 200000, so they now match the file as 100002 does:
    // three unchanged. 100000 is still older than the store's and is kept again.
    EXPECT_EQ(CoreJSON::fromValue<LeadStoreImportCounts>(value.at("records")),
              (LeadStoreImportCounts{.kept = 1, .unchanged = 3, .refused = 3}));
    const auto refused =
        CoreJSON::fromValue<std::vector<LeadStoreImportRefusal>>(value.at("refused"));
    ASSERT_EQ(refused.size(), 3u);
    // The JSON form carries the key as it is, unlike the escaped text form.
    EXPECT_EQ(refused[2].key, broken.id);
}

// The share done the running import notes, none when no import runs.
std::optional<std::int64_t> importNoted(const TemporaryHome& home) {
    // Opened for reading and never created here, so a poll leaves no file behind; a missing file
    // means no import.
    const int fd = ::open((home.root() / "Monitors" / ".monitor-store.import").c_str(), O_RDONLY);
    if (fd < 0) return std::nullopt;
    // A running import holds a lock that conflicts with a shared one, so failing to get it at once
    // means an import is under way. If it is granted, the file is a leftover; closing the
    // descriptor releases the lock.
    const bool running = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    char text[32] = {};
    // At most 31 bytes are read into the zero-filled buffer, so the text always ends in a zero
    // byte.
    const auto n = ::pread(fd, text, sizeof text - 1, 0);
    ::close(fd);
    if (!running || n <= 0) return std::nullopt;
    return std::stoll(text);
}

TEST(StoreImportCommand, AWriterStartedBesideALongImportIsDoneBeforeIt) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    writeStore(home, storeOf(10));
    const fs::path path = home.root() / "large.json";
    const LeadStorePayload large = storeOf(40000);
    writeBytes(path, CoreJSON::encode(large));

    // runQuarryctl blocks until the program ends, so the import runs on another thread while this
    // one watches it.
    auto importing = std::async(std::launch::async, [&] {
        return runQuarryctl(env, {"store", "import", path.string(), "--json"}, std::nullopt,
                            std::chrono::seconds(600));
    });
    // Once the import has written a piece, a second quarryctl writes a monitor.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    // No note yet and a noted share of 0 both mean keep waiting; the loop ends once some part is
    // written.
    while (!importNoted(home).value_or(0)) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the import never got going";
        // The 5 ms wait is also the pause between polls. A finished import fails the test here,
        // since there would be nothing left to write beside.
        ASSERT_EQ(importing.wait_for(std::chrono::milliseconds(5)), std::future_status::timeout)
            << "the import ended in one piece: " << importing.get().out;
    }
    const auto created = runQuarryctl(
        env, {"monitor", "create", "--name", "Beside", "--find", "coffee roaster", "--json"});
    EXPECT_EQ(created.status, 0) << created.out << created.err;
    // The import must still be running after the other command has ended; together with the next
    // check this shows that the writer got in between two pieces.
    EXPECT_TRUE(importNoted(home)) << "the write waited for the whole import";
    EXPECT_EQ(importing.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    const auto imported = importing.get();
    EXPECT_EQ(imported.status, 0) << imported.err;
    const auto value = boost::json::parse(imported.out).as_object();
    // Of 40000 posts, ten were held already, which leaves 39990 added. The unchanged 11 are those
    // ten and the monitor "m1".
    EXPECT_EQ(CoreJSON::fromValue<LeadStoreImportCounts>(value.at("records")),
              (LeadStoreImportCounts{.added = 39990, .unchanged = 11}));
    LeadStore store(home.root(), {}, [] {});
    // The monitor written midway must survive the pieces imported after it. The post checked next
    // is the last of the file: 100000 + 39999.
    EXPECT_TRUE(store.monitor("monitor-beside"));
    EXPECT_TRUE(store.caughtPost("139999"));
}

TEST(MonitorCreateCommand, AStoreHoldsAtMostItsLimitOfMonitorsAndNoneUnderABadId) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    LeadStorePayload full;
    // Fills the store to exactly the limit, so that one further monitor is the first too many.
    for (std::size_t m = 0; m < ImportedRecordRules::monitorLimit; ++m) {
        const std::string id = "held-" + std::to_string(m);
        full.monitors.emplace(id, makeMonitor(id, "Held", at(0)));
    }
    writeStore(home, full);
    // The snapshot is taken after a command has already opened the store, so files left by a first
    // opening are not mistaken for writes of the refused creates.
    ASSERT_EQ(runQuarryctl(env, {"monitor", "list", "--json"}).status, 0);
    const auto before = folderSnapshot(home.root() / "Monitors");
    struct Case {
        const char* name;
        std::vector<std::string> words;
        std::string code;
        std::string message;
    };
    // The store is full in all three cases, yet a bad id gets its own code and not the limit's:
    // the id is judged first.
    const Case cases[] = {
        {"one more",
         {"monitor", "create", "--name", "Extra", "--find", "coffee"},
         "MONITOR_LIMIT_REACHED",
         "The store holds 1000 monitors, the most it may; nothing created. Delete monitors no "
         "longer needed first."},
        {"an id that climbs",
         {"monitor", "create", "--id", "../../etc/passwd", "--name", "Extra", "--find", "coffee"},
         "MONITOR_ID_INVALID",
         "Monitor id \"../../etc/passwd\" holds a slash; nothing created."},
        {"an id with a line break",
         {"monitor", "create", "--id", "a\x01z", "--name", "Extra", "--find", "coffee"},
         "MONITOR_ID_INVALID",
         "Monitor id \"a\\u0001z\" holds a control character or line break; nothing created."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = runQuarryctl(env, c.words);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, failureText(c.code, c.message));
    }
    // Compares the whole folder and not just the monitor count, so a stray file beside the
    // database would show as well.
    EXPECT_EQ(folderSnapshot(home.root() / "Monitors"), before) << "nothing written";
    // A monitor the store holds is still changed through a create.
    const auto again = runQuarryctl(
        env, {"monitor", "create", "--id", "held-1", "--name", "Held again", "--find", "coffee"});
    // "held-1" exists already, so the create replaces it and the count stays at the limit; a full
    // store can still be edited.
    EXPECT_EQ(again.status, 0) << again.err;
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
