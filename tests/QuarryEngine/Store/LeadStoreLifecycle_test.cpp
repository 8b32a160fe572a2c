// The store's life on disk: the older exchange file converted once, logs that do not belong to
// the database refused unread, and a store that cannot be read told as such by every reader.

#include <sqlite3.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Store/LeadStoreDatabase.h"
#include "tests/QuarryEngine/Store/StoreTestSupport.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;
using testing::at;
using testing::makeMonitor;
using testing::readBytes;
using testing::writeBytes;

// Runs `sql` on the database and closes it without folding its log into the file, as a writer
// that was killed leaves it: the log beside the file then holds the change.
void leaveLog(const fs::path& database, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    int off = 0;
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &off);
    EXPECT_EQ(sqlite3_exec(db, ("PRAGMA wal_autocheckpoint = 0;" + sql).c_str(), nullptr, nullptr,
                           nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
    ASSERT_GT(fs::file_size(database.string() + "-wal"), 0u);
}

// A change to the store's rows made outside it, as another copy of the store would have made.
constexpr const char* anotherChange =
    "UPDATE meta SET value = value + 1 WHERE key = 'revision';"
    "UPDATE monitors SET body = replace(body, '\"Leads\"', '\"Renamed\"')";

void seedAt(const fs::path& root, std::initializer_list<const char*> ids) {
    LeadStore store(root, {}, [] {});
    for (const char* id : ids) ASSERT_TRUE(store.saveMonitor(makeMonitor(id)).ok());
}
fs::path databaseOf(const fs::path& root) {
    return root / "Monitors" / "monitor-store.sqlite";
}
fs::path logOf(const fs::path& root) {
    return databaseOf(root).string() + "-wal";
}
// A connection of another program, held by a case.
sqlite3* heldConnection = nullptr;

class LeadStoreLifecycle : public testing::StoreTest {
protected:
    void seedStore(const fs::path& at, std::initializer_list<const char*> ids) { seedAt(at, ids); }
    fs::path log() const { return logOf(root); }
};

// A log beside the database that is not its own is refused unread, naming it, and nothing is
// changed: the file and the log stay byte for byte as they were, and no write goes on top.
TEST_F(LeadStoreLifecycle, ALogThatDoesNotBelongToTheDatabaseIsRefusedUnread) {
    struct Case {
        const char* name;
        // Leaves the hostile log beside the database at `root`.
        void (*make)(const fs::path& root);
    };
    const Case cases[] = {
        {"another store's log",
         [](const fs::path& root) {
             const fs::path other = root / "Other";
             seedAt(other, {"x1", "x2", "x3"});
             const fs::path otherDatabase = other / "Monitors" / "monitor-store.sqlite";
             leaveLog(otherDatabase, anotherChange);
             fs::copy_file(otherDatabase.string() + "-wal", logOf(root),
                           fs::copy_options::overwrite_existing);
         }},
        {"the log of the store a restored backup was copied from",
         [](const fs::path& root) {
             const fs::path backup = root / "backup.sqlite";
             ASSERT_TRUE(LeadStoreDatabase::backup(databaseOf(root), backup).ok());
             leaveLog(databaseOf(root), anotherChange);
             // Put back over the database while its log is still beside it.
             fs::copy_file(backup, databaseOf(root), fs::copy_options::overwrite_existing);
         }},
        {"a log older than the file",
         [](const fs::path& root) {
             leaveLog(databaseOf(root), anotherChange);
             const std::string older = readBytes(logOf(root));
             // A writer folds the log into the file and moves on past it.
             ASSERT_TRUE(LeadStore(root, {}, [] {}).saveMonitor(makeMonitor("m3")).ok());
             ASSERT_FALSE(fs::exists(logOf(root)));
             writeBytes(logOf(root), older);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        seedStore(root, {"m1", "m2"});
        c.make(root);
        const std::string database = readBytes(databaseFile()), wal = readBytes(log());

        LeadStore store(root, {}, [] {});
        const auto failure = store.readFailure();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->code, "STORAGE_NEEDS_RECOVERY");
        EXPECT_NE(failure->message.find(log().string() + " does not belong to"), std::string::npos)
            << failure->message;
        ASSERT_TRUE(failure->agentAction);
        EXPECT_NE(failure->agentAction->find("aside"), std::string::npos);
        EXPECT_TRUE(store.monitors().empty());
        EXPECT_FALSE(store.saveMonitor(makeMonitor("m9")).ok());
        EXPECT_EQ(LeadStore::inspectLoadState(root), MonitorStoreLoadState::decodeFailed);
        EXPECT_EQ(readBytes(databaseFile()), database) << "the file is never written";
        EXPECT_EQ(readBytes(log()), wal) << "the log is never applied";

        // With the log moved aside the file reads as it holds itself.
        fs::rename(log(), root / "aside-wal");
        fs::remove(databaseFile().string() + "-shm");
        LeadStore after(root, {}, [] {});
        EXPECT_FALSE(after.readFailure());
        EXPECT_GE(after.monitors().size(), 2u);
    }
}

// The store's own log, left by a writer that was killed, is read and never refused; a read
// leaves it (and the file) as it is for the next writer to fold in.
TEST_F(LeadStoreLifecycle, ItsOwnLogIsReadAndLeftToTheNextWriter) {
    seedStore(root, {"m1", "m2"});
    leaveLog(databaseFile(), anotherChange);
    const std::string database = readBytes(databaseFile()), wal = readBytes(log());
    {
        LeadStore store(root, {}, [] {});
        EXPECT_FALSE(store.readFailure());
        ASSERT_EQ(store.monitors().size(), 2u);
        EXPECT_EQ(store.monitor("m1")->name, "Renamed");
    }
    EXPECT_EQ(readBytes(databaseFile()), database);
    EXPECT_EQ(readBytes(log()), wal);
    LeadStore writer(root, {}, [] {});
    ASSERT_TRUE(writer.saveMonitor(makeMonitor("m3")).ok());
    EXPECT_EQ(LeadStore(root, {}, [] {}).monitors().size(), 3u);
}

// After the conversion the older file is never read as the store again: a database that is
// moved aside leaves an empty store that says what it found, and the deleted monitor stays
// deleted.
TEST_F(LeadStoreLifecycle, AMovedAsideDatabaseNeverRevivesTheConvertedFile) {
    seedStore(root / "Older", {"old1", "old2"});
    writeBytes(storeFile(), LeadStore(root / "Older", {}, [] {}).exportedJSON().value());
    const std::string text = readBytes(storeFile());
    {
        LeadStore store(root, {}, [] {});
        ASSERT_TRUE(store.saveMonitor(makeMonitor("new1")).ok());
        ASSERT_TRUE(store.deleteMonitor("old1").value());
        const auto notes = store.takeNotices();
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_NE(notes[0].find("converted " + storeFile().string()), std::string::npos);
        EXPECT_EQ(store.monitors().size(), 2u);
    }
    EXPECT_FALSE(fs::exists(storeFile()));
    EXPECT_EQ(readBytes(LeadStore::importedExchangeFilePath(root)), text);

    // As the old advice had it: the database moved aside.
    fs::rename(databaseFile(), root / "moved.sqlite");
    LeadStore store(root, {}, [] {});
    EXPECT_TRUE(store.monitors().empty()) << "the converted file is not read again";
    EXPECT_FALSE(store.monitor("old1"));
    const auto notes = store.takeNotices();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find(LeadStore::importedExchangeFilePath(root).string()), std::string::npos);
    EXPECT_NE(notes[0].find("is missing"), std::string::npos);
    ASSERT_TRUE(store.saveMonitor(makeMonitor("fresh")).ok());
    EXPECT_EQ(LeadStore(root, {}, [] {}).monitors().size(), 1u);
}

// A conversion stopped after its database was placed and before the older file got its new name
// is finished by the next writer, which knows the file by what the database noted of it.
TEST_F(LeadStoreLifecycle, TheNextWriterFinishesAConversionStoppedBeforeTheRename) {
    seedStore(root / "Older", {"old1"});
    writeBytes(storeFile(), LeadStore(root / "Older", {}, [] {}).exportedJSON().value());
    ASSERT_TRUE(LeadStore(root, {}, [] {}).saveMonitor(makeMonitor("new1")).ok());
    const fs::path imported = LeadStore::importedExchangeFilePath(root);
    // As it stood between the two steps: the same file under its old name alone.
    fs::create_hard_link(imported, storeFile());
    fs::remove(imported);
    // Meanwhile the database is what is read.
    {
        LeadStore reader(root, {}, [] {});
        EXPECT_EQ(reader.monitors().size(), 2u);
    }
    ASSERT_TRUE(LeadStore(root, {}, [] {}).saveMonitor(makeMonitor("new2")).ok());
    EXPECT_FALSE(fs::exists(storeFile()));
    EXPECT_TRUE(fs::exists(imported));

    writeBytes(storeFile(), R"({"monitors":{},"runs":{},"caughtPosts":{},"leads":{},)"
                            R"("accountOverlays":{}})");
    ASSERT_TRUE(LeadStore(root, {}, [] {}).saveMonitor(makeMonitor("new3")).ok());
    EXPECT_TRUE(fs::exists(storeFile())) << "a file the database was not made from stays";
}

// A store that cannot be read gives its cause to every reader, with the advice that fits it.
TEST_F(LeadStoreLifecycle, AnUnreadableStoreTellsItsCause) {
    struct Case {
        const char* name;
        void (*make)(const fs::path& root);
        const char* code;
        const char* message;
        const char* advice;
    };
    const Case cases[] = {
        {"a file where the folder should be",
         [](const fs::path& root) {
             fs::remove_all(root / "Monitors");
             writeBytes(root / "Monitors", "not a folder");
         },
         "STORAGE_NEEDS_RECOVERY", "is a file where a folder should be", "Quarry can write"},
        {"a damaged file",
         [](const fs::path& root) {
             std::string bytes = readBytes(databaseOf(root));
             bytes.replace(0, 100, std::string(100, 'x'));
             writeBytes(databaseOf(root), bytes);
         },
         "STORAGE_NEEDS_RECOVERY", "monitor-store.sqlite", "backup that holds more"},
        {"another program's lock",
         [](const fs::path& root) {
             sqlite3* db = nullptr;
             ASSERT_EQ(sqlite3_open(databaseOf(root).c_str(), &db), SQLITE_OK);
             ASSERT_EQ(sqlite3_exec(db,
                                    "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; "
                                    "UPDATE meta SET value = value WHERE key = 'revision'",
                                    nullptr, nullptr, nullptr),
                       SQLITE_OK);
             // Held for the rest of the case; the next case starts over.
             heldConnection = db;
         },
         "STORAGE_LOCK_FAILED", "locked by another program", "Another program holds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (heldConnection) sqlite3_close(heldConnection);
        heldConnection = nullptr;
        fs::remove_all(root);
        seedStore(root, {"m1"});
        c.make(root);
        LeadStore store(root, {}, [] {});
        store.setWriteLockTimeout(std::chrono::milliseconds(200));
        const auto failure = store.readFailure();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->code, c.code);
        EXPECT_NE(failure->message.find(c.message), std::string::npos) << failure->message;
        ASSERT_TRUE(failure->agentAction);
        EXPECT_NE(failure->agentAction->find(c.advice), std::string::npos) << *failure->agentAction;
    }
    if (heldConnection) sqlite3_close(heldConnection);
    heldConnection = nullptr;
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
