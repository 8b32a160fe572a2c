/*
 * Describes the monitor side of the agent contract as plain data: each row ties a tool name to its
 * command words, parameters, output schema, error codes, retry class and Grok use. monitorTools
 * builds the rows, and two helpers supply the nested filters and schedule objects, so that
 * drafting and creating a monitor accept the same shapes. ToolCatalog calls monitorTools once,
 * moves the rows in between the program and lead tools, and keeps the result for the life of the
 * process. No tool is run here; a changed row changes what is promised, and the code behind the
 * tool must be changed to match.
 */
#include <string>
#include <utility>
#include <vector>

#include "QuarryCore/Contracts/ToolCatalogRows.h"
#include "QuarryCore/Help/HelpTopicId.h"

// The rows of the monitor tools.

namespace quarry::ToolCatalog {

namespace {

// The filters object shared by monitor_draft and monitor_create; only the summary differs.
ToolParamSpec monitorFiltersParam(std::string summary) {
    // The summary is taken by value and moved in, so each caller can pass its own wording while
    // everything below stays common; an edit to a property reaches both tools. No property is
    // marked required, and tweetType alone has a default, which must be one of its enumValues. The
    // example is an illustration and sets no defaults: it asks for original posts in English with
    // at least 3 likes and without the words "hiring" or "job". Designated initialisers must
    // follow the declaration order of ToolParamSpec, so a new field cannot be put just anywhere.
    return {
        .name = "filters",
        .type = "object",
        .summary = std::move(summary),
        .examples = {AgentJSONValue::object({
            {"language", "en"},
            {"tweetType", "original"},
            {"minLikes", 3},
            {"excludeWords", AgentJSONValue::array({"hiring", "job"})},
        })},
        .properties =
            {
                {.name = "language", .type = "string", .summary = "BCP-47 language code, e.g. en."},
                {.name = "tweetType",
                 .type = "string",
                 .summary = "Tweet type filter.",
                 .enumValues = {"original", "with_replies", "all"},
                 .defaultValue = "original"},
                {.name = "minLikes", .type = "integer", .summary = "Minimum like count."},
                {.name = "minReposts", .type = "integer", .summary = "Minimum repost count."},
                {.name = "minReplies", .type = "integer", .summary = "Minimum reply count."},
                {.name = "minViews", .type = "integer", .summary = "Minimum view count."},
                {.name = "excludeWords",
                 .type = "array",
                 .summary = "Words or phrases to exclude.",
                 .itemType = "string"},
            },
    };
}

// The schedule object shared by monitor_draft and monitor_create. "hourly" is deliberately
// not offered to agents.
ToolParamSpec monitorScheduleParam(std::string summary) {
    // The cadence defaults to "manual", so a schedule object without a kind is described as one
    // that does not run by the clock. The example reads as every day at 07:00 local time in
    // Vancouver: kind "daily", hour 7, minute 0, with the zone given as an IANA name rather than
    // as an offset, which would go wrong when daylight saving time changes. Hour and minute are
    // declared as plain integers with no range, so limits such as 0 to 23 are not stated by this
    // row. A cadence added to enumValues is offered to both tools at once.
    return {
        .name = "schedule",
        .type = "object",
        .summary = std::move(summary),
        .examples = {AgentJSONValue::object({
            {"kind", "daily"},
            {"timezoneIdentifier", "America/Vancouver"},
            {"hour", 7},
            {"minute", 0},
        })},
        .properties =
            {
                {.name = "kind",
                 .type = "string",
                 .summary = "Monitor cadence.",
                 .enumValues = {"every_3_hours", "every_6_hours", "twice_daily", "daily", "manual"},
                 .defaultValue = "manual"},
                {.name = "timezoneIdentifier",
                 .type = "string",
                 .summary = "IANA timezone identifier."},
                {.name = "hour",
                 .type = "integer",
                 .summary = "Local hour for daily/twice-daily schedules."},
                {.name = "minute",
                 .type = "integer",
                 .summary = "Local minute for scheduled runs."},
            },
    };
}

} // namespace

// Returns a fresh vector by value, which lets the catalogue builder move the strings out without
// touching shared data. The order of the rows is the order agents see, so moving a row changes the
// published list. Names are matched exactly elsewhere: a lookup returns the first row with the
// name, so a duplicate would hide the later one. The name "monitor_launchd" is also compared as a
// literal when the served tools are chosen; renaming that row here alone would cause it to be
// served. A new row is served without further steps.
std::vector<ToolSpec> monitorTools() {
    // The retry class and Grok class of a row must be set together with what the tool does. Reads
    // such as monitor_get are idempotent, while monitor_run and monitor_schedule are notIdempotent
    // and the only rows with multiple Grok calls. The rows that declare STORAGE_WRITE_FAILED
    // declare the same three further storage codes, so a new code of that family belongs in each.
    // A parameter needed in just one mode is left optional and explained in its summary: marking
    // monitorId required in audit would also demand it for mode:pipeline. Tool summaries count
    // byte for byte towards mcpSchemaWeight, measured against the limit of 2450.
    return {
        ToolSpec{
            .name = "monitor_draft",
            .cli = {"monitor", "draft"},
            .summary = "Draft a monitor from natural language, or list starter templates when find "
                       "is omitted.",
            .params =
                {
                    {.name = "find",
                     .type = "string",
                     .summary = "Plain-language watch target; omit to list starter templates."},
                    {.name = "breadth",
                     .type = "string",
                     .summary = "Draft breadth.",
                     .enumValues = {"tight", "balanced", "broad"},
                     .defaultValue = "balanced",
                     .examples = {"balanced"}},
                    monitorFiltersParam("Optional filter guardrails for the draft."),
                    monitorScheduleParam("Optional schedule guardrail for the draft."),
                    {.name = "notify",
                     .type = "boolean",
                     .summary = "Optional notification preference."},
                },
            .outputSchemaRef = "schema://qry/monitor-draft.v1.json",
            .declaredErrors = {"CLI_USAGE_ERROR", "MONITOR_DRAFT_FAILED"},
            .idempotency = IdempotencyClass::notIdempotent,
            .grokCalls = GrokCallsClass::none,
            .helpRefs = {ref(HelpTopicId::agentWorkflows)},
            .maturity = ContractMaturity::m1,
        },
        ToolSpec{
            .name = "monitor_create",
            .cli = {"monitor", "create"},
            .summary =
                "Create or PATCH-update monitors; batch via monitors[]. dryRun validates only.",
            .params =
                {
                    {.name = "id",
                     .type = "string",
                     .summary = "Monitor id; existing id PATCHes omitted fields."},
                    {.name = "templateId",
                     .type = "string",
                     .summary = "Template id for defaults."},
                    {.name = "name", .type = "string", .summary = "Monitor name."},
                    {.name = "find", .type = "string", .summary = "Plain-language find target."},
                    monitorFiltersParam("Optional filters."),
                    {.name = "operators", .type = "string", .summary = "Composed X operators."},
                    {.name = "clearOperators",
                     .type = "boolean",
                     .summary = "Clear stored operators."},
                    monitorScheduleParam("Optional schedule."),
                    {.name = "live", .type = "boolean", .summary = "Monitor live flag."},
                    {.name = "notify",
                     .type = "boolean",
                     .summary = "Notify on new posts.",
                     .defaultValue = true},
                    {.name = "emailDelivery",
                     .type = "string",
                     .summary = "Email cadence.",
                     .enumValues = {"digest", "instant", "off"},
                     .defaultValue = "digest",
                     .examples = {"digest"}},
                    {.name = "clientMutationId", .type = "string", .summary = "Idempotency token."},
                    {.name = "expectedRevision",
                     .type = "integer",
                     .summary = "Revision from monitor_get."},
                    {.name = "monitors",
                     .type = "array",
                     .summary = "Batch payloads.",
                     .itemType = "object"},
                    {.name = "dryRun",
                     .type = "boolean",
                     .summary = "Validate only.",
                     .defaultValue = false},
                },
            .outputSchemaRef = "schema://qry/monitor-mutation.v1.json",
            .declaredErrors = {"CLI_USAGE_ERROR", "MONITOR_TEMPLATE_NOT_FOUND",
                               "MONITOR_MUTATION_CONFLICT", "MONITOR_NOT_FOUND",
                               "MONITOR_VERSION_CONFLICT", "MONITOR_FIND_REQUIRED",
                               "MONITOR_NAME_REQUIRED", "MONITOR_NAME_INVALID",
                               "MONITOR_NAME_TOO_LONG", "MONITOR_LANGUAGE_INVALID",
                               "MONITOR_ID_INVALID", "MONITOR_LIMIT_REACHED",
                               "STORAGE_WRITE_FAILED", "STORAGE_NEEDS_RECOVERY",
                               "STORAGE_BACKUP_FAILED", "STORAGE_LOCK_FAILED"},
            .idempotency = IdempotencyClass::idempotentKeyed,
            .grokCalls = GrokCallsClass::none,
            .helpRefs = {ref(HelpTopicId::agentWorkflows)},
            .maturity = ContractMaturity::m1,
        },
        ToolSpec{
            .name = "monitor_get",
            .cli = {"monitor", "get"},
            .summary = "Read one saved monitor by id, or omit id for a lightweight summary list of "
                       "all monitors.",
            .params =
                {
                    {.name = "id",
                     .type = "string",
                     .summary = "Monitor id; omit to list summary rows for all monitors."},
                },
            .outputSchemaRef = "schema://qry/monitor-get.v1.json",
            .declaredErrors = {"CLI_USAGE_ERROR", "MONITOR_NOT_FOUND"},
            .idempotency = IdempotencyClass::idempotent,
            .grokCalls = GrokCallsClass::none,
            .helpRefs = {ref(HelpTopicId::agentWorkflows)},
            .maturity = ContractMaturity::m1,
        },
        ToolSpec{
            .name = "audit",
            .cli = {"audit"},
            .summary = "Semantic workflow readiness (not structural health — use doctor for that). "
                       "mode:monitor previews one monitor config; mode:pipeline audits "
                       "lead-capture readiness from local state.",
            .params =
                {
                    {.name = "mode",
                     .type = "string",
                     .summary = "monitor or pipeline.",
                     .required = true,
                     .enumValues = {"monitor", "pipeline"}},
                    {.name = "monitorId",
                     .type = "string",
                     .summary = "Monitor id (required for mode:monitor)."},
                },
            .outputSchemaRef = "schema://qry/audit.v1.json",
            .declaredErrors = {"CLI_USAGE_ERROR", "MONITOR_NOT_FOUND"},
            .idempotency = IdempotencyClass::idempotent,
            .grokCalls = GrokCallsClass::none,
            .helpRefs = {ref(HelpTopicId::leadWorkflows)},
            .maturity = ContractMaturity::m1,
        },
        ToolSpec{
            .name = "monitor_delete",
            .cli = {"monitor", "delete"},
            .summary = "Delete a saved X monitor definition from the local store.",
            .params =
                {
                    {.name = "monitorId",
                     .type = "string",
                     .summary = "Monitor id.",
                     .required = true},
                },
            .outputSchemaRef = "schema://qry/monitor-delete.v1.json",
            .declaredErrors = {"CLI_USAGE_ERROR", "STORAGE_WRITE_FAILED", "STORAGE_NEEDS_RECOVERY",
                               "STORAGE_BACKUP_FAILED", "STORAGE_LOCK_FAILED"},
            .idempotency = IdempotencyClass::idempotentKeyed,
            .grokCalls = GrokCallsClass::none,
            .helpRefs = {ref(HelpTopicId::agentWorkflows)},
            .maturity = ContractMaturity::m1,
        },
        ToolSpec{
            .name = "monitor_run",
            .cli = {"monitor", "run"},
            .summary = "Run a saved monitor synchronously (90s ceiling) or list run history with "
                       "action:history. On timeout, read results via monitor_feed.",
            .params =
                {
                    {.name = "monitorId",
                     .type = "string",
                     .summary = "Monitor id (required for run; optional filter for history)."},
                    {.name = "action",
                     .type = "string",
                     .summary = "run (default) or history.",
                     .enumValues = {"run", "history"},
                     .defaultValue = "run"},
                    {.name = "model",
                     .type = "string",
                     .summary = "Grok model label, default grok-build."},
                    {.name = "fresh",
                     .type = "boolean",
                     .summary = "Start a fresh vendor session, default true."},
                },
            .outputSchemaRef = "schema://qry/monitor-run.v1.json",
            .declaredErrors = {"CLI_USAGE_ERROR", "MONITOR_NOT_FOUND", "MONITOR_OPERATORS_FAILED",
                               "RELEVANCE_JUDGE_FAILED", "X_SEARCH_ERROR", "X_SEARCH_PARSE_FAILED",
                               "GROK_AUTH_REQUIRED", "GROK_QUOTA_EXCEEDED", "STORAGE_WRITE_FAILED",
                               "STORAGE_NEEDS_RECOVERY", "STORAGE_BACKUP_FAILED",
                               "STORAGE_LOCK_FAILED"},
            .idempotency = IdempotencyClass::notIdempotent,
            .grokCalls = GrokCallsClass::multiple,
            .helpRefs = {ref(HelpTopicId::agentWorkflows)},
            .maturity = ContractMaturity::m1,
        },
        ToolSpec{
            .name = "monitor_schedule",
            .cli = {"monitor", "schedule"},
            .summary =
                "List or fire due scheduled X monitors with count-based notification decisions.",
            .params =
                {
                    {.name = "action", .type = "string", .summary = "list or fire_due."},
                    {.name = "model",
                     .type = "string",
                     .summary = "Grok model label, default grok-build."},
                    {.name = "fresh",
                     .type = "boolean",
                     .summary = "Start a fresh vendor session, default true."},
                    {.name = "staggerSeconds",
                     .type = "number",
                     .summary = "Deterministic spacing between due monitor starts, default 30."},
                },
            .outputSchemaRef = "schema://qry/monitor-schedule.v1.json",
            .declaredErrors = {"CLI_USAGE_ERROR", "MONITOR_NOT_FOUND", "MONITOR_OPERATORS_FAILED",
                               "RELEVANCE_JUDGE_FAILED", "X_SEARCH_ERROR", "X_SEARCH_PARSE_FAILED",
                               "GROK_AUTH_REQUIRED", "GROK_QUOTA_EXCEEDED", "STORAGE_WRITE_FAILED",
                               "STORAGE_NEEDS_RECOVERY", "STORAGE_BACKUP_FAILED",
                               "STORAGE_LOCK_FAILED"},
            .idempotency = IdempotencyClass::notIdempotent,
            .grokCalls = GrokCallsClass::multiple,
            .helpRefs = {ref(HelpTopicId::leadWorkflows)},
            .maturity = ContractMaturity::m1,
        },
        ToolSpec{
            .name = "monitor_launchd",
            .cli = {"monitor", "launchd"},
            .summary = "Print, inspect, install, remove, or repair the background runner that "
                       "fires due monitors (on Linux a systemd user timer and service). repair "
                       "rewrites a stale executable path (e.g. after a "
                       "binary move), preserving other settings.",
            .params =
                {
                    {.name = "action",
                     .type = "string",
                     .summary = "print, status, install, uninstall, or repair."},
                    {.name = "label",
                     .type = "string",
                     .summary = "Background runner unit name, default com.quarry.monitor-runner."},
                    {.name = "intervalSeconds",
                     .type = "integer",
                     .summary = "Seconds between background runs, clamped to at least 60."},
                    {.name = "qryPath",
                     .type = "string",
                     .summary = "Absolute qry executable path the background runner starts."},
                    {.name = "quarryHome",
                     .type = "string",
                     .summary = "Optional QUARRY_HOME (support folder) for the background runner."},
                    {.name = "launchAgentsDirectory",
                     .type = "string",
                     .summary = "Override the systemd user units folder, mainly for tests."},
                    {.name = "logDirectory",
                     .type = "string",
                     .summary = "Directory for stdout/stderr log files."},
                    {.name = "model",
                     .type = "string",
                     .summary = "Grok model label, default grok-build."},
                    {.name = "fresh",
                     .type = "boolean",
                     .summary = "Start fresh vendor sessions, default true."},
                    {.name = "staggerSeconds",
                     .type = "number",
                     .summary = "Spacing between due monitor starts, default 30."},
                },
            .outputSchemaRef = "schema://qry/monitor-launch-agent.v1.json",
            .declaredErrors = {"CLI_USAGE_ERROR", "MONITOR_LAUNCH_AGENT_FAILED"},
            .idempotency = IdempotencyClass::idempotentKeyed,
            .grokCalls = GrokCallsClass::none,
            .helpRefs = {ref(HelpTopicId::leadWorkflows)},
            .maturity = ContractMaturity::m1,
        },
        ToolSpec{
            .name = "monitor_feed",
            .cli = {"monitor", "feed"},
            .summary = "Read lean caught-post cards plus global unseen counts. MCP default limit "
                       "is 5; use cursor for keyset pagination. Drill down with lead_get.",
            .params =
                {
                    {.name = "monitorId",
                     .type = "string",
                     .summary = "Optional monitor id filter."},
                    {.name = "match",
                     .type = "string",
                     .summary = "Match strength to include.",
                     .enumValues = {"strong", "all"},
                     .defaultValue = "strong"},
                    {.name = "sort",
                     .type = "string",
                     .summary = "Feed sort key.",
                     .enumValues = {"newest", "views", "reposts", "likes", "replies"},
                     .defaultValue = "newest"},
                    {.name = "unseenOnly",
                     .type = "boolean",
                     .summary = "Return unseen posts only."},
                    {.name = "includeHidden",
                     .type = "boolean",
                     .summary = "Include hidden posts."},
                    {.name = "limit",
                     .type = "integer",
                     .summary = "Max cards to return. MCP default 5 when omitted."},
                    {.name = "cursor",
                     .type = "string",
                     .summary = "Keyset cursor from page.nextCursor on the previous feed page."},
                },
            .outputSchemaRef = "schema://qry/monitor-feed.v1.json",
            .idempotency = IdempotencyClass::idempotent,
            .grokCalls = GrokCallsClass::none,
            .helpRefs = {ref(HelpTopicId::leadWorkflows)},
            .maturity = ContractMaturity::m1,
        },
        ToolSpec{
            .name = "monitor_post",
            .cli = {"monitor", "post"},
            .summary = "Bulk triage caught posts: mark seen, star, hide, or unhide. postId accepts "
                       "one id or an array.",
            .params =
                {
                    {.name = "action",
                     .type = "string",
                     .summary = "seen, star, hide, or unhide.",
                     .required = true,
                     .enumValues = {"seen", "star", "hide", "unhide"}},
                    {.name = "postId",
                     .type = "string",
                     .summary = "Caught post id or array of ids.",
                     .required = true},
                },
            .outputSchemaRef = "schema://qry/monitor-post-mutation.v1.json",
            .declaredErrors = {"CLI_USAGE_ERROR", "POST_NOT_FOUND", "STORAGE_WRITE_FAILED",
                               "STORAGE_NEEDS_RECOVERY", "STORAGE_BACKUP_FAILED",
                               "STORAGE_LOCK_FAILED"},
            .idempotency = IdempotencyClass::idempotentKeyed,
            .grokCalls = GrokCallsClass::none,
            .helpRefs = {ref(HelpTopicId::leadWorkflows)},
            .maturity = ContractMaturity::m1,
        },
    };
}

} // namespace quarry::ToolCatalog
