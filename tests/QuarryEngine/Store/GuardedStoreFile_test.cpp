/*
 * Checks a store file that refuses to replace content it could not read. Saves and updates take a
 * lock file beside the store, look at what is on disk, ask an optional hook for permission and
 * only then write; each of these steps has its own error code. The load state separates a file
 * that is absent, which may be created, from one that failed to decode, which stays blocked until
 * a reload succeeds. Lists of strings serve as the stored value, and several objects on one path
 * play independent writers.
 */
#include <gtest/gtest.h>

#include "QuarryEngine/Store/GuardedStoreFile.h"
#include "tests/QuarryEngine/Store/StoreTestSupport.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using testing::readBytes;
using testing::writeBytes;
using Names = std::vector<std::string>;

class GuardedStoreFileTest : public testing::StoreTest {
protected:
    std::filesystem::path file() const { return root / "Contacts" / "contacts.json"; }
};

TEST_F(GuardedStoreFileTest, MissingFileThenFirstSave) {
    GuardedStoreFile<Names> store(file());
    // An absent file gives no value but is not a failure, so the save that follows is allowed.
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_EQ(store.loadState(), MonitorStoreLoadState::missingNewStore);
    EXPECT_TRUE(store.save({"a"}).ok());
    EXPECT_EQ(store.loadState(), MonitorStoreLoadState::loaded);
    EXPECT_EQ(store.reload(), (Names{"a"}));
    // The lock is a separate file next to the store, named with a leading dot and a .lock ending,
    // and it remains after the save.
    EXPECT_TRUE(std::filesystem::exists(root / "Contacts" / ".contacts.json.lock"));
}

TEST_F(GuardedStoreFileTest, UndecodableFileIsNeverOverwritten) {
    writeBytes(file(), "{not json");
    int hookCalls = 0;
    // The hook grants permission by returning nothing. Counting its calls shows whether a refused
    // write got as far as asking, which would make a backup of a damaged file.
    GuardedStoreFile<Names> store(file(), [&]() -> std::optional<std::string> {
        ++hookCalls;
        return std::nullopt;
    });
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_EQ(store.loadState(), MonitorStoreLoadState::decodeFailed);
    EXPECT_EQ(store.save({"a"}).failure(), "STORAGE_NEEDS_RECOVERY");
    // The change must not be applied to an empty value in place of the unreadable one, as that
    // would end in overwriting the file.
    auto update = store.update([](Names& v) {
        v.push_back("b");
        return true;
    });
    EXPECT_EQ(update.failure(), "STORAGE_NEEDS_RECOVERY");
    EXPECT_EQ(readBytes(file()), "{not json");
    EXPECT_EQ(hookCalls, 0);

    // Once the file has been repaired from outside, a reload lifts the block. The single hook call
    // below belongs to the save after it.
    writeBytes(file(), R"(["x"])");
    EXPECT_EQ(store.reload(), (Names{"x"}));
    EXPECT_TRUE(store.save({"x", "y"}).ok());
    EXPECT_EQ(hookCalls, 1);
}

// The object that writes first need not have loaded: the file is read under the lock before
// any write, and one that cannot be read stays as it is.
TEST_F(GuardedStoreFileTest, AFreshObjectNeverOverwritesAFileThatFailsToLoad) {
    // The three cases fail at different depths: broken syntax, valid JSON of the wrong kind, and a
    // list whose second element is no string. The last must not be accepted in part as just "ok".
    for (const std::string content : {"{not json", "{\"a\": 1}", "[\"ok\", 2]"}) {
        SCOPED_TRACE(content);
        writeBytes(file(), content);
        int hookCalls = 0;
        GuardedStoreFile<Names> store(file(), [&]() -> std::optional<std::string> {
            ++hookCalls;
            return std::nullopt;
        });
        EXPECT_EQ(store.save({"new"}).failure(), "STORAGE_NEEDS_RECOVERY");
        EXPECT_EQ(store.loadState(), MonitorStoreLoadState::decodeFailed);
        EXPECT_EQ(readBytes(file()), content);
        EXPECT_EQ(hookCalls, 0);
    }
    // A folder at the file's path cannot be read either.
    std::filesystem::remove(file());
    // The folder has content, so the check after the refused save also shows that nothing inside
    // was removed.
    std::filesystem::create_directories(file() / "inside");
    GuardedStoreFile<Names> store(file());
    EXPECT_EQ(store.save({"new"}).failure(), "STORAGE_NEEDS_RECOVERY");
    EXPECT_TRUE(std::filesystem::is_directory(file() / "inside"));
}

TEST_F(GuardedStoreFileTest, HookAndWriteFailures) {
    GuardedStoreFile<Names> store(
        file(), [] { return std::optional<std::string>("STORAGE_BACKUP_FAILED"); });
    store.load();
    // The hook's own code is handed on as the failure, and the file is not created.
    EXPECT_EQ(store.save({"a"}).failure(), "STORAGE_BACKUP_FAILED");
    EXPECT_FALSE(std::filesystem::exists(file()));

    // A file where the folder should be.
    writeBytes(root / "Blocked", "x");
    // Nothing can exist below a plain file, so loading sees an absent store, not a damaged one.
    // Trouble shows only on writing, and the failed save must not switch the state to loaded.
    GuardedStoreFile<Names> blocked(root / "Blocked" / "voice.json");
    EXPECT_EQ(blocked.load(), std::nullopt);
    EXPECT_EQ(blocked.loadState(), MonitorStoreLoadState::missingNewStore);
    EXPECT_EQ(blocked.save({"a"}).failure(), "STORAGE_WRITE_FAILED");
    EXPECT_EQ(blocked.loadState(), MonitorStoreLoadState::missingNewStore);
    EXPECT_EQ(blocked.update([](Names&) { return true; }).failure(), "STORAGE_WRITE_FAILED");

    // A folder at the lock's path makes locking impossible. The update has to stop there, since
    // writing without the lock could lose another writer's change.
    std::filesystem::create_directories(root / "Locked" / ".identity.json.lock");
    GuardedStoreFile<Names> locked(root / "Locked" / "identity.json");
    EXPECT_EQ(locked.update([](Names&) { return true; }).failure(), "STORAGE_LOCK_FAILED");
    EXPECT_FALSE(std::filesystem::exists(root / "Locked" / "identity.json"));
}

TEST_F(GuardedStoreFileTest, SaveWithoutLoadReplacesAnExistingFile) {
    writeBytes(file(), R"(["old"])");
    GuardedStoreFile<Names> store(file());
    // Before anything is loaded this is just the starting state and says nothing about the file,
    // which does exist here.
    EXPECT_EQ(store.loadState(), MonitorStoreLoadState::missingNewStore);
    EXPECT_TRUE(store.save({"new"}).ok());
    EXPECT_EQ(store.loadState(), MonitorStoreLoadState::loaded);
    // A second object reads from disk and finds "old" gone: a save replaces the whole value and
    // does not merge.
    EXPECT_EQ(GuardedStoreFile<Names>(file()).load(), (Names{"new"}));
}

TEST_F(GuardedStoreFileTest, UpdateAppliesTheChangeToTheLatestFile) {
    GuardedStoreFile<Names> mine(file());
    GuardedStoreFile<Names> theirs(file());
    mine.load();
    // Both objects have now seen an absent file. The second update must read again under the lock,
    // or it would add to its outdated empty list and drop "mine".
    theirs.load();
    ASSERT_TRUE(mine.update([](Names& v) {
                        v.push_back("mine");
                        return true;
                    })
                    .ok());
    auto update = theirs.update([](Names& v) {
        v.push_back("theirs");
        return true;
    });
    ASSERT_TRUE(update.ok());
    EXPECT_EQ(update.value(), (Names{"mine", "theirs"}));
    EXPECT_EQ(mine.load(), (Names{"mine", "theirs"}));

    const auto before = readBytes(file());
    // Returning false means nothing changed. The call still succeeds and yields the current value,
    // and the file keeps its bytes.
    auto unchanged = mine.update([](Names&) { return false; });
    ASSERT_TRUE(unchanged.ok());
    EXPECT_EQ(unchanged.value(), (Names{"mine", "theirs"}));
    EXPECT_EQ(readBytes(file()), before);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
