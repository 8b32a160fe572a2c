// Readiness and diagnostics: backend hello, detect, doctor and its reports, app status.
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <variant>

#include "QuarryCore/Doctor/DoctorResult.h"
#include "QuarryCore/Driver/GrokDefaults.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/JSON/Enum.h"
#include "QuarryEngine/Backend/GrokModelId.h"
#include "QuarryEngine/Backend/LeadService.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Backend/ReadinessService.h"
#include "QuarryEngine/Platform/ProgramBuild.h"
#include "cli/CLIOutput.h"
#include "cli/Help/PeopleHelp.h"
#include "cli/Options.h"
#include "cli/QuarryCLI.h"

namespace quarry {

namespace {

// "2026-01-02 03:04:05 +0000": the instant in UTC, whole seconds.
std::string readinessUTCText(Timestamp at) {
    // The instant is rounded down before the cast, since a cast alone cuts toward zero: half a
    // second before 1970 must become -1, not 0.
    const std::time_t seconds = static_cast<std::time_t>(at.floorSeconds());
    std::tm parts{};
    // gmtime_r fills the caller's own struct, where gmtime would hand out shared storage. It gives
    // null when the year does not fit, and the caller then prints an empty text.
    if (!::gmtime_r(&seconds, &parts)) return "";
    char text[40];
    // The usual text takes 25 characters and its terminator, well within the 40. A result of 0
    // means it did not fit, and the buffer's content must then not be read.
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &parts) == 0) return "";
    return text;
}

// The number in a printf form of the C locale ("%.2f").
std::string readinessNumber(const char* format, double value) {
    // `format` must hold exactly one conversion for a double, as the compiler cannot check a
    // format passed in as a variable. A longer text is cut at 63 characters and still terminated.
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Each kind returns from its own case and there is no default, so a compiler can warn when a new
// kind has no words. The empty text is reached only by a value outside the listed ones.
std::string probeStatusWords(ModelSetupStatusKind kind) {
    switch (kind) {
    case ModelSetupStatusKind::notInstalled:
        return "not installed";
    case ModelSetupStatusKind::shimmedNeedsConfirm:
        return "shimmed, needs confirmation";
    case ModelSetupStatusKind::installedNotSignedIn:
        return "installed, not signed in";
    case ModelSetupStatusKind::probeFailed:
        return "probe failed";
    case ModelSetupStatusKind::ready:
        return "ready";
    case ModelSetupStatusKind::installedNotProbed:
        return "installed, readiness not checked";
    }
    return "";
}

// What to do next for a probe verdict; none for a tool that is ready or merely unprobed.
std::optional<std::string> probeHint(const ModelSetupStatus& status) {
    using S = ModelSetupStatus;
    // The manifest's own install hint wins; the general sentence stands in when the manifest has
    // no setup or its setup has no hint.
    if (std::holds_alternative<S::NotInstalled>(status.value)) {
        const auto manifest = GrokDefaults::grokManifest();
        if (manifest.setup && manifest.setup->installHint) return *manifest.setup->installHint;
        return std::string("Install the Grok CLI.");
    }
    // get_if gives null for another alternative, so each test also yields the pointer to read
    // from. At most one of them matches, so their order does not matter.
    if (auto* shim = std::get_if<S::ShimmedNeedsConfirm>(&status.value))
        return "needs confirmation: " + shim->resolution.rawCommandV;
    if (auto* signIn = std::get_if<S::InstalledNotSignedIn>(&status.value))
        return signIn->loginFlow.instructions;
    if (auto* failed = std::get_if<S::ProbeFailed>(&status.value))
        return "probe failed: " + failed->reason;
    return std::nullopt;
}

} // namespace

// Both output forms come from the same hello result. One without a structured document still
// prints an empty object, so that a JSON reader has something to parse.
int QuarryCLI::runBackendHello(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    const auto result = backend.readiness().hello(std::nullopt);
    if (options.json())
        CLIOutput::json(result.structuredJSON.value_or("{}"));
    else
        CLIOutput::line(result.summary);
    return 0;
}

// Reports what the probe of the Grok tool found. The exit status is 0 even when the tool is not
// installed or its probe failed, so a script has to read the verdict from the output.
int QuarryCLI::runDetect(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    const std::string model =
        options.value("model").value_or(std::string(GrokDefaults::defaultGrokModel));
    // The model goes onto the Grok command line as one word.
    if (!GrokModelId::isPlain(model)) failUsage(std::string(GrokModelId::refusalMessage), options);
    // The probe comes after the model check, so a refused model never reaches it.
    const auto record = backend.readiness().detectGrok(options.flag("full"), model);
    if (options.json()) {
        CLIOutput::json(CoreJSON::string(record));
        return 0;
    }
    CLIOutput::line("grok: " + probeStatusWords(record.status.kind()));
    if (record.version) CLIOutput::line("version: " + *record.version);
    // A direct tool and a shim each carry their own path. A record without an invocation simply
    // has no path line.
    if (record.invocation) {
        if (auto* direct = std::get_if<ToolInvocation::Direct>(&record.invocation->value))
            CLIOutput::line("path: " + direct->path);
        else if (auto* shim = std::get_if<ToolInvocation::Shim>(&record.invocation->value))
            CLIOutput::line("path: " + shim->path);
    }
    // The hint is the last line and comes without a label; a ready or unprobed tool ends the
    // output at its path or version.
    if (auto hint = probeHint(record.status)) CLIOutput::line(*hint);
    return 0;
}

// Prints the harvest report whole as JSON or as a shortened table for people. The row limits below
// apply to the table only, so the JSON is the place to look for monitors or pairs that the text
// leaves out.
int QuarryCLI::runDoctorHarvestStats(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    const auto report = backend.readiness().harvestStats();
    if (options.json()) {
        CLIOutput::json(CoreJSON::string(report));
        return 0;
    }
    // The rate is a fraction and is shown as a whole percent, cut and not rounded: 0.756 becomes
    // 75.6 and prints as 75%.
    const double percent = report.hwmHoldRate * 100;
    // Converting a double that does not fit into an integer is undefined, so the value is tested
    // first. 9e18 lies just below the largest long long, about 9.22e18; a NaN, an infinity or
    // anything larger prints as 0.
    const long long held = std::isfinite(percent) && std::fabs(percent) < 9e18
                               ? static_cast<long long>(std::trunc(percent))
                               : 0;
    CLIOutput::line("harvest-stats (since " + readinessUTCText(report.dayStart) + ")");
    CLIOutput::line("  runs: " + std::to_string(report.totalRuns) + "  hwm-held: " +
                    std::to_string(report.hwmHeldRuns) + " (" + std::to_string(held) + "%)");
    CLIOutput::line("  search calls executed: " + std::to_string(report.totalSearchCallsExecuted) +
                    "  agent turns: " + std::to_string(report.totalAgentTurns));
    CLIOutput::line("  projected daily: " + std::to_string(report.projectedDailySearchCalls) +
                    " search / " + std::to_string(report.projectedDailyAgentTurns) + " turns");
    CLIOutput::line(
        "  clusters: " + std::to_string(report.clusterCount) +
        "  stale judge sessions removed: " + std::to_string(report.staleJudgeSessionsRemoved));
    if (!report.perMonitor.empty()) {
        CLIOutput::line("  per-monitor:");
        std::size_t shown = 0;
        for (const auto& row : report.perMonitor) {
            // The count is compared before it is raised: rows 1 to 15 see 0 to 14 and print, and
            // the sixteenth sees 15 and stops. The rows keep the report's order, so whatever order
            // it has decides which are left out.
            if (shown++ == 15) break;
            CLIOutput::line("    " + row.monitorId + ": runs=" + std::to_string(row.runs) +
                            " calls=" + std::to_string(row.searchCallsExecuted) +
                            " avg=" + readinessNumber("%.1f", row.avgSearchCallsPerRun) +
                            " strong=" + std::to_string(row.strongCount) +
                            " cluster=" + row.clusterId);
        }
    }
    if (!report.operatorOverlap.empty()) {
        CLIOutput::line("  operator overlap (jaccard \u2265 0.5):");
        std::size_t shown = 0;
        for (const auto& pair : report.operatorOverlap) {
            // The same cut as above, here after ten pairs.
            if (shown++ == 10) break;
            CLIOutput::line("    " + pair.monitorA + " \u2194 " + pair.monitorB + ": " +
                            readinessNumber("%.2f", pair.jaccard));
        }
    }
    return 0;
}

// The figures are taken as of the backend's clock, not the system clock read here. As in the
// harvest report, JSON returns early and everything below it is text for people.
int QuarryCLI::runDoctorTokenStats(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    const auto report = backend.leads().agentTokenStats(backend.now());
    if (options.json()) {
        CLIOutput::json(CoreJSON::string(report));
        return 0;
    }
    CLIOutput::line("token-stats");
    CLIOutput::line("  catalog tax: " + std::to_string(report.catalogTaxBytes) + " bytes (~" +
                    std::to_string(report.catalogEstimatedTokens) + " tokens)");
    // Without a ratio the whole line goes, the lazy-schema advice included, so its absence in the
    // text does not mean "defer".
    if (report.catalogToPayloadRatio)
        CLIOutput::line(
            "  catalog:payload ratio: " + readinessNumber("%.2f", *report.catalogToPayloadRatio) +
            "  slice7 lazy schemas: " +
            (report.slice7LazySchemasRecommended ? "investigate" : "defer"));
    CLIOutput::line("  projection: " + std::to_string(report.representativeProjection.postCount) +
                    " posts in " +
                    readinessNumber("%.2f", report.representativeProjection.elapsedMs) + "ms");
    CLIOutput::line("  stress projection: " + std::to_string(report.stressProjection.postCount) +
                    " posts in " + readinessNumber("%.2f", report.stressProjection.elapsedMs) +
                    "ms (" + readinessNumber("%.4f", report.stressProjection.msPerPost) +
                    "ms/post)");
    CLIOutput::line(std::string("  slice3 deck gate: ") +
                    (report.slice3DeckRecommended ? "BUILD" : "SKIP"));
    // The heading is printed only when there are samples to go under it; the list itself is not
    // cut.
    if (!report.fattestReads.empty()) {
        CLIOutput::line("  fattest reads:");
        for (const auto& sample : report.fattestReads)
            CLIOutput::line("    " + sample.tool + "/" + sample.label + ": " +
                            std::to_string(sample.bytes) + " bytes (~" +
                            std::to_string(sample.estimatedTokens) + " tokens)");
    }
    return 0;
}

// Looks up one error code and explains it. A missing code is a usage error, and an unknown one
// exits with status 2 under the same error code as wrong usage.
int QuarryCLI::runDoctorExplain(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    const auto code = options.positionalOr("code");
    // The code is dereferenced next, so this relies on usageLine not returning.
    if (!code) usageLine("usage: quarryctl doctor explain <code> [--json]");
    const auto result = backend.readiness().explainError(*code);
    if (!result) failLead("Unknown error code: " + *code, "CLI_USAGE_ERROR", options, 2);
    if (options.json()) {
        CLIOutput::json(CoreJSON::string(*result));
        return 0;
    }
    // For people: their step, the command as they type it, the help topic as a command; the
    // agent's words stay in the JSON.
    CLIOutput::line(result->code + ": " + result->messageTemplate);
    // Wording meant for people comes first. A code that has none falls back to the agent's action,
    // so the line is never left out.
    const auto action = PeopleHelp::errorAction(result->code);
    CLIOutput::line("what to do: " + std::string(action.value_or(result->agentAction)));
    // The fix command is rewritten through PeopleHelp for the text form only; the JSON above
    // carries it as the result holds it.
    if (result->fixCommand) CLIOutput::line("run: " + PeopleHelp::command(*result->fixCommand));
    if (result->helpRef) CLIOutput::line("more: " + PeopleHelp::helpCommand(*result->helpRef));
    return 0;
}

// Runs the checks and prints them for scripts or for people. The exit status is settled before the
// output form is chosen, so --json and the text agree on it, and only a blocked result makes it 1.
int QuarryCLI::runDoctor(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    const auto result = backend.readiness().doctor(options.flag("full"), options.flag("auto-fix"),
                                                   std::string(GrokDefaults::defaultGrokModel),
                                                   ProgramBuild::cliVersion());
    // Blocked is a failed check of readiness: scripts read it from the status as well.
    const int status = result.status == DoctorOverallStatus::blocked ? 1 : 0;
    if (options.json()) {
        CLIOutput::json(CoreJSON::string(result));
        return status;
    }
    // For people: each check that did not pass says what to do under it, and the last line
    // what to do first; the agent's next tool stays in the JSON.
    CLIOutput::line("doctor: " + std::string(rawValue(result.status)));
    // Holds the advice of the earliest failed check that has some, for the last line of the
    // output.
    std::optional<std::string> first;
    for (const auto& check : result.checks) {
        CLIOutput::line("  " + check.id + ": " + std::string(rawValue(check.status)) + " \u2014 " +
                        check.summary);
        // A check that passed needs only its summary line.
        if (check.status == DoctorCheckStatus::pass) continue;
        if (check.humanAction) CLIOutput::line("      do: " + *check.humanAction);
        if (check.fixCommand) CLIOutput::line("      run: " + *check.fixCommand);
        // Other checks that did not pass print their own steps but cannot become the first thing
        // to do; only a failed one can. If it has neither an action nor a command, `first` stays
        // empty and the next failed check may fill it.
        if (first || check.status != DoctorCheckStatus::fail) continue;
        // The action in words is preferred to the command, which is marked with "run" so that the
        // last line still reads as an instruction.
        if (check.humanAction)
            first = *check.humanAction;
        else if (check.fixCommand)
            first = "run " + *check.fixCommand;
    }
    if (first) CLIOutput::line("first: " + *first);
    return status;
}

int QuarryCLI::runAppStatus(const Words&, const QuarryBackend& backend) {
    // Always the status document, whatever the options.
    CLIOutput::json(CoreJSON::string(backend.readiness().appStatus(ProgramBuild::cliVersion())));
    return 0;
}

} // namespace quarry
