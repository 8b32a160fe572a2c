#include "cli/QuarryCLI.h"

#include <functional>
#include <string_view>

#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Platform/ProgramBuild.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Voice/VoiceStore.h"
#include "cli/CLIOutput.h"
#include "cli/Manual/ManualCommands.h"
#include "cli/Options.h"

namespace quarry {

namespace {

using Words = QuarryCLI::Words;

// One row of the dispatch table: one or two command words and the handler of the words after
// them.
struct CommandRow {
    std::string_view first;
    std::string_view second; // empty: the row matches on the first word alone
    std::function<int(const Words&, const QuarryBackend&)> handler;
};

std::vector<CommandRow> commandRows() {
    using Q = QuarryCLI;
    auto ignoreWords = [](int (*handler)(const QuarryBackend&)) {
        return [handler](const Words&, const QuarryBackend& backend) { return handler(backend); };
    };
    auto withoutBackend = [](int (*handler)(const Words&)) {
        return [handler](const Words& words, const QuarryBackend&) { return handler(words); };
    };
    return {
        {"backend", "hello", Q::runBackendHello},
        {"detect", "", Q::runDetect},
        {"doctor", "harvest-stats", Q::runDoctorHarvestStats},
        {"doctor", "token-stats", Q::runDoctorTokenStats},
        {"doctor", "explain", Q::runDoctorExplain},
        {"doctor", "", Q::runDoctor},
        {"app", "status", Q::runAppStatus},
        {"quickstart", "", Q::runQuickstart},
        {"self", "", Q::runSelf},
        {"context", "pack", Q::runContextPack},
        {"context", "", Q::runContext},
        {"audit", "", Q::runAudit},
        {"help", "search", Q::runHelpSearch},
        {"help", "get", Q::runHelpGet},
        {"search", "", Q::runXSearch},
        {"monitor", "", Q::runMonitor},
        {"leads", "", Q::runLeads},
        {"reply", "", Q::runReply},
        {"identity", "", Q::runIdentity},
        {"contact", "", Q::runContact},
        {"voice", "", Q::runVoice},
        {"run", "start", Q::runStart},
        {"run", "get", Q::runGet},
        {"run", "cancel", Q::runCancel},
        {"run", "result", Q::runResult},
        {"run", "schedule", Q::runSchedule},
        {"grok", "ask", Q::runGrokAsk},
        {"grok", "warm", Q::runGrokWarm},
        {"grok", "sessions", Q::runGrokSessions},
        {"grok", "forget", Q::runGrokForget},
        {"grok", "cost", Q::runGrokCost},
        {"grok", "economy", Q::runGrokEconomy},
        {"grok", "health", Q::runGrokHealth},
        {"grok", "x-api-mode", Q::runGrokXApiMode},
        {"credentials", "x-api", Q::runCredentialsXApi},
        {"email", "", Q::runEmail},
        {"webhook", "", Q::runWebhook},
        {"judge", "stats", withoutBackend(Q::runJudgeStats)},
        {"judge", "replay", Q::runJudgeReplay},
        {"judge", "backend", Q::runJudgeBackend},
        {"judge", "test", Q::runJudgeTest},
        {"credentials", "llm", Q::runCredentialsLLM},
        {"mcp", "install", withoutBackend(Q::printMCPInstall)},
        {"mcp", "", ignoreWords(Q::runMCP)},
    };
}

// Which words a matched row hands over: after a two-word row the rest without its first word,
// after a one-word row the whole rest.
Words handedWords(const CommandRow& row, const Words& rest) {
    if (row.second.empty()) return rest;
    return Words(rest.begin() + 1, rest.end());
}

} // namespace

const std::string& QuarryCLI::usageText() {
    static const std::string text = R"USAGE(quarryctl - Quarry CLI foundation
  backend hello [--json]                                    inspect MCP-first backend capabilities
  detect [--json] [--full] [--model grok-build]             detect Grok CLI (primitive probe record)
  doctor [--json] [--full] [--auto-fix]                     structured readiness report (no Grok call by default)
  doctor explain <code> [--json]                            error catalog recovery metadata
  search "<query>" [--limit 5] [--context-id id]            search X for real posts via Grok (structured JSON)
                   [--model grok-build] [--cwd path] [--json]
  monitor templates [--json]                                list reusable monitor templates
  monitor draft "<intent>" [--breadth balanced] [--json]    fast-draft a ready-to-create monitor
  monitor create --name n --find text [--template id]       create/update a saved monitor
                 [--operators q] [--schedule hourly] [--json]
  monitor get <monitor-id> [--json]                         read one saved monitor by id
  monitor list|update|delete|run|feed|seen|star|hide ...    manage, run, and read monitors
  monitor launchd print|status|install|uninstall [--json]   manage the background monitor runner (systemd user timer)
  leads inbox [--query t] [--state active|archived|all]     list deduped lead inbox
              [--reply unreplied|replied|all] [--source-monitor id]
              [--tag t] [--account-tag t] [--age today|3d|7d|all]
              [--posted-after iso] [--posted-before iso]
              [--sort newest|oldest|score] [--limit 25] [--json]
  leads show <lead-id> [--json]                             show lead detail + account history
  leads archive <lead-id…> [--note t] [--json]              archive leads (or --filter-* bulk form)
                           | --filter-* ... [--note t] [--json]
  leads unarchive <lead-id…> [--json]                       restore archived leads
  leads tag <lead-id…> --set <tag,tag> [--json]             set lead tags (or --filter-* bulk form)
                       | --filter-* ... --set <tag,tag> [--json]
  leads replied <lead-id> [--note t] [--json]               record a manual reply on a lead
  leads export [inbox filters incl. --query] [--format csv] export local lead records as CSV
               [--limit 1000] [--json]
  leads account get|list|tag|note ... [--json]              inspect or edit account memory
  identity set <handle> [--json]                            save the user's X handle
  voice bootstrap <handle> [--json]                         build the local voice + offer profile
  voice get|update ... [--json]                             inspect or edit the local voice profile
  reply draft <post-id> [--move reply|quote] [--json]       draft a manual reply or quote
  reply commit <post-id> --text "..." [--move reply|quote]  return copy/open handoff data and log contact
  contact history|undo ... [--json]                         inspect or undo local contact memory
  run start <surface> [--depth quick|deep] [--limit 5]      start/dedupe a surface refresh job
                      [--query "..."] [--supersede] [--wait] [--timeout seconds] [--json]
  run get <job-id|surface> [--since cursor] [--json]        poll job snapshot + activity ledger
  run cancel <job-id|surface> [--json]                      cancel an in-flight job
  run result <surface> [--json]                             return last cached run for a surface
  run schedule <surface> [--at HH:mm] [--list] [--fire-due] best-effort background prefetch
  grok ask "<prompt>" [--context-id id] [--context text]    ask Grok and capture/resume vendor session
                      [--model grok-build] [--cwd path] [--fresh] [--cold]
  grok warm [--context-id id] [--model grok-build]          start/reuse a warm Grok ACP worker
            [--cwd path] [--reset] [--json]
  grok sessions [--context-id id] [--json]                  list captured Grok vendor sessions
  grok forget [--context-id id] [--model m] [--cwd path]    invalidate saved Grok vendor session(s)
  grok cost [--json]                                        Grok call volume + fleet cost guidance
  grok health [--json]                                      Grok quota posture + X API harvest fallback
  grok economy [on|off|status] [--json]                     toggle/read Economy mode caps
  grok x-api-mode <disabled|fallback|always> [--json]       X API harvest routing mode
  credentials x-api set|forget [--json]                     verify/save or remove local X API Bearer Token
  judge backend [set <auto|service|grok|openai>] [--json]   show or choose who judges posts
                [--base-url U] [--model M] [--batch N] [--timeout S]
  judge test [--json]                                       judge three example posts through it
  credentials llm set|forget [--json]                       save (QUARRY_LLM_API_KEY) or remove the model key
  email smtp [set|forget] [--json]                          show, save or remove your own mail server
             set --host H [--port P] [--security starttls|tls|none]
                 [--username U] --from ADDR [--from-name N] --to ADDR (password from QUARRY_SMTP_PASSWORD)
  email test [--json]                                       send one test e-mail the way lead e-mails go
  webhook [set URL|test|forget] [--json]                    the webhook that receives new leads
  mcp                                                       run MCP stdio server
  help search "<query>" [--json]                            search help topics
  help get --topic <id> [--json]                            full help topic body
  mcp install [--target codex|claude|cursor|openclaw|hermes] print MCP config + standing instructions
  dev export-contracts [--check]                            export contract artifacts to docs/generated/qry/
  dev replay-monitor-setup [--root path] [--json]           temp-store CLI/MCP monitor setup replay)USAGE";
    return text;
}

int QuarryCLI::main(const Words& arguments) {
    // No result could be encoded around such a word: it is refused before anything runs.
    for (std::size_t i = 0; i < arguments.size(); ++i)
        if (!Text::isValidUTF8(arguments[i]))
            failUsage("Argument " + std::to_string(i + 1) +
                          " is not valid UTF-8: " + Text::sanitizedUTF8(arguments[i]),
                      Options(arguments));
    const std::string command = arguments.empty() ? "help" : arguments.front();
    const Words rest = arguments.empty() ? Words{} : Words(arguments.begin() + 1, arguments.end());

    // The commands about the program itself open no store either.
    if (auto status = ManualCommands::run(arguments)) return *status;

    // The developer commands run before any store is opened.
    if (command == "dev" && !rest.empty()) {
        const Words after(rest.begin() + 1, rest.end());
        if (rest.front() == "export-contracts") return runExportContracts(after);
        if (rest.front() == "replay-monitor-setup") return runMonitorSetupReplay(after);
        if (rest.front() == "replay-agent-flow") return runMCPAgentFlowReplay(after);
    }

    const auto root = QuarryPaths::support();
    auto leadStore = LeadStore::production(ProgramBuild::cliVersion(), root);
    auto voiceStore = VoiceStore::production(ProgramBuild::cliVersion(), root);
    auto contactStore = ContactStore::production(ProgramBuild::cliVersion(), root);
    const QuarryBackend backend(QuarryBackendConfiguration{
        std::move(leadStore), std::move(voiceStore), std::move(contactStore)});

    for (const auto& row : commandRows()) {
        if (command != row.first) continue;
        if (!row.second.empty() && (rest.empty() || rest.front() != row.second)) continue;
        return row.handler(handedWords(row, rest), backend);
    }
    if (command == "help" || command == "--help" || command == "-h") {
        CLIOutput::line(usageText());
        return 0;
    }
    CLIOutput::errorLine("unknown command: " + command);
    CLIOutput::line(usageText());
    return 2;
}

} // namespace quarry
