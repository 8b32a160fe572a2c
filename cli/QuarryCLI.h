#pragma once

#include <string>
#include <vector>

#include "QuarryCore/Environment/QuarryEnvironment.h"

namespace quarry {

class QuarryBackend;

// The command line: one process runs one command. Every handler takes the words after its
// command words (and the process's one backend) and returns the exit status; a failure path
// may instead throw `CLIExit` (cli/CLIOutput.h), which only `main` catches.
struct QuarryCLI {
    using Words = std::vector<std::string>;

    /// Runs the command of `arguments` (the process arguments without the program path) in the
    /// program's `environment` and gives the exit status: 0 done, 1 an operation failed, 2 a
    /// usage error or unknown command.
    static int main(const Words& arguments, const QuarryEnvironment& environment);

    /// Whether log lines are copied to standard error as well as to the log file: always off a
    /// terminal, on one only with "--verbose" or debug logging, never with "--quiet".
    static bool copiesLogToStandardError(const Words& arguments, bool errorIsTerminal,
                                         bool debugLogging);

    /// The usage text of every command ("help --all"; 68 lines, no final line feed).
    static const std::string& usageText();

    // Readiness and diagnostics.
    static int runBackendHello(const Words& words, const QuarryBackend& backend);
    static int runDetect(const Words& words, const QuarryBackend& backend);
    static int runDoctor(const Words& words, const QuarryBackend& backend);
    static int runDoctorHarvestStats(const Words& words, const QuarryBackend& backend);
    static int runDoctorTokenStats(const Words& words, const QuarryBackend& backend);
    static int runDoctorExplain(const Words& words, const QuarryBackend& backend);
    static int runAppStatus(const Words& words, const QuarryBackend& backend);

    // Agent workflow and help.
    static int runQuickstart(const Words& words, const QuarryBackend& backend);
    static int runSelf(const Words& words, const QuarryBackend& backend);
    static int runContextPack(const Words& words, const QuarryBackend& backend);
    static int runContext(const Words& words, const QuarryBackend& backend);
    static int runAudit(const Words& words, const QuarryBackend& backend);
    static int runHelpSearch(const Words& words, const QuarryBackend& backend);
    static int runHelpGet(const Words& words, const QuarryBackend& backend);

    // Search.
    static int runXSearch(const Words& words, const QuarryBackend& backend);

    // Monitors: the "monitor" words no sub-command row runs (cli/Commands/MonitorCommands.h).
    static int runMonitor(const Words& words, const QuarryBackend& backend);

    // Leads and replies: the "leads" and "reply" words no sub-command row runs.
    static int runLeads(const Words& words, const QuarryBackend& backend);
    static int runReply(const Words& words, const QuarryBackend& backend);
    static int runReplyDraft(const Words& words, const QuarryBackend& backend);
    static int runReplyCommit(const Words& words, const QuarryBackend& backend);

    // Identity, contacts and voice; the families' own handlers answer the words no
    // sub-command row runs.
    static int runIdentity(const Words& words, const QuarryBackend& backend);
    static int runIdentitySet(const Words& words, const QuarryBackend& backend);
    static int runContact(const Words& words, const QuarryBackend& backend);
    static int runContactHistory(const Words& words, const QuarryBackend& backend);
    static int runContactUndo(const Words& words, const QuarryBackend& backend);
    static int runVoice(const Words& words, const QuarryBackend& backend);
    static int runVoiceBootstrap(const Words& words, const QuarryBackend& backend);
    static int runVoiceGet(const Words& words, const QuarryBackend& backend);
    static int runVoiceUpdate(const Words& words, const QuarryBackend& backend);

    // Refresh runs.
    static int runStart(const Words& words, const QuarryBackend& backend);
    static int runGet(const Words& words, const QuarryBackend& backend);
    static int runCancel(const Words& words, const QuarryBackend& backend);
    static int runResult(const Words& words, const QuarryBackend& backend);
    static int runSchedule(const Words& words, const QuarryBackend& backend);

    // Grok and credentials.
    static int runGrokAsk(const Words& words, const QuarryBackend& backend);
    static int runGrokWarm(const Words& words, const QuarryBackend& backend);
    static int runGrokSessions(const Words& words, const QuarryBackend& backend);
    static int runGrokForget(const Words& words, const QuarryBackend& backend);
    static int runGrokCost(const Words& words, const QuarryBackend& backend);
    static int runGrokEconomy(const Words& words, const QuarryBackend& backend);
    static int runGrokHealth(const Words& words, const QuarryBackend& backend);
    static int runGrokXApiMode(const Words& words, const QuarryBackend& backend);
    static int runCredentialsXApi(const Words& words, const QuarryBackend& backend);

    // Lead e-mail through the user's own mail server, and the webhook for new leads.
    static int runEmail(const Words& words, const QuarryBackend& backend);
    static int runWebhook(const Words& words, const QuarryBackend& backend);

    // Judge.
    static int runJudgeStats(const Words& words, const QuarryBackend& backend);
    static int runJudgeReplay(const Words& words, const QuarryBackend& backend);
    static int runJudgeBackend(const Words& words, const QuarryBackend& backend);
    static int runJudgeTest(const Words& words, const QuarryBackend& backend);
    static int runCredentialsLLM(const Words& words, const QuarryBackend& backend);

    // MCP installation hints, the MCP server and the developer commands (no store opened).
    static int printMCPInstall(const Words& words, const QuarryBackend& backend);
    static int runMCP(const QuarryBackend& backend);
    static int runExportContracts(const Words& words);
    static int runMonitorSetupReplay(const Words& words, const QuarryEnvironment& environment);
    static int runMCPAgentFlowReplay(const Words& words, const QuarryEnvironment& environment);
};

} // namespace quarry
