/*
 * Boils a run's list of activity events down to short texts and counts, keeping no state between
 * calls. The split is by kind: leg-progress events are snippets, which feed the thoughts and the
 * search count, while the other kinds supply the current step and the recent steps. Results depend
 * on list order, so callers must pass the events oldest first.
 */
#include "Quarry/Monitors/RunActivityDigests.h"

#include <algorithm>
#include <functional>
#include <map>

namespace quarry {

namespace {

bool isSnippet(const RunActivityEvent& e) {
    return e.kind == ActivityKind::legProgress;
}
bool isSearch(const RunActivityEvent& e) {
    return e.legKind && *e.legKind == "search";
}

} // namespace

std::string runActivityStepLabel(const RunActivityEvent& event) {
    static const std::map<std::string, std::string, std::less<>> legs{
        {"operators", "Query"}, {"search", "Search"}, {"relevance", "Judging"},
        {"store", "Saving"},    {"grok", "Grok"},     {"monitor", "Monitor"}};
    if (!event.legKind) return "Run";
    const auto found = legs.find(*event.legKind);
    // A leg kind missing from the table still gets a label instead of an empty one.
    return found == legs.end() ? "Step" : found->second;
}

std::string runActivityStepDetail(const RunActivityEvent& event) {
    if (event.kind != ActivityKind::phaseChanged) return event.detail;
    // The phases the runner names by a word of its own; a sentence passes as it is.
    static const std::map<std::string, std::string, std::less<>> phases{
        {"queued", "Queued"}, {"running", "Started"}, {"done", "Done"}, {"failed", "Failed"}};
    const auto found = phases.find(event.detail);
    return found == phases.end() ? event.detail : found->second;
}

std::string runActivityCurrentStep(const std::vector<RunActivityEvent>& events) {
    // Walking from the back lets the scan stop at the newest step.
    for (auto it = events.rbegin(); it != events.rend(); ++it)
        if (!isSnippet(*it)) return runActivityStepDetail(*it);
    return "Queued";
}

std::string runActivityThoughts(const std::vector<RunActivityEvent>& events) {
    std::string out;
    bool first = true;
    for (const auto& e : events) {
        if (!isSnippet(e)) continue;
        // The space hangs on a flag, not on out being empty, so an empty first detail still counts
        // as a part.
        if (!first) out += ' ';
        out += e.detail;
        first = false;
    }
    return out;
}

std::int64_t runActivitySearchCount(const std::vector<RunActivityEvent>& events) {
    return std::ranges::count_if(events, [](const auto& e) { return isSnippet(e) && isSearch(e); });
}

std::int64_t runActivityPostsRead(const std::vector<RunActivityEvent>& events) {
    std::int64_t most = 0;
    // Reports of 20, 40 and 35 give 40; adding them would count the same posts again.
    for (const auto& e : events)
        if (e.kind == ActivityKind::legDone && isSearch(e) && e.progress)
            most = std::max(most, e.progress->completed);
    return most;
}

std::vector<RunActivityEvent> runActivityRecentSteps(const std::vector<RunActivityEvent>& events) {
    std::vector<RunActivityEvent> steps;
    for (const auto& e : events)
        if (!isSnippet(e)) steps.push_back(e);
    // Six steps lose their first two. The size check matters because end() - 4 would lie before
    // the start of a shorter vector.
    if (steps.size() > 4) steps.erase(steps.begin(), steps.end() - 4);
    return steps;
}

} // namespace quarry
