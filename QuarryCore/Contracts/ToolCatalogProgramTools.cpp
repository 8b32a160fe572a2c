/*
 * Builds the catalogue rows for checking the program, explaining its errors and help, and asking
 * Grok or X directly. The rows are plain data: nothing here runs a tool. ToolSpec::mcpDefinition
 * later turns a row into the JSON an agent reads, with each argument passing through
 * ToolParamSpec::mcpSchema. Side effects and retry facts are not in the row; they are looked up by
 * the row's name in ContractRegistry's profile table. A row and its profile therefore have to be
 * changed together.
 */
#include <string>
#include <vector>

#include "QuarryCore/Contracts/ToolCatalogRows.h"
#include "QuarryCore/Help/HelpTopicId.h"

// The rows of the tools about the program itself, and of Grok and X asked directly.

namespace quarry::ToolCatalog {

// Returns a new vector on each call, so a caller may change its copy without touching later ones.
// The order of the rows is the order agents see, so moving one is a visible change. The name is
// the key into the profile table and need not match the command words: x_search runs as `search`,
// and error_explain as `doctor explain`. A name missing from that table gets the default profile,
// which is externalReadAndLocalWrite with safeToRetryByDefault false. Renaming help here alone
// would thus turn a readOnly tool into one reported as writing and calling out.
std::vector<ToolSpec> programTools() {
    // Designated initialisers must follow the field order of ToolSpec and ToolParamSpec, and a
    // field left out keeps its default, so an argument is optional unless it says otherwise. Only
    // structured fields reach the schema as rules. The `scope` of doctor yields an `enum` of four
    // words and a `default` of report, while the `limit` of x_search names its 5 only in the
    // summary and yields no `default` key. Likewise help marks neither argument required, so its
    // exactly-one rule is told in prose alone. The grokCalls value describes the whole tool, not
    // one set of arguments.
    return {
        ToolSpec{
            .name = "mcp_hello",
            .cli = {"backend", "hello"},
            .summary = "Check that the Quarry MCP-first backend is reachable.",
            .outputSchemaRef = "schema://qry/mcp-hello.v2.json",
            .idempotency = IdempotencyClass::idempotent,
            .grokCalls = GrokCallsClass::none,
            .helpRefs = {ref(HelpTopicId::agentWorkflows)},
            .maturity = ContractMaturity::m1,
        },
        ToolSpec{
            .name = "doctor",
            .cli = {"doctor"},
            .summary = "Structural health only: Grok install/auth, storage, background runner. "
                       "scope:report (default checks), detect (Grok path probe), app "
                       "(runtime/store status), or token_stats (agent payload baseline). Not "
                       "workflow semantics — use audit for that.",
            .params =
                {
                    {.name = "scope",
                     .type = "string",
                     .summary = "report, detect, app, or token_stats.",
                     .enumValues = {"report", "detect", "app", "token_stats"},
                     .defaultValue = "report"},
                    {.name = "full",
                     .type = "boolean",
                     .summary = "Run authenticated Grok smoke probe (report/detect)."},
                    {.name = "autoFix",
                     .type = "boolean",
                     .summary = "Apply safe qry_auto_fixable remedies (report only)."},
                    {.name = "model",
                     .type = "string",
                     .summary = "Grok model label, default grok-build."},
                },
            .outputSchemaRef = "schema://qry/doctor-result.v1.json",
            .declaredErrors = {"GROK_NOT_INSTALLED", "GROK_SHIM_NEEDS_CONFIRM", "GROK_PROBE_FAILED",
                               "GROK_AUTH_REQUIRED", "STORAGE_NEEDS_RECOVERY"},
            .idempotency = IdempotencyClass::idempotent,
            .grokCalls = GrokCallsClass::single,
            .helpRefs = {ref(HelpTopicId::setupGrok), ref(HelpTopicId::agentWorkflows)},
            .maturity = ContractMaturity::m1,
        },
        ToolSpec{
            .name = "context",
            .cli = {"context"},
            .summary = "Agent context bundle. mode:quickstart starter map; mode:self recovery "
                       "snapshot; mode:pack token-bounded local state. Use workflow for "
                       "lead_capture/research/setup.",
            .params =
                {
                    {.name = "mode",
                     .type = "string",
                     .summary = "quickstart, self, or pack.",
                     .required = true,
                     .enumValues = {"quickstart", "self", "pack"}},
                    {.name = "workflow",
                     .type = "string",
                     .summary = "Workflow mode for quickstart/pack/self hints.",
                     .enumValues = {"lead_capture", "research", "setup"},
                     .defaultValue = "lead_capture",
                     .examples = {"lead_capture"}},
                },
            .outputSchemaRef = "schema://qry/context.v1.json",
            .declaredErrors = {"CLI_USAGE_ERROR"},
            .idempotency = IdempotencyClass::idempotent,
            .grokCalls = GrokCallsClass::none,
            .helpRefs = {ref(HelpTopicId::agentWorkflows), ref(HelpTopicId::leadWorkflows)},
            .maturity = ContractMaturity::m1,
        },
        ToolSpec{
            .name = "error_explain",
            .cli = {"doctor", "explain"},
            .summary = "Return error catalog entry with agentAction, fixCommand, and help ref for "
                       "recovery.",
            .params =
                {
                    {.name = "code",
                     .type = "string",
                     .summary = "Error code from ErrorEnvelope.",
                     .required = true},
                },
            .outputSchemaRef = "schema://qry/error-explain.v1.json",
            .declaredErrors = {"CLI_USAGE_ERROR"},
            .idempotency = IdempotencyClass::idempotent,
            .grokCalls = GrokCallsClass::none,
            .helpRefs = {ref(HelpTopicId::schemasErrors)},
            .maturity = ContractMaturity::m1,
        },
        ToolSpec{
            .name = "help",
            .cli = {"help"},
            .summary = "Search help topics with query, or fetch one topic by id with topic. "
                       "Provide exactly one of query or topic.",
            .params =
                {
                    {.name = "query", .type = "string", .summary = "Lexical search query."},
                    {.name = "topic", .type = "string", .summary = "Topic id (e.g. setup_grok)."},
                },
            .outputSchemaRef = "schema://qry/help.v1.json",
            .declaredErrors = {"CLI_USAGE_ERROR"},
            .idempotency = IdempotencyClass::idempotent,
            .grokCalls = GrokCallsClass::none,
            .helpRefs = {ref(HelpTopicId::agentWorkflows)},
            .maturity = ContractMaturity::m1,
        },
        ToolSpec{
            .name = "grok_ask",
            .cli = {"grok", "ask"},
            .summary = "Ask Grok through a warm ACP worker when available, falling back to the CLI "
                       "and captured vendor session.",
            .params =
                {
                    {.name = "prompt",
                     .type = "string",
                     .summary = "The new user request.",
                     .required = true},
                    {.name = "context",
                     .type = "string",
                     .summary = "Fresh Quarry context to include with this turn."},
                    {.name = "contextId",
                     .type = "string",
                     .summary = "Stable monitor/search context id."},
                    {.name = "model",
                     .type = "string",
                     .summary = "Grok model label, default grok-build."},
                    {.name = "workingDir",
                     .type = "string",
                     .summary = "Working directory for grok --cwd."},
                    {.name = "fresh",
                     .type = "boolean",
                     .summary = "Force a fresh vendor session."},
                    {.name = "preferWarm",
                     .type = "boolean",
                     .summary = "Prefer the resident warm ACP worker, default true."},
                },
            .outputSchemaRef = "schema://qry/grok-ask-result.v1.json",
            .declaredErrors = {"CLI_USAGE_ERROR", "GROK_ERROR", "GROK_AUTH_REQUIRED",
                               "GROK_CANCELLED", "GROK_RUN_FAILED"},
            .idempotency = IdempotencyClass::notIdempotent,
            .grokCalls = GrokCallsClass::single,
            .helpRefs = {ref(HelpTopicId::warmGrok), ref(HelpTopicId::setupGrok)},
            .maturity = ContractMaturity::m1,
        },
        ToolSpec{
            .name = "x_search",
            .cli = {"search"},
            .summary = "Search X for real posts via Grok and return structured JSON.",
            .params =
                {
                    {.name = "query",
                     .type = "string",
                     .summary = "X search query or operator string.",
                     .required = true},
                    {.name = "limit",
                     .type = "integer",
                     .summary = "Max posts to return, default 5."},
                    {.name = "contextId",
                     .type = "string",
                     .summary = "Monitor/search context id, default x-search."},
                    {.name = "model",
                     .type = "string",
                     .summary = "Grok model label, default grok-build."},
                    {.name = "workingDir",
                     .type = "string",
                     .summary = "Working directory for grok --cwd."},
                    {.name = "fresh",
                     .type = "boolean",
                     .summary = "Start a fresh vendor session, default true."},
                },
            .outputSchemaRef = "schema://qry/x-search-result.v1.json",
            .declaredErrors = {"CLI_USAGE_ERROR", "X_SEARCH_ERROR", "X_SEARCH_PARSE_FAILED",
                               "GROK_AUTH_REQUIRED"},
            .idempotency = IdempotencyClass::notIdempotent,
            .grokCalls = GrokCallsClass::single,
            .helpRefs = {ref(HelpTopicId::agentWorkflows)},
            .maturity = ContractMaturity::m1,
        },
    };
}

} // namespace quarry::ToolCatalog
