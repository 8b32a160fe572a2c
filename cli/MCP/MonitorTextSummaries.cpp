/*
 * Turns monitor results into single lines of text, with fields separated by "; ". Everything
 * printed comes from the result and arguments passed in, and nothing is kept between calls. The
 * style changes only labels and some punctuation, through pick(), so both styles carry the same
 * values. The monitor and template lists share idNameList, which names every entry, while runs,
 * posts and unseen counts name at most listedCap entries. Monitor names go through oneLine on
 * their way into the text.
 */
#include "cli/MCP/MonitorTextSummaries.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "QuarryCore/JSON/Enum.h"
#include "QuarryCore/Text/Text.h"
#include "cli/Terminal/TerminalText.h"

namespace quarry::MonitorTextSummaries {
using namespace Text;

namespace {

// Limits the entries spelled out, not the totals. With 12 runs, runList prints ": 12" and then
// only the first 8.
constexpr std::size_t listedCap = 8;

// Gives back a bare C string, so a caller must have a std::string on one side of the first +. That
// is why several callers wrap the call in std::string(...).
const char* pick(MonitorTextSummaryStyle style, const char* commandLine, const char* mcpHost) {
    return style == MonitorTextSummaryStyle::commandLine ? commandLine : mcpHost;
}

std::string flag(bool b) {
    return b ? "true" : "false";
}

// Absent, empty and whitespace-only operators all count as "runtime-composed". A stored value of
// two spaces is therefore reported the same way as no value.
std::string operatorMode(const std::optional<std::string>& operators) {
    return operators && !trimWhitespaceAndNewlines(*operators).empty() ? "stored"
                                                                       : "runtime-composed";
}

// A stored name on its one line: an older build saved names with line breaks unchecked.
std::string oneLine(const std::string& name) {
    return TerminalText::printable(name);
}

// Starts with its own space so it can be joined straight to a label: "runs" with id m1 becomes
// "runs for m1". Without an id the label stays as it is.
std::string forSuffix(const std::optional<std::string>& monitorId) {
    return monitorId ? " for " + *monitorId : "";
}

// Builds the lead, the count and then one piece for each entry, in the container's order and
// without a cap. Two monitors give "monitors: 2; m1=Leads; m2=Jobs". The item callback supplies
// the text after each "; ".
template <class Items, class Item>
std::string idNameList(const std::string& lead, const Items& items, Item item) {
    if (items.empty()) return lead + ": 0; none";
    std::string out = lead + ": " + std::to_string(items.size());
    for (const auto& entry : items) out += "; " + item(entry);
    return out;
}

} // namespace

std::string list(const MonitorListResult& result, MonitorTextSummaryStyle style) {
    return idNameList(pick(style, "monitors", "Monitors"), result.monitors,
                      [](const Monitor& m) { return m.id + "=" + oneLine(m.name); });
}

std::string templateList(const MonitorTemplateListResult& result, MonitorTextSummaryStyle style) {
    return idNameList(pick(style, "monitor templates", "Monitor templates"), result.templates,
                      [](const MonitorTemplate& t) { return t.id + "=" + t.name; });
}

std::string draft(const MonitorDraftResult& result, MonitorTextSummaryStyle style) {
    // Both halves are needed, since the name is read from the draft and the other fields from the
    // create request. If either is absent, only the failure text is returned.
    if (!result.draft || !result.createRequest)
        return pick(style, "monitor draft failed", "Monitor draft failed");
    const auto& request = *result.createRequest;
    return std::string(pick(style, "monitor draft: ", "Monitor draft: ")) +
           oneLine(result.draft->name) + "; find=" + request.find +
           "; schedule=" + std::string(rawValue(request.schedule.kind)) +
           "; operators=" + operatorMode(request.operators) + "; notify=" + flag(request.notify);
}

std::string mutation(const MonitorMutationResult& result, const std::string& verb,
                     MonitorTextSummaryStyle style) {
    const auto& m = result.monitor;
    std::string out = std::string(pick(style, "monitor ", "Monitor ")) + verb + ": " + m.id +
                      "; revision=" + std::to_string(m.revision) + "; name=" + oneLine(m.name) +
                      "; live=" + flag(m.live) +
                      "; schedule=" + std::string(rawValue(m.schedule.kind)) +
                      "; operators=" + operatorMode(m.operators) + "; notify=" + flag(m.notify) +
                      "; email=" + std::string(rawValue(m.effectiveEmailDelivery()));
    // The template appears only when the result names one.
    if (result.templateId) out += "; template=" + *result.templateId;
    // The optional flag has three outcomes: true adds "write=created", false adds "write=updated",
    // and absent adds nothing.
    if (result.created) out += *result.created ? "; write=created" : "; write=updated";
    return out;
}

std::string get(const MonitorGetResult& result, const std::string& fallbackId,
                MonitorTextSummaryStyle style) {
    // A result without a monitor still gives a full line, using the caller's id and revision 0, so
    // the shape of the line doesn't change.
    const std::string id = result.monitor ? result.monitor->id : fallbackId;
    const std::int64_t revision = result.monitor ? result.monitor->revision : 0;
    std::string lastRun = "lastRun=none";
    if (const auto& run = result.lastRunSummary)
        lastRun = "lastRun=" + run->id + "/" + std::string(rawValue(run->status)) +
                  "/new=" + std::to_string(run->newPosts);
    // The styles differ in the separator as well as the capital: "monitor m1; revision=3" against
    // "Monitor m1: revision=3".
    return std::string(pick(style, "monitor ", "Monitor ")) + id +
           pick(style, "; revision=", ": revision=") + std::to_string(revision) +
           "; caughtPosts=" + std::to_string(result.caughtPostCount) +
           "; unseen=" + std::to_string(result.unseenCount) +
           "; recentRuns=" + std::to_string(result.recentRunCount) + "; " + lastRun;
}

std::string runList(const MonitorRunListResult& result, const std::optional<std::string>& monitorId,
                    MonitorTextSummaryStyle style) {
    std::string out = pick(style, "runs", "Monitor runs") + forSuffix(monitorId);
    // An empty list ends here with "none" and prints no zero count, unlike idNameList.
    if (result.runs.empty()) return out + ": none";
    out += ": " + std::to_string(result.runs.size());
    // Takes runs in the order given, without sorting, so the result's order decides which ones are
    // named once there are more than listedCap.
    for (std::size_t i = 0; i < result.runs.size() && i < listedCap; ++i) {
        const auto& run = result.runs[i];
        out += "; " + run.id + "=" + std::string(rawValue(run.status)) +
               "/new=" + std::to_string(run.newPosts);
    }
    return out;
}

std::string feed(const MonitorFeedResult& result, const std::optional<std::string>& monitorId,
                 MonitorTextSummaryStyle style) {
    std::string out = pick(style, "posts", "Monitor feed") + forSuffix(monitorId);
    if (result.cards.empty()) {
        out += ": none";
    } else {
        // Two cards read "posts: 2; postIds=a, b" on the command line and "Monitor feed: 2 cards;
        // postIds=a, b" for the MCP host. The ids are split by commas because they form the value
        // of one field.
        out +=
            ": " + std::to_string(result.cards.size()) + pick(style, "", " cards") + "; postIds=";
        for (std::size_t i = 0; i < result.cards.size() && i < listedCap; ++i)
            out += (i ? ", " : "") + result.cards[i].postId;
    }
    // Written for an empty feed too, since the unseen count comes from the result and not from the
    // cards listed.
    out += "; unseen=" + std::to_string(result.unseenCount);
    // Tests whether the value is present, not whether it is above zero, so a present 0 is still
    // printed.
    if (result.unseenAll) out += "; unseenAll=" + std::to_string(*result.unseenAll);
    if (result.page.totalAvailable >= 1)
        out += "; showing " + std::to_string(result.page.showing) + " of " +
               std::to_string(result.page.totalAvailable);
    return out;
}

std::string unseenCounts(const MonitorUnseenCountsResult& result, MonitorTextSummaryStyle style) {
    std::vector<std::pair<std::string, std::int64_t>> kept;
    // Monitors with nothing unseen are dropped before the cap is applied, so they can't take up
    // one of the listed places.
    for (const auto& [id, count] : result.byMonitor)
        if (count >= 1) kept.emplace_back(id, count);
    // Largest count first, with ties in id order. Sorting must come before the cap so that the
    // largest counts are the ones kept: b=2, a=2, c=5 is printed as c=5; a=2; b=2.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    std::string out = std::string(pick(style, "unseen", "Monitor unseen")) +
                      ": All=" + std::to_string(result.all);
    // The "All" figure is taken from the result, not summed from the entries, so it is printed
    // even when no single monitor has a count to show.
    if (kept.empty()) return out + "; none";
    for (std::size_t i = 0; i < kept.size() && i < listedCap; ++i)
        out += "; " + kept[i].first + "=" + std::to_string(kept[i].second);
    return out;
}

} // namespace quarry::MonitorTextSummaries
