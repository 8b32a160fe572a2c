/*
 * Decides whether an empty feed needs a notice about an unfinished run, and words it. The runs are
 * scanned first for an error and a count of waiting posts; the error's code then picks the title,
 * and the count picks between two explanations. Without an error there is no notice.
 */
#include "Quarry/Monitors/UnfinishedRunNotice.h"

#include <algorithm>

namespace quarry {

namespace {

constexpr const char* cancelledCode = "RUN_CANCELLED";
constexpr const char* timeoutCode = "RUN_TIMEOUT";
constexpr const char* judgeCode = "RELEVANCE_JUDGE_FAILED";
constexpr const char* degradedCode = "JUDGE_DEGRADED";

std::int64_t waitingIn(const MonitorRun& run) {
    return run.postsUnjudged.value_or(0) + run.postsLeftForNextRun.value_or(0);
}

std::string postsWord(std::int64_t count) {
    return std::to_string(count) + (count == 1 ? " post" : " posts");
}

} // namespace

std::optional<UnfinishedRunNotice>
UnfinishedRunNotice::of(const std::optional<ErrorEnvelope>& sessionError,
                        const std::vector<MonitorRun>& latestRuns) {
    // A run on record speaks for itself; the window's failure only where none is.
    std::optional<ErrorEnvelope> error = latestRuns.empty() ? sessionError : std::nullopt;
    std::int64_t waiting = 0;
    bool judgeFailed = false;
    for (const auto& run : latestRuns) {
        // A run that ended well but left posts without a verdict did not finish its judging.
        const bool unjudged = run.postsUnjudged.value_or(0) > 0;
        // Posts merely left for the next run raise no notice by themselves, and a run skipped here
        // adds nothing to the waiting count.
        if (run.status != MonitorRunStatus::failed && !unjudged) continue;
        waiting += waitingIn(run);
        // The first run that gets this far supplies the error; later ones only add to the count.
        if (!error)
            error = run.errors.empty() ? ErrorEnvelope::plain("RUN_FAILED", "The run failed.", true)
                                       : run.errors.front();
        judgeFailed = judgeFailed || unjudged;
    }
    if (!error) return std::nullopt;
    const bool judging = judgeFailed || error->code == judgeCode || error->code == degradedCode;

    std::string happened;
    // Order matters: a timed-out run with unjudged posts reads "Run timed out", not "Judging
    // failed".
    if (error->code == cancelledCode)
        happened = "Run stopped";
    else if (error->code == timeoutCode)
        happened = "Run timed out";
    else if (judging)
        happened = "Judging failed";
    else
        happened = "Run failed";

    UnfinishedRunNotice out;
    out.waiting = waiting;
    // A timeout with 3 posts unjudged and 2 left over gives "Run timed out — 5 posts waiting".
    if (waiting > 0) {
        out.title = happened + " \u2014 " + postsWord(waiting) + " waiting";
        out.detail = std::string(waiting == 1 ? "It was found but not judged"
                                              : "They were found but not judged") +
                     ", so the next run picks " + (waiting == 1 ? "it" : "them") +
                     " up again. Retry runs it now.";
    } else {
        out.title = happened;
        out.detail = "It ended before it caught anything, so the empty feed says nothing about "
                     "your filters. Retry runs it again.";
    }
    return out;
}

} // namespace quarry
