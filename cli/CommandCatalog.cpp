#include "cli/CommandCatalog.h"

#include <algorithm>
#include <array>

#include "cli/CLIOutput.h"
#include "cli/Commands/LeadCommands.h"
#include "cli/Commands/MonitorCommands.h"
#include "cli/Commands/StoreCommands.h"
#include "cli/Manual/ManualCommands.h"
#include "cli/QuarryCLI.h"

namespace quarry {

namespace {

using A = CommandEntry::Argument;
using H = CommandHandler;
using M = MonitorCommands;
using Q = QuarryCLI;
using S = StoreCommands;

// Options that most filters of the lead inbox share.
#define QUARRY_INBOX_FILTERS                                                                       \
    "query state reply source-monitor tag account-tag age posted-after posted-before sort limit"

int printUsage(const CommandCatalog::Words&, const QuarryBackend&) {
    CLIOutput::line(CommandCatalog::usageText());
    return 0;
}

// Built when the program is: a command pays for none of it when it starts.
constexpr CommandEntry table[] = {
    {.words = "backend hello",
     .synopsis = "[--json]",
     .summary = "inspect MCP-first backend capabilities",
     .options = "json",
     .usage =
         CommandUsage{.synopsis = "[--json]", .summary = "inspect MCP-first backend capabilities"},
     .handler = Q::runBackendHello},
    {.words = "detect",
     .synopsis = "[--json] [--full] [--model m]",
     .summary = "detect the Grok CLI",
     .options = "json full model",
     .usage = CommandUsage{.synopsis = "[--json] [--full] [--model grok-build]",
                           .summary = "detect Grok CLI (primitive probe record)"},
     .handler = Q::runDetect},
    {.words = "doctor",
     .synopsis = "[--json] [--full] [--auto-fix]",
     .summary = "structured readiness report",
     .options = "json full auto-fix",
     .usage = CommandUsage{.synopsis = "[--json] [--full] [--auto-fix]",
                           .summary = "structured readiness report (no Grok call by default)"},
     .handler = Q::runDoctor},
    {.words = "doctor explain",
     .synopsis = "<code> [--json]",
     .summary = "error catalogue recovery metadata",
     .options = "json",
     .usage =
         CommandUsage{.synopsis = "<code> [--json]", .summary = "error catalog recovery metadata"},
     .handler = Q::runDoctorExplain},
    {.words = "doctor harvest-stats",
     .synopsis = "[--json]",
     .summary = "harvest statistics",
     .options = "json",
     .handler = Q::runDoctorHarvestStats},
    {.words = "doctor token-stats",
     .synopsis = "[--json]",
     .summary = "token statistics",
     .options = "json",
     .handler = Q::runDoctorTokenStats},
    {.words = "app status",
     .synopsis = "[--json]",
     .summary = "the desktop app's status",
     .options = "json",
     .handler = Q::runAppStatus},
    {.words = "quickstart",
     .synopsis = "[--json]",
     .summary = "the first steps for an agent",
     .options = "json",
     .handler = Q::runQuickstart},
    {.words = "self",
     .synopsis = "[--json]",
     .summary = "what this program is and can do",
     .options = "json",
     .handler = Q::runSelf},
    {.words = "context",
     .synopsis = "[--json]",
     .summary = "the agent context",
     .options = "json",
     .handler = Q::runContext},
    {.words = "context pack",
     .synopsis = "[--json]",
     .summary = "the agent context pack",
     .options = "json",
     .handler = Q::runContextPack},
    {.words = "audit",
     .synopsis = "monitor|pipeline ... [--json]",
     .summary = "audit a monitor or the lead pipeline",
     .options = "json",
     .argument = A::choice,
     .choices = "monitor pipeline",
     .handler = Q::runAudit},
    {.words = "search",
     .synopsis = "\"<query>\" [--limit 5] [--context-id id] [--model m] [--cwd path] [--json]",
     .summary = "search X for real posts via Grok",
     .options = "limit context-id model cwd json",
     .usage =
         CommandUsage{.synopsis = "\"<query>\" [--limit 5] [--context-id id]",
                      .summary = "search X for real posts via Grok (structured JSON)",
                      .continued = "                   [--model grok-build] [--cwd path] [--json]"},
     .handler = Q::runXSearch},
    // The "monitor" words that no row below runs: none, "audit preview", "fix safe", or an
    // unknown one.
    {.words = "monitor", .hidden = true, .handler = Q::runMonitor},
    {.words = "monitor templates",
     .synopsis = "[--json]",
     .summary = "list reusable monitor templates",
     .options = "json",
     .usage = CommandUsage{.synopsis = "[--json]", .summary = "list reusable monitor templates"},
     .handler = M::runMonitorTemplates},
    {.words = "monitor draft",
     .synopsis = "\"<intent>\" [--breadth tight|balanced|broad] [--json]",
     .summary = "draft a ready-to-create monitor",
     .options = "breadth schedule notify json",
     .usage = CommandUsage{.synopsis = "\"<intent>\" [--breadth balanced] [--json]",
                           .summary = "fast-draft a ready-to-create monitor"},
     .handler = M::runMonitorDraft},
    {.words = "monitor create",
     .synopsis = "--name n --find text [--template id] [--operators q] [--schedule s]",
     .summary = "create or update a saved monitor",
     .options = "name find template id operators schedule notify email-delivery json",
     .usage =
         CommandUsage{.synopsis = "--name n --find text [--template id]",
                      .summary = "create/update a saved monitor",
                      .continued = "                 [--operators q] [--schedule hourly] [--json]"},
     .handler = M::runMonitorCreate},
    {.words = "monitor create-many",
     .synopsis = "<file> [--json]",
     .summary = "create monitors from a JSON payload",
     .options = "json",
     .argument = A::file,
     .handler = M::runMonitorCreateMany},
    {.words = "monitor get",
     .synopsis = "<monitor-id> [--json]",
     .summary = "read one saved monitor",
     .options = "json",
     .argument = A::monitorId,
     .usage = CommandUsage{.synopsis = "<monitor-id> [--json]",
                           .summary = "read one saved monitor by id"},
     .handler = M::runMonitorGet},
    {.words = "monitor list",
     .synopsis = "[--json]",
     .summary = "list saved monitors",
     .options = "json",
     .usage = CommandUsage{.synopsis = "|update|delete|run|feed|seen|star|hide ...",
                           .summary = "manage, run, and read monitors"},
     .handler = M::runMonitorList},
    {.words = "monitor update",
     .synopsis = "<monitor-id> [--name n] [--find text] [--live false] [--json]",
     .summary = "change a saved monitor",
     .options = "name find operators clear-operators schedule notify email-delivery live "
                "expected-revision client-mutation-id json",
     .argument = A::monitorId,
     .handler = M::runMonitorUpdate},
    {.words = "monitor delete",
     .synopsis = "<monitor-id> [--json]",
     .summary = "delete a saved monitor",
     .options = "json",
     .argument = A::monitorId,
     .handler = M::runMonitorDelete},
    {.words = "monitor run",
     .synopsis = "<monitor-id> [--model m] [--resume] [--json]",
     .summary = "run one monitor now",
     .options = "model resume json",
     .argument = A::monitorId,
     .handler = M::runMonitorRun},
    {.words = "monitor eval",
     .synopsis = "<monitor-id> [--json]",
     .summary = "evaluate a monitor's results",
     .options = "json",
     .argument = A::monitorId,
     .handler = M::runMonitorEval},
    {.words = "monitor feed",
     .synopsis = "[--monitor-id id] [--match strong|all] [--unseen-only] [--limit n]",
     .summary = "read the posts monitors caught",
     .options = "monitor-id match sort unseen-only include-hidden limit json",
     .handler = M::runMonitorFeed},
    {.words = "monitor seen",
     .synopsis = "<post-id...> [--json]",
     .summary = "mark posts seen",
     .options = "post-id json",
     .handler = M::runMonitorSeen},
    {.words = "monitor star",
     .synopsis = "<post-id> [--json]",
     .summary = "star a post (it becomes a lead)",
     .options = "post-id json",
     .handler = M::runMonitorStar},
    {.words = "monitor hide",
     .synopsis = "<post-id> [--json]",
     .summary = "hide a post",
     .options = "post-id json",
     .handler = M::runMonitorHide},
    {.words = "monitor post",
     .synopsis = "--action seen|star|hide|unhide --post-id <id> [--json]",
     .summary = "act on several posts",
     .options = "action post-id json",
     .handler = M::runMonitorPost},
    {.words = "monitor unseen",
     .synopsis = "[--json]",
     .summary = "unseen posts by monitor",
     .options = "json",
     .handler = M::runMonitorUnseen},
    {.words = "monitor operators",
     .synopsis = "--find text [--json]",
     .summary = "suggest search operators",
     .options = "find model resume json",
     .handler = M::runMonitorOperators},
    {.words = "monitor schedule",
     .synopsis = "list|fire-due [--json]",
     .summary = "list or run the monitors due",
     .options = "model resume stagger-seconds json",
     .argument = A::choice,
     .choices = "list fire-due",
     .handler = M::runMonitorSchedule},
    {.words = "monitor launchd",
     .synopsis = "print|status|install|uninstall|repair [--json]",
     .summary = "manage the background monitor runner",
     .options = "label interval-seconds qry-path quarry-home launch-agents-dir log-dir model "
                "resume stagger-seconds json",
     .argument = A::choice,
     .choices = "print status install uninstall repair",
     .usage = CommandUsage{.synopsis = "print|status|install|uninstall [--json]",
                           .summary = "manage the background monitor runner (systemd user timer)"},
     .handler = M::runMonitorLaunchd},
    {.words = "monitor validate",
     .synopsis = "<file> [--json]",
     .summary = "check a monitor payload",
     .options = "json",
     .argument = A::file,
     .handler = M::runMonitorValidate},
    {.words = "store export",
     .synopsis = "[--output file] [--json]",
     .summary = "write the lead store as a monitor-store.json exchange file",
     .options = "output json",
     .handler = S::runStoreExport},
    {.words = "store import",
     .synopsis = "<file> [--json]",
     .summary = "merge a monitor-store.json exchange file into the lead store",
     .options = "json",
     .argument = A::file,
     .handler = S::runStoreImport},
    // The "leads" words that no row below runs: none, "pipeline audit", or an unknown one.
    {.words = "leads", .hidden = true, .handler = Q::runLeads},
    {.words = "leads inbox",
     .synopsis = "[--query t] [--state active|archived|all] [--sort newest|oldest|score]",
     .summary = "list the lead inbox",
     .options = QUARRY_INBOX_FILTERS " mode since-hours json",
     .usage =
         CommandUsage{
             .synopsis = "[--query t] [--state active|archived|all]",
             .summary = "list deduped lead inbox",
             .continued =
                 "              [--reply unreplied|replied|all] [--source-monitor id]\n        "
                 "      [--tag t] [--account-tag t] [--age today|3d|7d|all]\n              "
                 "[--posted-after iso] [--posted-before iso]\n              [--sort "
                 "newest|oldest|score] [--limit 25] [--json]"},
     .handler = LeadCommands::runLeadInbox},
    {.words = "leads show",
     .synopsis = "<lead-id> [--json]",
     .summary = "a lead with its account's history",
     .options = "json",
     .usage = CommandUsage{.synopsis = "<lead-id> [--json]",
                           .summary = "show lead detail + account history"},
     .handler = LeadCommands::runLeadShow},
    {.words = "leads update",
     .synopsis = "--action a [lead-id...] [--json]",
     .summary = "change leads",
     .options = "action json",
     .handler = LeadCommands::runLeadUpdate},
    {.words = "leads archive",
     .synopsis = "<lead-id...> [--note t] [--json]",
     .summary = "archive leads",
     .options = "note json",
     .usage = CommandUsage{.synopsis = "<lead-id…> [--note t] [--json]",
                           .summary = "archive leads (or --filter-* bulk form)",
                           .continued =
                               "                           | --filter-* ... [--note t] [--json]"},
     .handler = LeadCommands::runLeadArchive},
    {.words = "leads unarchive",
     .synopsis = "<lead-id...> [--json]",
     .summary = "restore archived leads",
     .options = "json",
     .usage = CommandUsage{.synopsis = "<lead-id…> [--json]", .summary = "restore archived leads"},
     .handler = LeadCommands::runLeadUnarchive},
    {.words = "leads tag",
     .synopsis = "<lead-id...> --set <tag,tag> [--json]",
     .summary = "set lead tags",
     .options = "set json",
     .usage = CommandUsage{.synopsis = "<lead-id…> --set <tag,tag> [--json]",
                           .summary = "set lead tags (or --filter-* bulk form)",
                           .continued =
                               "                       | --filter-* ... --set <tag,tag> [--json]"},
     .handler = LeadCommands::runLeadTag},
    {.words = "leads replied",
     .synopsis = "<lead-id> [--note t] [--json]",
     .summary = "record a manual reply",
     .options = "note json",
     .usage = CommandUsage{.synopsis = "<lead-id> [--note t] [--json]",
                           .summary = "record a manual reply on a lead"},
     .handler = LeadCommands::runLeadReplied},
    {.words = "leads export",
     .synopsis = "[inbox filters] [--format csv] [--limit 1000] [--json]",
     .summary = "export lead records as CSV",
     .options = QUARRY_INBOX_FILTERS " format json",
     .usage = CommandUsage{.synopsis = "[inbox filters incl. --query] [--format csv]",
                           .summary = "export local lead records as CSV",
                           .continued = "               [--limit 1000] [--json]"},
     .handler = LeadCommands::runLeadExport},
    {.words = "leads account",
     .synopsis = "get|list|tag|note ... [--json]",
     .summary = "inspect or edit account memory",
     .options = "set note json",
     .argument = A::choice,
     .choices = "get list tag note",
     .usage = CommandUsage{.synopsis = "get|list|tag|note ... [--json]",
                           .summary = "inspect or edit account memory"},
     .handler = LeadCommands::runLeadAccount},
    // The "identity" words that no row below runs: none, or an unknown one.
    {.words = "identity", .hidden = true, .handler = Q::runIdentity},
    {.words = "identity set",
     .synopsis = "<handle> [--json]",
     .summary = "save your X handle",
     .options = "json",
     .usage = CommandUsage{.synopsis = "<handle> [--json]", .summary = "save the user's X handle"},
     .handler = Q::runIdentitySet},
    // The "voice" words that no row below runs: none, or an unknown one.
    {.words = "voice", .hidden = true, .handler = Q::runVoice},
    {.words = "voice bootstrap",
     .synopsis = "<handle> [--json]",
     .summary = "build the voice and offer profile",
     .options = "model json",
     .usage = CommandUsage{.synopsis = "<handle> [--json]",
                           .summary = "build the local voice + offer profile"},
     .handler = Q::runVoiceBootstrap},
    {.words = "voice get",
     .synopsis = "[--json]",
     .summary = "the voice profile",
     .options = "json",
     .usage = CommandUsage{.synopsis = "|update ... [--json]",
                           .summary = "inspect or edit the local voice profile"},
     .handler = Q::runVoiceGet},
    {.words = "voice update",
     .synopsis = "[--voice t] [--offer t] [--json]",
     .summary = "edit the voice profile",
     .options = "voice offer json",
     .handler = Q::runVoiceUpdate},
    // The "reply" words that no row below runs: none, or an unknown one.
    {.words = "reply", .hidden = true, .handler = Q::runReply},
    {.words = "reply draft",
     .synopsis = "<post-id> [--move reply|quote] [--json]",
     .summary = "draft a reply or quote",
     .options = "move model json",
     .usage = CommandUsage{.synopsis = "<post-id> [--move reply|quote] [--json]",
                           .summary = "draft a manual reply or quote"},
     .handler = Q::runReplyDraft},
    {.words = "reply commit",
     .synopsis = "<post-id> --text \"...\" [--move reply|quote] [--json]",
     .summary = "hand off a reply and log the contact",
     .options = "text move json",
     .usage = CommandUsage{.synopsis = "<post-id> --text \"...\" [--move reply|quote]",
                           .summary = "return copy/open handoff data and log contact"},
     .handler = Q::runReplyCommit},
    // The "contact" words that no row below runs: none, or an unknown one.
    {.words = "contact", .hidden = true, .handler = Q::runContact},
    {.words = "contact history",
     .synopsis = "<account> [--json]",
     .summary = "contacts with an account",
     .options = "json",
     .usage = CommandUsage{.synopsis = "|undo ... [--json]",
                           .summary = "inspect or undo local contact memory"},
     .handler = Q::runContactHistory},
    {.words = "contact undo",
     .synopsis = "<contact-id> [--json]",
     .summary = "undo a logged contact",
     .options = "json",
     .handler = Q::runContactUndo},
    {.words = "run start",
     .synopsis = "<surface> [--depth quick|deep] [--limit 5] [--wait] [--json]",
     .summary = "start a surface refresh job",
     .options = "depth limit query supersede wait timeout json",
     .usage = CommandUsage{.synopsis = "<surface> [--depth quick|deep] [--limit 5]",
                           .summary = "start/dedupe a surface refresh job",
                           .continued = "                      [--query \"...\"] [--supersede] "
                                        "[--wait] [--timeout seconds] [--json]"},
     .handler = Q::runStart},
    {.words = "run get",
     .synopsis = "<job-id|surface> [--since cursor] [--json]",
     .summary = "a job's state and steps",
     .options = "since json",
     .usage = CommandUsage{.synopsis = "<job-id|surface> [--since cursor] [--json]",
                           .summary = "poll job snapshot + activity ledger"},
     .handler = Q::runGet},
    {.words = "run cancel",
     .synopsis = "<job-id|surface> [--json]",
     .summary = "cancel a job",
     .options = "json",
     .usage = CommandUsage{.synopsis = "<job-id|surface> [--json]",
                           .summary = "cancel an in-flight job"},
     .handler = Q::runCancel},
    {.words = "run result",
     .synopsis = "<surface> [--json]",
     .summary = "the last cached run of a surface",
     .options = "json",
     .usage = CommandUsage{.synopsis = "<surface> [--json]",
                           .summary = "return last cached run for a surface"},
     .handler = Q::runResult},
    {.words = "run schedule",
     .synopsis = "<surface> [--at HH:mm] [--list] [--fire-due]",
     .summary = "background prefetch of a surface",
     .options = "at list fire-due json",
     .usage = CommandUsage{.synopsis = "<surface> [--at HH:mm] [--list] [--fire-due]",
                           .summary = "best-effort background prefetch"},
     .handler = Q::runSchedule},
    {.words = "grok ask",
     .synopsis = "\"<prompt>\" [--context-id id] [--model m] [--fresh] [--cold]",
     .summary = "ask Grok",
     .options = "context-id context model cwd fresh cold json",
     .usage =
         CommandUsage{
             .synopsis = "\"<prompt>\" [--context-id id] [--context text]",
             .summary = "ask Grok and capture/resume vendor session",
             .continued =
                 "                      [--model grok-build] [--cwd path] [--fresh] [--cold]"},
     .handler = Q::runGrokAsk},
    {.words = "grok warm",
     .synopsis = "[--context-id id] [--model m] [--reset] [--json]",
     .summary = "start or reuse a warm Grok worker",
     .options = "context-id model cwd reset json",
     .usage = CommandUsage{.synopsis = "[--context-id id] [--model grok-build]",
                           .summary = "start/reuse a warm Grok ACP worker",
                           .continued = "            [--cwd path] [--reset] [--json]"},
     .handler = Q::runGrokWarm},
    {.words = "grok sessions",
     .synopsis = "[--context-id id] [--json]",
     .summary = "captured Grok sessions",
     .options = "context-id json",
     .usage = CommandUsage{.synopsis = "[--context-id id] [--json]",
                           .summary = "list captured Grok vendor sessions"},
     .handler = Q::runGrokSessions},
    {.words = "grok forget",
     .synopsis = "[--context-id id] [--model m] [--cwd path]",
     .summary = "forget Grok sessions",
     .options = "context-id model cwd json",
     .usage = CommandUsage{.synopsis = "[--context-id id] [--model m] [--cwd path]",
                           .summary = "invalidate saved Grok vendor session(s)"},
     .handler = Q::runGrokForget},
    {.words = "grok cost",
     .synopsis = "[--json]",
     .summary = "Grok call volume and cost guidance",
     .options = "json",
     .usage =
         CommandUsage{.synopsis = "[--json]", .summary = "Grok call volume + fleet cost guidance"},
     .handler = Q::runGrokCost},
    {.words = "grok economy",
     .synopsis = "[on|off|status] [--json]",
     .summary = "Economy mode caps",
     .options = "json",
     .argument = A::choice,
     .choices = "on off status",
     .usage = CommandUsage{.synopsis = "[on|off|status] [--json]",
                           .summary = "toggle/read Economy mode caps",
                           .after = "grok health"},
     .handler = Q::runGrokEconomy},
    {.words = "grok health",
     .synopsis = "[--json]",
     .summary = "Grok quota posture and the X API fallback",
     .options = "json",
     .usage = CommandUsage{.synopsis = "[--json]",
                           .summary = "Grok quota posture + X API harvest fallback"},
     .handler = Q::runGrokHealth},
    {.words = "grok x-api-mode",
     .synopsis = "<disabled|fallback|always> [--json]",
     .summary = "X API harvest routing",
     .options = "json",
     .argument = A::choice,
     .choices = "disabled fallback always",
     .usage = CommandUsage{.synopsis = "<disabled|fallback|always> [--json]",
                           .summary = "X API harvest routing mode"},
     .handler = Q::runGrokXApiMode},
    {.words = "credentials x-api",
     .synopsis = "set|forget [--json]",
     .summary = "save or remove the X API token",
     .options = "json",
     .argument = A::choice,
     .choices = "set forget",
     .usage = CommandUsage{.synopsis = "set|forget [--json]",
                           .summary = "verify/save or remove local X API Bearer Token"},
     .handler = Q::runCredentialsXApi},
    {.words = "credentials llm",
     .synopsis = "set|forget [--json]",
     .summary = "save or remove the chat-completions API key",
     .options = "json",
     .argument = A::choice,
     .choices = "set forget",
     .usage = CommandUsage{.synopsis = "set|forget [--json]",
                           .summary = "save (QUARRY_LLM_API_KEY) or remove the model key",
                           .after = "judge test"},
     .handler = Q::runCredentialsLLM},
    {.words = "judge backend",
     .synopsis = "[set <auto|service|grok|openai>] [--base-url U] [--model M] [--batch N] "
                 "[--timeout S]",
     .summary = "show or choose who judges a run's posts",
     .options = "base-url model batch timeout json",
     .argument = A::choice,
     .choices = "set",
     .usage =
         CommandUsage{.synopsis = "[set <auto|service|grok|openai>] [--json]",
                      .summary = "show or choose who judges posts",
                      .continued =
                          "                [--base-url U] [--model M] [--batch N] [--timeout S]"},
     .handler = Q::runJudgeBackend},
    {.words = "judge test",
     .synopsis = "[--json]",
     .summary = "judge three example posts",
     .options = "json",
     .usage =
         CommandUsage{.synopsis = "[--json]", .summary = "judge three example posts through it"},
     .handler = Q::runJudgeTest},
    // Runs both "email" sub-commands below, which it reads as the words of one command.
    {.words = "email", .hidden = true, .handler = Q::runEmail},
    {.words = "email smtp",
     .synopsis =
         "[set --host H --port P --security S --username U --from A --to A|forget] [--json]",
     .summary = "show, save or remove your own mail server",
     .options = "host port security username from from-name to json",
     .argument = A::choice,
     .choices = "set forget",
     .usage = CommandUsage{.synopsis = "[set|forget] [--json]",
                           .summary = "show, save or remove your own mail server",
                           .continued =
                               "             set --host H [--port P] [--security "
                               "starttls|tls|none]\n                 [--username U] --from ADDR "
                               "[--from-name N] --to ADDR (password from QUARRY_SMTP_PASSWORD)"}},
    {.words = "email test",
     .synopsis = "[--json]",
     .summary = "send one test e-mail",
     .options = "json",
     .usage = CommandUsage{.synopsis = "[--json]",
                           .summary = "send one test e-mail the way lead e-mails go"}},
    {.words = "webhook",
     .synopsis = "[set URL|test|forget] [--json]",
     .summary = "the webhook that receives new leads",
     .options = "json",
     .argument = A::choice,
     .choices = "set test forget",
     .usage = CommandUsage{.synopsis = "[set URL|test|forget] [--json]",
                           .summary = "the webhook that receives new leads"},
     .handler = Q::runWebhook},
    {.words = "judge stats",
     .synopsis = "[--json]",
     .summary = "judge statistics",
     .options = "json",
     .handler = Q::runJudgeStats},
    {.words = "judge replay",
     .synopsis = "[--json]",
     .summary = "replay judging against an audit",
     .options = "json",
     .handler = Q::runJudgeReplay},
    {.words = "mcp",
     .summary = "run the MCP stdio server",
     .usage = CommandUsage{.summary = "run MCP stdio server"},
     .handler = Q::runMCP},
    {.words = "mcp install",
     .synopsis = "[--target codex|claude|cursor|openclaw|hermes]",
     .summary = "print MCP configuration and standing instructions",
     .options = "target",
     .usage = CommandUsage{.synopsis = "[--target codex|claude|cursor|openclaw|hermes]",
                           .summary = "print MCP config + standing instructions",
                           .after = "help get"},
     .handler = Q::printMCPInstall},
    {.words = "help", .summary = "the usage text", .handler = printUsage},
    {.words = "help search",
     .synopsis = "\"<query>\" [--json]",
     .summary = "search help topics",
     .options = "json",
     .usage = CommandUsage{.synopsis = "\"<query>\" [--json]", .summary = "search help topics"},
     .handler = Q::runHelpSearch},
    {.words = "help get",
     .synopsis = "--topic <id> [--json]",
     .summary = "a help topic's body",
     .options = "topic json",
     .usage = CommandUsage{.synopsis = "--topic <id> [--json]", .summary = "full help topic body"},
     .handler = Q::runHelpGet},
    // Other ways of asking for the usage text.
    {.words = "--help", .hidden = true, .handler = printUsage},
    {.words = "-h", .hidden = true, .handler = printUsage},
    {.words = "version",
     .synopsis = "[--json]",
     .summary = "version, build, support folder and judge backend",
     .options = "json",
     .handler = H::beforeStores(ManualCommands::printVersion)},
    {.words = "--version",
     .hidden = true,
     .handler = H::beforeStores(ManualCommands::printVersion)},
    {.words = "completion",
     .synopsis = "bash|zsh|fish",
     .summary = "print a shell completion script",
     .argument = A::choice,
     .choices = "bash zsh fish",
     .handler = H::beforeStores(ManualCommands::printCompletion)},
    // What the completion scripts and the packaging call.
    {.words = "__complete",
     .hidden = true,
     .handler = H::beforeStores(ManualCommands::printCandidates)},
    {.words = "__manual", .hidden = true, .handler = H::beforeStores(ManualCommands::printManual)},
    {.words = "dev export-contracts",
     .synopsis = "[--check]",
     .summary = "export the contract documents",
     .options = "check",
     .usage = CommandUsage{.synopsis = "[--check]",
                           .summary = "export contract artifacts to docs/generated/qry/"},
     .handler = H::beforeStores(Q::runExportContracts)},
    {.words = "dev replay-monitor-setup",
     .synopsis = "[--root path] [--json]",
     .summary = "replay a monitor setup",
     .options = "root json",
     .usage = CommandUsage{.synopsis = "[--root path] [--json]",
                           .summary = "temp-store CLI/MCP monitor setup replay"},
     .handler = H::beforeStores(Q::runMonitorSetupReplay)},
    {.words = "dev replay-agent-flow",
     .hidden = true,
     .handler = H::beforeStores(Q::runMCPAgentFlowReplay)},

};

// Where the summaries of the usage text start, counted in characters.
constexpr std::size_t usageSummaryColumn = 60;

// The table's own text, whose every character is one code point.
constexpr std::size_t codePoints(std::string_view text) {
    std::size_t count = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

// A row's lines, then those of every row placed after it; `out` counts or keeps the text, so
// that one walk both sizes and fills it.
template <class Out> constexpr void writeUsage(Out& out, const CommandEntry& row) {
    const auto& usage = *row.usage;
    out.append("\n  ");
    out.append(row.words);
    std::size_t width = 2 + codePoints(row.words);
    if (!usage.synopsis.empty()) {
        if (usage.synopsis.front() != '|') {
            out.append(" ");
            ++width;
        }
        out.append(usage.synopsis);
        width += codePoints(usage.synopsis);
    }
    out.spaces(width < usageSummaryColumn ? usageSummaryColumn - width : 1);
    out.append(usage.summary);
    if (!usage.continued.empty()) {
        out.append("\n");
        out.append(usage.continued);
    }
    for (const auto& next : table)
        if (next.usage && !next.usage->after.empty() && next.usage->after == row.words)
            writeUsage(out, next);
}

template <class Out> constexpr void writeUsage(Out& out) {
    out.append("quarryctl - Quarry CLI foundation");
    for (const auto& row : table)
        if (row.usage && row.usage->after.empty()) writeUsage(out, row);
}

struct UsageLength {
    std::size_t size = 0;
    constexpr void append(std::string_view text) { size += text.size(); }
    constexpr void spaces(std::size_t count) { size += count; }
};

template <std::size_t N> struct UsageChars {
    std::array<char, N> chars{};
    std::size_t size = 0;
    constexpr void append(std::string_view text) {
        for (char c : text) chars[size++] = c;
    }
    constexpr void spaces(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) chars[size++] = ' ';
    }
};

constexpr std::size_t usageLength = [] {
    UsageLength length;
    writeUsage(length);
    return length.size;
}();

// The usage text, written when the program is built.
constexpr auto usageChars = [] {
    UsageChars<usageLength> chars;
    writeUsage(chars);
    return chars;
}();

} // namespace

std::span<const CommandEntry> CommandCatalog::rows() {
    return table;
}

const std::vector<CommandEntry>& CommandCatalog::entries() {
    static const std::vector<CommandEntry> listed = [] {
        std::vector<CommandEntry> out;
        for (const auto& row : rows())
            if (!row.hidden) out.push_back(row);
        return out;
    }();
    return listed;
}
std::vector<std::string_view> CommandCatalog::commands() {
    std::vector<std::string_view> out;
    for (const auto& entry : entries()) {
        const auto first = entry.words.substr(0, entry.words.find(' '));
        if (std::find(out.begin(), out.end(), first) == out.end()) out.push_back(first);
    }
    return out;
}

std::vector<std::string_view> CommandCatalog::subcommands(std::string_view command) {
    std::vector<std::string_view> out;
    for (const auto& entry : entries()) {
        const auto space = entry.words.find(' ');
        if (space == std::string_view::npos || entry.words.substr(0, space) != command) continue;
        out.push_back(entry.words.substr(space + 1));
    }
    return out;
}

const CommandEntry* CommandCatalog::find(std::string_view words) {
    for (const auto& entry : entries())
        if (entry.words == words) return &entry;
    return nullptr;
}

const CommandEntry* CommandCatalog::handlerRow(const Words& arguments,
                                               CommandHandler::Stage stage) {
    if (arguments.empty()) return nullptr;
    const auto runs = [&](const CommandEntry& row, std::string_view words) {
        return row.handler && row.handler.stage() == stage && row.words == words;
    };
    if (arguments.size() > 1) {
        const std::string two = arguments[0] + " " + arguments[1];
        for (const auto& row : rows())
            if (runs(row, two)) return &row;
    }
    for (const auto& row : rows())
        if (runs(row, arguments[0])) return &row;
    return nullptr;
}

std::optional<int> CommandCatalog::run(const Words& arguments, CommandHandler::Stage stage,
                                       const QuarryBackend* backend,
                                       const QuarryEnvironment& environment) {
    const auto* row = handlerRow(arguments, stage);
    if (!row) return std::nullopt;
    const auto own = row->words.find(' ') == std::string_view::npos ? 1 : 2;
    return row->handler(Words(arguments.begin() + own, arguments.end()), backend, environment);
}

const std::string& CommandCatalog::usageText() {
    static const std::string text(usageChars.chars.data(), usageChars.size);
    return text;
}

} // namespace quarry
