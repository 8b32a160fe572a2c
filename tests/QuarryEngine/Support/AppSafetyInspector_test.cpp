/*
 * Checks the two reports of AppSafetyInspector, appStatus and storageProbe, against files laid out
 * in a temporary root and home. Each test puts a state on disk, asks for a report as a given
 * running version, and compares the result. The version is an argument, so the same files can be
 * judged as different builds or clients. The reports differ in one effect that matters for order:
 * the status leaves a missing Settings folder missing, while the probe creates it.
 */
#include <sqlite3.h>

#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Store/AppUpdateCoordinator.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Store/LeadStoreDatabase.h"
#include "QuarryEngine/Support/AppSafetyInspector.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {
namespace fs = std::filesystem;

const Timestamp t1 = Timestamp::fromSeconds(1740837909);

AppVersionInfo app(std::string version, std::optional<std::string> build) {
    return {AppClientKind::macApp, std::move(version), std::move(build), "bundle"};
}

// gtest builds a new fixture object for each test, so each gets its own temporary home and no
// files carry over.
class AppSafetyTest : public ::testing::Test {
protected:
    // Makes the parent folder first, so callers can name nested paths on an empty root. A failed
    // assertion here leaves only this helper; the calling test goes on.
    void put(const std::string& relative, const std::string& bytes) {
        fs::create_directories((temp.root() / relative).parent_path());
        ASSERT_TRUE(Files::writeAtomically(temp.root() / relative, bytes));
    }
    // Writes the whole version record from a fresh state, replacing what was there, so nothing
    // from an earlier call remains. With both stamps absent a readable file is still written.
    void stamps(std::optional<AppVersionStamp> seen, std::optional<AppVersionStamp> acknowledged) {
        AppVersionState state = AppVersionState::fresh();
        state.lastSeenMacApp = std::move(seen);
        state.lastAcknowledgedMacApp = std::move(acknowledged);
        put("Settings/app-version.json", CoreJSON::encode(state));
    }
    testing::TemporaryHome temp;
};

TEST_F(AppSafetyTest, FreshInstallationIsHealthyAndCreatesNothingForTheStatus) {
    fs::create_directories(temp.root());
    auto status =
        AppSafetyInspector::appStatus(temp.root(), temp.home(), AppVersionInfo::cli("b1"));
    EXPECT_EQ(status.schemaVersion, 1);
    // A store that does not exist yet is the normal state of a new installation, so it counts as
    // healthy and not as a failed load.
    EXPECT_EQ(status.monitorStoreLoadState, MonitorStoreLoadState::missingNewStore);
    EXPECT_TRUE(status.storageHealthy);
    EXPECT_FALSE(status.updateNoticeDue);
    EXPECT_FALSE(status.backupForCurrentVersion);
    EXPECT_EQ(status.backupCount, 0);
    EXPECT_TRUE(status.appVersionStateReadable);
    EXPECT_FALSE(status.lastSeenMacApp);
    EXPECT_EQ(status.backgroundHuntAgent, LaunchAgentStatus::notInstalled);
    EXPECT_EQ(status.monitorLaunchdAgent, LaunchAgentStatus::notInstalled);
    EXPECT_FALSE(status.error);
    EXPECT_FALSE(fs::exists(temp.root() / "Settings"));

    // The probe has to come after the check above, because it creates the Settings folder that the
    // status must not create.
    auto probe =
        AppSafetyInspector::storageProbe(temp.root(), temp.home(), AppVersionInfo::cli("b1"));
    EXPECT_EQ(probe, (StorageSafetyProbe{MonitorStoreLoadState::missingNewStore, true, true, true,
                                         LaunchAgentStatus::notInstalled,
                                         LaunchAgentStatus::notInstalled}));
    EXPECT_TRUE(fs::is_directory(temp.root() / "Settings"));
}

TEST_F(AppSafetyTest, AFailedStoreNeedsRecovery) {
    // The first text does not parse at all; the second is well-formed JSON that still must not
    // load as a store.
    for (const char* text : {"{not json", "{\"schemaVersion\": 2}"}) {
        put("Monitors/monitor-store.json", text);
        // Seen 1.3.0 while running 1.4.0 would normally make the update notice due, as the "newer
        // version" case further down shows. The false expected below therefore proves that a
        // failed store holds the notice back.
        stamps(AppVersionStamp{"1.3.0", std::nullopt, t1}, std::nullopt);
        auto status = AppSafetyInspector::appStatus(temp.root(), temp.home(), app("1.4.0", "212"));
        EXPECT_TRUE(isFailed(status.monitorStoreLoadState)) << text;
        EXPECT_FALSE(status.storageHealthy);
        EXPECT_FALSE(status.updateNoticeDue);
        ASSERT_TRUE(status.error);
        EXPECT_EQ(status.error->code, "STORAGE_NEEDS_RECOVERY");
        EXPECT_FALSE(status.error->message.empty());
        EXPECT_FALSE(AppSafetyInspector::storageProbe(temp.root(), temp.home(), app("1.4.0", "212"))
                         .backupCurrent);
    }
}

// A damaged store is to be restored only from a backup that holds more than it does, named; an
// intact store that cannot be read for another cause is never to be replaced.
TEST_F(AppSafetyTest, TheAdviceForAnUnreadableStoreFitsItsCause) {
    const fs::path database = temp.root() / "Monitors" / "monitor-store.sqlite";
    // Serves both the live root and side roots under the base folder, whose databases become
    // backups of a chosen size. Keys run from "m0", so three monitors are m0, m1 and m2. The empty
    // hook keeps seeding from making backups of its own.
    const auto seedWith = [&](const fs::path& root, int monitors) {
        LeadStore store(root, {}, [] {});
        for (int i = 0; i < monitors; ++i) {
            Monitor monitor;
            monitor.id = "m" + std::to_string(i);
            monitor.name = "Leads";
            monitor.find = "coffee roaster";
            monitor.createdAt = monitor.updatedAt = t1;
            ASSERT_TRUE(store.saveMonitor(monitor).ok());
        }
    };
    // A record that no longer decodes: the store is damaged, its monitors' keys still there.
    const auto damage = [&] {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "UPDATE monitors SET body = '[' WHERE key = 'm0'", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    };
    // Probes the disk anew on each call, so the same expression follows the changes made between
    // checks. Missing advice reads as an empty text.
    const auto advice = [&] {
        return AppSafetyInspector::storageProbe(temp.root(), temp.home(), app("1.4.0", "212"))
            .monitorStoreAdvice.value_or("");
    };
    // A backup that holds less than the store is not offered.
    seedWith(temp.base() / "small", 1);
    fs::create_directories(temp.root() / "Backups" / "app-updates" / "a" / "Monitors");
    const fs::path small =
        temp.root() / "Backups" / "app-updates" / "a" / "Monitors" / "monitor-store.sqlite";
    ASSERT_TRUE(LeadStoreDatabase::backup(
                    temp.base() / "small" / "Monitors" / "monitor-store.sqlite", small)
                    .ok());
    // The live store holds three monitors against one in the backup, and damaging a body leaves
    // all three keys to count. Restoring would lose two, so the advice must not offer it.
    seedWith(temp.root(), 3);
    damage();
    EXPECT_NE(advice().find("No backup holds more"), std::string::npos) << advice();

    // One that holds more is named.
    seedWith(temp.base() / "large", 5);
    fs::create_directories(temp.root() / "Backups" / "app-updates" / "b" / "Monitors");
    const fs::path large =
        temp.root() / "Backups" / "app-updates" / "b" / "Monitors" / "monitor-store.sqlite";
    ASSERT_TRUE(LeadStoreDatabase::backup(
                    temp.base() / "large" / "Monitors" / "monitor-store.sqlite", large)
                    .ok());
    // Five monitors beat the three in the damaged store. The smaller backup is still in place, so
    // the advice has to pick the right one and give its full path.
    EXPECT_NE(advice().find("Restore monitor-store.sqlite from " + large.string()),
              std::string::npos)
        << advice();
    // SQLite keeps a "-wal" file beside a database that it has open in write-ahead mode; finding
    // none shows that counting the backup's records left its folder as it was.
    EXPECT_FALSE(fs::exists(large.string() + "-wal")) << "reading a backup makes nothing beside it";

    // A file where the store's folder should be: make it a folder, never restore.
    fs::remove_all(temp.root() / "Monitors");
    // The larger backup still exists here, so the lack of restore advice comes from the cause of
    // the failure and not from having nothing to offer.
    put("Monitors", "not a folder");
    EXPECT_NE(advice().find("a folder Quarry can write"), std::string::npos) << advice();
    // Empty advice would pass this too; the check before it proves that there is some.
    EXPECT_EQ(advice().find("Restore"), std::string::npos);
}

TEST_F(AppSafetyTest, UpdateNoticeIsForTheDesktopAppOnly) {
    struct Case {
        const char* label;
        AppVersionInfo running;
        std::optional<AppVersionStamp> seen, acknowledged;
        bool due;
    };
    // A notice needs a desktop app, an earlier stamp that differs from the running version or
    // build, and no acknowledgement of the running one. Seen 1.2 build 41 against 1.2 build 42 is
    // due, until 42 is acknowledged. A missing build equals only another missing build: none
    // against none is not due, none against 212 is. The last two rows differ in version as well,
    // but are not the desktop app.
    const Case cases[] = {
        {"fresh", app("1.2", "42"), std::nullopt, std::nullopt, false},
        {"new build", app("1.2", "42"), AppVersionStamp{"1.2", "41", t1}, std::nullopt, true},
        {"acknowledged", app("1.2", "42"), AppVersionStamp{"1.2", "41", t1},
         AppVersionStamp{"1.2", "42", t1}, false},
        {"no builds", app("1.2", std::nullopt), AppVersionStamp{"1.2", std::nullopt, t1},
         std::nullopt, false},
        {"seen without build", app("1.4.0", "212"), AppVersionStamp{"1.4.0", std::nullopt, t1},
         std::nullopt, true},
        {"newer version", app("1.4.0", "212"), AppVersionStamp{"1.3.0", std::nullopt, t1},
         std::nullopt, true},
        {"command line", AppVersionInfo::cli("x"), AppVersionStamp{"1.3.0", std::nullopt, t1},
         std::nullopt, false},
        {"mcp", AppVersionInfo::mcp(std::nullopt), AppVersionStamp{"1.3.0", "1", t1}, std::nullopt,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        stamps(c.seen, c.acknowledged);
        auto status = AppSafetyInspector::appStatus(temp.root(), temp.home(), c.running);
        EXPECT_EQ(status.updateNoticeDue, c.due);
        // The stored stamp is reported as it stands, whether or not a notice is due and whichever
        // client asks.
        EXPECT_EQ(status.lastSeenMacApp, c.seen);
        EXPECT_EQ(status.versionInfo, c.running);
    }
}

TEST_F(AppSafetyTest, UnreadableVersionRecordAndBackups) {
    put("Settings/app-version.json", "[broken");
    // An unreadable record is reported through its own flag and otherwise treated as nothing seen,
    // so it raises no notice.
    auto status = AppSafetyInspector::appStatus(temp.root(), temp.home(), app("1.2", "42"));
    EXPECT_FALSE(status.appVersionStateReadable);
    EXPECT_FALSE(status.lastSeenMacApp);
    EXPECT_FALSE(status.updateNoticeDue);
    EXPECT_FALSE(AppSafetyInspector::storageProbe(temp.root(), temp.home(), app("1.2", "42"))
                     .appVersionStateReadable);

    put("Monitors/monitor-store.json", "{}");
    put("Contacts/contacts.json", "[]");
    // The broken version record is still on disk, so the hooks must manage their backups in spite
    // of it.
    auto coordinator = std::make_shared<AppUpdateCoordinator>(temp.root(), app("1.2", "42"));
    // The first call only builds the hook; the trailing parentheses run it. It returns an optional
    // that is empty on success, hence the assertion of false.
    ASSERT_FALSE(coordinator->preRewriteHook("monitor_store", "Monitors/monitor-store.json")());
    ASSERT_FALSE(coordinator->preRewriteHook("contacts", "Contacts/contacts.json")());
    status = AppSafetyInspector::appStatus(temp.root(), temp.home(), app("1.2", "42"));
    EXPECT_TRUE(status.backupForCurrentVersion);
    EXPECT_EQ(status.backupCount, 2);
    // The same two backups, judged as build 43, do not count as current, since they were made for
    // build 42.
    EXPECT_FALSE(AppSafetyInspector::appStatus(temp.root(), temp.home(), app("1.2", "43"))
                     .backupForCurrentVersion);
}

TEST_F(AppSafetyTest, RunnersAreReadFromTheUnitsInTheHomeFolder) {
    // Runner units are looked up under the home folder, not under the app's root, so they are
    // written there.
    const fs::path units = temp.home() / ".config/systemd/user";
    fs::create_directories(units);
    // This unit reads properly but starts a program that does not exist, which makes it stale.
    ASSERT_TRUE(Files::writeAtomically(units / "com.quarry.monitor-runner.service",
                                       "[Service]\nExecStart=\"/nonexistent/quarryctl\" "
                                       "\"monitor\"\n"));
    // A unit file that is there but makes no sense is unknown, as distinct from the not-installed
    // result when no file exists.
    ASSERT_TRUE(Files::writeAtomically(units / "com.quarry.background-hunt.service", "junk"));
    auto probe =
        AppSafetyInspector::storageProbe(temp.root(), temp.home(), AppVersionInfo::cli("b"));
    EXPECT_EQ(probe.monitorLaunchdAgent, LaunchAgentStatus::stale);
    EXPECT_EQ(probe.backgroundHuntAgent, LaunchAgentStatus::unknown);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
