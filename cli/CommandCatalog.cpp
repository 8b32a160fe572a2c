#include "cli/CommandCatalog.h"

#include <algorithm>
#include <array>

#include "cli/CLIOutput.h"
#include "cli/Commands/LeadCommands.h"
#include "cli/Commands/MonitorCommands.h"
#include "cli/Commands/StoreCommands.h"
#include "cli/Help/CommandHelp.h"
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

// "help --all" gives every command with its synopsis; the program answers any other "help" words
// before a row runs (cli/QuarryCLI.cpp).
int printHelp(const CommandCatalog::Words& words) {
    if (std::find(words.begin(), words.end(), "--all") != words.end())
        CLIOutput::line(CommandCatalog::usageText());
    else
        CLIOutput::text(CommandHelp::commandList());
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
     .handler = Q::runBackendHello,
     .example = "quarryctl backend hello --json"},
    {.words = "detect",
     .synopsis = "[--json] [--full] [--model m]",
     .summary = "detect the Grok CLI",
     .options = "json full model",
     .usage = CommandUsage{.synopsis = "[--json] [--full] [--model grok-build]",
                           .summary = "detect Grok CLI (primitive probe record)"},
     .handler = Q::runDetect,
     .example = "quarryctl detect --full"},
    {.words = "doctor",
     .synopsis = "[--json] [--full] [--auto-fix]",
     .summary = "structured readiness report",
     .options = "json full auto-fix",
     .usage = CommandUsage{.synopsis = "[--json] [--full] [--auto-fix]",
                           .summary = "structured readiness report (no Grok call by default)"},
     .handler = Q::runDoctor,
     .example = "quarryctl doctor"},
    {.words = "doctor explain",
     .synopsis = "<code> [--json]",
     .summary = "error catalogue recovery metadata",
     .options = "json",
     .usage =
         CommandUsage{.synopsis = "<code> [--json]", .summary = "error catalog recovery metadata"},
     .handler = Q::runDoctorExplain,
     .accepts = "code",
     .example = "quarryctl doctor explain GROK_NOT_INSTALLED"},
    {.words = "doctor harvest-stats",
     .synopsis = "[--json]",
     .summary = "harvest statistics",
     .options = "json",
     .handler = Q::runDoctorHarvestStats,
     .example = "quarryctl doctor harvest-stats"},
    {.words = "doctor token-stats",
     .synopsis = "[--json]",
     .summary = "token statistics",
     .options = "json",
     .handler = Q::runDoctorTokenStats,
     .example = "quarryctl doctor token-stats"},
    {.words = "app status",
     .synopsis = "[--json]",
     .summary = "the desktop app's status",
     .options = "json",
     .handler = Q::runAppStatus,
     .example = "quarryctl app status"},
    {.words = "quickstart",
     .synopsis = "[--mode lead_capture|research|setup] [--json]",
     .summary = "the first steps for an agent",
     .options = "mode json",
     .handler = Q::runQuickstart,
     .example = "quarryctl quickstart --mode setup"},
    {.words = "self",
     .synopsis = "[--mode lead_capture|research|setup] [--json]",
     .summary = "what this program is and can do",
     .options = "mode json",
     .handler = Q::runSelf,
     .example = "quarryctl self --json"},
    {.words = "context",
     .synopsis = "--mode quickstart|self|pack [--workflow lead_capture|research|setup] [--json]",
     .summary = "the agent context",
     .options = "mode workflow json",
     .handler = Q::runContext,
     .example = "quarryctl context --mode pack --json"},
    {.words = "context pack",
     .synopsis = "[--mode lead_capture|research|setup] [--json]",
     .summary = "the agent context pack",
     .options = "mode json",
     .handler = Q::runContextPack,
     .example = "quarryctl context pack --mode research --json"},
    {.words = "audit",
     .synopsis = "--mode monitor|pipeline [--monitor-id id] [--json]",
     .summary = "audit a monitor or the lead pipeline",
     .options = "mode monitor-id json",
     .handler = Q::runAudit,
     .example = "quarryctl audit --mode pipeline"},
    {.words = "search",
     .synopsis = "\"<query>\" [--limit 5] [--context-id id] [--model m] [--cwd path] [--json]",
     .summary = "search X for real posts via Grok",
     .options = "limit context-id model cwd resume json",
     .usage =
         CommandUsage{.synopsis = "\"<query>\" [--limit 5] [--context-id id]",
                      .summary = "search X for real posts via Grok (structured JSON)",
                      .continued = "                   [--model grok-build] [--cwd path] [--json]"},
     .handler = Q::runXSearch,
     .accepts = "query",
     .example = "quarryctl search \"looking for a product designer\" --limit 5"},
    // The "monitor" words that no row below runs: none, "audit preview", "fix safe", or an
    // unknown one.
    {.words = "monitor", .hidden = true, .handler = Q::runMonitor},
    {.words = "monitor templates",
     .synopsis = "[--json]",
     .summary = "list reusable monitor templates",
     .options = "json",
     .usage = CommandUsage{.synopsis = "[--json]", .summary = "list reusable monitor templates"},
     .handler = M::runMonitorTemplates,
     .example = "quarryctl monitor templates"},
    {.words = "monitor draft",
     .synopsis = "\"<intent>\" [--breadth tight|balanced|broad] [--json]",
     .summary = "draft a ready-to-create monitor",
     .options = "breadth schedule timezone hour minute notify language tweet-type min-likes "
                "min-reposts min-replies min-views exclude-words json",
     .usage = CommandUsage{.synopsis = "\"<intent>\" [--breadth balanced] [--json]",
                           .summary = "fast-draft a ready-to-create monitor"},
     .handler = M::runMonitorDraft,
     .accepts = "find",
     .example =
         "quarryctl monitor draft \"agencies looking for a product designer\" --breadth balanced"},
    {.words = "monitor create",
     .synopsis = "--name n --find text [--template id] [--operators q] [--schedule s]",
     .summary = "create or update a saved monitor",
     .options = "name find template id operators schedule timezone hour minute adaptive notify "
                "email-delivery language tweet-type min-likes min-reposts min-replies min-views "
                "exclude-words from-draft yes json",
     .usage =
         CommandUsage{.synopsis = "--name n --find text [--template id]",
                      .summary = "create/update a saved monitor",
                      .continued = "                 [--operators q] [--schedule daily] [--json]"},
     .handler = M::runMonitorCreate,
     .accepts = "template-id",
     .example = "quarryctl monitor create --name \"Designers\" --find \"looking for a product "
                "designer\" --schedule daily --hour 9"},
    {.words = "monitor create-many",
     .synopsis = "<file> [--json]",
     .summary = "create monitors from a JSON payload",
     .options = "dry-run json",
     .argument = A::file,
     .handler = M::runMonitorCreateMany,
     .accepts = "file",
     .example = "quarryctl monitor create-many monitors.json --dry-run"},
    {.words = "monitor get",
     .synopsis = "<monitor-id> [--json]",
     .summary = "read one saved monitor",
     .options = "json",
     .argument = A::monitorId,
     .usage = CommandUsage{.synopsis = "<monitor-id> [--json]",
                           .summary = "read one saved monitor by id"},
     .handler = M::runMonitorGet,
     .accepts = "monitor-id id",
     .example = "quarryctl monitor get monitor-designers"},
    {.words = "monitor list",
     .synopsis = "[--json]",
     .summary = "list saved monitors",
     .options = "json",
     .usage = CommandUsage{.synopsis = "|update|delete|run|feed|seen|star|hide ...",
                           .summary = "manage, run, and read monitors"},
     .handler = M::runMonitorList,
     .example = "quarryctl monitor list"},
    {.words = "monitor update",
     .synopsis = "<monitor-id> [--name n] [--find text] [--live false] [--json]",
     .summary = "change a saved monitor",
     .options = "name find operators clear-operators schedule timezone hour minute adaptive notify "
                "email-delivery live language tweet-type min-likes min-reposts min-replies "
                "min-views exclude-words expected-revision client-mutation-id json",
     .argument = A::monitorId,
     .handler = M::runMonitorUpdate,
     .example = "quarryctl monitor update monitor-designers --schedule twice_daily"},
    {.words = "monitor delete",
     .synopsis = "<monitor-id> [--json]",
     .summary = "delete a saved monitor",
     .options = "yes json",
     .argument = A::monitorId,
     .handler = M::runMonitorDelete,
     .example = "quarryctl monitor delete monitor-designers --yes"},
    {.words = "monitor run",
     .synopsis = "<monitor-id> [--model m] [--resume] [--json]",
     .summary = "run one monitor now",
     .options = "model resume json",
     .argument = A::monitorId,
     .handler = M::runMonitorRun,
     .accepts = "monitor-id",
     .example = "quarryctl monitor run monitor-designers"},
    // Run by the "monitor run" row, which hands "list" on.
    {.words = "monitor run list",
     .synopsis = "[<monitor-id>] [--json]",
     .summary = "the runs of the monitors, or of one",
     .options = "json",
     .argument = A::monitorId,
     .accepts = "monitor-id",
     .example = "quarryctl monitor run list monitor-designers"},
    {.words = "monitor eval",
     .synopsis = "<monitor-id> <manual-pull.csv> [--json]",
     .summary = "evaluate a monitor's last run against posts you found by hand",
     .options = "json",
     .argument = A::monitorId,
     .handler = M::runMonitorEval,
     .example = "quarryctl monitor eval monitor-designers audit.csv"},
    {.words = "monitor feed",
     .synopsis = "[<monitor-id>] [--match strong|all] [--sort newest|views|reposts|likes|replies] "
                 "[--unseen-only] [--include-hidden] [--limit n] [--json]",
     .summary = "read the posts monitors caught",
     .options = "monitor-id match sort unseen-only include-hidden limit json",
     .argument = A::monitorId,
     .handler = M::runMonitorFeed,
     .example = "quarryctl monitor feed monitor-designers --unseen-only"},
    {.words = "monitor seen",
     .synopsis = "<post-id...> [--json]",
     .summary = "mark posts seen",
     .options = "post-id json",
     .handler = M::runMonitorSeen,
     .example = "quarryctl monitor seen 1869000000000000001"},
    {.words = "monitor star",
     .synopsis = "<post-id> | --post-id <post-id> [--json]",
     .summary = "star a post (it becomes a lead)",
     .options = "post-id json",
     .handler = M::runMonitorStar,
     .example = "quarryctl monitor star 1869000000000000001"},
    {.words = "monitor hide",
     .synopsis = "<post-id> | --post-id <post-id> [--json]",
     .summary = "hide a post",
     .options = "post-id json",
     .handler = M::runMonitorHide,
     .example = "quarryctl monitor hide 1869000000000000001"},
    {.words = "monitor unhide",
     .synopsis = "<post-id> | --post-id <post-id> [--json]",
     .summary = "show a hidden post again",
     .options = "post-id json",
     .handler = M::runMonitorUnhide,
     .example = "quarryctl monitor unhide 1869000000000000001"},
    {.words = "monitor post",
     .synopsis = "--action seen|star|hide|unhide --post-id <post-id...> [--json]",
     .summary = "act on several posts",
     .options = "action post-id json",
     .handler = M::runMonitorPost,
     .example =
         "quarryctl monitor post --action seen --post-id 1869000000000000001,1869000000000000002"},
    {.words = "monitor unseen",
     .synopsis = "[--json]",
     .summary = "unseen posts by monitor",
     .options = "json",
     .handler = M::runMonitorUnseen,
     .example = "quarryctl monitor unseen"},
    {.words = "monitor operators",
     .synopsis = "--find text [--json]",
     .summary = "suggest search operators",
     .options = "find language tweet-type min-likes min-reposts min-replies min-views "
                "exclude-words model resume json",
     .handler = M::runMonitorOperators,
     .example = "quarryctl monitor operators --find \"looking for a product designer\""},
    {.words = "monitor schedule",
     .synopsis = "list|fire-due [--json]",
     .summary = "list or run the monitors due",
     .options = "model resume stagger-seconds json",
     .argument = A::choice,
     .choices = "list fire-due",
     .handler = M::runMonitorSchedule,
     .accepts = "action",
     .example = "quarryctl monitor schedule list"},
    {.words = "monitor launchd",
     .synopsis = "print|status|install|uninstall|repair [--json]",
     .summary = "manage the background monitor runner",
     .options = "label interval-seconds qry-path quarry-home launch-agents-dir log-dir model "
                "resume stagger-seconds json",
     .argument = A::choice,
     .choices = "print status install uninstall repair",
     .usage = CommandUsage{.synopsis = "print|status|install|uninstall [--json]",
                           .summary = "manage the background monitor runner (systemd user timer)"},
     .handler = M::runMonitorLaunchd,
     .accepts = "interval action",
     .example = "quarryctl monitor launchd status"},
    // Run by the "monitor" row; described here for their help and their options.
    {.words = "monitor audit preview",
     .synopsis = "<monitor-id> [--json]",
     .summary = "preview a monitor's audit findings",
     .options = "json",
     .accepts = "monitor-id",
     .example = "quarryctl monitor audit preview monitor-designers"},
    {.words = "monitor fix safe",
     .synopsis = "<monitor-id> --issue-code c[,c] [--apply] [--json]",
     .summary = "make a monitor's safe fixes",
     .options = "issue-code apply json",
     .accepts = "monitor-id",
     .example = "quarryctl monitor fix safe monitor-designers --issue-code "
                "MONITOR_MANUAL_WITH_NOTIFY --apply"},
    {.words = "monitor validate",
     .synopsis = "<file> [--json]",
     .summary = "check a monitor payload",
     .options = "find name id template operators schedule timezone hour minute adaptive notify "
                "email-delivery language tweet-type min-likes min-reposts min-replies min-views "
                "exclude-words json",
     .argument = A::file,
     .handler = M::runMonitorValidate,
     .accepts = "monitor-id template-id file",
     .example = "quarryctl monitor validate --find \"looking for a product designer\""},
    {.words = "store export",
     .synopsis = "[--output file] [--json]",
     .summary = "write the lead store as a monitor-store.json exchange file",
     .options = "output json",
     .handler = S::runStoreExport,
     .example = "quarryctl store export --output leads-backup.json"},
    {.words = "store import",
     .synopsis = "<file> [--json]",
     .summary = "merge a monitor-store.json exchange file into the lead store",
     .options = "json",
     .argument = A::file,
     .handler = S::runStoreImport,
     .accepts = "file",
     .example = "quarryctl store import leads-backup.json"},
    // The "leads" words that no row below runs: none, "pipeline audit", or an unknown one.
    {.words = "leads", .hidden = true, .handler = Q::runLeads},
    // Run by the "leads" row; described here for its help and its options.
    {.words = "leads pipeline audit",
     .synopsis = "[--json]",
     .summary = "audit the lead pipeline",
     .options = "json",
     .example = "quarryctl leads pipeline audit"},
    {.words = "leads inbox",
     .synopsis = "[--mode list|triage] [--query t] [--state active|archived|all] [--sort "
                 "newest_post|oldest_post|newest_starred|views|likes|replies|reposts] [--limit n] "
                 "[--cursor c] [--json]",
     .summary = "list the lead inbox",
     .options = QUARRY_INBOX_FILTERS " cursor mode since-hours json",
     .usage =
         CommandUsage{
             .synopsis = "[--query t] [--state active|archived|all]",
             .summary = "list deduped lead inbox",
             .continued =
                 "              [--reply unreplied|replied|all] [--source-monitor id]\n        "
                 "      [--tag t] [--account-tag t] [--age 24h|7d|30d|any]\n              "
                 "[--posted-after iso] [--posted-before iso] [--limit 25] [--json]\n"
                 "              [--sort "
                 "newest_post|oldest_post|newest_starred|views|likes|replies|reposts]"},
     .handler = LeadCommands::runLeadInbox,
     .accepts = "filter-query filter-state filter-reply filter-source-monitor filter-tag "
                "filter-account-tag filter-age filter-posted-after filter-posted-before "
                "filter-sort filter-limit filter-cursor",
     .example = "quarryctl leads inbox --state active --limit 10"},
    {.words = "leads show",
     .synopsis = "<lead-id> [--json]",
     .summary = "a lead with its account's history",
     .options = "json",
     .usage = CommandUsage{.synopsis = "<lead-id> [--json]",
                           .summary = "show lead detail + account history"},
     .handler = LeadCommands::runLeadShow,
     .accepts = "id",
     .example = "quarryctl leads show 1869000000000000001"},
    {.words = "leads update",
     .synopsis = "--action archive|unarchive|set_tags|record_reply <lead-id...> [--note t] "
                 "[--set tag,tag] [--json]",
     .summary = "change leads",
     .options = "action note set yes json",
     .handler = LeadCommands::runLeadUpdate,
     .accepts = "query state reply source-monitor tag account-tag age posted-after posted-before "
                "sort limit filter-query filter-state filter-reply filter-source-monitor "
                "filter-tag filter-account-tag filter-age filter-posted-after filter-posted-before "
                "filter-sort filter-limit filter-cursor id",
     .example = "quarryctl leads update --action archive 1869000000000000001"},
    {.words = "leads archive",
     .synopsis = "<lead-id...> [--note t] [--json]",
     .summary = "archive leads",
     .options = "note filter-query filter-state filter-reply filter-source-monitor filter-tag "
                "filter-account-tag filter-age filter-posted-after filter-posted-before "
                "filter-sort filter-limit filter-cursor yes json",
     .usage = CommandUsage{.synopsis = "<lead-id…> [--note t] [--json]",
                           .summary = "archive leads (or --filter-* bulk form)",
                           .continued =
                               "                           | --filter-* ... [--note t] [--json]"},
     .handler = LeadCommands::runLeadArchive,
     .accepts = "query state reply source-monitor tag account-tag age posted-after posted-before "
                "sort limit",
     .example = "quarryctl leads archive --filter-query designer --filter-age 7d"},
    {.words = "leads unarchive",
     .synopsis = "<lead-id...> | --filter-* ... [--json]",
     .summary = "restore archived leads",
     .options = "filter-query filter-state filter-reply filter-source-monitor filter-tag "
                "filter-account-tag filter-age filter-posted-after filter-posted-before "
                "filter-sort filter-limit filter-cursor json",
     .usage = CommandUsage{.synopsis = "<lead-id…> [--json]",
                           .summary = "restore archived leads (or --filter-* bulk form)",
                           .continued = "                           | --filter-* ... [--json]"},
     .handler = LeadCommands::runLeadUnarchive,
     .accepts = "query state reply source-monitor tag account-tag age posted-after posted-before "
                "sort limit",
     .example = "quarryctl leads unarchive --filter-query designer"},
    {.words = "leads tag",
     .synopsis = "<lead-id...> --set <tag,tag> [--json]",
     .summary = "set lead tags",
     .options = "set filter-query filter-state filter-reply filter-source-monitor filter-tag "
                "filter-account-tag filter-age filter-posted-after filter-posted-before "
                "filter-sort filter-limit filter-cursor yes json",
     .usage = CommandUsage{.synopsis = "<lead-id…> --set <tag,tag> [--json]",
                           .summary = "set lead tags (or --filter-* bulk form)",
                           .continued =
                               "                       | --filter-* ... --set <tag,tag> [--json]"},
     .handler = LeadCommands::runLeadTag,
     .accepts = "query state reply source-monitor tag account-tag age posted-after posted-before "
                "sort limit",
     .example = "quarryctl leads tag 1869000000000000001 --set hot,agency"},
    {.words = "leads replied",
     .synopsis = "<lead-id> [--note t] [--json]",
     .summary = "record a manual reply",
     .options = "note json",
     .usage = CommandUsage{.synopsis = "<lead-id> [--note t] [--json]",
                           .summary = "record a manual reply on a lead"},
     .handler = LeadCommands::runLeadReplied,
     .accepts = "id",
     .example = "quarryctl leads replied 1869000000000000001 --note \"sent a DM\""},
    {.words = "leads export",
     .synopsis = "[inbox filters] [--sort "
                 "newest_post|oldest_post|newest_starred|views|likes|replies|reposts] "
                 "[--format csv] [--limit 1000] [--cursor c] [--json]",
     .summary = "export lead records as CSV",
     .options = QUARRY_INBOX_FILTERS " cursor format json",
     .usage = CommandUsage{.synopsis = "[inbox filters incl. --query] [--format csv]",
                           .summary = "export local lead records as CSV",
                           .continued = "               [--limit 1000] [--json]"},
     .handler = LeadCommands::runLeadExport,
     .accepts = "filter-query filter-state filter-reply filter-source-monitor filter-tag "
                "filter-account-tag filter-age filter-posted-after filter-posted-before "
                "filter-sort filter-limit filter-cursor",
     .example = "quarryctl leads export --state all > leads.csv"},
    {.words = "leads account",
     .synopsis = "get|list|tag|note ... [--sort last_seen|last_starred|last_replied|handle] "
                 "[--json]",
     .summary = "inspect or edit account memory",
     .options = "set note tag has-active-leads reply sort limit json",
     .argument = A::choice,
     .choices = "get list tag note",
     .usage = CommandUsage{.synopsis = "get|list|tag|note ... [--json]",
                           .summary = "inspect or edit account memory"},
     .handler = LeadCommands::runLeadAccount,
     .accepts = "account",
     .example = "quarryctl leads account list --tag agency"},
    // The "identity" words that no row below runs: none, or an unknown one.
    {.words = "identity", .hidden = true, .handler = Q::runIdentity},
    {.words = "identity set",
     .synopsis = "<handle> [--json]",
     .summary = "save your X handle",
     .options = "json",
     .usage = CommandUsage{.synopsis = "<handle> [--json]", .summary = "save the user's X handle"},
     .handler = Q::runIdentitySet,
     .accepts = "handle",
     .example = "quarryctl identity set @you"},
    // The "voice" words that no row below runs: none, or an unknown one.
    {.words = "voice", .hidden = true, .handler = Q::runVoice},
    {.words = "voice bootstrap",
     .synopsis = "<handle> [--json]",
     .summary = "build the voice and offer profile",
     .options = "offer-hint model resume json",
     .usage = CommandUsage{.synopsis = "<handle> [--json]",
                           .summary = "build the local voice + offer profile"},
     .handler = Q::runVoiceBootstrap,
     .accepts = "handle",
     .example = "quarryctl voice bootstrap @you"},
    {.words = "voice get",
     .synopsis = "[--json]",
     .summary = "the voice profile",
     .options = "json",
     .usage = CommandUsage{.synopsis = "|update ... [--json]",
                           .summary = "inspect or edit the local voice profile"},
     .handler = Q::runVoiceGet,
     .example = "quarryctl voice get"},
    {.words = "voice update",
     .synopsis = "[--voice t] [--offer t] [--json]",
     .summary = "edit the voice profile",
     .options = "voice offer style-anchors json",
     .handler = Q::runVoiceUpdate,
     .example = "quarryctl voice update --offer \"design sprints for early teams\""},
    // The "reply" words that no row below runs: none, or an unknown one.
    {.words = "reply", .hidden = true, .handler = Q::runReply},
    {.words = "reply draft",
     .synopsis = "<post-id> [--move reply|quote] [--json]",
     .summary = "draft a reply or quote",
     .options = "move angle instruction prior-draft model resume json",
     .usage = CommandUsage{.synopsis = "<post-id> [--move reply|quote] [--json]",
                           .summary = "draft a manual reply or quote"},
     .handler = Q::runReplyDraft,
     .accepts = "post-id id tell-grok",
     .example = "quarryctl reply draft 1869000000000000001 --move reply"},
    {.words = "reply commit",
     .synopsis = "<post-id> --text \"...\" [--move reply|quote] [--no-open] [--json]",
     .summary = "log the contact, copy the text and open X",
     .options = "text move no-open json",
     .usage = CommandUsage{.synopsis = "<post-id> --text \"...\" [--move reply|quote]",
                           .summary = "return copy/open handoff data and log contact"},
     .handler = Q::runReplyCommit,
     .accepts = "action final-text post-id id contact-id",
     .example =
         "quarryctl reply commit 1869000000000000001 --text \"Happy to help, sent you a DM\""},
    // The "contact" words that no row below runs: none, or an unknown one.
    {.words = "contact", .hidden = true, .handler = Q::runContact},
    {.words = "contact history",
     .synopsis = "<account> [--json]",
     .summary = "contacts with an account",
     .options = "json",
     .usage = CommandUsage{.synopsis = "|undo ... [--json]",
                           .summary = "inspect or undo local contact memory"},
     .handler = Q::runContactHistory,
     .accepts = "account-id account",
     .example = "quarryctl contact history @someone"},
    {.words = "contact undo",
     .synopsis = "<contact-id> [--json]",
     .summary = "undo a logged contact",
     .options = "json",
     .handler = Q::runContactUndo,
     .accepts = "contact-id id",
     .example = "quarryctl contact undo contact-1"},
    {.words = "run start",
     .synopsis = "<surface> [--depth quick|deep] [--limit 5] [--wait] [--json]",
     .summary = "start a surface refresh job",
     .options = "depth limit query supersede wait timeout json",
     .usage = CommandUsage{.synopsis = "<surface> [--depth quick|deep] [--limit 5]",
                           .summary = "start/dedupe a surface refresh job",
                           .continued = "                      [--query \"...\"] [--supersede] "
                                        "[--wait] [--timeout seconds] [--json]"},
     .handler = Q::runStart,
     .accepts = "surface",
     .example = "quarryctl run start leads --depth quick --wait"},
    {.words = "run get",
     .synopsis = "<job-id|surface> [--since cursor] [--json]",
     .summary = "a job's state and steps (a job of this MCP session)",
     .options = "since json",
     .usage = CommandUsage{.synopsis = "<job-id|surface> [--since cursor] [--json]",
                           .summary = "poll job snapshot + activity ledger"},
     .handler = Q::runGet,
     .accepts = "job-id surface",
     .example = "quarryctl run get leads"},
    {.words = "run cancel",
     .synopsis = "<job-id|surface> [--json]",
     .summary = "cancel a job of this MCP session",
     .options = "json",
     .usage = CommandUsage{.synopsis = "<job-id|surface> [--json]",
                           .summary = "cancel an in-flight job"},
     .handler = Q::runCancel,
     .accepts = "job-id surface",
     .example = "quarryctl run cancel leads"},
    {.words = "run result",
     .synopsis = "<surface> [--json]",
     .summary = "the last cached run of a surface",
     .options = "json",
     .usage = CommandUsage{.synopsis = "<surface> [--json]",
                           .summary = "return last cached run for a surface"},
     .handler = Q::runResult,
     .accepts = "surface",
     .example = "quarryctl run result leads"},
    {.words = "run schedule",
     .synopsis = "<surface> [--at HH:mm] [--list] [--fire-due]",
     .summary = "background prefetch of a surface",
     .options = "at depth query limit list fire-due timezone disabled no-prewarm json",
     .usage = CommandUsage{.synopsis = "<surface> [--at HH:mm] [--list] [--fire-due]",
                           .summary = "best-effort background prefetch"},
     .handler = Q::runSchedule,
     .accepts = "action surface hour minute",
     .example = "quarryctl run schedule leads --at 08:30"},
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
     .handler = Q::runGrokAsk,
     .accepts = "prompt",
     .example = "quarryctl grok ask \"summarise the last week of posts about design hiring\""},
    {.words = "grok warm",
     .synopsis = "[--context-id id] [--model m] [--reset] [--json]",
     .summary = "start or reuse a warm Grok worker",
     .options = "context-id model cwd reset json",
     .usage = CommandUsage{.synopsis = "[--context-id id] [--model grok-build]",
                           .summary = "start/reuse a warm Grok ACP worker",
                           .continued = "            [--cwd path] [--reset] [--json]"},
     .handler = Q::runGrokWarm,
     .example = "quarryctl grok warm"},
    {.words = "grok sessions",
     .synopsis = "[--context-id id] [--json]",
     .summary = "captured Grok sessions",
     .options = "context-id json",
     .usage = CommandUsage{.synopsis = "[--context-id id] [--json]",
                           .summary = "list captured Grok vendor sessions"},
     .handler = Q::runGrokSessions,
     .example = "quarryctl grok sessions"},
    {.words = "grok forget",
     .synopsis = "[--context-id id] [--model m] [--cwd path]",
     .summary = "forget Grok sessions",
     .options = "context-id model cwd json",
     .usage = CommandUsage{.synopsis = "[--context-id id] [--model m] [--cwd path]",
                           .summary = "invalidate saved Grok vendor session(s)"},
     .handler = Q::runGrokForget,
     .example = "quarryctl grok forget --context-id default"},
    {.words = "grok cost",
     .synopsis = "[--json]",
     .summary = "Grok call volume and cost guidance",
     .options = "json",
     .usage =
         CommandUsage{.synopsis = "[--json]", .summary = "Grok call volume + fleet cost guidance"},
     .handler = Q::runGrokCost,
     .example = "quarryctl grok cost"},
    {.words = "grok economy",
     .synopsis = "[on|off|status] [--json]",
     .summary = "Economy mode caps",
     .options = "json",
     .argument = A::choice,
     .choices = "on off status",
     .usage = CommandUsage{.synopsis = "[on|off|status] [--json]",
                           .summary = "toggle/read Economy mode caps",
                           .after = "grok health"},
     .handler = Q::runGrokEconomy,
     .example = "quarryctl grok economy on"},
    {.words = "grok health",
     .synopsis = "[--json]",
     .summary = "Grok quota posture and the X API fallback",
     .options = "json",
     .usage = CommandUsage{.synopsis = "[--json]",
                           .summary = "Grok quota posture + X API harvest fallback"},
     .handler = Q::runGrokHealth,
     .example = "quarryctl grok health"},
    {.words = "grok x-api-mode",
     .synopsis = "<disabled|fallback|always> [--json]",
     .summary = "X API harvest routing",
     .options = "json",
     .argument = A::choice,
     .choices = "disabled fallback always",
     .usage = CommandUsage{.synopsis = "<disabled|fallback|always> [--json]",
                           .summary = "X API harvest routing mode"},
     .handler = Q::runGrokXApiMode,
     .example = "quarryctl grok x-api-mode fallback"},
    {.words = "credentials x-api",
     .synopsis = "set|forget [--json]",
     .summary = "save or remove the X API token",
     .options = "json",
     .argument = A::choice,
     .choices = "set forget",
     .usage = CommandUsage{.synopsis = "set|forget [--json]",
                           .summary = "verify/save or remove local X API Bearer Token"},
     .handler = Q::runCredentialsXApi,
     .example = "QUARRY_X_API_KEY=... quarryctl credentials x-api set"},
    {.words = "credentials llm",
     .synopsis = "set|forget [--json]",
     .summary = "save or remove the chat-completions API key",
     .options = "json",
     .argument = A::choice,
     .choices = "set forget",
     .usage = CommandUsage{.synopsis = "set|forget [--json]",
                           .summary = "save (QUARRY_LLM_API_KEY) or remove the model key",
                           .after = "judge test"},
     .handler = Q::runCredentialsLLM,
     .example = "QUARRY_LLM_API_KEY=... quarryctl credentials llm set"},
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
     .handler = Q::runJudgeBackend,
     .accepts = "baseURL",
     .example =
         "quarryctl judge backend set openai --base-url http://127.0.0.1:8080/v1 --model local"},
    {.words = "judge test",
     .synopsis = "[--json]",
     .summary = "judge three example posts",
     .options = "json",
     .usage =
         CommandUsage{.synopsis = "[--json]", .summary = "judge three example posts through it"},
     .handler = Q::runJudgeTest,
     .example = "quarryctl judge test"},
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
                               "[--from-name N] --to ADDR (password from QUARRY_SMTP_PASSWORD)"},
     .example = "QUARRY_SMTP_PASSWORD=... quarryctl email smtp set --host smtp.example.org --from "
                "me@example.org --to me@example.org"},
    {.words = "email test",
     .synopsis = "[--json]",
     .summary = "send one test e-mail",
     .options = "json",
     .usage = CommandUsage{.synopsis = "[--json]",
                           .summary = "send one test e-mail the way lead e-mails go"},
     .example = "quarryctl email test"},
    {.words = "webhook",
     .synopsis = "[set URL|test|forget] [--json]",
     .summary = "the webhook that receives new leads",
     .options = "json",
     .argument = A::choice,
     .choices = "set test forget",
     .usage = CommandUsage{.synopsis = "[set URL|test|forget] [--json]",
                           .summary = "the webhook that receives new leads"},
     .handler = Q::runWebhook,
     .example = "quarryctl webhook set https://example.org/hooks/leads"},
    {.words = "judge stats",
     .synopsis = "[--json]",
     .summary = "judge statistics",
     .options = "hours json",
     .handler = Q::runJudgeStats,
     .example = "quarryctl judge stats --hours 48"},
    {.words = "judge replay",
     .synopsis = "[--json]",
     .summary = "replay judging against an audit",
     .options = "monitor-id backend batch model compare json",
     .handler = Q::runJudgeReplay,
     .example = "quarryctl judge replay --monitor-id monitor-designers --compare"},
    {.words = "mcp",
     .summary = "run the MCP stdio server",
     .usage = CommandUsage{.summary = "run MCP stdio server"},
     .handler = Q::runMCP,
     .example = "quarryctl mcp"},
    {.words = "mcp install",
     .synopsis = "[--target codex|claude|cursor|openclaw|hermes]",
     .summary = "print MCP configuration and standing instructions",
     .options = "target",
     .usage = CommandUsage{.synopsis = "[--target codex|claude|cursor|openclaw|hermes]",
                           .summary = "print MCP config + standing instructions",
                           .after = "help get"},
     .handler = Q::printMCPInstall,
     .example = "quarryctl mcp install --target claude"},
    {.words = "help",
     .synopsis = "[<command words>|--all]",
     .summary = "the commands, or one command's options and an example",
     .options = "all",
     .handler = H::beforeStores(printHelp),
     .example = "quarryctl help monitor create"},
    {.words = "help search",
     .synopsis = "\"<query>\" [--json]",
     .summary = "search help topics",
     .options = "json",
     .usage = CommandUsage{.synopsis = "\"<query>\" [--json]", .summary = "search help topics"},
     .handler = Q::runHelpSearch,
     .accepts = "query",
     .example = "quarryctl help search \"schedule\""},
    {.words = "help get",
     .synopsis = "--topic <id> [--json]",
     .summary = "a help topic's body",
     .options = "topic json",
     .usage = CommandUsage{.synopsis = "--topic <id> [--json]", .summary = "full help topic body"},
     .handler = Q::runHelpGet,
     .example = "quarryctl help get --topic setup_grok"},
    {.words = "version",
     .synopsis = "[--json]",
     .summary = "version, build, support folder and judge backend",
     .options = "json",
     .handler = H::beforeStores(ManualCommands::printVersion),
     .example = "quarryctl version"},
    {.words = "--version",
     .options = "json",
     .hidden = true,
     .handler = H::beforeStores(ManualCommands::printVersion)},
    {.words = "completion",
     .synopsis = "bash|zsh|fish",
     .summary = "print a shell completion script",
     .argument = A::choice,
     .choices = "bash zsh fish",
     .handler = H::beforeStores(ManualCommands::printCompletion),
     .example = "quarryctl completion bash > ~/.local/share/bash-completion/completions/quarryctl"},
    // What the completion scripts and the packaging call.
    {.words = "__complete",
     .hidden = true,
     .handler = H::beforeStores(ManualCommands::printCandidates),
     .openOptions = true},
    {.words = "__manual",
     .hidden = true,
     .handler = H::beforeStores(ManualCommands::printManual),
     .openOptions = true},
    {.words = "dev export-contracts",
     .synopsis = "[--check]",
     .summary = "export the contract documents",
     .options = "check",
     .usage = CommandUsage{.synopsis = "[--check]",
                           .summary = "export contract artifacts to docs/generated/qry/"},
     .handler = H::beforeStores(Q::runExportContracts),
     .example = "quarryctl dev export-contracts --check"},
    {.words = "dev replay-monitor-setup",
     .synopsis = "[--root path] [--json]",
     .summary = "replay a monitor setup",
     .options = "root json",
     .usage = CommandUsage{.synopsis = "[--root path] [--json]",
                           .summary = "temp-store CLI/MCP monitor setup replay"},
     .handler = H::beforeStores(Q::runMonitorSetupReplay),
     .example = "quarryctl dev replay-monitor-setup --json"},
    {.words = "dev replay-agent-flow",
     .synopsis = "[--root path] [--json]",
     .summary = "replay an agent's MCP flow in a temporary store",
     .options = "root json",
     .handler = H::beforeStores(Q::runMCPAgentFlowReplay),
     .example = "quarryctl dev replay-agent-flow --json"},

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
        // The row of both words runs them at its own stage only ("help search" after "help").
        const std::string two = arguments[0] + " " + arguments[1];
        for (const auto& row : rows())
            if (row.handler && row.words == two) return runs(row, two) ? &row : nullptr;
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
