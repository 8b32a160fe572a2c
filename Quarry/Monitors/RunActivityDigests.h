#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QuarryCore/Run/RunActivityEvent.h"

namespace quarry {

// What a run's activity so far says, for the running views. Each is one pass over the events,
// which are in arrival order; streamed Grok snippets arrive as `legProgress` events.

// What a step is, in words: the leg's name ("Search", "Judging"), "Run" for a change of phase.
std::string runActivityStepLabel(const RunActivityEvent& event);
// What a step says, in words: a change of phase by its meaning ("Started", "Failed"), a leg's
// own line as it came.
std::string runActivityStepDetail(const RunActivityEvent& event);
// The words of the newest event that is not a streamed snippet; "Queued" when there is none.
std::string runActivityCurrentStep(const std::vector<RunActivityEvent>& events);
// The streamed snippets' details, oldest first, joined with one space.
std::string runActivityThoughts(const std::vector<RunActivityEvent>& events);
// Streamed snippets of search legs: one per search that is under way or was made.
std::int64_t runActivitySearchCount(const std::vector<RunActivityEvent>& events);
// The most posts any finished search leg read (a maximum: legs report running totals).
std::int64_t runActivityPostsRead(const std::vector<RunActivityEvent>& events);
// The last four events that are not streamed snippets, in order.
std::vector<RunActivityEvent> runActivityRecentSteps(const std::vector<RunActivityEvent>& events);

} // namespace quarry
