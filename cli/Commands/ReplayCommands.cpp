/*
 * Runs one of two replays, monitor setup or agent flow, and turns its outcome into output and an
 * exit status. Both commands take the same path: read --root, run the replay, then print either
 * the error that stopped it or its result as JSON or text. A replay that could not run and one
 * whose checks failed both exit 1, but only the second prints a result.
 */
#include <filesystem>
#include <optional>
#include <string>

#include "QuarryCore/JSON/CoreJSON.h"
#include "cli/CLIOutput.h"
#include "cli/Options.h"
#include "cli/QuarryCLI.h"
#include "cli/Replay/MCPAgentFlowReplay.h"
#include "cli/Replay/MonitorSetupReplay.h"

namespace quarry {

namespace {

// No --root gives no path, which leaves the choice of folder to the replay.
std::optional<std::filesystem::path> replayRootOption(const Options& options) {
    if (auto root = options.value("root")) return std::filesystem::path(*root);
    return std::nullopt;
}

// Both replays report their checks in this one type, so their lines look alike; a failed check
// stands out by its capitals.
void printReplayChecks(const std::vector<MonitorSetupReplayCheck>& checks) {
    for (const auto& check : checks)
        CLIOutput::line("  " + std::string(check.passed ? "ok" : "FAIL") + " " + check.id + ": " +
                        check.detail);
}

} // namespace

int QuarryCLI::runMonitorSetupReplay(const Words& words, const QuarryEnvironment& environment) {
    const Options options(words);
    const auto outcome = MonitorSetupReplay::run(replayRootOption(options), environment);
    // An error here means that there is no result to show, so the failure is printed the same way
    // with or without --json.
    if (!outcome) {
        CLIOutput::failure("REPLAY_FAILED",
                           "monitor setup replay failed: " + outcome.error().description,
                           "give --root a writable folder of its own");
        return 1;
    }
    const auto& result = outcome.value();
    if (options.json()) {
        CLIOutput::json(CoreJSON::string(result));
    } else {
        CLIOutput::line(std::string("monitor setup replay: ") + (result.success ? "OK" : "FAILED"));
        CLIOutput::line("  root: " + result.root);
        CLIOutput::line("  CLI: " + result.cli.createText + "; " + result.cli.listText);
        CLIOutput::line("  MCP: " + result.mcp.createText + "; " + result.mcp.listText);
        printReplayChecks(result.checks);
    }
    // The status follows the result in both output forms, so a script can rely on it without
    // reading the text.
    return result.success ? 0 : 1;
}

// Follows the same steps as the setup replay; its text adds the number of calls and a line for
// each domain with its monitor and audit fingerprint.
int QuarryCLI::runMCPAgentFlowReplay(const Words& words, const QuarryEnvironment& environment) {
    const Options options(words);
    const auto outcome = MCPAgentFlowReplay::run(replayRootOption(options), environment);
    if (!outcome) {
        CLIOutput::failure("REPLAY_FAILED",
                           "agent flow replay failed: " + outcome.error().description,
                           "give --root a writable folder of its own");
        return 1;
    }
    // A reference into `outcome`, which must therefore outlive all the printing below.
    const auto& result = outcome.value();
    if (options.json()) {
        CLIOutput::json(CoreJSON::string(result));
    } else {
        CLIOutput::line(std::string("agent flow replay: ") + (result.success ? "OK" : "FAILED"));
        CLIOutput::line("  root: " + result.root);
        CLIOutput::line("  callCount: " + std::to_string(result.callCount));
        for (const auto& domain : result.domains)
            CLIOutput::line("  domain " + domain.id + ": " + domain.monitorId +
                            " audit=" + domain.auditFingerprint);
        printReplayChecks(result.checks);
    }
    return result.success ? 0 : 1;
}

} // namespace quarry
