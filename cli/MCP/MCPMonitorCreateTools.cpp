// The monitor creation tools: create from fields or a template, batches, dry runs and patches,
// the argument builders they share with monitor_draft, and monitor_draft itself.
#include <algorithm>
#include <variant>

#include "QuarryCore/JSON/Enum.h"
#include "QuarryCore/Monitor/MonitorCreateManyRequest.h"
#include "QuarryCore/Monitor/MonitorTemplateCatalog.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryCore/Time/CurrentTimeZone.h"
#include "QuarryCore/Workflow/AgentWorkflowSurface.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "cli/MCP/MCPAgentResponse.h"
#include "cli/MCP/MCPServer.h"
#include "cli/MCP/MCPToolHelpers.h"
#include "cli/MCP/MonitorTextSummaries.h"

namespace quarry {

namespace R = MCPAgentResponse;
using namespace Text;

namespace {

// Passed to the mutation, template list and draft summaries, so their text comes out in one style.
constexpr auto host = MonitorTextSummaryStyle::mcpHost;

using MCPToolHelpers::member;

using MCPToolHelpers::step;

// Lowercases first, then turns hyphens into underscores, so "Twice-Daily" becomes "twice_daily".
// Spaces are kept, so "twice daily" matches none of the schedule words below.
std::string underscored(std::string word) {
    word = lowercased(word);
    std::replace(word.begin(), word.end(), '-', '_');
    return word;
}

// Says why arguments could not become a request and which calls to try next. resolve returns it in
// place of a request, so callers must test for it with get_if before taking the request out with
// std::get.
struct Refusal {
    ErrorEnvelope error;
    std::vector<SuggestedAction> suggested;
};
using Resolution = std::variant<MonitorCreateRequest, Refusal>;

// Used when a call has no filters object. An object, even an empty one, replaces these defaults as
// a whole: monitorFilters then leaves language unset rather than "en", while the type still starts
// as original.
MonitorFilters defaultFilters() {
    MonitorFilters f{};
    f.language = "en";
    f.tweetType = TweetType::original;
    return f;
}

// Turns one set of arguments into a create request, for a single create and for each batch item
// alike. A templateId takes priority: the template then builds the request, and the check that
// name and find are present is not applied. Nothing is written here.
Resolution resolve(const MCPServer::Arguments& a, const std::string& localZone) {
    using S = MCPServer;
    if (auto templateId = S::stringValue(member(a, "templateId"))) {
        auto found = MonitorTemplateCatalog::templateWithId(*templateId);
        if (!found)
            return Refusal{ErrorEnvelope::fromCatalog("MONITOR_TEMPLATE_NOT_FOUND",
                                                      "Monitor template not found: " + *templateId),
                           {step("monitor_draft", std::nullopt,
                                 "List available monitor template IDs before retrying.")}};
        // Each override stays empty when its argument is absent, so the template can tell what the
        // caller chose from what was left out. No defaults are filled in on this path, unlike the
        // field path below.
        MonitorTemplateCreateOverrides overrides;
        overrides.id = S::stringValue(member(a, "id"));
        overrides.name = S::stringValue(member(a, "name"));
        overrides.find = S::stringValue(member(a, "find"));
        overrides.filters = S::monitorFilters(a);
        overrides.operators = S::stringValue(member(a, "operators"));
        // monitorSchedule would return a manual schedule even when the call says nothing about
        // timing. The override form returns nothing in that case, so the template is not handed a
        // schedule nobody asked for.
        overrides.schedule = S::monitorScheduleOverride(a, localZone);
        overrides.notify = S::boolValue(member(a, "notify"));
        overrides.emailDelivery = S::emailDeliveryValue(member(a, "emailDelivery"));
        return found->createRequest(overrides);
    }
    // Trimming comes before the empty check, so a name or find made up of whitespace counts as
    // missing. The trimmed text is also what goes into the request.
    auto name = trimWhitespaceAndNewlines(S::stringValue(member(a, "name")).value_or(""));
    auto find = trimWhitespaceAndNewlines(S::stringValue(member(a, "find")).value_or(""));
    if (name.empty() || find.empty())
        return Refusal{
            ErrorEnvelope::fromCatalog("CLI_USAGE_ERROR", "name and find required"),
            {step("help", {{{"topic", "schemas_errors"}}},
                  "Review required monitor_create fields and canonical schema values.")}};
    MonitorCreateRequest request{};
    request.id = S::stringValue(member(a, "id"));
    request.name = name;
    request.find = find;
    request.filters = S::monitorFilters(a).value_or(defaultFilters());
    request.operators = S::stringValue(member(a, "operators"));
    // Always yields a schedule: with no timing arguments it is manual, in the local zone, with
    // hour and minute unset.
    request.schedule = S::monitorSchedule(a, localZone);
    request.notify = S::boolValue(member(a, "notify")).value_or(true);
    request.emailDelivery = S::emailDeliveryValue(member(a, "emailDelivery"));
    request.clientMutationId = S::stringValue(member(a, "clientMutationId"));
    return request;
}

// Builds the success answer for a single create or patch. Both callers check persisted first,
// because the receipt and the changed object state that a write took place. The verb doubles as
// the phase, so "updated" gives the phase "updated" and the receipt summary "Monitor updated."
MCPToolResult written(const MonitorMutationResult& result, const std::string& verb,
                      const std::string& tool) {
    const std::string id = result.monitor.id;
    AgentReceipt receipt;
    receipt.kind = "monitor_write";
    receipt.id = id;
    receipt.summary = "Monitor " + verb + ".";
    auto text = MonitorTextSummaries::mutation(result, verb, host);
    return R::success<MonitorMutationResult>({.tool = tool,
                                              .phase = verb,
                                              .data = result,
                                              .summary = text,
                                              .nextOps = MCPServer::monitorMutationNextOps(id),
                                              .safeToRetry = true,
                                              .changed = {AgentChangedObject{"monitor", id}},
                                              .receipts = {receipt}});
}

} // namespace

// ---- argument builders -----------------------------------------------------------------------

std::optional<MonitorScheduleKind>
MCPServer::parseScheduleKind(const std::optional<std::string>& text) {
    // A missing word and an unknown one both end as an empty result, so callers cannot tell them
    // apart. monitorSchedule turns either into manual.
    if (!text) return std::nullopt;
    const std::string word = underscored(*text);
    if (word == "manual") return MonitorScheduleKind::manual;
    // No word selects the hourly kind: "hourly" means every three hours.
    if (word == "hourly" || word == "every_3_hours" || word == "every_three_hours" || word == "3h")
        return MonitorScheduleKind::everyThreeHours;
    if (word == "twice_daily" || word == "twice_a_day" || word == "12h")
        return MonitorScheduleKind::twiceDaily;
    if (word == "every_6_hours" || word == "every_six_hours" || word == "6h")
        return MonitorScheduleKind::everySixHours;
    if (word == "daily") return MonitorScheduleKind::daily;
    return std::nullopt;
}

// Returns nothing when filters is absent or is not an object, which leaves the choice to the
// caller: create falls back to defaultFilters, while patch and draft pass the empty value on.
std::optional<MonitorFilters> MCPServer::monitorFilters(const Arguments& arguments) {
    auto* raw = member(arguments, "filters");
    if (!raw || !raw->is_object()) return std::nullopt;
    const auto& f = raw->get_object();
    MonitorFilters out{};
    out.language = stringValue(member(f, "language"));
    // The type is always set once a filters object exists. An absent or unknown tweetType gives
    // original, whereas the language and the minimum counts stay unset when not sent.
    out.tweetType = TweetType::original;
    if (auto type = stringValue(member(f, "tweetType")))
        out.tweetType = enumFromRaw<TweetType>(underscored(*type)).value_or(TweetType::original);
    out.minLikes = intValue(member(f, "minLikes"));
    out.minReposts = intValue(member(f, "minReposts"));
    out.minReplies = intValue(member(f, "minReplies"));
    out.minViews = intValue(member(f, "minViews"));
    out.excludeWords = stringArray(member(f, "excludeWords")).value_or(std::vector<std::string>{});
    return out;
}

// Accepts two shapes: a plain word with its details beside it, as in schedule "daily" with hour 9
// at the top level, or a schedule object holding kind, timezoneIdentifier, hour and minute.
MonitorSchedule MCPServer::monitorSchedule(const Arguments& arguments,
                                           const std::string& localZone) {
    auto* raw = member(arguments, "schedule");
    // Null when schedule is absent or a plain word. The lookups below use that to choose between
    // the nested object and the top-level arguments.
    const Arguments* object = raw && raw->is_object() ? &raw->get_object() : nullptr;
    // A key inside the schedule object wins, and the top level fills the gaps. With hour 9 in the
    // object and hour 7 and minute 30 beside it, the result is 9:30. Presence decides, so a nested
    // key hides the top-level one even if its value cannot be read.
    auto part = [&](std::string_view key) {
        return object && object->contains(key) ? member(*object, key) : member(arguments, key);
    };
    MonitorSchedule out{};
    // The kind comes from the object's kind key or from the schedule word itself. A kind key at
    // the top level is not consulted.
    out.kind = parseScheduleKind(stringValue(object ? member(*object, "kind") : raw))
                   .value_or(MonitorScheduleKind::manual);
    out.timezoneIdentifier = stringValue(part("timezoneIdentifier")).value_or(localZone);
    out.hour = intValue(part("hour"));
    out.minute = intValue(part("minute"));
    // Set for every schedule built here; no argument controls it.
    out.adaptive = true;
    return out;
}

std::optional<MonitorSchedule> MCPServer::monitorScheduleOverride(const Arguments& arguments,
                                                                  const std::string& localZone) {
    // Any one of these keys is enough, whatever its value, and the result is then a complete
    // schedule. Keys that were not sent take the defaults of monitorSchedule, so the kind is
    // manual unless schedule names one.
    for (auto key : {"schedule", "timezoneIdentifier", "hour", "minute"})
        if (arguments.contains(key)) return monitorSchedule(arguments, localZone);
    return std::nullopt;
}

// The zone is taken from the backend's environment and serves as the fallback when a call names no
// timezoneIdentifier.
std::string MCPServer::localZone() const {
    return currentTimeZoneIdentifier(backend.environment());
}

// Follow-up calls offered after a single write or a batch. They are suggestions in the answer;
// none of them is run here.
std::vector<SuggestedAction> MCPServer::monitorMutationNextOps(const std::string& monitorId) {
    return {step("monitor_get", {{{"monitorId", monitorId}}},
                 "Read back the persisted monitor definition."),
            step("monitor_get", std::nullopt, "Rediscover all saved monitor summary rows."),
            step("monitor_run", {{{"monitorId", monitorId}, {"action", "history"}}},
                 "Check whether this monitor already has local run receipts."),
            step("monitor_feed", {{{"monitorId", monitorId}, {"limit", 1}}},
                 "Inspect the first local caught post, if one exists, without running X search.")};
}

// Findings counts the whole list and blocking has its own count, so a monitor with two
// non-blocking findings could read "Monitor validate: valid=true; blocking=0; findings=2".
std::string MCPServer::validateSummary(const MonitorValidateResult& result) {
    return std::string("Monitor validate: valid=") + (result.valid ? "true" : "false") +
           "; blocking=" + std::to_string(result.blockingIssuesCount) +
           "; findings=" + std::to_string(result.findings.size());
}

// ---- monitor_create --------------------------------------------------------------------------

MCPToolResult MCPServer::monitorCreateToolResult(const Arguments& arguments) const {
    // The order of these checks matters. A batch goes first because it handles dryRun itself. A
    // single dry run comes next, before the id lookup, so that it cannot reach the patch or create
    // calls that write.
    const std::string tool = "monitor_create";
    // An empty or non-array monitors value does not count as a batch, and the call goes on as a
    // single create.
    if (auto* monitors = member(arguments, "monitors");
        monitors && monitors->is_array() && !monitors->get_array().empty())
        return monitorCreateManyToolResult(arguments, tool);
    if (boolValue(member(arguments, "dryRun")).value_or(false))
        return monitorValidateToolResult(arguments, tool);
    // The id key wins over monitorId by being present, even if its value is not a string.
    // monitorValidateToolResult checks the two in the opposite order.
    auto id = arguments.contains("id") ? stringValue(member(arguments, "id"))
                                       : stringValue(member(arguments, "monitorId"));
    // Creating with the id of a saved monitor becomes a patch of that monitor, so fields left out
    // of the call are not filled with create defaults. An id that is not found carries on to the
    // create below.
    if (id && backend.monitors().monitorGet(*id).found)
        return monitorCreatePatchToolResult(arguments, *id, tool);

    auto resolution = resolve(arguments, localZone());
    if (auto* refusal = std::get_if<Refusal>(&resolution))
        return R::failure<AgentEmptyData>(tool, refusal->error, AgentEmptyData{}, true,
                                          refusal->suggested);
    auto result =
        backend.monitors().monitorCreate(std::get<MonitorCreateRequest>(resolution), backend.now());
    // The verb follows what the service reports, since a create that reaches this point can still
    // come back as not newly created.
    if (result.persisted)
        return written(result, result.created == false ? "updated" : "created", tool);
    auto error = result.error.value_or(ErrorEnvelope::fromCatalog("STORAGE_WRITE_FAILED"));
    return R::failure<MonitorMutationResult>(
        tool, error, result, true,
        {step("doctor", std::nullopt,
              "Check local storage and setup health before retrying the monitor write.")});
}

// Resolves every item before calling the service, so one bad item ends the whole call with nothing
// written, even if the items before it were fine.
MCPToolResult MCPServer::monitorCreateManyToolResult(const Arguments& arguments,
                                                     const std::string& tool) const {
    MonitorCreateManyRequest request{};
    // Dereferenced without a check: the caller must already have made sure that monitors is
    // present and is an array, as monitorCreateToolResult does.
    const auto& monitors = member(arguments, "monitors")->get_array();
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const std::string at = std::to_string(i);
        if (!monitors[i].is_object())
            return R::failure(tool,
                              ErrorEnvelope::fromCatalog("CLI_USAGE_ERROR",
                                                         "monitors[" + at + "] must be an object"),
                              true);
        // Each item is resolved from its own object alone. A name, filters or schedule placed
        // beside monitors at the top level is not inherited.
        auto resolution = resolve(monitors[i].get_object(), localZone());
        if (auto* refusal = std::get_if<Refusal>(&resolution)) {
            // Works on a copy, so the code stays the same while the message gains the zero-based
            // position. A second item without a name gives "monitors[1]: name and find required".
            auto error = refusal->error;
            error.message = "monitors[" + at + "]: " + error.message;
            return R::failure<AgentEmptyData>(tool, error, AgentEmptyData{}, true,
                                              refusal->suggested);
        }
        request.monitors.push_back(std::get<MonitorCreateRequest>(resolution));
    }
    request.dryRun = boolValue(member(arguments, "dryRun")).value_or(false);
    auto result = backend.monitors().monitorCreateMany(request, backend.now());
    std::vector<AgentChangedObject> changed;
    for (const auto& item : result.items)
        if (item.ok && item.result) changed.push_back({"monitor", item.result->monitor.id});
    // Follow-ups are built for the first item that succeeded, not for each one. The list stays
    // empty if none did, or if that item carries no result.
    std::vector<SuggestedAction> nextOps;
    auto firstOk = std::find_if(result.items.begin(), result.items.end(),
                                [](const auto& item) { return item.ok; });
    if (firstOk != result.items.end() && firstOk->result)
        nextOps = monitorMutationNextOps(firstOk->result->monitor.id);
    auto text = "Monitor create many: " + std::to_string(result.successCount) + " ok, " +
                std::to_string(result.failureCount) +
                " failed, dryRun=" + (result.dryRun ? "true" : "false");
    // Copied out because result is moved into .data before .safeToRetry is initialised. The answer
    // is a success even when some items failed, so callers must read the counts or the items. A
    // real batch is marked not safe to retry, a preview is.
    const bool dryRun = result.dryRun;
    return R::success<MonitorCreateManyResult>({.tool = tool,
                                                .phase = dryRun ? "preview" : "created",
                                                .data = std::move(result),
                                                .summary = text,
                                                .nextOps = std::move(nextOps),
                                                .safeToRetry = dryRun,
                                                .changed = std::move(changed)});
}

MCPToolResult MCPServer::monitorValidateToolResult(const Arguments& arguments,
                                                   const std::string& tool) const {
    // With an id, the stored monitor is what gets validated, and the other fields in the call are
    // not read. Without one, a request is built from the fields and checked instead.
    auto id = arguments.contains("monitorId") ? stringValue(member(arguments, "monitorId"))
                                              : stringValue(member(arguments, "id"));
    MonitorValidateResult result{};
    if (id) {
        auto stored = backend.monitors().monitorGet(*id);
        if (!stored.monitor) {
            auto error =
                ErrorEnvelope::fromCatalog("MONITOR_NOT_FOUND", "Monitor not found: " + *id);
            // The failure carries an ordinary validation result with one blocking finding, so a
            // caller reading the data sees the same shape as for any other validation. The count
            // must match the findings added here.
            MonitorValidateResult missing{};
            missing.valid = false;
            missing.blockingIssuesCount = 1;
            missing.findings.push_back(
                {error.code, AgentIssueSeverity::blocking, error.message, {}});
            missing.sourceVersionId = R::sourceVersionId();
            return R::failure<MonitorValidateResult>(tool, error, missing, true);
        }
        result = AgentWorkflowSurface::validateMonitor(*stored.monitor);
    } else {
        // find is the one field required when no id is given; a missing name is replaced by a
        // placeholder below.
        auto find = trimWhitespaceAndNewlines(stringValue(member(arguments, "find")).value_or(""));
        if (find.empty())
            return R::failure(
                tool, ErrorEnvelope::fromCatalog("CLI_USAGE_ERROR", "monitorId or find required"),
                true);
        MonitorCreateRequest request{};
        request.id = stringValue(member(arguments, "id"));
        request.templateId = stringValue(member(arguments, "templateId"));
        request.name = stringValue(member(arguments, "name")).value_or("Draft Monitor");
        request.find = find;
        request.filters = monitorFilters(arguments).value_or(defaultFilters());
        request.operators = stringValue(member(arguments, "operators"));
        request.schedule = monitorSchedule(arguments, localZone());
        request.notify = boolValue(member(arguments, "notify")).value_or(true);
        request.emailDelivery = emailDeliveryValue(member(arguments, "emailDelivery"));
        // No templateId counts as existing, so the flag is false just when a template is named and
        // cannot be found. The template's own contents are not merged into the request here.
        const bool templateExists =
            !request.templateId ||
            MonitorTemplateCatalog::templateWithId(*request.templateId).has_value();
        result = AgentWorkflowSurface::validateCreateRequest(request, templateExists);
    }
    auto text = validateSummary(result);
    // Read before result is moved into the answer, as is the summary text. An invalid monitor is
    // still a successful tool call; the phase and the data carry the verdict.
    const bool valid = result.valid;
    return R::success<MonitorValidateResult>({.tool = tool,
                                              .phase = valid ? "valid" : "invalid",
                                              .data = std::move(result),
                                              .summary = text});
}

// Sends on what the caller supplied and leaves the rest unset. Create's defaults must not be used
// here: a notify default of true, for example, would reach the service as a change the caller
// never asked for.
MCPToolResult MCPServer::monitorCreatePatchToolResult(const Arguments& arguments,
                                                      const std::string& monitorId,
                                                      const std::string& tool) const {
    MonitorUpdateRequest request{};
    request.id = monitorId;
    request.name = stringValue(member(arguments, "name"));
    request.find = stringValue(member(arguments, "find"));
    request.filters = monitorFilters(arguments);
    request.operators = stringValue(member(arguments, "operators"));
    // A separate flag is needed because leaving operators out already means that no new value was
    // sent.
    request.clearOperators = boolValue(member(arguments, "clearOperators")).value_or(false);
    request.live = boolValue(member(arguments, "live"));
    // Without this check, a patch that never mentions a schedule would carry a manual one, since
    // monitorSchedule always returns a value. The schedule key itself is required: hour or minute
    // alone is not picked up.
    if (arguments.contains("schedule")) request.schedule = monitorSchedule(arguments, localZone());
    request.notify = boolValue(member(arguments, "notify"));
    request.emailDelivery = emailDeliveryValue(member(arguments, "emailDelivery"));
    request.clientMutationId = stringValue(member(arguments, "clientMutationId"));
    request.expectedRevision = intValue(member(arguments, "expectedRevision"));
    auto result = backend.monitors().monitorUpdate(request, backend.now());
    // Failure comes in two forms. With no result there is just an error, answered with a pointer
    // to the monitor list. A result that was not persisted is returned as data along with its
    // error.
    if (!result)
        return R::failure<AgentEmptyData>(
            tool, result.error(), AgentEmptyData{}, true,
            {step("monitor_get", std::nullopt, "List saved monitors to choose an id.")});
    if (result->persisted) return written(*result, "updated", tool);
    auto error = result->error.value_or(ErrorEnvelope::fromCatalog("STORAGE_WRITE_FAILED"));
    return R::failure<MonitorMutationResult>(tool, error, *result, false);
}

// ---- monitor_draft ---------------------------------------------------------------------------

MCPToolResult MCPServer::monitorDraft(const Arguments& arguments) const {
    // Without a usable find, this answers with the list of templates instead of an error, which is
    // why resolve points here when a template id is unknown.
    const std::string tool = "monitor_draft";
    auto find = trimWhitespaceAndNewlines(stringValue(member(arguments, "find")).value_or(""));
    if (find.empty()) {
        auto list = backend.monitors().monitorTemplateList();
        auto text = MonitorTextSummaries::templateList(list, host);
        return R::success<MonitorTemplateListResult>(
            {.tool = tool, .phase = "listed", .data = std::move(list), .summary = text});
    }
    MonitorDraftRequest request{};
    request.find = find;
    // Balanced applies both when breadth is absent and when its word is not recognised, so a
    // misspelt value is not reported as an error.
    request.breadth = MonitorDraftBreadth::balanced;
    if (auto breadth = stringValue(member(arguments, "breadth")))
        request.breadth = enumFromRaw<MonitorDraftBreadth>(underscored(*breadth))
                              .value_or(MonitorDraftBreadth::balanced);
    // Filters, schedule and notify stay empty when not sent, so the draft service can tell a
    // caller's choice from silence. Create fills in defaults at this point instead.
    request.filters = monitorFilters(arguments);
    request.schedule = monitorScheduleOverride(arguments, localZone());
    request.notify = boolValue(member(arguments, "notify"));
    auto result = backend.monitors().monitorDraft(request);
    if (!result.success) {
        auto error = result.error.value_or(
            ErrorEnvelope::fromCatalog("MONITOR_DRAFT_FAILED", "Monitor draft failed"));
        return R::failure<MonitorDraftResult>(tool, error, result, false);
    }
    // The summary has to be built before result is moved into the answer.
    auto text = MonitorTextSummaries::draft(result, host);
    return R::success<MonitorDraftResult>(
        {.tool = tool, .phase = "drafted", .data = std::move(result), .summary = text});
}

} // namespace quarry
