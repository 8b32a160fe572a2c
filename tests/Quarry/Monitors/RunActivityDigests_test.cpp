/*
 * Feeds hand-built lists of run events to the digest functions and compares the words and counts
 * that come back. Small builders make the events, and two tables pair them with expected results.
 * The first table covers what is drawn from a whole list: current step, joined thoughts, search
 * count, posts read and latest steps. The second covers how a single event is worded as a label
 * and a detail.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Quarry/Monitors/RunActivityDigests.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

// The counter is static, so sequence numbers keep rising across all tables in the process. A
// braced list evaluates its elements left to right, so events listed later in a case also carry
// higher numbers. Every event has the same timestamp, which leaves list position and sequence
// number as the only order.
RunActivityEvent event(ActivityKind kind, std::optional<std::string> leg, std::string detail,
                       std::optional<std::int64_t> completed = std::nullopt) {
    static std::int64_t seq = 0;
    std::optional<EventProgress> progress;
    // Tests whether a count was given, not its value: 0 still yields a progress of 0 out of 20,
    // while nullopt leaves the event with no progress at all. The table has a case that needs
    // both.
    if (completed) progress = EventProgress{*completed, 20};
    return RunActivityEvent{++seq,        Timestamp::fromSeconds(1000),
                            kind,         std::move(leg),
                            std::nullopt, std::move(detail),
                            std::nullopt, progress};
}

RunActivityEvent phase(std::string detail) {
    return event(ActivityKind::phaseChanged, std::nullopt, std::move(detail));
}
RunActivityEvent snippet(std::string leg, std::string detail) {
    return event(ActivityKind::legProgress, std::move(leg), std::move(detail));
}
RunActivityEvent searchDone(std::optional<std::int64_t> completed) {
    return event(ActivityKind::legDone, "search", "search done", completed);
}

// Cases are filled by position, so the field order matters. The two counts share a type, and
// swapping them would still compile.
struct DigestCase {
    const char* name;
    std::vector<RunActivityEvent> events;
    // Detail of the last event that is not a legProgress, or "Queued" when there is none, as with
    // three snippets alone.
    std::string currentStep;
    // Details of the legProgress events in order, joined by one space, whatever their leg and even
    // without one.
    std::string thoughts;
    // Counts only legProgress events whose leg is "search".
    std::int64_t searches;
    // The highest completed count among finished search legs: 12 and then 7 give 12, not 19. A
    // relevance leg that finished with 9 adds nothing.
    std::int64_t postsRead;
    // Oldest first, at most four, with repeats kept. Snippets take no place: phases 1 to 5 with
    // two snippets among them leave 2, 3, 4, 5.
    std::vector<std::string> recentSteps;
};

TEST(RunActivityDigests, DigestRecordedRuns) {
    const std::vector<DigestCase> cases{
        {"nothing yet", {}, "Queued", "", 0, 0, {}},
        {"three search snippets",
         {snippet("search", "Reading"), snippet("search", "Using x_search"),
          snippet("search", "Weighing")},
         "Queued",
         "Reading Using x_search Weighing",
         3,
         0,
         {}},
        {"the largest finished leg, not the sum",
         {phase("harvest"), snippet("search", "a"), searchDone(12), searchDone(7)},
         "search done",
         "a",
         1,
         12,
         {"harvest", "search done", "search done"}},
        {"one post read",
         {snippet("search", "a"), searchDone(1)},
         "search done",
         "a",
         1,
         1,
         {"search done"}},
        {"a finished leg without progress or with none read",
         {snippet("search", "a"), searchDone(std::nullopt), searchDone(0)},
         "search done",
         "a",
         1,
         0,
         {"search done", "search done"}},
        // The posts are counted even without any search snippet; the view hides them then.
        {"a finished leg alone", {searchDone(5)}, "search done", "", 0, 5, {"search done"}},
        {"relevance snippets are thoughts, not searches",
         {snippet("relevance", "judging"), event(ActivityKind::legDone, "relevance", "judged", 9)},
         "judged",
         "judging",
         0,
         0,
         {"judged"}},
        {"a search event of another kind or without a leg is no search",
         {event(ActivityKind::legStarted, "search", "started"),
          event(ActivityKind::legProgress, std::nullopt, "loose")},
         "started",
         "loose",
         0,
         0,
         {"started"}},
        {"a failure after progress is the current step",
         {phase("harvest"), snippet("search", "a"),
          event(ActivityKind::legFailed, "search", "Search failed: quota")},
         "Search failed: quota",
         "a",
         1,
         0,
         {"harvest", "Search failed: quota"}},
        {"only the last four steps",
         {phase("1"), phase("2"), snippet("search", "s"), phase("3"), phase("4"), phase("5"),
          snippet("search", "t")},
         "5",
         "s t",
         2,
         0,
         {"2", "3", "4", "5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runActivityCurrentStep(c.events), c.currentStep);
        EXPECT_EQ(runActivityThoughts(c.events), c.thoughts);
        EXPECT_EQ(runActivitySearchCount(c.events), c.searches);
        EXPECT_EQ(runActivityPostsRead(c.events), c.postsRead);
        std::vector<std::string> steps;
        // The function returns events, so their raw details are compared here; the wording of a
        // step is tested separately below.
        for (const auto& e : runActivityRecentSteps(c.events)) steps.push_back(e.detail);
        EXPECT_EQ(steps, c.recentSteps);
    }
}

TEST(RunActivityDigests, StepsReadAsWordsNotEventNames) {
    struct Case {
        RunActivityEvent event;
        std::string label, detail;
    };
    // A phase change is labelled "Run" and its known state words are reworded. Other kinds take
    // their label from the leg, with "Step" for an unknown one, and keep their detail: "running"
    // on a search leg stays "running".
    const std::vector<Case> cases{
        {phase("running"), "Run", "Started"},
        {phase("queued"), "Run", "Queued"},
        {phase("done"), "Run", "Done"},
        {phase("failed"), "Run", "Failed"},
        // A sentence of its own passes as it came.
        {phase("Another window is running this monitor."), "Run",
         "Another window is running this monitor."},
        {event(ActivityKind::legStarted, "operators", "Preparing X operators"), "Query",
         "Preparing X operators"},
        {event(ActivityKind::legDone, "search", "running"), "Search", "running"},
        {event(ActivityKind::legStarted, "relevance", "Judging 4 posts"), "Judging",
         "Judging 4 posts"},
        {event(ActivityKind::legStarted, "store", "Writing caught posts"), "Saving",
         "Writing caught posts"},
        {event(ActivityKind::legFailed, "somethingNew", "x"), "Step", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event.detail);
        EXPECT_EQ(runActivityStepLabel(c.event), c.label);
        EXPECT_EQ(runActivityStepDetail(c.event), c.detail);
    }
    // The current step passes through the same rewording, so the last phase, "running", comes out
    // as "Started".
    EXPECT_EQ(runActivityCurrentStep({phase("queued"), phase("running")}), "Started");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
