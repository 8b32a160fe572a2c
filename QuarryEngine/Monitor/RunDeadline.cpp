/*
 * Reads a run's time limits from the settings file and enforces them from a watcher thread. The
 * run reports its progress through `touch`, `awaitAgent` and `refresh`, which move the stall clock
 * under the mutex; the watcher sleeps until the next moment a limit could pass. The caller's stop
 * and an expired limit both end in the same stop source, and only the limit leaves a reason in
 * `expired_`.
 */
#include "QuarryEngine/Monitor/RunDeadline.h"

#include <functional>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryEngine/Platform/Files.h"

namespace quarry {

namespace {

struct RunLimitsFile {
    std::optional<std::int64_t> runTimeoutSeconds;
    std::optional<std::int64_t> stallTimeoutSeconds;
};
QY_RECORD(RunLimitsFile, runTimeoutSeconds, stallTimeoutSeconds)

std::chrono::milliseconds checkedSeconds(const std::optional<std::int64_t>& given,
                                         std::int64_t fallback) {
    // A number out of range is not clamped but replaced: 3601 gives the default, 3600 is kept.
    // Each limit is checked on its own, so one bad value leaves the other in force.
    const bool inRange = given && *given >= 1 && *given <= RunLimits::longestSeconds;
    return std::chrono::seconds(inRange ? *given : fallback);
}

// "10 minutes", "90 seconds".
std::string spoken(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 != 0) return std::to_string(limit.count()) + " ms";
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    if (seconds >= 60 && seconds % 60 == 0)
        return std::to_string(seconds / 60) + (seconds == 60 ? " minute" : " minutes");
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

} // namespace

RunLimits RunLimits::load(const std::filesystem::path& supportFolder) {
    RunLimits limits;
    auto read = Files::read(supportFolder / "Settings" / "monitor-run.json");
    if (!read.ok()) return limits;
    auto file = CoreJSON::tryDecode<RunLimitsFile>(read.bytes);
    if (!file) return limits;
    limits.run = checkedSeconds(file->runTimeoutSeconds, defaultRunSeconds);
    limits.stall = checkedSeconds(file->stallTimeoutSeconds, defaultStallSeconds);
    return limits;
}

// A caller that has already stopped runs the `forward_` callback during this construction, so
// `source_` has to be declared before `forward_`.
RunDeadline::RunDeadline(const RunLimits& limits, std::stop_token caller)
    : limits_(limits), started_(std::chrono::steady_clock::now()),
      forward_(std::move(caller), std::function<void()>([this] { source_.request_stop(); })),
      lastOutput_(started_), watcher_([this](std::stop_token ended) { watch(std::move(ended)); }) {}

RunDeadline::~RunDeadline() {
    watcher_.request_stop();
    changed_.notify_all();
}

void RunDeadline::touch() {
    awaitAgent(true);
}

// Restarts the stall clock as well, so a step that begins to wait on the agent gets the full stall
// limit however long the step before it took.
void RunDeadline::awaitAgent(bool awaited) {
    std::lock_guard lock(mutex_);
    lastOutput_ = std::chrono::steady_clock::now();
    agentAwaited_ = awaited;
}

void RunDeadline::refresh() {
    std::lock_guard lock(mutex_);
    lastOutput_ = std::chrono::steady_clock::now();
}

std::optional<ErrorEnvelope> RunDeadline::expired() const {
    std::lock_guard lock(mutex_);
    return expired_;
}

void RunDeadline::watch(std::stop_token ended) {
    const auto runEnds = started_ + limits_.run;
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (ended.stop_requested() || source_.stop_requested()) return;
            const auto now = std::chrono::steady_clock::now();
            // Unawaited, the stall check comes back a stall limit later: a step may begin to
            // wait on the agent meanwhile.
            const auto stallEnds = lastOutput_ + limits_.stall;
            const bool stalled = agentAwaited_ && now >= stallEnds;
            // The overall limit is tested first, so it gives the reason when both have passed.
            if (now >= runEnds) {
                expired_ = ErrorEnvelope::fromCatalog(
                    "RUN_TIMEOUT", "The run took longer than its limit of " + spoken(limits_.run) +
                                       " and was stopped.");
                break;
            }
            if (stalled) {
                expired_ = ErrorEnvelope::fromCatalog(
                    "RUN_TIMEOUT", "The Grok agent gave no output for " + spoken(limits_.stall) +
                                       ", so the run was stopped.");
                break;
            }
            // Woken early only to end; a touch just moves the next check.
            const auto next = now >= stallEnds ? now + limits_.stall : stallEnds;
            changed_.wait_until(lock, ended, std::min(runEnds, next), [] { return false; });
        }
    }
    // Called after the lock is released, since stop callbacks run on this thread and one that asks
    // `expired` would block on the mutex. The reason is already set by then for whoever sees the
    // stop.
    source_.request_stop();
}

} // namespace quarry
