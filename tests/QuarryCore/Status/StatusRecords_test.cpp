/*
 * Checks that the status and version records survive a trip through JSON, and that their text form
 * and matching rules stay fixed. Most records are tried in a minimal form, with optionals absent,
 * and a full one, because the two take different paths: an omitted key or a written value. Later
 * tests pin exact JSON, list inputs that must be refused, and compare version stamps with version
 * info. The stamps and backup records share the time t1.
 */
#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Status/AppStatusResult.h"
#include "QuarryCore/Status/AppVersionInfo.h"
#include "QuarryCore/Status/AppVersionState.h"
#include "QuarryCore/Status/LaunchAgentStatus.h"
#include "QuarryCore/Status/StorageSafetyProbe.h"
#include "tests/support/RoundTrip.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

const Timestamp t1 = Timestamp::fromSeconds(1740837909); // 2025-03-01T14:05:09Z

TEST(StatusRecords, RoundTrip) {
    AppVersionStamp bare{"1.2", std::nullopt, t1};
    AppVersionStamp built{"1.2", "42", t1};
    // The folder name in the backup path is the time of t1 with hyphens for colons, 14-05-09 for
    // 14:05:09.
    MonitorStoreBackupRecord backup{"/r",
                                    "0.1.0",
                                    "cli",
                                    "monitor_store",
                                    "Monitors/monitor-store.json",
                                    "Backups/app-updates/0.1.0-cli/2025-03-01T14-05-09Z/"
                                    "Monitors/monitor-store.json",
                                    t1};
    testing::expectRoundTrip(AppVersionInfo{AppClientKind::cli, "0.1.0", std::nullopt, "x"},
                             "AppVersionInfo minimal");
    testing::expectRoundTrip(AppVersionInfo{AppClientKind::macApp, "1.2", "42", "bundle"},
                             "AppVersionInfo full");
    testing::expectRoundTrip(bare, "AppVersionStamp minimal");
    testing::expectRoundTrip(built, "AppVersionStamp full");
    testing::expectRoundTrip(backup, "MonitorStoreBackupRecord");
    testing::expectRoundTrip(AppVersionState::fresh(), "AppVersionState minimal");
    // The same backup is listed twice on purpose: the list must keep duplicates and its length
    // through the round trip.
    testing::expectRoundTrip(AppVersionState{1, bare, built, {backup, backup}},
                             "AppVersionState full");
}

TEST(StatusRecords, ProbeAndAppStatusRoundTrip) {
    testing::expectRoundTrip(StorageSafetyProbe{MonitorStoreLoadState::decodeFailed, false, true,
                                                false, LaunchAgentStatus::stale,
                                                LaunchAgentStatus::unknown},
                             "StorageSafetyProbe");
    AppVersionInfo info{AppClientKind::macApp, "1.4.0", "212", "bundle"};
    // The three optionals are empty here: both version stamps and the error. The copy below fills
    // them in.
    AppStatusResult minimal{1,
                            info,
                            MonitorStoreLoadState::missingNewStore,
                            true,
                            std::nullopt,
                            std::nullopt,
                            false,
                            false,
                            0,
                            true,
                            LaunchAgentStatus::notInstalled,
                            LaunchAgentStatus::notInstalled,
                            std::nullopt};
    testing::expectRoundTrip(minimal, "AppStatusResult minimal");
    AppStatusResult full = minimal;
    full.monitorStoreLoadState = MonitorStoreLoadState::unsupportedSchema;
    full.storageHealthy = false;
    // The two stamps differ in build, absent in one and "1" in the other, so a mix-up between the
    // fields would show.
    full.lastSeenMacApp = AppVersionStamp{"1.3.0", std::nullopt, t1};
    full.lastAcknowledgedMacApp = AppVersionStamp{"1.3.0", "1", t1};
    full.error = ErrorEnvelope{
        "STORAGE_NEEDS_RECOVERY", "m", "a", std::nullopt, true, false, std::nullopt, std::nullopt};
    testing::expectRoundTrip(full, "AppStatusResult full");
    // Thirteen fields less the three empty optionals leave these ten keys, so a key written as
    // null would fail the check.
    EXPECT_EQ(testing::topLevelKeys(minimal),
              (std::vector<std::string>{
                  "appVersionStateReadable", "backgroundHuntAgent", "backupCount",
                  "backupForCurrentVersion", "monitorLaunchdAgent", "monitorStoreLoadState",
                  "schemaVersion", "storageHealthy", "updateNoticeDue", "versionInfo"}));
    // Spoils a valid document in one place, so the refusal can come only from the state's name.
    auto text = CoreJSON::encode(minimal);
    auto pos = text.find("\"missingNewStore\"");
    // Stops here if the text is not found, because replace() at npos would throw.
    ASSERT_NE(pos, std::string::npos);
    // The count 17 is the fifteen letters of missingNewStore plus its two quotes; change it along
    // with the name.
    text.replace(pos, 17, "\"MissingNewStore\"");
    EXPECT_FALSE(CoreJSON::tryDecode<AppStatusResult>(text));
}

TEST(StatusRecords, JSONShapesAndStrictDecoding) {
    // Even with nothing recorded, the list and the schema version are written, since decoding
    // requires both.
    EXPECT_EQ(CoreJSON::encode(AppVersionState::fresh()),
              "{\n  \"monitorStoreBackups\": [],\n  \"schemaVersion\": 1\n}");
    EXPECT_EQ(CoreJSON::encode(AppVersionStamp{"1.2", std::nullopt, t1}),
              "{\n  \"at\": \"2025-03-01T14:05:09Z\",\n  \"version\": \"1.2\"\n}");
    // In turn: no schema version, no backup list, a stamp without its time, and a time with
    // fractional seconds. The last two show that a broken optional stamp fails the whole record
    // instead of being treated as absent.
    const char* undecodable[] = {
        R"({"monitorStoreBackups": []})",
        R"({"schemaVersion": 1})",
        R"({"schemaVersion": 1, "monitorStoreBackups": [], "lastSeenMacApp": {"version": "1"}})",
        R"({"schemaVersion": 1, "monitorStoreBackups": [],
            "lastSeenMacApp": {"version": "1", "at": "2025-03-01T14:05:09.5Z"}})",
    };
    for (const char* text : undecodable)
        EXPECT_FALSE(CoreJSON::tryDecode<AppVersionState>(text)) << text;
    // By contrast, a null stamp reads as absent and an unknown key is ignored.
    EXPECT_TRUE(CoreJSON::tryDecode<AppVersionState>(
        R"({"schemaVersion": 1, "monitorStoreBackups": [], "lastSeenMacApp": null, "x": 2})"));
    // The stored form is mac_app, so the enumerator's own name and other casings are refused.
    for (const char* kind : {"macApp", "MAC_APP", "Mac_app"})
        EXPECT_FALSE(CoreJSON::tryDecode<AppVersionInfo>(std::string(R"({"clientKind": ")") + kind +
                                                         R"(", "version": "1", "source": "s"})"));
    // These names are stored in camel case, unlike the client kind, so spelling rules do not carry
    // over between enums.
    EXPECT_EQ(enumFromRaw<LaunchAgentStatus>("notInstalled"), LaunchAgentStatus::notInstalled);
    EXPECT_FALSE(enumFromRaw<LaunchAgentStatus>("NotInstalled"));
    EXPECT_EQ(rawValue(AppClientKind::macApp), "mac_app");
}

// Versions are compared as text, so 1.4 does not match 1.4.0. A build of "-" means the same as no
// build, on either side, but a real build never matches an absent one.
TEST(StatusRecords, StampMatchingAndTupleKey) {
    struct Case {
        std::string stampVersion;
        std::optional<std::string> stampBuild;
        std::string version;
        std::optional<std::string> build;
        bool matches;
    };
    const Case cases[] = {
        {"1.4", std::nullopt, "1.4", std::nullopt, true},
        {"1.4", "-", "1.4", std::nullopt, true},
        {"1.4", std::nullopt, "1.4", "-", true},
        {"1.4", std::nullopt, "1.4.0", std::nullopt, false},
        {"1.4", "1", "1.4", "2", false},
        {"1.4", "1", "1.4", std::nullopt, false},
    };
    for (const auto& c : cases) {
        AppVersionStamp stamp{c.stampVersion, c.stampBuild, t1};
        AppVersionInfo info{AppClientKind::macApp, c.version, c.build, "bundle"};
        // The message prints "none" for an absent build, which keeps it apart from the "-" rows
        // that otherwise behave alike.
        EXPECT_EQ(stamp.matches(info), c.matches)
            << c.stampVersion << "/" << c.stampBuild.value_or("none") << " vs " << c.version << "/"
            << c.build.value_or("none");
    }
    // The key joins the first three fields with "::"; the paths and the time play no part, so
    // backups that differ only there share a key.
    MonitorStoreBackupRecord record{"/r", "1.4.0", "cli", "s", "a", "b", t1};
    EXPECT_EQ(record.tupleKey(), "/r::1.4.0::cli");
}

TEST(StatusRecords, CommandLineVersionRecords) {
    // The text before the plus sign becomes the version, and the full string is kept as the build:
    // 0.1.0+7 gives 0.1.0 and 0.1.0+7.
    auto cli = AppVersionInfo::cli("0.1.0+7");
    EXPECT_EQ(cli, (AppVersionInfo{AppClientKind::cli, "0.1.0", "0.1.0+7",
                                   "ContractRegistry.binaryVersion"}));
    // No version text is needed here: the client kind is still set and the build stays absent.
    EXPECT_EQ(AppVersionInfo::mcp(std::nullopt).clientKind, AppClientKind::mcp);
    EXPECT_FALSE(AppVersionInfo::mcp(std::nullopt).build);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
