/*
 * Checks the doctor report by building a DoctorInput, running DoctorReport::build on it and
 * comparing whole check rows. Most tests start from baseline(), change a few fields and look at
 * what moved: one row, the overall status, or the list of human actions. The summaries, commands
 * and advice are compared word for word, so a change of wording in the report has to be made here
 * too. The last test covers the JSON form of the records, including which keys may be absent.
 */
#include <gtest/gtest.h>

#include <functional>

#include "QuarryCore/Doctor/DoctorReport.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "tests/support/RoundTrip.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using S = DoctorCheckStatus;
using T = RemedyTier;
using O = std::optional<std::string>;

const Timestamp kAt = Timestamp::fromSeconds(1767225600);
// The first string comes back as the fix command of the failed sign-in check and the second as its
// human action, so the signed-out row below repeats both.
const LoginFlow kLogin{"grok login", "Run grok login and finish the browser sign-in.", {}, {}};

// The defaults describe a grok found by direct path with a known version. A test that passes a
// status alone keeps that path and version, even for notInstalled, which shows that the checks
// follow the status and not the leftover details. Pass std::nullopt for both to describe a probe
// that found nothing.
ToolProbeRecord
probe(ModelSetupStatus status,
      std::optional<ToolInvocation> invocation = ToolInvocation::direct("/usr/local/bin/grok"),
      O version = "1.4.0") {
    return {"grok", std::move(status), std::move(invocation), std::move(version), kAt};
}

// The values are positional, so they depend on the field order of StorageSafetyProbe. Neighbouring
// fields hold equal values here, so swapping two of them in the struct would still compile and
// would not show in this helper.
StorageSafetyProbe healthyStorage() {
    return {MonitorStoreLoadState::loaded, true, true, true, LaunchAgentStatus::current,
            LaunchAgentStatus::current};
}

// Grok ready and signed in, storage writable, two monitors, no X API key.
DoctorInput baseline() {
    // storageSafety is left unset, which is what keeps the report at nine checks. Tests that need
    // the other six assign it themselves.
    DoctorInput in;
    in.grokProbe = probe(ModelSetupStatus::ready("1.4.0"));
    in.monitorCount = 2;
    in.storageWritable = true;
    in.fullProbe = true;
    in.xApiMode = "disabled";
    return in;
}

// Returns a reference into r.checks, so the result must outlive its use; callers keep it in a
// local variable for that reason. If an id occurred twice, the first would be returned.
const DoctorCheck& find(const DoctorResult& r, std::string_view id) {
    for (const auto& c : r.checks)
        if (c.id == id) return c;
    // The failure is recorded without stopping the test, so a value still has to be returned. It
    // is static because the function hands out a reference, and its default contents then make the
    // caller's comparison fail as well.
    ADD_FAILURE() << "no check " << id;
    static DoctorCheck none;
    return none;
}

TEST(DoctorReport, ListsNineChecksOrFifteenWithStorageSafetyInFixedOrder) {
    auto in = baseline();
    // The fields are id, status, summary, remedy tier, fix command and human action, the last two
    // optional. A passing check still carries a tier, usually cannotFix, and a check may have a
    // command without a human action, as x_api_key_present does.
    std::vector<DoctorCheck> nine = {
        {"grok_installed", S::pass, "grok 1.4.0 at /usr/local/bin/grok", T::cannotFix, {}, {}},
        {"grok_authenticated", S::pass, "Authenticated smoke probe passed.", T::cannotFix, {}, {}},
        {"grok_warm_worker",
         S::notChecked,
         "Warm worker not checked by default doctor.",
         T::cannotFix,
         {},
         {}},
        {"storage_writable", S::pass, "Support folder writable.", T::cannotFix, {}, {}},
        {"monitors_present", S::pass, "2 monitor(s).", T::cannotFix, {}, {}},
        {"x_api_key_present",
         S::notChecked,
         "No X API Bearer Token saved.",
         T::cannotFix,
         "quarryctl credentials x-api set",
         {}},
        {"x_api_key_verified", S::notChecked, "X API token not verified.", T::userInteractive,
         "quarryctl credentials x-api set",
         "Verify your Bearer Token in Settings or via credentials x-api set."},
        {"x_api_operator_parity",
         S::pass,
         "Monitor operators are compatible with X API fallback.",
         T::cannotFix,
         {},
         {}},
        {"harvest_fallback_ready",
         S::notChecked,
         "X API fallback not fully configured.",
         T::cannotFix,
         {},
         {}},
    };
    EXPECT_EQ(DoctorReport::build(in, {}, kAt).checks, nine);

    // Setting the storage probe appends six checks and leaves the first nine as they were, so the
    // expected list is a copy of nine with the new rows at its end.
    in.storageSafety = healthyStorage();
    auto fifteen = nine;
    fifteen.insert(
        fifteen.end(),
        {{"monitor_store_readable", S::pass, "Monitor store reads cleanly.", T::cannotFix, {}, {}},
         {"monitor_store_backup_current",
          S::pass,
          "Pre-write backup protection is active.",
          T::cannotFix,
          {},
          {}},
         {"app_version_state_readable",
          S::pass,
          "App version state is readable.",
          T::cannotFix,
          {},
          {}},
         {"app_version_state_writable",
          S::pass,
          "App version state is writable.",
          T::cannotFix,
          {},
          {}},
         {"background_hunt_launch_agent_current",
          S::pass,
          "Background hunt runner points at a present executable.",
          T::cannotFix,
          {},
          {}},
         {"monitor_launchd_agent_current",
          S::pass,
          "Monitor background runner points at a present executable.",
          T::cannotFix,
          {},
          {}}});
    auto result = DoctorReport::build(in, {}, kAt);
    EXPECT_EQ(result.checks, fifteen);
    // One action is expected although nothing failed: x_api_key_verified is notChecked but carries
    // action text, and the text is what puts it on the list.
    EXPECT_EQ(result.humanActions,
              std::vector<std::string>{
                  "Verify your Bearer Token in Settings or via credentials x-api set."});
    EXPECT_EQ(result.schemaVersion, 1);
    // A report goes stale 300 seconds after it was observed.
    EXPECT_EQ(result.staleAfter.secondsSince(result.observedAt), 300);
    EXPECT_TRUE(result.models.empty());
    EXPECT_TRUE(result.appliedFixes.empty());
}

// One change to the baseline and the single check it should produce. The id inside expected
// selects which check of the report is compared, so a row says nothing about side effects on other
// checks.
struct Row {
    const char* label;
    std::function<void(DoctorInput&)> change;
    DoctorCheck expected;
};

TEST(DoctorReport, EachInputGivesItsRow) {
    const char* parityAction =
        "Prefer Grok harvest or simplify operators before relying on X API fallback.";
    // Shared by the unsupported-schema row and the undecodable row that has no known cause. When
    // the probe supplies its own advice, that text takes its place.
    const char* restore = "Keep monitor-store.sqlite as it is; restore it only from a backup under "
                          "Backups/ that holds more than it does, then relaunch.";
    // Wraps a setter for the storage probe into a change for the whole input. The probe must be
    // filled before the setter runs, because baseline() leaves the optional empty and
    // dereferencing it then would be undefined. The setter is captured by value since the returned
    // function outlives this call.
    auto storage = [](auto set) {
        return [set](DoctorInput& in) {
            in.storageSafety = healthyStorage();
            set(*in.storageSafety);
        };
    };
    const Row rows[] = {
        {"shim",
         [](auto& in) {
             // The summary quotes the alias text rather than the path /opt/grok, so the user sees
             // what has to be confirmed.
             in.grokProbe = probe(ModelSetupStatus::shimmedNeedsConfirm(
                 {ToolInvocation::shim("/opt/grok"), "alias grok='npx grok'", true}));
         },
         {"grok_installed",
          S::fail,
          "Grok shim needs confirmation: alias grok='npx grok'",
          T::userInteractive,
          {},
          "Confirm the real grok executable path."}},
        {"not installed",
         [](auto& in) {
             in.grokProbe = probe(ModelSetupStatus::notInstalled(), std::nullopt, std::nullopt);
         },
         {"grok_installed",
          S::fail,
          "Grok CLI not found",
          T::userInteractive,
          {},
          "Install the Grok CLI. See help topic setup_grok."}},
        {"login shell, no version",
         [](auto& in) {
             // A failed smoke probe does not fail the install check; it shows up under
             // grok_authenticated instead. A missing version prints as "unknown", and a
             // login-shell invocation prints as "login-shell" because it has no path to show.
             in.grokProbe = probe(ModelSetupStatus::probeFailed("exit 2"),
                                  ToolInvocation::loginShell("grok"), std::nullopt);
         },
         {"grok_installed", S::pass, "grok unknown at login-shell", T::cannotFix, {}, {}}},
        {"signed out passes install",
         [](auto& in) {
             // Being signed out also leaves the install check passing. The status carries just the
             // login flow here, so the 2.0 in the summary comes from the version in the probe
             // record.
             in.grokProbe = probe(ModelSetupStatus::installedNotSignedIn(kLogin),
                                  ToolInvocation::shim("/home/u/bin/grok"), "2.0");
         },
         {"grok_installed", S::pass, "grok 2.0 at /home/u/bin/grok", T::cannotFix, {}, {}}},
        {"not full",
         [](auto& in) { in.fullProbe = false; },
         {"grok_authenticated",
          S::notChecked,
          "Auth not checked (use doctor --full for smoke probe).",
          T::agentExecutable,
          "quarryctl doctor --full --json",
          {}}},
        {"full, signed out",
         [](auto& in) { in.grokProbe = probe(ModelSetupStatus::installedNotSignedIn(kLogin)); },
         {"grok_authenticated", S::fail, "Not signed in to Grok.", T::userInteractive, "grok login",
          "Run grok login and finish the browser sign-in."}},
        {"full, probe failed",
         [](auto& in) { in.grokProbe = probe(ModelSetupStatus::probeFailed("timed out")); },
         {"grok_authenticated",
          S::fail,
          "Smoke probe failed: timed out",
          T::agentExecutable,
          "quarryctl doctor --full --json",
          {}}},
        {"full, not probed",
         [](auto& in) { in.grokProbe = probe(ModelSetupStatus::installedNotProbed("1.4.0")); },
         {"grok_authenticated",
          S::notChecked,
          "Installed but auth smoke probe did not complete.",
          T::agentExecutable,
          "quarryctl doctor --full --json",
          {}}},
        {"full, not installed",
         [](auto& in) { in.grokProbe = probe(ModelSetupStatus::notInstalled()); },
         {"grok_authenticated",
          S::fail,
          "Cannot authenticate without Grok installed.",
          T::cannotFix,
          {},
          {}}},
        {"storage",
         [](auto& in) { in.storageWritable = false; },
         {"storage_writable",
          S::fail,
          "Cannot write to the support folder.",
          T::qryAutoFixable,
          "quarryctl doctor --auto-fix --json",
          {}}},
        {"no monitors",
         [](auto& in) { in.monitorCount = 0; },
         {"monitors_present", S::notChecked, "No monitors (informational).", T::cannotFix, {}, {}}},
        {"three monitors",
         [](auto& in) { in.monitorCount = 3; },
         {"monitors_present", S::pass, "3 monitor(s).", T::cannotFix, {}, {}}},
        {"token",
         [](auto& in) { in.xApiKeyPresent = true; },
         {"x_api_key_present",
          S::pass,
          "X API Bearer Token is saved locally.",
          T::cannotFix,
          {},
          {}}},
        {"token unverified",
         [](auto& in) { in.xApiKeyPresent = true; },
         {"x_api_key_verified", S::fail, "X API token saved but not verified.", T::userInteractive,
          "quarryctl credentials x-api set",
          "Verify your Bearer Token in Settings or via credentials x-api set."}},
        {"verified",
         [](auto& in) { in.xApiKeyPresent = in.xApiKeyVerified = true; },
         {"x_api_key_verified",
          S::pass,
          "X API token verified.",
          T::cannotFix,
          "quarryctl credentials x-api set",
          {}}},
        {"flagged operators, always",
         [](auto& in) {
             // Two of the three entries count: the match on MIN_VIEWS ignores case, x_semantic is
             // flagged too, and lang:en alone is accepted. With mode "always" the flagged
             // operators make the check fail.
             in.xApiMode = "always";
             in.activeMonitorOperators = {"MIN_VIEWS:100 lang:en", "x_semantic:hiring", "lang:en"};
         },
         {"x_api_operator_parity",
          S::fail,
          "2 active monitor(s) use operators X API may not support.",
          T::userInteractive,
          {},
          parityAction}},
        {"flagged operators, disabled",
         [](auto& in) {
             // The count is of monitors, not operators: the first entry holds two flagged
             // operators but adds one, giving 2. With the mode disabled the check passes, yet it
             // keeps the userInteractive tier and the advice, so it still appears among the human
             // actions.
             in.activeMonitorOperators = {"min_views:5 x_semantic:x", "x_semantic:hiring"};
         },
         {"x_api_operator_parity",
          S::pass,
          "2 active monitor(s) use operators X API may not support.",
          T::userInteractive,
          {},
          parityAction}},
        {"fallback ready without a stored token",
         [](auto& in) {
             // Readiness rests on the verified flag and the mode. xApiKeyPresent stays unset here
             // and does not hold it back.
             in.xApiKeyVerified = true;
             in.xApiMode = "fallback";
         },
         {"harvest_fallback_ready",
          S::pass,
          "X API harvest fallback is ready.",
          T::cannotFix,
          {},
          {}}},
        {"mode is case-sensitive",
         [](auto& in) {
             in.xApiKeyVerified = true;
             // The mode is compared exactly, so the capital F alone turns the ready fallback of
             // the previous row into notChecked.
             in.xApiMode = "Fallback";
         },
         {"harvest_fallback_ready",
          S::notChecked,
          "X API fallback not fully configured.",
          T::cannotFix,
          {},
          {}}},
        {"fresh store",
         storage([](auto& s) { s.monitorStoreLoadState = MonitorStoreLoadState::missingNewStore; }),
         {"monitor_store_readable",
          S::pass,
          "No monitor store yet (fresh install).",
          T::cannotFix,
          {},
          {}}},
        {"undecodable store",
         storage([](auto& s) { s.monitorStoreLoadState = MonitorStoreLoadState::decodeFailed; }),
         {"monitor_store_readable", S::fail,
          "Monitor store could not be read; mutations are blocked to protect it.",
          T::userInteractive, "quarryctl app status --json", restore}},
        {"a store whose cause is known",
         storage([](auto& s) {
             s.monitorStoreLoadState = MonitorStoreLoadState::decodeFailed;
             // A known problem replaces the generic summary, followed by the sentence that
             // mutations are blocked. The problem text must therefore end with its own full stop.
             // The advice is passed through unchanged as the human action.
             s.monitorStoreProblem = "Monitor store cannot be read: No space left on device.";
             s.monitorStoreAdvice = "Free some space on the disk that holds /q, then try again.";
         }),
         {"monitor_store_readable", S::fail,
          "Monitor store cannot be read: No space left on device. Mutations are blocked to "
          "protect it.",
          T::userInteractive, "quarryctl app status --json",
          "Free some space on the disk that holds /q, then try again."}},
        {"newer store",
         storage(
             [](auto& s) { s.monitorStoreLoadState = MonitorStoreLoadState::unsupportedSchema; }),
         {"monitor_store_readable", S::fail,
          "Monitor store has a newer/unsupported schema; mutations are blocked.",
          T::userInteractive, "quarryctl app status --json", restore}},
        {"no backup",
         storage([](auto& s) { s.backupCurrent = false; }),
         {"monitor_store_backup_current",
          S::fail,
          "Cannot back up an unreadable store.",
          T::userInteractive,
          {},
          {}}},
        {"version unreadable",
         storage([](auto& s) { s.appVersionStateReadable = false; }),
         {"app_version_state_readable",
          S::fail,
          "Settings/app-version.json is present but unreadable.",
          T::userInteractive,
          {},
          "Delete Settings/app-version.json; it will be recreated."}},
        {"version unwritable",
         storage([](auto& s) { s.appVersionStateWritable = false; }),
         {"app_version_state_writable",
          S::fail,
          "Settings directory is not writable.",
          T::userInteractive,
          {},
          {}}},
        {"hunt stale",
         storage([](auto& s) { s.backgroundHuntAgent = LaunchAgentStatus::stale; }),
         {"background_hunt_launch_agent_current",
          S::fail,
          "Background hunt runner points at a missing executable.",
          T::qryAutoFixable,
          {},
          "Relaunch Quarry to repair the runner's path."}},
        {"runner absent",
         storage([](auto& s) { s.monitorLaunchdAgent = LaunchAgentStatus::notInstalled; }),
         {"monitor_launchd_agent_current",
          S::notChecked,
          "Monitor background runner is not installed.",
          T::cannotFix,
          {},
          {}}},
        {"runner's timer not run by systemd",
         storage([](auto& s) { s.monitorLaunchdAgent = LaunchAgentStatus::inactive; }),
         {"monitor_launchd_agent_current",
          S::fail,
          "Monitor background runner is installed, but systemd does not run its timer.",
          T::userInteractive,
          {},
          "Run quarryctl monitor launchd status for what systemd says, then start the timer in a "
          "session with a systemd user manager: quarryctl monitor launchd install."}},
        {"runner unknown",
         storage([](auto& s) { s.monitorLaunchdAgent = LaunchAgentStatus::unknown; }),
         {"monitor_launchd_agent_current",
          S::notChecked,
          "Monitor background runner state could not be read.",
          T::cannotFix,
          {},
          {}}},
    };
    for (const auto& row : rows) {
        // The input is built afresh for each row so that one row's change cannot leak into the
        // next.
        auto in = baseline();
        row.change(in);
        auto result = DoctorReport::build(in, {}, kAt);
        EXPECT_EQ(find(result, row.expected.id), row.expected) << row.label;
        // The expected size follows from whether the change filled storageSafety, which holds for
        // the rows made with storage(): 15 for them, 9 for the others.
        EXPECT_EQ(result.checks.size(), in.storageSafety ? 15u : 9u) << row.label;
        // The stored list must equal what the public helper derives from the same checks, so the
        // two cannot drift apart.
        EXPECT_EQ(result.humanActions, DoctorReport::humanActions(result.checks)) << row.label;
    }
}

// Covers the step from single checks to one verdict. A missing grok, an unwritable support folder
// or a sign-in that failed a full probe blocks; the table then shows what softens that to degraded
// and which failures leave the verdict at ready.
TEST(DoctorReport, OverallStatusFollowsGrokStorageSignInAndSearchReadiness) {
    using D = DoctorOverallStatus;
    struct Case {
        const char* label;
        std::function<void(DoctorInput&)> change;
        D expected;
    } cases[] = {
        {"ready", [](auto&) {}, D::ready},
        {"grok missing", [](auto& in) { in.grokProbe = probe(ModelSetupStatus::notInstalled()); },
         D::blocked},
        {"storage", [](auto& in) { in.storageWritable = false; }, D::blocked},
        {"signed out",
         [](auto& in) { in.grokProbe = probe(ModelSetupStatus::installedNotSignedIn(kLogin)); },
         D::blocked},
        {"signed out with a ready fallback",
         [](auto& in) {
             // Compare with the case above: the same signed-out grok is blocked there, but a
             // verified token in fallback mode still leaves a way to search, so the verdict here
             // is degraded.
             in.grokProbe = probe(ModelSetupStatus::installedNotSignedIn(kLogin));
             in.xApiKeyPresent = in.xApiKeyVerified = true;
             in.xApiMode = "fallback";
         },
         D::degraded},
        {"not full, unprobed",
         [](auto& in) {
             // Without a full probe the sign-in check is notChecked rather than failed, so nothing
             // blocks, but an unprobed grok is not enough for ready.
             in.fullProbe = false;
             in.grokProbe = probe(ModelSetupStatus::installedNotProbed("1.4.0"));
         },
         D::degraded},
        {"broken store and agents never block",
         [](auto& in) {
             // Each storage safety value is bad and the operator check fails too because the mode
             // is "always", yet the verdict stays ready. These failures appear in their own rows
             // and do not feed the overall status.
             in.storageSafety = {MonitorStoreLoadState::unsupportedSchema,
                                 false,
                                 false,
                                 false,
                                 LaunchAgentStatus::stale,
                                 LaunchAgentStatus::unknown};
             in.activeMonitorOperators = {"min_views:1"};
             in.xApiMode = "always";
         },
         D::ready},
    };
    for (const auto& c : cases) {
        auto in = baseline();
        c.change(in);
        auto r = DoctorReport::build(in, {}, kAt);
        EXPECT_EQ(r.status, c.expected)
            << c.label << " searchX " << rawValue(r.capabilities.searchX.status);
    }
    // The first rule that applies wins; an empty list goes by searchX alone.
    CapabilityMap caps;
    // With no checks to read, a blocked searchX yields degraded and not blocked, since the
    // blocking verdict needs a failed check.
    caps.searchX.status = CapabilityStatus::blocked;
    EXPECT_EQ(DoctorReport::overallStatus({}, caps, true), D::degraded);
    caps.searchX.status = CapabilityStatus::ready;
    EXPECT_EQ(DoctorReport::overallStatus({}, caps, true), D::ready);
    std::vector<DoctorCheck> failedAuth{{"grok_authenticated", S::fail, "", T::cannotFix, {}, {}}};
    // The same failed sign-in check and the same ready searchX give two verdicts: blocked with
    // true as the last argument, ready with false. The sign-in failure counts just in the first
    // case.
    EXPECT_EQ(DoctorReport::overallStatus(failedAuth, caps, true), D::blocked);
    EXPECT_EQ(DoctorReport::overallStatus(failedAuth, caps, false), D::ready);
}

// The actions come from several tiers and statuses at once: a failed install, an unchecked token,
// a passing operator check and two stale runners. Their order is that of the checks, not of
// severity.
TEST(DoctorReport, HumanActionsKeepCheckOrderAndRepeats) {
    auto in = baseline();
    in.grokProbe = probe(ModelSetupStatus::notInstalled(), std::nullopt, std::nullopt);
    in.fullProbe = false;
    in.activeMonitorOperators = {"x_semantic:a"};
    in.storageSafety = healthyStorage();
    // Both runners are made stale because they give the same advice. The list is not deduplicated,
    // so the sentence is expected twice, once for each check.
    in.storageSafety->backgroundHuntAgent = LaunchAgentStatus::stale;
    in.storageSafety->monitorLaunchdAgent = LaunchAgentStatus::stale;
    auto r = DoctorReport::build(in, {}, kAt);
    EXPECT_EQ(r.status, DoctorOverallStatus::blocked);
    // The not-full rule comes before the not-installed rule: grok is missing, but the check still
    // suggests the full doctor run instead of saying that sign-in is impossible.
    EXPECT_EQ(find(r, "grok_authenticated").fixCommand, "quarryctl doctor --full --json");
    EXPECT_EQ(r.humanActions,
              (std::vector<std::string>{
                  "Install the Grok CLI. See help topic setup_grok.",
                  "Verify your Bearer Token in Settings or via credentials x-api set.",
                  "Prefer Grok harvest or simplify operators before relying on X API fallback.",
                  "Relaunch Quarry to repair the runner's path.",
                  "Relaunch Quarry to repair the runner's path."}));
}

// The encoded form is read by exact key and exact enum word, so renaming either breaks stored or
// piped reports. Absent optionals are left out of the object rather than written as null.
TEST(DoctorRecords, JSONFormIsStrictAndLeavesAbsentOptionalsOut) {
    EXPECT_EQ(testing::topLevelKeys(DoctorCheck{"a", S::pass, "s", T::cannotFix, {}, {}}),
              (std::vector<std::string>{"id", "remedyTier", "status", "summary"}));
    // The two enums use different spellings on the wire: statuses are camel case, while remedy
    // tiers are snake case.
    EXPECT_EQ(CoreJSON::encode(S::notChecked), "\"notChecked\"");
    EXPECT_EQ(CoreJSON::encode(T::qryAutoFixable), "\"qry_auto_fixable\"");
    // Each word is tried against both enums. The first and third use the wrong naming style, and
    // the second differs from the real value by its capital alone.
    for (const char* bad : {"\"not_checked\"", "\"Pass\"", "\"qryAutoFixable\""}) {
        EXPECT_FALSE(CoreJSON::tryDecode<DoctorCheckStatus>(bad)) << bad;
        EXPECT_FALSE(CoreJSON::tryDecode<RemedyTier>(bad)) << bad;
    }
    EXPECT_EQ(enumFromRaw<RemedyTier>("user_interactive"), T::userInteractive);

    auto in = baseline();
    in.storageSafety = healthyStorage();
    in.grokProbe = probe(ModelSetupStatus::installedNotSignedIn(kLogin));
    // The time has a quarter second on purpose: the digit separator splits whole seconds from
    // 250000 microseconds.
    auto r = DoctorReport::build(in, {"created_application_support_directories"},
                                 Timestamp::fromMicroseconds(1767225600'250000));
    auto back = CoreJSON::decode<DoctorResult>(CoreJSON::encode(r));
    auto expected = r;
    // JSON keeps whole seconds, so the fraction is lost on the way out. Both times need
    // truncating, because staleAfter is derived from observedAt and carries the same quarter
    // second. The other fields must survive the round trip unchanged.
    expected.observedAt = r.observedAt.truncatedToSecond();
    expected.staleAfter = r.staleAfter.truncatedToSecond();
    EXPECT_EQ(back, expected);

    // nextAction is optional: unset, it vanishes from the text, and a report without the key still
    // decodes.
    r.nextAction.reset();
    auto text = CoreJSON::encode(r);
    EXPECT_EQ(text.find("nextAction"), std::string::npos);
    EXPECT_FALSE(CoreJSON::decode<DoctorResult>(text).nextAction);
    auto tree = CoreJSON::toValue(r).as_object();
    // models is required, in contrast to nextAction: a report that lacks the key is refused
    // instead of being read as having an empty list.
    tree.erase("models");
    EXPECT_FALSE(CoreJSON::tryDecode<DoctorResult>(CoreJSON::write(tree)));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
