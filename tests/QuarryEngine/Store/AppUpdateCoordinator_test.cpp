/*
 * Exercises the backup taken just before a store file is rewritten, against a real temporary
 * folder and a clock the tests move by hand. A coordinator hands out a hook for one store; calling
 * the hook copies the current file under Backups/app-updates and then records the copy in the
 * ledger Settings/app-version.json. An empty result lets the rewrite go on, while an error code
 * refuses it. The ledger is the shared state: it decides whether a version and build already have
 * their copy, and it drives the pruning of old ones. Hence many tests damage, delete or block that
 * file between two calls.
 */
#include <thread>

#include <gtest/gtest.h>

#include "QuarryCore/Contracts/ContractRegistry.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/ProgramBuild.h"
#include "QuarryEngine/Store/AppUpdateCoordinator.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {
namespace fs = std::filesystem;

const std::string storePath = "Monitors/monitor-store.json";
const Timestamp march1 = Timestamp::fromSeconds(1740837909); // 2025-03-01T14:05:09Z

// With no build given, the build tag falls back to "cli", which is why paths below contain the
// folder 0.1.0-cli.
AppVersionInfo cliWithoutBuild() {
    return AppVersionInfo::cli(std::nullopt);
}
// Without a build the tag of such an app is "0", so version 1.2 backs up into 1.2-0, and with
// build 42 into 1.2-42.
AppVersionInfo app(std::string version, std::optional<std::string> build) {
    return {AppClientKind::macApp, std::move(version), std::move(build), "bundle"};
}

// The clock belongs to the fixture, and coordinators read it through a callback. Moving it
// therefore also changes the time seen by coordinators and hooks made earlier, and no test has to
// sleep to reach another timestamp folder.
class AppUpdateCoordinatorTest : public ::testing::Test {
protected:
    // The root exists before a test body runs, so a test can put a plain file straight at Settings
    // or Backups to block the folder of that name.
    void SetUp() override { fs::create_directories(temp.root()); }
    // A failed assertion here returns from this helper alone; the calling test runs on and reports
    // its own failures too.
    void writeStore(const std::string& relative, const std::string& bytes) {
        fs::create_directories((temp.root() / relative).parent_path());
        ASSERT_TRUE(Files::writeAtomically(temp.root() / relative, bytes));
    }
    // Shared ownership is needed because tests take a hook from a temporary coordinator and call
    // it after that pointer is gone. The callback captures the fixture, which outlives the hooks
    // held in a test body.
    std::shared_ptr<AppUpdateCoordinator> coordinator(AppVersionInfo info) {
        return std::make_shared<AppUpdateCoordinator>(temp.root(), std::move(info),
                                                      [this] { return clock; });
    }
    // Decodes the file itself rather than asking a coordinator, so the checks cover what was
    // really persisted. The ledger must exist when this is called.
    AppVersionState stateOnDisk() {
        return CoreJSON::decode<AppVersionState>(
            Files::read(temp.root() / "Settings" / "app-version.json").bytes);
    }
    testing::TemporaryHome temp;
    Timestamp clock = march1;
};

TEST_F(AppUpdateCoordinatorTest, NoStoreFileMeansNothingToProtect) {
    auto hook = coordinator(cliWithoutBuild())->preRewriteHook("monitor_store", storePath);
    // The hook returns an optional error code: empty means the rewrite may go ahead, here because
    // there is no file to copy. It must not create folders as a side effect either.
    EXPECT_FALSE(hook());
    EXPECT_FALSE(fs::exists(temp.root() / "Settings"));
    EXPECT_FALSE(fs::exists(temp.root() / "Backups"));
}

TEST_F(AppUpdateCoordinatorTest, FirstRewriteOfABuildCopiesTheFileOnce) {
    writeStore(storePath, "v1");
    auto hook = coordinator(cliWithoutBuild())->preRewriteHook("monitor_store", storePath);
    EXPECT_FALSE(hook());
    // The path is built from version and build tag, then the time of the copy, then the store's
    // own relative path. The colons of 14:05:09 become dashes in the folder name.
    const std::string copy =
        "Backups/app-updates/0.1.0-cli/2025-03-01T14-05-09Z/Monitors/monitor-store.json";
    EXPECT_EQ(Files::read(temp.root() / copy).bytes, "v1");
    auto state = stateOnDisk();
    ASSERT_EQ(state.monitorStoreBackups.size(), 1u);
    EXPECT_EQ(state.monitorStoreBackups[0],
              (MonitorStoreBackupRecord{temp.root().string(), "0.1.0", "cli", "monitor_store",
                                        storePath, copy, march1}));
    // The same build rewrites a second time five seconds later. The ledger already holds its
    // record, so v1 stays the saved copy; a second backup would have shown up in the folder ending
    // in 14-05-14Z.
    writeStore(storePath, "v2");
    clock = clock + std::chrono::seconds(5);
    EXPECT_FALSE(hook());
    EXPECT_EQ(stateOnDisk().monitorStoreBackups.size(), 1u);
    EXPECT_EQ(Files::read(temp.root() / copy).bytes, "v1");
    EXPECT_FALSE(fs::exists(temp.root() / "Backups/app-updates/0.1.0-cli/2025-03-01T14-05-14Z"));
}

// The command-line program carries its compiled build identifier, so a rebuild of the same
// version backs the store up again before its first rewrite.
TEST_F(AppUpdateCoordinatorTest, EachBuildOfTheCommandLineProgramTakesItsOwnBackup) {
    const std::string compiled(ProgramBuild::identifier());
    EXPECT_EQ(ProgramBuild::cliVersion().build, compiled);
    EXPECT_EQ(compiled.rfind(std::string(ContractRegistry::binaryVersion) + "+", 0), 0u)
        << compiled;
    // Something must follow the plus sign, or two builds of one version would share an identifier
    // and the second would get no backup.
    EXPECT_GT(compiled.size(), ContractRegistry::binaryVersion.size() + 1);
    EXPECT_EQ(ProgramBuild::mcpVersion().build, compiled);
    writeStore(storePath, "from build A");
    EXPECT_FALSE(
        coordinator(AppVersionInfo::cli("0.1.0+A"))->preRewriteHook("monitor_store", storePath)());
    writeStore(storePath, "from build B");
    // Sixty seconds turn 14-05-09 into 14-06-09, the folder expected for build B below.
    clock = clock + std::chrono::seconds(60);
    auto buildB = coordinator(AppVersionInfo::cli("0.1.0+B"));
    // The record of build A has the same version but another build, so it does not count for B
    // until B's own hook has run.
    EXPECT_FALSE(buildB->hasBackupForCurrentVersion());
    EXPECT_FALSE(buildB->preRewriteHook("monitor_store", storePath)());
    EXPECT_TRUE(buildB->hasBackupForCurrentVersion());
    // The folder name looks doubled because the build tag itself begins with the version: 0.1.0, a
    // dash, then 0.1.0+B.
    EXPECT_EQ(Files::read(temp.root() / "Backups/app-updates/0.1.0-0.1.0+B/2025-03-01T14-06-09Z" /
                          storePath)
                  .bytes,
              "from build B");
    // The count spans the whole ledger, so A's record is included although B is asking.
    EXPECT_EQ(buildB->backupCount(), 2u);
}

TEST_F(AppUpdateCoordinatorTest, BuildTagsAndSeparateBackupsPerClient) {
    struct Case {
        AppVersionInfo info;
        std::string tag;
    };
    // An explicit build is used as it is. Without one the tag depends on the client kind, so that
    // clients sharing a version still get different folders and keys.
    const Case cases[] = {
        {app("1.2", std::nullopt), "0"},
        {app("1.2", "42"), "42"},
        {cliWithoutBuild(), "cli"},
        {AppVersionInfo::mcp(std::nullopt), "mcp"},
        {{AppClientKind::test, "9", std::nullopt, "t"}, "test"},
    };
    for (const auto& c : cases) {
        // Inside this loop the variable hides the fixture's helper of the same name; after the
        // loop the name means the helper again.
        AppUpdateCoordinator coordinator(temp.root(), c.info);
        EXPECT_EQ(coordinator.buildTag(), c.tag);
        EXPECT_EQ(coordinator.currentKey(),
                  temp.root().string() + "::" + c.info.version + "::" + c.tag);
    }
    // One store file, two clients: neither backup satisfies the other, so both folders and two
    // records appear.
    writeStore(storePath, "x");
    EXPECT_FALSE(coordinator(app("1.2", "42"))->preRewriteHook("monitor_store", storePath)());
    EXPECT_FALSE(coordinator(cliWithoutBuild())->preRewriteHook("monitor_store", storePath)());
    EXPECT_TRUE(fs::exists(temp.root() / "Backups/app-updates/1.2-42"));
    EXPECT_TRUE(fs::exists(temp.root() / "Backups/app-updates/0.1.0-cli"));
    EXPECT_EQ(stateOnDisk().monitorStoreBackups.size(), 2u);
}

TEST_F(AppUpdateCoordinatorTest, OnlyTheMonitorStoreCountsAsTheCurrentBackup) {
    writeStore("Contacts/contacts.json", "[]");
    writeStore("Settings/voice.json", "{}");
    // Two stores backed up by one build give two records, yet the question about the current
    // version stays false, because it looks for a record of monitor_store.
    auto c = coordinator(cliWithoutBuild());
    EXPECT_FALSE(c->preRewriteHook("contacts", "Contacts/contacts.json")());
    EXPECT_FALSE(c->preRewriteHook("voice", "Settings/voice.json")());
    EXPECT_FALSE(c->hasBackupForCurrentVersion());
    EXPECT_EQ(c->backupCount(), 2u);
}

TEST_F(AppUpdateCoordinatorTest, RetentionKeepsTheTenNewestVersionBuildPairs) {
    writeStore(storePath, "x");
    writeStore("Contacts/contacts.json", "[]");
    // Ten versions, one hour apart, make ten pairs. Version 1.1 holds two records, which tells a
    // limit on pairs from a limit on records.
    for (int i = 1; i <= 10; ++i) {
        clock = march1 + std::chrono::hours(i);
        auto c = coordinator(app("1." + std::to_string(i), std::nullopt));
        EXPECT_FALSE(c->preRewriteHook("monitor_store", storePath)());
        // Version 1.1 also backs up the contacts, later than the others of its pair.
        if (i == 1) {
            EXPECT_FALSE(c->preRewriteHook("contacts", "Contacts/contacts.json")());
        }
    }
    // Eleven records are kept because they belong to ten pairs; a limit of ten records would
    // already have dropped one.
    EXPECT_EQ(stateOnDisk().monitorStoreBackups.size(), 11u);
    EXPECT_TRUE(fs::exists(temp.root() / "Backups/app-updates/1.1-0"));

    // The eleventh pair pushes out the oldest. Version 1.1 loses both its records and its folder,
    // so 11 + 1 - 2 leaves ten records, and 1.2 becomes the oldest one kept.
    clock = march1 + std::chrono::hours(11);
    EXPECT_FALSE(
        coordinator(app("1.11", std::nullopt))->preRewriteHook("monitor_store", storePath)());
    auto state = stateOnDisk();
    EXPECT_EQ(state.monitorStoreBackups.size(), 10u);
    for (const auto& record : state.monitorStoreBackups) EXPECT_NE(record.version, "1.1");
    EXPECT_FALSE(fs::exists(temp.root() / "Backups/app-updates/1.1-0"));
    EXPECT_TRUE(fs::exists(temp.root() / "Backups/app-updates/1.2-0"));
    EXPECT_TRUE(fs::exists(temp.root() / "Backups/app-updates/1.11-0"));
}

TEST_F(AppUpdateCoordinatorTest, PruningNeverLeavesTheBackupFolder) {
    // A damaged ledger naming ".." as a version-build folder must not remove anything outside.
    AppVersionState state = AppVersionState::fresh();
    // The earliest time in the ledger makes this record the first to be pruned.
    state.monitorStoreBackups.push_back({temp.root().string(), ".", ".", "monitor_store", storePath,
                                         "x", Timestamp::fromSeconds(1)});
    for (int i = 0; i < 10; ++i)
        state.monitorStoreBackups.push_back({temp.root().string(), "2." + std::to_string(i), "0",
                                             "monitor_store", storePath, "x",
                                             Timestamp::fromSeconds(100 + i)});
    fs::create_directories(temp.root() / "Settings");
    ASSERT_TRUE(
        Files::writeAtomically(temp.root() / "Settings/app-version.json", CoreJSON::encode(state)));
    // The eleven seeded pairs and the new one make twelve, so two must go: the damaged one at
    // second 1 and 2.0 at second 100. That leaves 2.1 to 2.9 and the new backup, ten records, with
    // the live store untouched.
    writeStore(storePath, "x");
    EXPECT_FALSE(coordinator(cliWithoutBuild())->preRewriteHook("monitor_store", storePath)());
    EXPECT_TRUE(fs::exists(temp.root() / storePath));
    EXPECT_TRUE(fs::exists(temp.root() / "Backups/app-updates/0.1.0-cli"));
    EXPECT_EQ(stateOnDisk().monitorStoreBackups.size(), 10u);
}

// The next backup starts a fresh ledger, but the unreadable one is kept aside, never
// overwritten, so that the backups it names can still be found.
TEST_F(AppUpdateCoordinatorTest, AnUnreadableStateIsKeptAsideAndAFreshOneStarted) {
    fs::create_directories(temp.root() / "Settings");
    ASSERT_TRUE(Files::writeAtomically(temp.root() / "Settings/app-version.json", "{not json"));
    auto c = coordinator(cliWithoutBuild());
    // Damaged content is reported through this flag, while the state itself reads as a fresh one
    // instead of raising an error.
    EXPECT_FALSE(c->stateReadable());
    EXPECT_EQ(c->currentState(), AppVersionState::fresh());
    writeStore(storePath, "x");
    // The first write to the ledger is what moves the damaged file aside; the two reads above
    // leave it in place.
    EXPECT_FALSE(c->preRewriteHook("monitor_store", storePath)());
    EXPECT_TRUE(c->stateReadable());
    EXPECT_EQ(stateOnDisk().monitorStoreBackups.size(), 1u);
    const fs::path aside =
        temp.root() / "Settings/app-version.json.unreadable-2025-03-01T14-05-09Z";
    EXPECT_EQ(Files::read(aside).bytes, "{not json");

    // Again within the same second: a second name, the first aside copy untouched.
    ASSERT_TRUE(Files::writeAtomically(temp.root() / "Settings/app-version.json", "[]"));
    // Recording an install goes through the same set-aside step as a backup. "[]" is valid JSON
    // but no ledger object, so it counts as unreadable too, and as the clock has not moved the
    // plain name is taken and "-2" is added.
    c->recordFirstInstallIfNeeded();
    EXPECT_EQ(Files::read(aside).bytes, "{not json");
    EXPECT_EQ(Files::read(fs::path(aside.string() + "-2")).bytes, "[]");
    EXPECT_TRUE(c->currentState().lastSeenMacApp);
}

// A backup whose record cannot be written is a failed backup: the store write is refused and
// no copy is left behind, instead of one more full copy before every later write.
TEST_F(AppUpdateCoordinatorTest, ABackupWhoseRecordCannotBeWrittenFails) {
    writeStore(storePath, "x");
    // A plain file at Settings lets the copy succeed but stops the ledger from being written, so
    // the failure comes after the copy already exists.
    ASSERT_TRUE(Files::writeAtomically(temp.root() / "Settings", "a file where a folder goes"));
    auto hook = coordinator(cliWithoutBuild())->preRewriteHook("monitor_store", storePath);
    for (int i = 0; i < 5; ++i) {
        // Each attempt gets its own second, so copies left behind would lie in separate folders
        // and all be counted below.
        clock = march1 + std::chrono::seconds(i);
        EXPECT_EQ(hook(), "STORAGE_BACKUP_FAILED");
    }
    // Regular files are what matters here; empty folders left from an attempt would not fail the
    // test.
    std::size_t copies = 0;
    if (fs::exists(temp.root() / "Backups"))
        for (const auto& e : fs::recursive_directory_iterator(temp.root() / "Backups"))
            copies += e.is_regular_file();
    EXPECT_EQ(copies, 0u);

    // The hook does not remember its failures. Once the obstacle is gone the same hook makes the
    // copy and its record.
    fs::remove(temp.root() / "Settings");
    EXPECT_FALSE(hook());
    EXPECT_EQ(stateOnDisk().monitorStoreBackups.size(), 1u);
}

// Two backups of one store in the same second (the ledger was lost between them) land in
// folders of their own.
TEST_F(AppUpdateCoordinatorTest, BackupsWithinOneSecondGetDistinctFolders) {
    writeStore(storePath, "first");
    auto c = coordinator(cliWithoutBuild());
    EXPECT_FALSE(c->preRewriteHook("monitor_store", storePath)());
    // Without its ledger the coordinator no longer knows that this build has a backup, and the
    // clock stands still, so the next copy wants the very same folder.
    fs::remove(temp.root() / "Settings/app-version.json");
    writeStore(storePath, "second");
    EXPECT_FALSE(c->preRewriteHook("monitor_store", storePath)());
    const std::string folder = "Backups/app-updates/0.1.0-cli/";
    EXPECT_EQ(Files::read(temp.root() / folder / "2025-03-01T14-05-09Z" / storePath).bytes,
              "first");
    const std::string second = folder + "2025-03-01T14-05-09Z-2/" + storePath;
    EXPECT_EQ(Files::read(temp.root() / second).bytes, "second");
    auto state = stateOnDisk();
    // The first record went with the deleted ledger, though its copy is still on disk. The new
    // record has to name the folder with the suffix, or it would point at the older bytes.
    ASSERT_EQ(state.monitorStoreBackups.size(), 1u);
    EXPECT_EQ(state.monitorStoreBackups[0].backupRelativePath, second);
}

// Coordinators of many threads at once (as of many processes) keep every record: the ledger
// is changed under its lock.
TEST_F(AppUpdateCoordinatorTest, ConcurrentBackupsKeepEveryRecord) {
    writeStore(storePath, "x");
    std::vector<std::thread> threads;
    // Eight distinct versions stay below the limit of ten pairs, so a missing record can come only
    // from a lost update and not from pruning. The index is captured by value because the loop
    // changes it while threads start; the shared clock is not changed meanwhile.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            EXPECT_FALSE(coordinator(app("2." + std::to_string(i), std::nullopt))
                             ->preRewriteHook("monitor_store", storePath)());
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(stateOnDisk().monitorStoreBackups.size(), 8u);
}

TEST_F(AppUpdateCoordinatorTest, AFailedCopyRefusesTheWriteAndLeavesTheState) {
    writeStore(storePath, "x");
    // Here the copy itself cannot be made, since Backups is a file. No ledger may appear, because
    // a record without a copy would stop later attempts.
    ASSERT_TRUE(Files::writeAtomically(temp.root() / "Backups", "a file where a folder goes"));
    auto hook = coordinator(cliWithoutBuild())->preRewriteHook("monitor_store", storePath);
    EXPECT_EQ(hook(), "STORAGE_BACKUP_FAILED");
    EXPECT_FALSE(fs::exists(temp.root() / "Settings/app-version.json"));
    // Every later write tries again.
    fs::remove(temp.root() / "Backups");
    EXPECT_FALSE(hook());
    EXPECT_EQ(stateOnDisk().monitorStoreBackups.size(), 1u);

    // A folder at the store path cannot be copied.
    fs::remove_all(temp.root() / "Monitors");
    fs::create_directories(temp.root() / storePath);
    // Another version is used because the earlier one already has its record, and its hook would
    // return without trying to copy.
    EXPECT_EQ(coordinator(app("3", "1"))->preRewriteHook("monitor_store", storePath)(),
              "STORAGE_BACKUP_FAILED");
}

TEST_F(AppUpdateCoordinatorTest, StampsAndWritability) {
    auto c = coordinator(app("1.2", "41"));
    EXPECT_TRUE(c->stateReadable());
    c->recordFirstInstallIfNeeded();
    EXPECT_EQ(c->currentState().lastSeenMacApp, (AppVersionStamp{"1.2", "41", march1}));
    // A newer build of the same version finds a first-install stamp present and leaves it, so
    // build 41 stays until the update is acknowledged.
    auto later = coordinator(app("1.2", "42"));
    clock = march1 + std::chrono::hours(1);
    later->recordFirstInstallIfNeeded();
    EXPECT_EQ(later->currentState().lastSeenMacApp->build, "41");
    EXPECT_FALSE(later->currentState().lastAcknowledgedMacApp);
    // Acknowledging replaces the last seen stamp as well as the acknowledged one, both with build
    // 42 and the later time.
    later->recordAcknowledged();
    AppVersionStamp acknowledged{"1.2", "42", march1 + std::chrono::hours(1)};
    EXPECT_EQ(later->currentState().lastSeenMacApp, acknowledged);
    EXPECT_EQ(later->currentState().lastAcknowledgedMacApp, acknowledged);

    testing::TemporaryHome other;
    AppUpdateCoordinator fresh(other.root(), cliWithoutBuild());
    // Asking whether the state is writable creates the Settings folder when it is absent, so this
    // query has an effect on disk.
    EXPECT_TRUE(fresh.stateWritable());
    EXPECT_TRUE(fs::is_directory(other.root() / "Settings"));
    fs::remove_all(other.root() / "Settings");
    ASSERT_TRUE(Files::writeAtomically(other.root() / "Settings", "file"));
    EXPECT_FALSE(fresh.stateWritable());
}

TEST_F(AppUpdateCoordinatorTest, TheHookKeepsItsCoordinatorAlive) {
    writeStore(storePath, "x");
    // The hook is declared outside the block so that the last outside pointer to the coordinator
    // is gone before the call. It works only if the hook holds a share of the ownership itself.
    AppUpdateCoordinator::PreRewriteHook hook;
    { hook = coordinator(cliWithoutBuild())->preRewriteHook("monitor_store", storePath); }
    EXPECT_FALSE(hook());
    EXPECT_EQ(stateOnDisk().monitorStoreBackups.size(), 1u);
    EXPECT_EQ(AppUpdateCoordinator::backupTimestamp(march1), "2025-03-01T14-05-09Z");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
