/*
 * Turns facts gathered by the caller into a doctor report without probing anything itself.
 * buildChecks makes the list of checks, overallStatus reduces it to one verdict by looking up
 * check ids, and humanActions collects the advice. build joins these with what AgentReadiness says
 * about the same facts. The ids are therefore a contract inside this code as well as in the
 * output: renaming one in a check without renaming it in overallStatus would silently stop that
 * check from blocking or degrading the report.
 */
#include "QuarryCore/Doctor/DoctorReport.h"

#include <algorithm>
#include <chrono>

#include "QuarryCore/Text/Text.h"
#include "QuarryCore/Workflow/AgentReadiness.h"

namespace quarry::DoctorReport {

namespace {

using S = DoctorCheckStatus;
using T = RemedyTier;
using Kind = ModelSetupStatusKind;

constexpr const char* fullDoctorCommand = "quarryctl doctor --full --json";
constexpr const char* xApiSetCommand = "quarryctl credentials x-api set";
constexpr const char* appStatusCommand = "quarryctl app status --json";

// Leaving out `fix` or `human` leaves the field absent. A passing check mostly carries cannotFix,
// which there means that nothing needs repair.
DoctorCheck check(std::string id, S status, std::string summary, T tier,
                  std::optional<std::string> fix = std::nullopt,
                  std::optional<std::string> human = std::nullopt) {
    return {std::move(id), status, std::move(summary), tier, std::move(fix), std::move(human)};
}

// Answers only whether a Grok executable was found. Statuses such as installedNotSignedIn or
// probeFailed pass here, and their trouble is reported by grokAuthenticatedCheck.
DoctorCheck grokInstalledCheck(const ToolProbeRecord& probe) {
    const auto& status = probe.status;
    if (auto* shim = std::get_if<ModelSetupStatus::ShimmedNeedsConfirm>(&status.value))
        return check("grok_installed", S::fail,
                     "Grok shim needs confirmation: " + shim->resolution.rawCommandV,
                     T::userInteractive, std::nullopt, "Confirm the real grok executable path.");
    if (status.kind() == Kind::notInstalled)
        return check("grok_installed", S::fail, "Grok CLI not found", T::userInteractive,
                     std::nullopt, "Install the Grok CLI. See help topic setup_grok.");
    // Falls back step by step: with no resolved path and no version the summary reads "grok
    // unknown at login-shell".
    std::string where = "login-shell";
    if (probe.invocation)
        if (auto path = probe.invocation->resolvedPath()) where = *path;
    return check("grok_installed", S::pass,
                 "grok " + probe.version.value_or("unknown") + " at " + where, T::cannotFix);
}

// Can fail only when the full probe was asked for; otherwise the result is notChecked, whatever
// status the probe record holds.
DoctorCheck grokAuthenticatedCheck(const DoctorInput& input) {
    const std::string id = "grok_authenticated";
    if (!input.fullProbe)
        return check(id, S::notChecked, "Auth not checked (use doctor --full for smoke probe).",
                     T::agentExecutable, fullDoctorCommand);
    const auto& status = input.grokProbe.status;
    switch (status.kind()) {
    case Kind::ready:
        return check(id, S::pass, "Authenticated smoke probe passed.", T::cannotFix);
    case Kind::installedNotSignedIn: {
        // std::get throws if the variant holds another alternative, so this relies on kind()
        // agreeing with `value`. The reference points into `input`, and its strings are copied
        // into the check.
        const auto& flow = std::get<ModelSetupStatus::InstalledNotSignedIn>(status.value).loginFlow;
        return check(id, S::fail, "Not signed in to Grok.", T::userInteractive,
                     flow.interactiveCommand, flow.instructions);
    }
    case Kind::probeFailed:
        return check(id, S::fail,
                     "Smoke probe failed: " +
                         std::get<ModelSetupStatus::ProbeFailed>(status.value).reason,
                     T::agentExecutable, fullDoctorCommand);
    // Stays notChecked rather than fail because no answer came back; build relies on this to tell
    // that authentication was not probed.
    case Kind::installedNotProbed:
        return check(id, S::notChecked, "Installed but auth smoke probe did not complete.",
                     T::agentExecutable, fullDoctorCommand);
    // An unconfirmed shim is treated like a missing Grok. Both leave the switch for the final
    // return, which offers no remedy because the grok_installed check already carries it.
    case Kind::notInstalled:
    case Kind::shimmedNeedsConfirm:
        break;
    }
    return check(id, S::fail, "Cannot authenticate without Grok installed.", T::cannotFix);
}

// A failure here makes overallStatus report blocked.
DoctorCheck storageWritableCheck(bool writable) {
    if (writable)
        return check("storage_writable", S::pass, "Support folder writable.", T::cannotFix);
    return check("storage_writable", S::fail, "Cannot write to the support folder.",
                 T::qryAutoFixable, "quarryctl doctor --auto-fix --json");
}

// Having no monitors is normal for a new user, so a count of 0 gives notChecked and never a
// failure.
DoctorCheck monitorsPresentCheck(std::int64_t count) {
    if (count >= 1)
        return check("monitors_present", S::pass, std::to_string(count) + " monitor(s).",
                     T::cannotFix);
    return check("monitors_present", S::notChecked, "No monitors (informational).", T::cannotFix);
}

// Case-sensitive: only these two exact words route searches to the X API.
bool usesXApi(const std::string& mode) {
    return mode == "fallback" || mode == "always";
}

// Adds four checks whatever the input: token present, token verified, operator parity and fallback
// ready. Buildable absence is mostly notChecked, since the X API is optional.
std::vector<DoctorCheck> xApiChecks(const DoctorInput& in) {
    std::vector<DoctorCheck> out;
    if (in.xApiKeyPresent)
        out.push_back(check("x_api_key_present", S::pass, "X API Bearer Token is saved locally.",
                            T::cannotFix));
    else
        out.push_back(check("x_api_key_present", S::notChecked, "No X API Bearer Token saved.",
                            T::cannotFix, xApiSetCommand));

    // Shared by the unverified and the missing token, so this advice reaches humanActions even
    // when the user never set up the X API.
    const char* verifyAction = "Verify your Bearer Token in Settings or via credentials x-api set.";
    if (in.xApiKeyVerified)
        out.push_back(check("x_api_key_verified", S::pass, "X API token verified.", T::cannotFix,
                            xApiSetCommand));
    else if (in.xApiKeyPresent)
        out.push_back(check("x_api_key_verified", S::fail, "X API token saved but not verified.",
                            T::userInteractive, xApiSetCommand, verifyAction));
    else
        out.push_back(check("x_api_key_verified", S::notChecked, "X API token not verified.",
                            T::userInteractive, xApiSetCommand, verifyAction));

    // Operators the X API may not understand; each monitor's entry counts once.
    auto flagged = std::count_if(in.activeMonitorOperators.begin(), in.activeMonitorOperators.end(),
                                 [](const auto& ops) {
                                     // Lowercasing makes the match ignore case, so "Min_Views:100"
                                     // is flagged. An entry holding both words still adds 1.
                                     auto lower = Text::lowercased(ops);
                                     return lower.find("min_views:") != std::string::npos ||
                                            lower.find("x_semantic") != std::string::npos;
                                 });
    // The mode decides how serious a flagged operator is. Two flagged monitors fail under
    // "fallback" or "always" but pass under "disabled", with the same summary and advice in both
    // cases, so a passing check can still add a human action.
    if (flagged == 0)
        out.push_back(check("x_api_operator_parity", S::pass,
                            "Monitor operators are compatible with X API fallback.", T::cannotFix));
    else
        out.push_back(check("x_api_operator_parity", usesXApi(in.xApiMode) ? S::fail : S::pass,
                            std::to_string(flagged) +
                                " active monitor(s) use operators X API may not support.",
                            T::userInteractive, std::nullopt,
                            "Prefer Grok harvest or simplify operators before relying on X API "
                            "fallback."));

    // Looks only at the verified flag, not at whether a token is stored.
    if (in.xApiKeyVerified && usesXApi(in.xApiMode))
        out.push_back(check("harvest_fallback_ready", S::pass, "X API harvest fallback is ready.",
                            T::cannotFix));
    else
        out.push_back(check("harvest_fallback_ready", S::notChecked,
                            "X API fallback not fully configured.", T::cannotFix));
    return out;
}

// Gives six checks in a fixed order, one for each aspect of the probe. They inform the reader
// only: overallStatus looks at none of their ids.
std::vector<DoctorCheck> storageSafetyChecks(const StorageSafetyProbe& p) {
    std::vector<DoctorCheck> out;
    // Never "move it aside": a store moved aside is a store lost to every program.
    const char* restore = "Keep monitor-store.sqlite as it is; restore it only from a backup under "
                          "Backups/ that holds more than it does, then relaunch.";
    // There is no default branch, so a newly added load state needs its own case, or the
    // monitor_store_readable check would be absent from the report.
    switch (p.monitorStoreLoadState) {
    case MonitorStoreLoadState::loaded:
        out.push_back(
            check("monitor_store_readable", S::pass, "Monitor store reads cleanly.", T::cannotFix));
        break;
    // A missing store counts as a pass because a fresh install has none yet.
    case MonitorStoreLoadState::missingNewStore:
        out.push_back(check("monitor_store_readable", S::pass,
                            "No monitor store yet (fresh install).", T::cannotFix));
        break;
    case MonitorStoreLoadState::decodeFailed:
        // The cause and the advice that fits it, when the probe could tell them.
        out.push_back(check(
            "monitor_store_readable", S::fail,
            p.monitorStoreProblem ? *p.monitorStoreProblem + " Mutations are blocked to protect it."
                                  : std::string("Monitor store could not be read; mutations are "
                                                "blocked to protect it."),
            T::userInteractive, appStatusCommand, p.monitorStoreAdvice.value_or(restore)));
        break;
    // Uses the general restore advice; the probe's own advice is read only for decodeFailed.
    case MonitorStoreLoadState::unsupportedSchema:
        out.push_back(check("monitor_store_readable", S::fail,
                            "Monitor store has a newer/unsupported schema; mutations are blocked.",
                            T::userInteractive, appStatusCommand, restore));
        break;
    }
    // Failure has no command or action of its own, since the cause is an unreadable store and the
    // first check carries that remedy.
    out.push_back(p.backupCurrent
                      ? check("monitor_store_backup_current", S::pass,
                              "Pre-write backup protection is active.", T::cannotFix)
                      : check("monitor_store_backup_current", S::fail,
                              "Cannot back up an unreadable store.", T::userInteractive));
    // Deleting is acceptable advice here, unlike for the monitor store, because the file is
    // recreated.
    out.push_back(p.appVersionStateReadable
                      ? check("app_version_state_readable", S::pass,
                              "App version state is readable.", T::cannotFix)
                      : check("app_version_state_readable", S::fail,
                              "Settings/app-version.json is present but unreadable.",
                              T::userInteractive, std::nullopt,
                              "Delete Settings/app-version.json; it will be recreated."));
    out.push_back(p.appVersionStateWritable
                      ? check("app_version_state_writable", S::pass,
                              "App version state is writable.", T::cannotFix)
                      : check("app_version_state_writable", S::fail,
                              "Settings directory is not writable.", T::userInteractive));
    // Both background runners share one mapping from state to check, so they differ only in id and
    // label.
    out.push_back(launchAgentCheck("background_hunt_launch_agent_current", p.backgroundHuntAgent,
                                   "Background hunt runner"));
    out.push_back(launchAgentCheck("monitor_launchd_agent_current", p.monitorLaunchdAgent,
                                   "Monitor background runner"));
    return out;
}

// A failed check for a file beside the monitor store that cannot be read, with the advice that
// fits it: none of them holds leads or monitors, so none is restored from the store's backups.
DoctorCheck unreadableFileCheck(const std::string& file) {
    struct Row {
        std::string_view file, id, action;
    };
    // The views point at string literals, which live as long as the program. A new file needs a
    // row here to get its own id and advice.
    static constexpr Row rows[] = {
        {"Settings/identity.json", "identity_file_readable",
         "Repair or remove Settings/identity.json, then set the handle again with quarryctl "
         "identity set."},
        {"Settings/voice.json", "voice_file_readable",
         "Repair or remove Settings/voice.json, then learn the voice again with quarryctl voice "
         "bootstrap."},
        {"Contacts/contacts.json", "contacts_file_readable",
         "Repair the JSON of Contacts/contacts.json (it holds the outreach history; removing it "
         "forgets every recorded reply)."},
    };
    // The path must match a row exactly, including case and folder.
    for (const auto& row : rows)
        if (row.file == file)
            return check(std::string(row.id), S::fail,
                         file + " could not be read; changes to it are refused to protect it.",
                         T::userInteractive, std::nullopt, std::string(row.action));
    // An unlisted path still shows as a failure, but two such files would share the id
    // file_readable and differ only in their summary.
    return check("file_readable", S::fail, file + " could not be read.", T::userInteractive);
}

// An absent check matches no status, so a report without judge_ready is not degraded by it.
bool anyWith(const std::vector<DoctorCheck>& checks, std::string_view id, S status) {
    return std::any_of(checks.begin(), checks.end(),
                       [&](const auto& c) { return c.id == id && c.status == status; });
}

} // namespace

// The caller chooses `id` and `label`, which lets one function serve several runners. Moving `id`
// in each branch is fine because every branch returns at once.
DoctorCheck launchAgentCheck(std::string id, LaunchAgentStatus status, std::string_view label) {
    std::string name(label);
    switch (status) {
    case LaunchAgentStatus::current:
        return check(std::move(id), S::pass, name + " points at a present executable.",
                     T::cannotFix);
    case LaunchAgentStatus::notInstalled:
        return check(std::move(id), S::notChecked, name + " is not installed.", T::cannotFix);
    // Marked qryAutoFixable but without a command, because the repair happens when Quarry is
    // relaunched.
    case LaunchAgentStatus::stale:
        return check(std::move(id), S::fail, name + " points at a missing executable.",
                     T::qryAutoFixable, std::nullopt,
                     "Relaunch Quarry to repair the runner's path.");
    case LaunchAgentStatus::inactive:
        return check(std::move(id), S::fail,
                     name + " is installed, but systemd does not run its timer.",
                     T::userInteractive, std::nullopt,
                     "Run quarryctl monitor launchd status for what systemd says, then start the "
                     "timer in a session with a systemd user manager: quarryctl monitor launchd "
                     "install.");
    // Leaves the switch for the final notChecked, so a state that could not be read is not
    // reported as a fault.
    case LaunchAgentStatus::unknown:
        break;
    }
    return check(std::move(id), S::notChecked, name + " state could not be read.", T::cannotFix);
}

// The verdict rests on `problem` alone: present means fail, absent means pass. `called` merely
// changes the wording of a pass, so a pass without a test call says only that nothing is known to
// be missing.
DoctorCheck judgeReadyCheck(const JudgeReadiness& judge) {
    const auto& status = judge.status;
    // Grok wins over any stored address; for other judges the address is used when there is one,
    // else a general phrase.
    std::string who = status.effective == JudgeBackendKind::grok ? "the Grok CLI"
                      : status.baseURL                           ? *status.baseURL
                                                                 : "the judge service";
    // The model is named for the openai kind only, as in "the judge service (some-model)" when no
    // address is set.
    if (status.effective == JudgeBackendKind::openai && status.model)
        who += " (" + *status.model + ")";
    if (judge.problem)
        return check("judge_ready", S::fail,
                     "Judging through " + who + " cannot run: " + *judge.problem,
                     T::userInteractive, std::string("quarryctl judge test"),
                     "Choose a judge Quarry can reach: quarryctl judge backend set "
                     "<grok|openai|service>.");
    return check("judge_ready", S::pass,
                 "Judging through " + who + (judge.called ? "; a test call answered." : "."),
                 T::cannotFix);
}

// Fixes the order of the report. The five basic and four X API checks make nine for every input;
// storage facts add six and a judge adds one, so both together with two unreadable files give 9 +
// 6 + 2 + 1 = 18.
std::vector<DoctorCheck> buildChecks(const DoctorInput& input) {
    std::vector<DoctorCheck> out{grokInstalledCheck(input.grokProbe), grokAuthenticatedCheck(input),
                                 check("grok_warm_worker", S::notChecked,
                                       "Warm worker not checked by default doctor.", T::cannotFix),
                                 storageWritableCheck(input.storageWritable),
                                 monitorsPresentCheck(input.monitorCount)};
    for (auto& c : xApiChecks(input)) out.push_back(std::move(c));
    if (input.storageSafety)
        for (auto& c : storageSafetyChecks(*input.storageSafety)) out.push_back(std::move(c));
    for (const auto& file : input.unreadableFiles) out.push_back(unreadableFileCheck(file));
    if (input.judge) out.push_back(judgeReadyCheck(*input.judge));
    return out;
}

// The first rule that matches wins, so the blocking tests must stay ahead of the degrading ones. A
// report can be ready while some other check has failed, because only the ids named here and the
// search capability count.
DoctorOverallStatus overallStatus(const std::vector<DoctorCheck>& checks,
                                  const CapabilityMap& capabilities, bool fullProbe) {
    // Tested before the fallback is considered, so a missing Grok blocks even when the X API is
    // ready.
    if (anyWith(checks, "grok_installed", S::fail)) return DoctorOverallStatus::blocked;
    if (anyWith(checks, "storage_writable", S::fail)) return DoctorOverallStatus::blocked;
    // A ready X API fallback keeps a signed-out Grok from blocking.
    if (fullProbe && anyWith(checks, "grok_authenticated", S::fail) &&
        !anyWith(checks, "harvest_fallback_ready", S::pass))
        return DoctorOverallStatus::blocked;
    // Without a judge that can run, a monitor run finds posts but keeps none.
    if (anyWith(checks, "judge_ready", S::fail)) return DoctorOverallStatus::degraded;
    // With nothing blocking and no failed judge, being able to search X decides between ready and
    // degraded.
    return capabilities.searchX.status == CapabilityStatus::ready ? DoctorOverallStatus::ready
                                                                  : DoctorOverallStatus::degraded;
}

// Keeps the order of the checks and does not filter by status or remove repeated sentences.
std::vector<std::string> humanActions(const std::vector<DoctorCheck>& checks) {
    std::vector<std::string> out;
    for (const auto& c : checks)
        if (c.humanAction) out.push_back(*c.humanAction);
    return out;
}

// Reads the clock once and hands it on, so both times in the report derive from the same moment.
DoctorResult build(const DoctorInput& input, const std::vector<std::string>& appliedFixes) {
    return build(input, appliedFixes, Timestamp::now());
}

// Taking the time as an argument lets a caller fix it, for instance to compare two reports.
DoctorResult build(const DoctorInput& input, const std::vector<std::string>& appliedFixes,
                   Timestamp observedAt) {
    auto checks = buildChecks(input);
    // True only if the full probe reached a verdict: ready gives true, installedNotProbed gives
    // false. A failed check counts as probed too.
    bool authWasProbed = input.fullProbe && grokAuthenticatedCheck(input).status != S::notChecked;
    auto hello =
        AgentReadiness::evaluate({input.grokProbe, input.monitorCount, input.storageWritable,
                                  authWasProbed, input.xApiKeyVerified, input.xApiMode});
    // Status and actions must be taken before `checks` is moved into the result, since a
    // moved-from list can no longer be relied on.
    auto status = overallStatus(checks, hello.capabilities, input.fullProbe);
    auto actions = humanActions(checks);
    // Values are matched by position, so their order must follow DoctorResult. The second time is
    // 300 seconds after the first: 12:00:00 gives 12:05:00. The judge status is present only if
    // the input had a judge.
    return {1,
            status,
            observedAt,
            observedAt + std::chrono::seconds(300),
            hello.canRunMonitorSearch,
            hello.capabilities,
            std::move(checks),
            std::move(actions),
            appliedFixes,
            {},
            hello.nextAction,
            input.judge ? std::optional<JudgeBackendStatus>(input.judge->status) : std::nullopt};
}

} // namespace quarry::DoctorReport
