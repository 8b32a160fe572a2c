// Loading, the failed states, locking and writing of the lead store file.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Platform/FileLock.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/StoreChangeObserver.h"
#include "tests/QuarryEngine/Store/StoreTestSupport.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using testing::at;
using testing::makeMonitor;
using testing::makePost;
using testing::readBytes;
using testing::stampOf;
using testing::writeBytes;

// Holds the five sections a store file must have and leaves out the optional schemaVersion and
// clientMutations. The last character is the outer closing brace, so tests add a member by
// inserting text at size() - 1.
constexpr const char* kEmptyFile =
    R"({"monitors":{},"runs":{},"caughtPosts":{},"leads":{},"accountOverlays":{}})";

// Adds nothing to StoreTest. The tests read its root, hookCalls, notices and hookCode directly,
// and set the counters back to 0 by hand before the part they measure.
class LeadStoreLoad : public testing::StoreTest {};

// A mutation that found no record to change: no error and no record.
template <class T> bool foundNothing(const Result<std::optional<T>>& result) {
    // ok() is asked first so that value() is not read from a result that holds an error.
    return result.ok() && !result.value();
}

// Follows a new store from nothing on disk to its first write. Opening and querying must leave no
// folder behind, while one saved monitor creates the folder, the lock file and the database
// together.
TEST_F(LeadStoreLoad, FirstMutationCreatesFolderLockAndFile) {
    auto store = open();
    EXPECT_EQ(store->loadState(), MonitorStoreLoadState::missingNewStore);
    EXPECT_FALSE(std::filesystem::exists(root / "Monitors"));
    EXPECT_TRUE(store->monitors().empty());
    EXPECT_FALSE(std::filesystem::exists(root / "Monitors")) << "a query creates nothing";

    EXPECT_TRUE(store->saveMonitor(makeMonitor("m1")).ok());
    EXPECT_EQ(store->loadState(), MonitorStoreLoadState::loaded);
    EXPECT_TRUE(std::filesystem::is_regular_file(lockFile()));
    // The lock file exists only to be locked. It stays at zero bytes, so nothing may be kept in
    // it.
    EXPECT_EQ(std::filesystem::file_size(lockFile()), 0u);
    EXPECT_EQ(notices, 1);
    // The pre-write hook runs for the first write too, when there is no earlier database yet.
    EXPECT_EQ(hookCalls, 1);
    EXPECT_TRUE(std::filesystem::is_regular_file(databaseFile()));
    EXPECT_FALSE(std::filesystem::exists(storeFile())) << "the exchange file is only read";

    // storedText() gives the whole stored content as one JSON object, so tests can inspect single
    // sections or compare the full text before and after a call.
    auto value = boost::json::parse(storedText()).as_object();
    EXPECT_EQ(value.at("schemaVersion").as_int64(), 1);
    for (const char* key : {"accountOverlays", "caughtPosts", "clientMutations", "leads", "runs"})
        EXPECT_TRUE(value.at(key).as_object().empty()) << key;
    EXPECT_TRUE(value.at("monitors").as_object().contains("m1"));
}

TEST_F(LeadStoreLoad, OptionalSectionsDefaultAndUnknownMembersAreDropped) {
    std::string text = kEmptyFile;
    // Inserting before the last brace turns the ending {}} into {},"extra":{"a":1}}, which is
    // still valid JSON with one member the store does not know.
    text.insert(text.size() - 1, R"(,"extra":{"a":1})");
    writeBytes(storeFile(), text);
    auto store = open();
    EXPECT_EQ(store->loadState(), MonitorStoreLoadState::loaded);
    // Saving a run is just a way to force a write. Only what the store then writes shows whether
    // the unknown member was dropped and the absent ones were filled in.
    ASSERT_TRUE(store->saveRun(MonitorRun{}).ok());
    auto value = boost::json::parse(storedText()).as_object();
    // The input named no version, and the store writes 1 for it.
    EXPECT_EQ(value.at("schemaVersion").as_int64(), 1);
    EXPECT_TRUE(value.at("clientMutations").as_object().empty());
    EXPECT_FALSE(value.contains("extra"));
}

TEST_F(LeadStoreLoad, OlderSchemaVersionIsKept) {
    std::string text = kEmptyFile;
    // Version 0 is below the 1 that new stores get. It must load, and a later write must not raise
    // it.
    text.insert(text.size() - 1, R"(,"schemaVersion":0)");
    writeBytes(storeFile(), text);
    auto store = open();
    EXPECT_EQ(store->loadState(), MonitorStoreLoadState::loaded);
    ASSERT_TRUE(store->saveMonitor(makeMonitor("m1")).ok());
    EXPECT_EQ(boost::json::parse(storedText()).at("schemaVersion").as_int64(), 0);
    // The comparison is byte for byte, so the import may not re-encode the exchange file on the
    // way to its new name.
    EXPECT_EQ(readBytes(LeadStore::importedExchangeFilePath(root)), text)
        << "the imported file is kept as it was, under its imported name";
}

// One unreadable store file and the state the store must report for it.
struct FailedCase {
    // Shown in the test trace. The value "<dir>" also changes what the test sets up, so it must
    // not be used for an ordinary case.
    std::string label;
    std::string content; // empty label "<dir>" puts a folder at the store path
    MonitorStoreLoadState state;
};

// Builds the inputs that must not load. Most results are decodeFailed; the newer schema is
// well-formed JSON and gets its own state, unsupportedSchema.
std::vector<FailedCase> failedCases() {
    // Adds one member to a file that would load by itself, so the added member is the sole cause
    // of the failure. For example, "schemaVersion":2 is placed after accountOverlays, inside the
    // outer object.
    auto with = [](const std::string& member) {
        std::string t = kEmptyFile;
        t.insert(t.size() - 1, "," + member);
        return t;
    };
    // Lacks only leads. Unlike clientMutations, which defaults to empty, this section is required.
    std::string noLeads = R"({"monitors":{},"runs":{},"caughtPosts":{},"accountOverlays":{}})";
    // The overlay for "a" has tags but no priorHandles, so a missing field inside a record fails
    // the whole file, not just that record.
    std::string overlay =
        R"({"monitors":{},"runs":{},"caughtPosts":{},"leads":{},"accountOverlays":{"a":{"tags":[]}}})";
    std::string badUtf8 =
        R"({"monitors":{},"runs":{},"caughtPosts":{},"leads":{},"accountOverlays":{"\xff":{"tags":[],"priorHandles":[]}}})";
    // The truncated case keeps the first 30 characters, which end inside the name of the third
    // section, after "caug. The fractional timestamp fails because stored times are in whole
    // seconds.
    return {
        {"zero bytes", "", MonitorStoreLoadState::decodeFailed},
        {"truncated", std::string(kEmptyFile).substr(0, 30), MonitorStoreLoadState::decodeFailed},
        {"invalid UTF-8", badUtf8, MonitorStoreLoadState::decodeFailed},
        {"top-level array", "[]", MonitorStoreLoadState::decodeFailed},
        {"section missing", noLeads, MonitorStoreLoadState::decodeFailed},
        {"overlay without priorHandles", overlay, MonitorStoreLoadState::decodeFailed},
        {"timestamp with a fraction",
         with(
             R"("clientMutations":{"c":{"monitorId":"m","requestFingerprint":"f","recordedAt":"2025-03-01T09:30:00.5Z"}})"),
         MonitorStoreLoadState::decodeFailed},
        {"wrong type", with(R"("schemaVersion":"1")"), MonitorStoreLoadState::decodeFailed},
        {"section of the wrong type",
         R"({"monitors":[],"runs":{},"caughtPosts":{},"leads":{},"accountOverlays":{}})",
         MonitorStoreLoadState::decodeFailed},
        {"newer schema", with(R"("schemaVersion":2)"), MonitorStoreLoadState::unsupportedSchema},
        {"<dir>", "", MonitorStoreLoadState::decodeFailed},
    };
}

// Runs each bad file through the same three steps: the store reports the failed state, refuses
// writes while leaving the file untouched, and works again once the file is repaired and reloaded.
TEST_F(LeadStoreLoad, FailedStoreRefusesEveryWriteAndIsNeverOverwritten) {
    for (const auto& c : failedCases()) {
        SCOPED_TRACE(c.label);
        // The previous case ended with a successful save, which left a database here. Without this
        // removal the next case could load that database instead of its own bad file.
        std::filesystem::remove_all(root / "Monitors");
        if (c.label == "<dir>")
            std::filesystem::create_directories(storeFile());
        else
            writeBytes(storeFile(), c.content);
        // A folder has no bytes to read, so that case is checked later by asking whether the path
        // is still a folder.
        const std::string before = c.label == "<dir>" ? "" : readBytes(storeFile());
        hookCalls = notices = 0;

        auto store = open();
        EXPECT_EQ(store->loadState(), c.state);
        // The static check reads the folder without a store object and must agree with what an
        // opened store reports.
        EXPECT_EQ(LeadStore::inspectLoadState(root), c.state);

        // The refusal names the path of the file that cannot be read. The calls below must give
        // this same envelope, whichever record they meant to change.
        const ErrorEnvelope refused = ErrorEnvelope::fromCatalog(
            "STORAGE_NEEDS_RECOVERY", "Monitor store needs recovery; write blocked: " +
                                          storeFile().string() + " cannot be read.");
        EXPECT_EQ(store->saveMonitor(makeMonitor("m1")).failure(), refused);
        EXPECT_EQ(store->saveRun(MonitorRun{}).failure(), refused);
        EXPECT_EQ(
            store->saveClientMutation("c", MonitorClientMutationRecord{"m", "f", at(0)}).failure(),
            refused);
        // An upsert returns its own result type, with the write's outcome in its written member,
        // so it is checked through persisted() and the error code.
        auto upsert =
            store->upsertCaughtPost("m1", makePost("1"), {"coffee"}, MatchStrength::strong,
                                    "wants one", std::nullopt, at(0));
        ASSERT_FALSE(upsert.persisted());
        EXPECT_EQ(upsert.written.error().code, "STORAGE_NEEDS_RECOVERY");
        EXPECT_EQ(store->markSeen({"1"}).failure(), refused);
        EXPECT_EQ(store->setAccountTags("shop", {"x"}).failure(), refused);
        EXPECT_EQ(store->setAccountNote("shop", "n").failure(), refused);
        // The refused calls also left their error in the store's shared last-failure slot, and
        // reading it here empties the slot.
        EXPECT_EQ(store->consumeLastWriteFailure(), refused);
        // With nothing loaded there is nothing for these to change, so they write nothing.
        EXPECT_TRUE(foundNothing(store->deleteMonitor("m1")));
        EXPECT_TRUE(foundNothing(store->setHidden("1", true)));
        EXPECT_TRUE(foundNothing(store->archive("1", "n", at(0))));
        EXPECT_TRUE(foundNothing(store->unarchive("1", at(0))));
        EXPECT_TRUE(foundNothing(store->setLeadTags("1", {"x"}, at(0))));

        // Refused changes are not kept: queries answer from the empty payload.
        EXPECT_TRUE(store->monitors().empty());
        EXPECT_FALSE(store->caughtPost("1"));
        EXPECT_TRUE(store->runs().empty());
        EXPECT_TRUE(store->accounts().empty());
        EXPECT_EQ(store->unseenCount(std::nullopt, MonitorFeedMatch::all), 0);
        // value() yields an empty optional here: starring an unknown post is a lookup that found
        // nothing, not an error.
        EXPECT_FALSE(store->setStarred("1", at(0)).value());

        EXPECT_EQ(hookCalls, 0) << "no backup of a failed store";
        EXPECT_EQ(notices, 0);
        if (c.label != "<dir>") {
            EXPECT_EQ(readBytes(storeFile()), before);
        } else {
            EXPECT_TRUE(std::filesystem::is_directory(storeFile()));
        }

        // Repaired, it loads again: through reloadFromDisk and in a new store object.
        std::filesystem::remove_all(storeFile());
        writeBytes(storeFile(), kEmptyFile);
        // Repairing the file does not revive an open store. It keeps refusing until reloadFromDisk
        // is called, so this check has to come before that call.
        EXPECT_EQ(store->loadState(), c.state) << "the failed state is sticky";
        EXPECT_EQ(store->reloadFromDisk(), MonitorStoreLoadState::loaded);
        EXPECT_TRUE(store->saveMonitor(makeMonitor("m1")).ok());
        // A new store object reads the monitor back, which shows the save after the repair reached
        // the disk.
        EXPECT_EQ(open()->monitors().size(), 1u);
    }
}

// Covers a store that was loaded and working when its database was replaced by something
// unreadable.
TEST_F(LeadStoreLoad, ARefreshThatFindsABrokenFileEntersTheFailedState) {
    auto store = open();
    ASSERT_TRUE(store->saveMonitor(makeMonitor("m1")).ok());
    // Another file moved into the database's place, as a restore would.
    const std::string broken(4096, '{');
    writeBytes(root / "broken", broken);
    std::filesystem::rename(root / "broken", databaseFile());
    // This query does the re-read, so it must come before the loadState check. The m1 still held
    // in memory is not answered once the file is found broken, unlike when the file has merely
    // vanished.
    EXPECT_TRUE(store->monitors().empty());
    EXPECT_EQ(store->loadState(), MonitorStoreLoadState::decodeFailed);
    EXPECT_EQ(store->saveMonitor(makeMonitor("m2")).error().code, "STORAGE_NEEDS_RECOVERY");
    EXPECT_EQ(readBytes(databaseFile()), broken);
}

// Makes the write lock impossible to take in two ways and checks that each mutation reports
// STORAGE_LOCK_FAILED, with no hook call, no notice and no change on disk.
TEST_F(LeadStoreLoad, LockFailuresChangeNothing) {
    struct Case {
        std::string label;
        // Runs after a seed store has written m1 and before the store under test is opened.
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"folder at the lock path",
         [&] {
             std::filesystem::remove(lockFile());
             std::filesystem::create_directories(lockFile());
         }},
        {"file at the Monitors folder",
         [&] {
             std::filesystem::remove_all(root / "Monitors");
             writeBytes(root / "Monitors", "not a folder");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(root / "Monitors");
        {
            // The inner scope destroys the seed store before the folder is rearranged beneath it.
            auto seed = open();
            ASSERT_TRUE(seed->saveMonitor(makeMonitor("m1")).ok());
        }
        const std::string before = storedText();
        c.arrange();
        // Empty in the second case, where Monitors is a plain file and no database path can exist
        // below it. The comparison at the end of the loop is then skipped.
        const std::string arranged =
            std::filesystem::is_regular_file(databaseFile()) ? storedText() : "";
        notices = hookCalls = 0;
        auto store = open();

        auto saved = store->saveMonitor(makeMonitor("m2"));
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error().code, "STORAGE_LOCK_FAILED");
        const std::string& message = saved.error().message;
        // rfind with start position 0 can match only at the very beginning, so this tests for a
        // prefix. The text after it depends on the case, so the next check asks only that some
        // reason follows.
        EXPECT_EQ(message.rfind("Could not acquire monitor-store write lock: ", 0), 0u) << message;
        EXPECT_GT(message.size(),
                  std::string("Could not acquire monitor-store write lock: ").size());

        auto upsert =
            store->upsertCaughtPost("m1", makePost("https://x.com/a/status/9"), {"t"},
                                    MatchStrength::weak, std::nullopt, std::nullopt, at(5));
        // Although nothing was stored, the result still carries the post as it would have been
        // caught: id 9, the last part of its URL, and the catch time that was passed in.
        EXPECT_FALSE(upsert.created);
        ASSERT_FALSE(upsert.persisted());
        EXPECT_EQ(upsert.written.error().code, "STORAGE_LOCK_FAILED");
        EXPECT_EQ(upsert.post.id, "9");
        EXPECT_EQ(upsert.post.firstCaughtAt, at(5));

        // In the second case no m1 is left on disk, yet the call fails on the lock instead of
        // reporting that it found nothing.
        auto deleted = store->deleteMonitor("m1");
        ASSERT_FALSE(deleted.ok());
        EXPECT_EQ(deleted.error().code, "STORAGE_LOCK_FAILED");
        EXPECT_EQ(store->consumeLastWriteFailure(), deleted.failure());
        // The first call took the failure out of the slot, so the second finds it empty.
        EXPECT_EQ(store->consumeLastWriteFailure(), std::nullopt);
        EXPECT_FALSE(store->markSeen({"1"}).ok());

        EXPECT_EQ(notices, 0);
        EXPECT_EQ(hookCalls, 0);
        if (!arranged.empty()) {
            EXPECT_EQ(storedText(), before);
        }
        std::filesystem::remove_all(root / "Monitors");
    }
}

// While another process holds the lock, a writer waits (up to its deadline) and every reader
// of the same store object keeps answering.
TEST_F(LeadStoreLoad, AHeldLockDelaysWritersButNotReaders) {
    {
        auto seed = open();
        ASSERT_TRUE(seed->saveMonitor(makeMonitor("m1")).ok());
    }
    // This lock belongs to the test itself, but the store takes its own separately and is kept out
    // just as it would be by another process.
    auto held = FileLock::acquire(lockFile());
    ASSERT_TRUE(held.ok());
    auto store = open();
    std::atomic<bool> done{false};
    // Written by the thread and read only after join(), so it needs no synchronization of its own.
    // done is read while the thread still runs and therefore is atomic.
    std::optional<Result<void>> saved;
    std::thread writing([&] {
        saved = store->saveMonitor(makeMonitor("m2"));
        done = true;
    });
    // Gives the thread time to reach the lock. Half a second is far below the default 30-second
    // deadline, so the writer should still be waiting afterwards.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(done) << "the writer waits for the lock";
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(store->monitors().size(), 1u);
    EXPECT_EQ(store->loadState(), MonitorStoreLoadState::loaded);
    EXPECT_TRUE(store->monitor("m1"));
    // The lock is released only after this check. A reader that queued behind the waiting writer
    // would be stuck until the writer's deadline, well past one second.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));

    // Must come before join(), or the test would sit out the writer's deadline and the save would
    // fail.
    held.value().unlock();
    writing.join();
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->ok());
    EXPECT_EQ(store->monitors().size(), 2u);
}

TEST_F(LeadStoreLoad, AWriterGivesUpAtItsDeadlineChangingNothing) {
    auto store = open();
    ASSERT_TRUE(store->saveMonitor(makeMonitor("m1")).ok());
    const std::string before = storedText();
    // Pins the default. The test then shortens its own store's limit to 300 ms so that it need not
    // wait 30 seconds.
    EXPECT_EQ(LeadStore::defaultWriteLockTimeout, std::chrono::seconds(30));
    store->setWriteLockTimeout(std::chrono::milliseconds(300));
    auto held = FileLock::acquire(lockFile());
    ASSERT_TRUE(held.ok());
    notices = hookCalls = 0;

    const auto started = std::chrono::steady_clock::now();
    auto saved = store->saveMonitor(makeMonitor("m2"));
    // Only the lower bound is checked, because a busy machine may make the call take longer than
    // its 300 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
    // Here the reason for the failure is known, a timeout, so the whole envelope can be compared
    // and not just its prefix.
    EXPECT_EQ(saved.failure(),
              ErrorEnvelope::fromCatalog(
                  "STORAGE_LOCK_FAILED",
                  "Could not acquire monitor-store write lock: Timed out waiting for the lock"));
    auto deleted = store->deleteMonitor("m1");
    ASSERT_FALSE(deleted.ok());
    EXPECT_EQ(deleted.error().code, "STORAGE_LOCK_FAILED");
    EXPECT_EQ(storedText(), before);
    EXPECT_EQ(store->monitors().size(), 1u);
    EXPECT_EQ(notices, 0);
    EXPECT_EQ(hookCalls, 0);

    // A timeout leaves no lasting failed state: once the lock is free, the same store object
    // writes again.
    held.value().unlock();
    EXPECT_TRUE(store->saveMonitor(makeMonitor("m2")).ok());
}

// Each failed write's error as the screens and agents are shown it, and the reason a run
// records from it.
TEST_F(LeadStoreLoad, WriteFailureErrors) {
    struct Case {
        ErrorEnvelope error;
        std::string code;
        std::string message;
        // What failureReason must return for the error, which for storageWriteFailed is shorter
        // than the message.
        std::string reason;
    };
    // A lock message ends in a full stop without a detail and in a colon and the detail with one.
    // failureReason keeps it whole, but cuts the store's own sentence from a write failure: "Could
    // not save monitor store to disk. disk full" becomes "disk full".
    const std::vector<Case> cases{
        {LeadStore::storageLockFailed(std::nullopt), "STORAGE_LOCK_FAILED",
         "Could not acquire monitor-store write lock.",
         "Could not acquire monitor-store write lock."},
        {LeadStore::storageLockFailed("Is a directory"), "STORAGE_LOCK_FAILED",
         "Could not acquire monitor-store write lock: Is a directory",
         "Could not acquire monitor-store write lock: Is a directory"},
        {LeadStore::storageWriteFailed("disk full"), "STORAGE_WRITE_FAILED",
         "Could not save monitor store to disk. disk full", "disk full"},
        // A backup hook's own code, even that one, keeps its message whole.
        {ErrorEnvelope::fromCatalog("STORAGE_WRITE_FAILED", "Pre-write backup failed."),
         "STORAGE_WRITE_FAILED", "Pre-write backup failed.", "Pre-write backup failed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(c.error, ErrorEnvelope::fromCatalog(c.code, c.message));
        EXPECT_EQ(LeadStore::failureReason(c.error), c.reason);
    }
}

// The hook runs before anything is written, so its failure must leave the database as it was, send
// no notice and drop the change from memory.
TEST_F(LeadStoreLoad, HookFailureAbortsTheWrite) {
    auto store = open();
    ASSERT_TRUE(store->saveMonitor(makeMonitor("m1")).ok());
    const std::string before = storedText();
    // Makes the fixture's hook return this code, which the store turns into an error with its own
    // message.
    hookCode = "STORAGE_BACKUP_FAILED";
    notices = 0;
    EXPECT_EQ(store->saveMonitor(makeMonitor("m2")).failure(),
              ErrorEnvelope::fromCatalog("STORAGE_BACKUP_FAILED",
                                         "Pre-write backup failed; write aborted."));
    EXPECT_EQ(storedText(), before);
    EXPECT_EQ(notices, 0);
    EXPECT_FALSE(store->monitor("m2")) << "the next operation re-reads the file";
    hookCode.reset();
    EXPECT_TRUE(store->saveMonitor(makeMonitor("m3")).ok());
    // Counts m1, the aborted m2 and m3: a hook call that fails is counted as well.
    EXPECT_EQ(hookCalls, 3) << "the hook runs before every write";
}

// Calls the queries and then mutations that change nothing, and expects no write. A real change
// afterwards must write exactly once.
TEST_F(LeadStoreLoad, ReadsNeverRewriteAndAChangeWritesOnce) {
    auto store = open();
    ASSERT_TRUE(store->saveMonitor(makeMonitor("m1")).ok());
    ASSERT_TRUE(store
                    ->upsertCaughtPost("m1", makePost("1"), {"t"}, MatchStrength::strong, "r",
                                       std::nullopt, at(1))
                    .persisted());
    ASSERT_TRUE(store->setStarred("1", at(2)).value());
    const auto stamp = storedText();
    // The hook runs before each write, so its count reveals a rewrite with identical content,
    // which comparing the stored text alone would miss.
    const int writes = hookCalls;
    notices = 0;

    // The results are ignored. These calls matter only for the writes they must not cause.
    store->monitors();
    store->monitorNames();
    store->runs();
    store->caughtPost("1");
    store->caughtPosts(std::nullopt, MonitorFeedMatch::all, true, false, MonitorFeedSort::newest,
                       10);
    store->feed(MonitorFeedRequest{
        .match = MonitorFeedMatch::all, .sort = MonitorFeedSort::views, .includeFullPosts = true});
    store->unseenCounts(MonitorFeedMatch::all);
    store->lead("1");
    store->allLeads();
    store->accounts();
    store->account("roaster");
    store->posts();
    store->leads("roaster");
    LeadStore::inspectLoadState(root);
    store->reloadFromDisk();
    // Mutations with nothing to change do not write either.
    EXPECT_FALSE(store->deleteMonitor("absent").value());
    EXPECT_FALSE(store->setStarred("absent", at(3)).value());
    EXPECT_FALSE(store->archive("absent", "n", at(3)).value());
    EXPECT_EQ(store->consumeLastWriteFailure(), std::nullopt);
    // Nor do those that would set what is already there.
    {
        auto seen = store->markSeen({"absent", "also-absent"});
        // Unknown ids are left out of the result and are not an error.
        EXPECT_TRUE(seen.value().empty());
        EXPECT_TRUE(seen.ok());
    }
    // These repeat values the store already holds. A true value means the record was found, not
    // that it changed, so callers cannot use it to detect a write.
    EXPECT_TRUE(store->saveMonitor(makeMonitor("m1")).ok());
    EXPECT_TRUE(store->setStarred("1", at(2)).value());
    EXPECT_TRUE(store->setHidden("1", false).value());
    EXPECT_TRUE(store->setAccountNote("roaster", std::nullopt).value());
    EXPECT_TRUE(store->setAccountTags("roaster", {}).value());
    EXPECT_TRUE(store
                    ->upsertCaughtPost("m1", makePost("1"), {"t"}, MatchStrength::strong, "r",
                                       std::nullopt, at(1))
                    .persisted());

    EXPECT_EQ(storedText(), stamp);
    EXPECT_EQ(hookCalls, writes);
    EXPECT_EQ(notices, 0);

    // The first real change since the counts were taken, so hook and notice each go up by exactly
    // one.
    ASSERT_TRUE(store->setHidden("1", true).value());
    EXPECT_EQ(hookCalls, writes + 1);
    EXPECT_EQ(notices, 1);
    EXPECT_NE(storedText(), stamp);
    // Marking a mix of seen, unseen and unknown posts writes once, for the unseen one.
    ASSERT_TRUE(store
                    ->upsertCaughtPost("m1", makePost("2"), {"t"}, MatchStrength::weak,
                                       std::nullopt, std::nullopt, at(5))
                    .persisted());
    notices = 0;
    // The result holds the known posts whether or not they were already seen: 1 and 2, without
    // absent. Its size therefore does not say how many were newly marked.
    EXPECT_EQ(store->markSeen({"1", "2", "absent"}).value().size(), 2u);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(store->markSeen({"1", "2"}).value().size(), 2u);
    EXPECT_EQ(notices, 1);
}

// A missing database is treated differently from a broken one: the store stays loaded, keeps
// answering from memory, and the next save writes m1 back along with m2.
TEST_F(LeadStoreLoad, VanishedFileIsRecreatedFromMemory) {
    auto store = open();
    ASSERT_TRUE(store->saveMonitor(makeMonitor("m1")).ok());
    std::filesystem::remove(databaseFile());
    EXPECT_EQ(store->monitors().size(), 1u);
    EXPECT_EQ(store->loadState(), MonitorStoreLoadState::loaded);
    ASSERT_TRUE(store->saveMonitor(makeMonitor("m2")).ok());
    EXPECT_EQ(open()->monitors().size(), 2u);
}

// With no file to re-read, the store must still undo the refused change. It returns to empty and
// missingNewStore instead of showing an m1 that was never stored.
TEST_F(LeadStoreLoad, MissingStoreDropsAFailedChange) {
    auto store = open();
    hookCode = "STORAGE_BACKUP_FAILED";
    EXPECT_FALSE(store->saveMonitor(makeMonitor("m1")).ok());
    EXPECT_TRUE(store->monitors().empty());
    EXPECT_EQ(store->loadState(), MonitorStoreLoadState::missingNewStore);
}

TEST_F(LeadStoreLoad, AnotherWriterIsSeenByTheNextQuery) {
    auto mine = open();
    auto theirs = open();
    ASSERT_TRUE(mine->saveMonitor(makeMonitor("m1")).ok());
    EXPECT_EQ(mine->monitors().size(), 1u);
    // theirs was opened before any file existed. It has to take in m1 before writing m2, or the
    // next query would count one monitor instead of two.
    ASSERT_TRUE(theirs->saveMonitor(makeMonitor("m2")).ok());
    EXPECT_EQ(mine->monitors().size(), 2u);
    // A hand edit by another program, which counts no revision, is still seen.
    ASSERT_EQ(testing::runSQL(databaseFile(), "UPDATE monitors SET body = "
                                              "replace(body, '\"Leads\"', '\"Other\"') "
                                              "WHERE key = 'm2'"),
              "");
    // The replacement name has the same number of letters, so the edit changes the row's content
    // but not its length.
    EXPECT_EQ(mine->monitor("m2")->name, "Other");
    EXPECT_EQ(mine->monitor("m1")->name, "Leads");
}

TEST_F(LeadStoreLoad, TimestampsReadBackInWholeSecondsFromTheNextOperation) {
    auto store = open();
    MonitorRun run{};
    run.id = "r1";
    run.monitorId = "m1";
    // The fraction is cut off, not rounded: 750 ms past at(0) reads back as at(0), where rounding
    // would give the next second.
    run.startedAt = at(0) + std::chrono::milliseconds(750);
    ASSERT_TRUE(store->saveRun(run).ok());
    EXPECT_EQ(store->run("r1")->startedAt, at(0));
    EXPECT_EQ(open()->run("r1")->startedAt, at(0));

    auto upsert =
        store->upsertCaughtPost("m1", makePost("1"), {}, MatchStrength::weak, std::nullopt,
                                std::nullopt, at(1) + std::chrono::milliseconds(250));
    // The returned post still has the 250 ms it was given, while the query after it shows the
    // stored whole second. A caller should not expect the two to be equal.
    EXPECT_EQ(upsert.post.firstCaughtAt, at(1) + std::chrono::milliseconds(250));
    EXPECT_EQ(store->caughtPost("1")->firstCaughtAt, at(1));
    auto starred = store->setStarred("1", at(2) + std::chrono::milliseconds(1));
    ASSERT_TRUE(starred.value());
    EXPECT_EQ(store->lead("1")->starredAt, at(2));
    // What this object answers equals what a fresh reader of the file answers.
    auto fresh = open();
    EXPECT_EQ(store->allLeads(), fresh->allLeads());
    EXPECT_EQ(store->posts(), fresh->posts());
    EXPECT_EQ(store->runs(), fresh->runs());
}

TEST_F(LeadStoreLoad, TextThatIsNotUTF8IsRefusedInsteadOfBreakingTheStore) {
    auto store = open();
    ASSERT_TRUE(store->saveMonitor(makeMonitor("m1")).ok());
    const std::string before = storedText();
    TweetData post = makePost("1");
    // The byte C3 opens a two-byte UTF-8 sequence and needs a following byte from 80 to BF. The
    // bracket is 28, so the sequence is malformed.
    post.text = "broken \xC3(";
    auto result = store->upsertCaughtPost("m1", post, {}, MatchStrength::weak, std::nullopt,
                                          std::nullopt, at(0));
    ASSERT_FALSE(result.persisted());
    // A plain write failure: the store's sentence before the reason, no code of its own.
    const ErrorEnvelope& error = result.written.error();
    EXPECT_EQ(error.code, "STORAGE_WRITE_FAILED");
    // The two differ because failureReason removes the store's own sentence. For a hook's error
    // they would be equal.
    EXPECT_NE(LeadStore::failureReason(error), error.message);
    EXPECT_EQ(storedText(), before);
    // A fresh reader proves that the bad text did not reach the file, and the next check that it
    // did not stay in this object either.
    EXPECT_EQ(open()->loadState(), MonitorStoreLoadState::loaded);
    EXPECT_FALSE(store->caughtPost("1"));
}

// A failure travels with the call that had it, whatever another thread's write does to the
// store's last-failure slot meanwhile.
TEST_F(LeadStoreLoad, EachMutationGetsItsOwnWriteFailure) {
    // Each thread has its own copy, and the hook runs on the thread that makes the call. Setting
    // it to true here fails only this thread's writes, while the other thread's go through.
    thread_local bool failHere = false;
    LeadStore store(root,
                    []() -> std::optional<std::string> {
                        if (failHere) return std::string("STORAGE_BACKUP_FAILED");
                        return std::nullopt;
                    },
                    {});
    ASSERT_TRUE(store
                    .upsertCaughtPost("m1", makePost("1"), {}, MatchStrength::weak, std::nullopt,
                                      std::nullopt, at(0))
                    .persisted());
    std::atomic<bool> stop{false};
    std::thread other([&] {
        // Only their racing with the failing calls matters here, not how they end.
        for (int i = 0; !stop; ++i)
            (void)store.saveMonitor(makeMonitor("m" + std::to_string(i % 5)));
    });
    // Set after post 1 has been stored, because setHidden needs an existing post to change.
    failHere = true;
    for (int i = 0; i < 50; ++i) {
        // Always a change: the refused write leaves the file's post shown.
        auto hidden = store.setHidden("1", true);
        // The error is read from the returned result, not from the shared slot, which the other
        // thread may have overwritten or cleared by now.
        ASSERT_FALSE(hidden.ok());
        EXPECT_EQ(hidden.error().code, "STORAGE_BACKUP_FAILED");
    }
    // Ends the other thread's loop. Without it join() would never return.
    stop = true;
    other.join();
    // Must be cleared before the last save, which would otherwise be refused by the hook like the
    // ones above.
    failHere = false;
    // The slot itself is shared: after the other thread's success it holds nothing.
    ASSERT_TRUE(store.saveMonitor(makeMonitor("x")).ok());
    EXPECT_EQ(store.consumeLastWriteFailure(), std::nullopt);
}

// A writer killed mid-write leaves its temporary file; the next holder of the write lock
// removes it, but never the temporary file of a writer still at work.
TEST_F(LeadStoreLoad, TheNextWriterRemovesTemporaryFilesOfDeadWriters) {
    auto store = open();
    ASSERT_TRUE(store->saveMonitor(makeMonitor("m1")).ok());
    const auto folder = root / "Monitors";
    // Moves the modification time back an hour and leaves the access time alone, so a file looks
    // abandoned without any waiting.
    auto aged = [](const std::filesystem::path& p) {
        const timespec old[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), old, 0), 0);
    };
    // Both names have the form the store cleans up: a leading dot, the database's name, .tmp- and
    // six characters.
    for (const char* name :
         {".monitor-store.sqlite.tmp-aB3xYz", ".monitor-store.sqlite.tmp-000000"}) {
        writeBytes(folder / name, "half a file");
        aged(folder / name);
    }
    // Fresh, locked by a live writer, of another file, or not named like a temporary file.
    writeBytes(folder / ".monitor-store.sqlite.tmp-fresh1", "just begun");
    writeBytes(folder / ".monitor-store.sqlite.tmp-locked", "being written");
    aged(folder / ".monitor-store.sqlite.tmp-locked");
    // The flock belongs to this open descriptor, so a separate open of the same file is refused
    // the lock even within this process. The file was aged first, so the lock is all that protects
    // it.
    int live = ::open((folder / ".monitor-store.sqlite.tmp-locked").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX), 0);
    // Each name breaks one condition for removal: too recent, locked, belonging to another file,
    // seven characters after .tmp- instead of six, and no leading dot.
    const std::vector<std::string> kept = {
        ".monitor-store.sqlite.tmp-fresh1", ".monitor-store.sqlite.tmp-locked",
        ".other.json.tmp-aB3xYz", ".monitor-store.sqlite.tmp-toolong",
        "monitor-store.sqlite.tmp-aB3xYz"};
    for (const auto& name : kept) {
        // The first two files already exist, so this creates only the last three. All five are
        // then aged, so that age is not what saves the others.
        if (!std::filesystem::exists(folder / name)) writeBytes(folder / name, "x");
        aged(folder / name);
    }
    // Null times mean now. This undoes the ageing the loop just gave fresh1, whose recent time is
    // its only protection.
    utimensat(AT_FDCWD, (folder / ".monitor-store.sqlite.tmp-fresh1").c_str(), nullptr, 0);

    // m2 is a real change, so this save takes the write lock and performs the cleanup.
    ASSERT_TRUE(store->saveMonitor(makeMonitor("m2")).ok());
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".tmp-") != std::string::npos) left.push_back(name);
    }
    // Directory entries come in no fixed order, so both lists are sorted before they are compared.
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    ::close(live);
    EXPECT_EQ(open()->monitors().size(), 2u);
}

// A file whose rename went through but whose folder could not be synced holds the change:
// the store counts it as written.
TEST_F(LeadStoreLoad, AReplacedButNotYetDurableFileCountsAsWritten) {
    auto store = open();
    ASSERT_TRUE(store->saveMonitor(makeMonitor("m1")).ok());
    notices = 0;
    // Imitates a failing folder sync: it returns -1 with errno set, as fsync does.
    Files::setFolderSyncForTesting([](int) {
        errno = EIO;
        return -1;
    });
    auto saved = store->saveMonitor(makeMonitor("m2"));
    // The replacement was set through Files and not on this store, so it is removed at once to
    // keep it from reaching the stores opened later.
    Files::setFolderSyncForTesting(nullptr);
    EXPECT_TRUE(saved.ok());
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(store->consumeLastWriteFailure(), std::nullopt);
    EXPECT_EQ(open()->monitors().size(), 2u);
}

// A time that reads into the year 10000 could never be written back: the store refuses the
// file as unreadable rather than loading it and failing every later write.
TEST_F(LeadStoreLoad, ATimeThatCannotBeWrittenMakesTheFileUnreadable) {
    // Must match the encoder's output exactly, including the space after the colon. The ASSERT_NE
    // below stops the test if it does not, since replace would then have no valid position.
    const std::string created = "\"createdAt\": \"2025-03-01T09:30:00Z\"";
    // One hour behind UTC, 23:30 on the last day of 9999 is 00:30 UTC on 1 January 10000, which no
    // longer fits a four-digit year.
    const std::string unwritable = "\"createdAt\": \"9999-12-31T23:30:00-01:00\"";
    // In an exchange file waiting to be imported.
    LeadStorePayload payload;
    payload.monitors["m1"] = makeMonitor("m1");
    std::string bytes = CoreJSON::encode(payload);
    ASSERT_NE(bytes.find(created), std::string::npos) << bytes;
    bytes.replace(bytes.find(created), created.size(), unwritable);
    writeBytes(storeFile(), bytes);
    auto store = open();
    EXPECT_EQ(store->loadState(), MonitorStoreLoadState::decodeFailed);
    EXPECT_EQ(store->saveMonitor(makeMonitor("m2")).error().code, "STORAGE_NEEDS_RECOVERY");
    EXPECT_EQ(readBytes(storeFile()), bytes);
    // The failed import must not leave a database behind, or a later open could take it for the
    // real store.
    EXPECT_FALSE(std::filesystem::exists(databaseFile()));

    // In a row of the database.
    std::filesystem::remove(storeFile());
    // With the exchange file gone, a new store starts empty and creates the database whose row is
    // then edited.
    ASSERT_TRUE(open()->saveMonitor(makeMonitor("m1")).ok());
    ASSERT_EQ(testing::runSQL(databaseFile(), "UPDATE monitors SET body = replace(body, '" +
                                                  created + "', '" + unwritable + "')"),
              "");
    // A new object has no earlier state, so its result comes entirely from reading the edited row.
    auto reader = open();
    EXPECT_EQ(reader->loadState(), MonitorStoreLoadState::decodeFailed);
    EXPECT_EQ(LeadStore::inspectLoadState(root), MonitorStoreLoadState::decodeFailed);
    EXPECT_EQ(reader->saveMonitor(makeMonitor("m2")).error().code, "STORAGE_NEEDS_RECOVERY");
}

// Without a notifier of its own, a store posts its changes to the observers of its own root
// only: it is handed that root and looks up no other.
TEST_F(LeadStoreLoad, TheDefaultNotifierPostsToTheStoresOwnRoot) {
    // Placed inside the other root, so the test also shows that a change is not passed up to a
    // parent folder's observers.
    const auto storeRoot = root / "Store";
    auto atOther = StoreChangeObserver::open(root);
    // Both observers are opened before the save so that each is already listening when the change
    // is posted.
    auto atStore = StoreChangeObserver::open(storeRoot);
    ASSERT_TRUE(atOther.ok());
    ASSERT_TRUE(atStore.ok());
    // Only a root and an empty hook are passed. Leaving out the third argument selects the default
    // notifier.
    LeadStore store(storeRoot, {});
    ASSERT_TRUE(store.saveMonitor(makeMonitor("m1")).ok());
    // One save gives one notice, carrying the id of the process that wrote.
    EXPECT_EQ(atStore.value().receive(), std::vector<pid_t>{::getpid()});
    EXPECT_TRUE(atOther.value().receive().empty());
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
