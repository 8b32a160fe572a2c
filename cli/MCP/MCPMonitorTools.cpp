// The monitor tools: read, feed, post actions, delete and run.
#include <algorithm>
#include <future>
#include <thread>

#include "QuarryCore/Driver/GrokDefaults.h"
#include "QuarryCore/JSON/Enum.h"
#include "QuarryCore/Monitor/MonitorPostBulkResult.h"
#include "QuarryCore/Run/MonitorRunLeftovers.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "cli/MCP/MCPAgentResponse.h"
#include "cli/MCP/MCPServer.h"
#include "cli/MCP/MCPToolHelpers.h"
#include "cli/MCP/MonitorTextSummaries.h"

namespace quarry {

namespace R = MCPAgentResponse;
using namespace Text;

namespace {

// The summary style handed to the three MonitorTextSummaries calls below (get, runList and feed),
// so that their texts keep one style.
constexpr auto host = MonitorTextSummaryStyle::mcpHost;

using MCPToolHelpers::member;

using MCPToolHelpers::step;

// A word argument lower-cased with "-" read as "_", matched against the enumeration's raw values.
template <QuarryEnum E> E wordChoice(const boost::json::value* value, E fallback) {
    // A null pointer reaches stringValue here when the argument is absent, and the fallback covers
    // that case as well as a value that does not read as text.
    auto text = MCPServer::stringValue(value);
    if (!text) return fallback;
    std::string word = lowercased(*text);
    std::replace(word.begin(), word.end(), '-', '_');
    // An unknown word is not refused: it gives the fallback, so the caller cannot tell a misspelt
    // choice from an absent one. The answer holds the posts of the default choice, not an error.
    return enumFromRaw<E>(word).value_or(fallback);
}

// Refusals of missing or unknown arguments in the post, delete and run tools share this one
// catalogue code; the message alone tells them apart.
ErrorEnvelope usage(const std::string& message) {
    return ErrorEnvelope::fromCatalog("CLI_USAGE_ERROR", message);
}

} // namespace

// ---- monitor_get -----------------------------------------------------------------------------

MCPToolResult MCPServer::monitorGetToolResult(const Arguments& arguments) const {
    const std::string tool = "monitor_get";
    // The presence of "id" decides, not what it holds: once that key is there, "monitorId" is not
    // looked at. The steps suggested in this document use both spellings, so both must stay
    // readable here.
    auto id = arguments.contains("id") ? stringValue(member(arguments, "id"))
                                       : stringValue(member(arguments, "monitorId"));
    // Without an id the tool turns into a list of the saved monitors, which is how a client finds
    // the ids to ask for.
    if (!id) {
        auto list = backend.monitors().monitorGetSummaryList();
        // The steps and the text are both built from the list before it is moved into the answer;
        // after the move its rows could no longer be relied on.
        auto nextOps = monitorSummaryListNextOps(list);
        auto text = monitorSummaryListText(list);
        return R::success<MonitorGetSummaryListResult>({.tool = tool,
                                                        .phase = "listed",
                                                        .data = std::move(list),
                                                        .summary = text,
                                                        .nextOps = std::move(nextOps)});
    }
    // An unknown id comes back as a result with found unset, so it must be turned into a failure
    // here, before the success path describes the monitor.
    auto result = backend.monitors().monitorGet(*id);
    if (!result.found) {
        auto error = ErrorEnvelope::fromCatalog("MONITOR_NOT_FOUND", "Monitor not found: " + *id);
        // The one way back: list the saved monitors.
        return R::failure<AgentEmptyData>(
            tool, error, AgentEmptyData{}, true,
            {step("monitor_get", std::nullopt,
                  "Omit id to rediscover saved monitor IDs from the local store.")});
    }
    // The receipt records which monitor was read, by the id the client sent. The list branch above
    // returns without one, as no single monitor was read there.
    AgentReceipt receipt;
    receipt.kind = "monitor_read";
    receipt.id = *id;
    receipt.summary = "Read persisted monitor definition.";
    // The text is taken from the result before the move below. The next steps may be built after
    // the move because they need just the id.
    auto text = MonitorTextSummaries::get(result, *id, host);
    return R::success<MonitorGetResult>({.tool = tool,
                                         .phase = "read",
                                         .data = std::move(result),
                                         .summary = text,
                                         .nextOps = monitorGetNextOps(*id),
                                         .receipts = {receipt}});
}

// Builds one line, with the rows parted by "; ". A single live monitor m1 named Leads with 3
// unseen posts gives "Monitors: 1; m1=Leads/live=true/unseen=3".
std::string MCPServer::monitorSummaryListText(const MonitorGetSummaryListResult& result) {
    if (result.monitors.empty()) return "Monitors: none saved";
    std::string out = "Monitors: " + std::to_string(result.monitors.size());
    for (const auto& row : result.monitors)
        out += "; " + row.id + "=" + row.name + "/live=" + (row.live ? "true" : "false") +
               "/unseen=" + std::to_string(row.unseenCount);
    return out;
}

std::vector<SuggestedAction>
MCPServer::monitorSummaryListNextOps(const MonitorGetSummaryListResult& result) {
    // The emptiness test must stay ahead of front(), which is undefined on an empty vector. With
    // rows, the first one's id is offered, ready to be sent back to monitor_get; without rows, the
    // steps lead to creating a monitor.
    if (!result.monitors.empty())
        return {step("monitor_get", {{{"id", result.monitors.front().id}}},
                     "Read the first saved monitor's full persisted definition.")};
    return {
        step("monitor_draft", std::nullopt,
             "No monitors are saved yet; inspect starter templates."),
        step("help", {{{"topic", "lead_workflows"}}}, "Review the monitor-backed lead workflow.")};
}

std::vector<SuggestedAction> MCPServer::monitorGetNextOps(const std::string& monitorId) {
    // Both steps read what is already stored. The "history" action matters in the second: without
    // it the same tool would start a real run of the monitor.
    return {step("monitor_feed", {{{"monitorId", monitorId}, {"limit", 1}}},
                 "Inspect local caught posts for this monitor without running X search."),
            step("monitor_run", {{{"monitorId", monitorId}, {"action", "history"}}},
                 "Inspect recent local run receipts for this monitor.")};
}

// ---- run history -----------------------------------------------------------------------------

MCPToolResult MCPServer::monitorRunListToolResult(const Arguments& arguments,
                                                  const std::string& tool) const {
    // The id is optional here: none asks for the runs without naming a monitor, and the same
    // optional then shapes both the text and the next steps.
    auto monitorId = stringValue(member(arguments, "monitorId"));
    // The runs are read as stored. monitorRun hands over to this method before its settling step,
    // so asking for the history does not settle interrupted runs first.
    MonitorRunListResult result = backend.monitors().monitorRunListAsStored(monitorId);
    auto text = MonitorTextSummaries::runList(result, monitorId, host);
    auto nextOps = monitorRunListNextOps(result, monitorId);
    return R::success<MonitorRunListResult>({.tool = tool,
                                             .phase = "listed",
                                             .data = std::move(result),
                                             .summary = text,
                                             .nextOps = std::move(nextOps)});
}

std::vector<SuggestedAction>
MCPServer::monitorRunListNextOps(const MonitorRunListResult& result,
                                 const std::optional<std::string>& monitorId) {
    // The caller's own filter is tested first, so a monitor with no runs yet still gets steps that
    // name it, and not the general advice to list the monitors.
    if (monitorId)
        return {step("monitor_feed", {{{"monitorId", *monitorId}, {"limit", 1}}},
                     "Compare run receipts with the local caught-post feed."),
                step("monitor_get", {{{"monitorId", *monitorId}}},
                     "Read the monitor definition for this run history.")};
    // This return also guards the front() below, which needs at least one run.
    if (result.runs.empty())
        return {step("monitor_get", std::nullopt,
                     "No run receipts were found; list monitors to choose what to inspect next.")};
    // The first row is taken as the newest run, so this step relies on the order in which the
    // service returns the runs.
    return {step("monitor_get", {{{"monitorId", result.runs.front().monitorId}}},
                 "Read the monitor definition for the newest run receipt.")};
}

// ---- monitor_feed ----------------------------------------------------------------------------

MCPToolResult MCPServer::monitorFeedToolResult(const Arguments& arguments) const {
    // Reads are lenient: an argument that is missing or does not read as its type takes a default,
    // and the call goes on. The filled request is used again below to build the arguments of the
    // next page.
    MonitorFeedRequest request{};
    request.monitorId = stringValue(member(arguments, "monitorId"));
    // No range is applied here; a limit that reads as an integer goes to the service as the client
    // gave it. The default of 5 must match the one in monitorFeedArgs.
    request.limit = intValue(member(arguments, "limit")).value_or(5);
    request.match = wordChoice(member(arguments, "match"), MonitorFeedMatch::strong);
    request.sort = wordChoice(member(arguments, "sort"), MonitorFeedSort::newest);
    request.unseenOnly = boolValue(member(arguments, "unseenOnly")).value_or(false);
    request.includeHidden = boolValue(member(arguments, "includeHidden")).value_or(false);
    request.cursor = stringValue(member(arguments, "cursor"));
    // These two are fixed, not read from the arguments, so a client cannot switch them on through
    // this tool.
    request.allPosts = false;
    request.includeFullPosts = false;
    auto result = backend.monitors().monitorFeed(request);
    auto text = MonitorTextSummaries::feed(result, request.monitorId, host);
    // The steps need the cursor and the cards of the result, so they are built before it is moved
    // into the answer.
    auto nextOps = monitorFeedNextOps(result, request);
    return R::success<MonitorFeedResult>({.tool = "monitor_feed",
                                          .phase = "listed",
                                          .data = std::move(result),
                                          .summary = text,
                                          .nextOps = std::move(nextOps)});
}

std::vector<SuggestedAction> MCPServer::monitorFeedNextOps(const MonitorFeedResult& result,
                                                           const MonitorFeedRequest& request) {
    std::vector<SuggestedAction> out;
    // The next page comes first when there is one. At most one further step follows it: the run
    // history if the feed was narrowed to a monitor, else the definition of a monitor that caught
    // the first card.
    if (result.nextCursor)
        out.push_back(step("monitor_feed", monitorFeedArgs(request, result.nextCursor),
                           "Fetch the next page of local caught posts."));
    // Without a filter the monitor is taken from the first card. Both the cards and that card's
    // monitor ids are tested before front() is called on them.
    if (request.monitorId)
        out.push_back(step("monitor_run",
                           {{{"monitorId", *request.monitorId}, {"action", "history"}}},
                           "Inspect local run receipts for this monitor."));
    else if (!result.cards.empty() && !result.cards.front().monitorIds.empty())
        out.push_back(step("monitor_get",
                           {{{"monitorId", result.cards.front().monitorIds.front()}}},
                           "Read the monitor definition for the first returned post."));
    // Reached when neither a cursor, a filter nor a card's monitor gave a step, so that the answer
    // still offers one.
    if (out.empty())
        out.push_back(
            step("monitor_get", std::nullopt,
                 "No caught posts were returned; list monitors to pick a next local read."));
    return out;
}

std::map<std::string, AgentJSONValue>
MCPServer::monitorFeedArgs(const MonitorFeedRequest& request,
                           const std::optional<std::string>& cursor) {
    // Repeats the filters of the page just read, so that the cursor is used with the query it came
    // from. The enumerations go out as raw values, the form wordChoice matches when the client
    // sends them back.
    std::map<std::string, AgentJSONValue> args{{"match", std::string(rawValue(request.match))},
                                               {"sort", std::string(rawValue(request.sort))},
                                               {"limit", request.limit.value_or(5)}};
    // Switches that are off are left out, since monitorFeedToolResult reads a missing one as
    // false. A request with limit 20 and just unseenOnly set gives match, sort, limit 20 and
    // unseenOnly, with no includeHidden.
    if (request.monitorId) args["monitorId"] = *request.monitorId;
    if (request.unseenOnly) args["unseenOnly"] = true;
    if (request.includeHidden) args["includeHidden"] = true;
    if (cursor) args["cursor"] = *cursor;
    return args;
}

// ---- monitor_post ----------------------------------------------------------------------------

std::vector<std::string> MCPServer::resolvedPostIds(const Arguments& arguments) {
    // "postId" may hold a list or a single id and wins over "postIds"; an empty value falls
    // through to the next form. The ids keep their order, and repeated ones are not removed here.
    if (auto ids = stringArray(member(arguments, "postId")); ids && !ids->empty()) return *ids;
    if (auto id = stringValue(member(arguments, "postId")); id && !id->empty()) return {*id};
    if (auto ids = stringArray(member(arguments, "postIds")); ids && !ids->empty()) return *ids;
    return {};
}

MCPToolResult MCPServer::monitorPostToolResult(const Arguments& arguments) const {
    const std::string tool = "monitor_post";
    // The action is checked before the ids, so a call lacking both is told about the action.
    auto action = stringValue(member(arguments, "action"));
    if (!action) return R::failure(tool, usage("action required"), true);
    auto ids = resolvedPostIds(arguments);
    if (ids.empty()) return R::failure(tool, usage("postId required"), true);
    // Case does not matter from here on: "Star" and "star" do the same.
    std::string word = lowercased(*action);
    if (word == "seen") {
        // Marking seen takes the whole list in one service call, unlike the other actions, which
        // go post by post below.
        auto result = backend.monitors().monitorPostMarkSeen(ids);
        // The result goes into the failure along with its error, so the client still gets whatever
        // posts it reports.
        if (result.error)
            return R::failure<MonitorMarkSeenResult>(tool, *result.error, result, false);
        auto text = "Marked seen: " + std::to_string(result.posts.size()) + " posts";
        return R::success<MonitorMarkSeenResult>(
            {.tool = tool, .phase = "ready", .data = std::move(result), .summary = text});
    }
    // Serves as the start of the summary and as the test of the word: nullptr marks an unknown
    // action. "seen" is missing because it has returned above.
    const char* done = word == "star"     ? "Starred "
                       : word == "hide"   ? "Hidden "
                       : word == "unhide" ? "Unhidden "
                                          : nullptr;
    // This refusal must come before the loop, whose last branch takes every word other than star
    // and hide as unhide. Without it a misspelt action would unhide the posts.
    if (!done) return R::failure(tool, usage("action must be seen, star, hide, or unhide"), true);
    MonitorPostBulkResult bulk{};
    // The first failure ends the loop, and nothing here undoes the posts already changed. With ids
    // a, b and c where b fails, the answer carries a's post and b's error, and c is not tried.
    for (const auto& id : ids) {
        auto one = word == "star"   ? backend.monitors().monitorPostStar(id, backend.now())
                   : word == "hide" ? backend.monitors().monitorPostHide(id)
                                    : backend.monitors().monitorPostUnhide(id);
        if (!one) {
            bulk.error = one.error();
            return R::failure<MonitorPostBulkResult>(tool, one.error(), bulk, false);
        }
        bulk.posts.push_back(std::move(*one));
    }
    // Counted before the move: two starred posts give "Starred 2 posts".
    auto text = done + std::to_string(bulk.posts.size()) + " posts";
    return R::success<MonitorPostBulkResult>(
        {.tool = tool, .phase = "ready", .data = std::move(bulk), .summary = text});
}

// ---- monitor_delete --------------------------------------------------------------------------

MCPToolResult MCPServer::monitorDelete(const Arguments& arguments) const {
    const std::string tool = "monitor_delete";
    // The id is read from "monitorId" alone; the "id" spelling that monitor_get takes is not read
    // for a deletion.
    auto id = stringValue(member(arguments, "monitorId"));
    if (!id) return R::failure(tool, usage("monitorId required"));
    auto result = backend.monitors().monitorDelete(*id);
    if (result.error) return R::failure<MonitorDeleteResult>(tool, *result.error, result, false);
    // A monitor that was not there is a success too, with deleted unset and "Monitor not found: "
    // in the summary. A failure is answered when the service reports an error.
    auto text = (result.deleted ? "Monitor deleted: " : "Monitor not found: ") + *id;
    return R::success<MonitorDeleteResult>(
        {.tool = tool, .phase = "ready", .data = std::move(result), .summary = text});
}

// ---- monitor_run -----------------------------------------------------------------------------

MCPToolResult MCPServer::monitorRun(const Arguments& arguments) const {
    const std::string tool = "monitor_run";
    // Tested before the id is required, so the history can be asked for without a monitor. Another
    // action word, or none, goes on to a real run.
    if (auto action = stringValue(member(arguments, "action"));
        action && lowercased(*action) == "history")
        return monitorRunListToolResult(arguments, tool);
    auto id = stringValue(member(arguments, "monitorId"));
    if (!id) return R::failure(tool, usage("monitorId required"));
    MonitorRunRequest request{};
    request.monitorId = *id;
    request.model = stringValue(member(arguments, "model"))
                        .value_or(std::string(GrokDefaults::defaultGrokModel));
    request.fresh = boolValue(member(arguments, "fresh")).value_or(false);
    // Fixed here and not read from the arguments: a client can ask for a fresh run but cannot
    // force one.
    request.force = false;
    // Runs that a process left running when it ended are settled before this one starts.
    backend.monitors().settleInterruptedRuns();
    // Blocks until the run has ended or has been stopped at the ceiling, so the server reads no
    // further message in the meantime.
    auto result = monitorRunWithCeiling(request);
    if (!result.success) {
        // A failed run may carry no error of its own; the catalogue entry then stands in, so that
        // the failure has a code.
        auto error = result.error.value_or(
            ErrorEnvelope::fromCatalog("X_SEARCH_ERROR", "Monitor run failed"));
        return R::failure<MonitorRunResult>(tool, error, result, false);
    }
    // The text reads the counts and leftovers out of the run, so it must be built before the
    // result is moved.
    auto text = "Monitor run: " + std::to_string(result.run.newPosts) + " new posts" +
                MonitorRunLeftovers::text(result.run);
    return R::success<MonitorRunResult>(
        {.tool = tool, .phase = "ready", .data = std::move(result), .summary = text});
}

MonitorRunResult MCPServer::placeholderRunResult(const std::string& monitorId, Timestamp now) {
    // The values are given by position, so a field added to or moved within MonitorRun must be
    // followed here. The id is made from the monitor's: m1 gives "run-timeout-m1" each time. This
    // run is built in memory for the answer and is not stored here.
    MonitorRun run{"run-timeout-" + monitorId,
                   monitorId,
                   now,
                   std::nullopt,
                   MonitorRunStatus::running,
                   "",
                   std::nullopt,
                   std::nullopt,
                   0,
                   0,
                   0,
                   {},
                   std::nullopt};
    return MonitorRunResult{true, std::move(run), {}, {}, {}, {}, std::nullopt};
}

MonitorRunResult MCPServer::monitorRunWithCeiling(const MonitorRunRequest& request) const {
    // The task keeps its own copies of the backend and the request. A packaged task also catches
    // what the run throws and holds it in the future; an exception leaving a bare thread function
    // would end the process.
    std::packaged_task<MonitorRunResult(std::stop_token)> task(
        [backend = backend, request](std::stop_token stop) {
            return backend.monitors().monitorRun(request, {}, stop);
        });
    // The future must be taken before the task is moved into the thread. The jthread then passes
    // its own stop token to the task, which is what lets request_stop reach the run.
    auto future = task.get_future();
    std::jthread runner(std::move(task));
    // The program's end stops the run as the ceiling does, but answers its real result.
    std::stop_callback onInterrupt(interrupt, [&runner] { runner.request_stop(); });
    // Fixed at this moment: a run that finishes just after the ceiling still counts as outlasted
    // and is answered with the placeholder.
    const bool outlasted = future.wait_for(monitorRunCeiling) != std::future_status::ready;
    // The run stops at its next search or judge step; its own record says it was cancelled.
    if (outlasted) runner.request_stop();
    // The run has ended before this method returns, even past the ceiling, so no run goes on
    // behind the next call. The wait here lasts until the run notices the stop.
    runner.join();
    if (outlasted) return placeholderRunResult(request.monitorId, backend.now());
    // The future is ready after the join, so this does not block. An exception thrown by the run
    // comes out here, on the calling thread, where handleCall turns it into an error reply.
    return future.get();
}

} // namespace quarry
