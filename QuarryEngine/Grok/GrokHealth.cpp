/*
 * Keeps daily counters, failure state and notification times in a JSON file shared between
 * processes, and decides from them whether a Grok call may go ahead. Writers go through change,
 * which rereads the file under its lock, applies one edit and writes the result back; readers
 * reload and roll the day in memory only. lock_ guards the snapshot and is taken before the file
 * lock, an order that new methods must keep. The gate and the status view weigh the same signals:
 * circuit, quota block, recent failed runs and daily budget.
 */
#include "QuarryEngine/Grok/GrokHealth.h"

#include <chrono>

#include "QuarryCore/Grok/GrokQuotaDetector.h"
#include "QuarryCore/Grok/HarvestFallbackStatus.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Post/Snowflake.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryCore/Time/LocalCalendar.h"
#include "QuarryEngine/Grok/GrokPreferences.h"
#include "QuarryEngine/Platform/FileLock.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/LockedFileUpdate.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "QuarryEngine/Platform/QuarryPaths.h"

namespace quarry {

namespace {

using namespace std::chrono_literals;
// Another process holds the file only for one read and one write.
constexpr auto fileLockLimit = 10s;

constexpr std::string_view refusedWithoutKey = GrokHealthStatus::pausedMessage;

} // namespace

std::filesystem::path GrokHealth::defaultFile(const QuarryEnvironment& environment) {
    return fileIn(QuarryPaths::support(environment));
}

std::filesystem::path GrokHealth::fileIn(const std::filesystem::path& supportFolder) {
    return supportFolder / "Settings" / "grok-health.json";
}

GrokHealth::GrokHealth(std::filesystem::path fileURL)
    : GrokHealth(std::move(fileURL), Environment{}) {}

GrokHealth::GrokHealth(std::filesystem::path fileURL, Environment environment)
    : fileURL_(std::move(fileURL)), env_(std::move(environment)) {
    // Without a given path the preferences are looked for beside the health file, so an instance
    // on another folder does not read the default preferences.
    if (env_.preferencesFile.empty())
        env_.preferencesFile = fileURL_.parent_path() / "grok-preferences.json";
    const LocalCalendar calendar =
        env_.calendar ? *env_.calendar : LocalCalendar::of(QuarryEnvironment());
    // Each function is filled in separately and holds its own copy of the calendar. A caller that
    // injects only one of the two must make it agree with the calendar used for the other.
    if (!env_.startOfDay)
        env_.startOfDay = [calendar](Timestamp t) { return calendar.startOfDay(t); };
    if (!env_.isSameDay)
        env_.isSameDay = [calendar](Timestamp a, Timestamp b) { return calendar.isSameDay(a, b); };
    // Set before the reload, so a missing or undecodable file leaves a usable snapshot. The clock
    // has no fallback here and must come with the Environment.
    snapshot_ = GrokHealthSnapshot::fresh(env_.clock());
    reloadLocked();
}

std::shared_ptr<GrokHealth> GrokHealth::onSupportFolder(const QuarryEnvironment& environment) {
    Environment world;
    world.preferencesFile = GrokPreferencesFile::defaultFile(environment);
    world.calendar = LocalCalendar::of(environment);
    return std::make_shared<GrokHealth>(defaultFile(environment), std::move(world));
}

void GrokHealth::setVerifiedKeyQuestion(std::function<bool()> question) {
    std::lock_guard guard(keyQuestionLock_);
    // An empty question is replaced by one that answers false, so not knowing counts as having no
    // key.
    env_.hasVerifiedKey = question ? std::move(question) : [] { return false; };
}

bool GrokHealth::hasVerifiedKey() const {
    std::function<bool()> question;
    {
        std::lock_guard guard(keyQuestionLock_);
        // Copied so that the question runs outside keyQuestionLock_; a slow answer then does not
        // hold up setVerifiedKeyQuestion.
        question = env_.hasVerifiedKey;
    }
    return question && question();
}

std::filesystem::path GrokHealth::lockFile() const {
    return LockedFileUpdate::lockPath(fileURL_);
}

// Leaves the snapshot in memory untouched when the file cannot be read or decoded. The caller
// holds lock_, except in the constructor, where no other thread can have the object yet.
void GrokHealth::reloadLocked() {
    auto read = Files::read(fileURL_);
    if (!read.ok()) return;
    if (auto decoded = CoreJSON::tryDecode<GrokHealthSnapshot>(read.bytes)) snapshot_ = *decoded;
}

// Clears only the daily counters. Circuit, quota block and failure counts live on past midnight,
// so a block from yesterday still holds today. Any different day triggers it, also an earlier one
// after the clock is set back.
void GrokHealth::rollLocked(Timestamp now) {
    if (env_.isSameDay(snapshot_.callsDayStart, now)) return;
    snapshot_.callsToday = 0;
    snapshot_.agentTurnsToday = 0;
    snapshot_.estimatedInputCharsToday = 0;
    snapshot_.xApiReadsToday = 0;
    snapshot_.xApiEstimatedUsdToday = 0;
    snapshot_.callsByKindToday.clear();
    snapshot_.callsDayStart = env_.startOfDay(now);
}

GrokHealthSnapshot GrokHealth::change(const std::function<void(GrokHealthSnapshot&)>& apply,
                                      bool roll, std::optional<Timestamp> stamp) {
    std::lock_guard guard(lock_);
    // Tells a callback that never ran from a write that failed after it ran. Without the flag, a
    // failed write would have its edit applied a second time below and be counted twice.
    bool applied = false;
    auto applyHere = [&] {
        auto now = stamp.value_or(env_.clock());
        if (roll) rollLocked(now);
        apply(snapshot_);
        snapshot_.updatedAt = now;
        applied = true;
    };
    // A failed write keeps the change in memory, the same as a lock not had, below.
    (void)LockedFileUpdate::apply(
        fileURL_,
        [&](const FileReadResult& current) -> std::optional<std::string> {
            // The file wins over memory, so that counts from several processes add up: with 7
            // calls in the file and 5 in memory, recordCall writes 8.
            if (current.ok()) {
                if (auto decoded = CoreJSON::tryDecode<GrokHealthSnapshot>(current.bytes))
                    snapshot_ = *decoded;
            }
            applyHere();
            return CoreJSON::encode(snapshot_);
        },
        Files::regularMode, fileLockLimit);
    // Without the lock another process may be writing; this change then stays in memory.
    if (!applied) {
        applyHere();
        QYLog::shared().log("grok", "health file lock unavailable; change kept in memory");
    }
    return snapshot_;
}

// The rolled counters are not written back; the next change that rolls does that. If the file lock
// cannot be had, the answer comes from memory.
GrokHealthSnapshot GrokHealth::readRolled() {
    std::lock_guard guard(lock_);
    {
        auto fileLock = FileLock::acquire(lockFile(), fileLockLimit);
        if (fileLock.ok()) reloadLocked();
    }
    rollLocked(env_.clock());
    return snapshot_;
}

GrokHealthSnapshot GrokHealth::currentSnapshot() {
    return readRolled();
}

GrokHealthSnapshot GrokHealth::recordCall(GrokCallKind kind, std::int64_t promptChars,
                                          std::int64_t agentTurns) {
    return change(
        [&](GrokHealthSnapshot& s) {
            s.callsToday += 1;
            // A call counts as at least one turn: 0 turns reported adds one call and one turn, 4
            // turns adds one call and four turns.
            s.agentTurnsToday += std::max<std::int64_t>(agentTurns, 1);
            s.callsByKindToday[std::string(rawValue(kind))] += 1;
            if (promptChars > 0) s.estimatedInputCharsToday += promptChars;
        },
        true);
}

// Adds turns without counting a call, for turns that belong to no new recordCall. Zero or less
// still adds one.
GrokHealthSnapshot GrokHealth::recordAgentTurns(std::int64_t turns) {
    return change(
        [&](GrokHealthSnapshot& s) { s.agentTurnsToday += std::max<std::int64_t>(turns, 1); },
        true);
}

// Code and message are joined and lowercased before matching, so a quota phrase in either one is
// enough.
bool GrokHealth::isQuotaLike(const ErrorEnvelope& normalized) {
    return normalized.code == GrokQuotaDetector::normalizedCode ||
           GrokQuotaDetector::matchesQuota(
               Text::lowercased(normalized.code + " " + normalized.message));
}

GrokHealthSnapshot GrokHealth::recordFailure(const ErrorEnvelope& error) {
    auto normalized = GrokQuotaDetector::normalized(error);
    return change(
        [&](GrokHealthSnapshot& s) {
            auto now = env_.clock();
            s.consecutiveFailures += 1;
            s.lastFailureAt = now;
            s.lastFailureCode = normalized.code;
            s.lastFailureMessage = normalized.message;
            if (isQuotaLike(normalized)) {
                s.quotaBlocked = true;
                // Only clearFailureState sets this back to zero, so quota failures add up even
                // with other kinds of failure between them. The block itself starts with the first
                // one, before the circuit opens.
                s.consecutiveQuotaFailures += 1;
                if (s.consecutiveQuotaFailures >= circuitQuotaFailureThreshold) {
                    s.circuitOpen = true;
                    // Keeps the time of the first opening; further failures while the circuit is
                    // open do not move it.
                    if (!s.circuitOpenedAt) s.circuitOpenedAt = now;
                }
            }
        },
        true);
}

namespace {

// A success and an acknowledged reset both close the circuit and lift the quota block.
void clearFailureState(GrokHealthSnapshot& s) {
    s.circuitOpen = false;
    s.quotaBlocked = false;
    s.consecutiveFailures = 0;
    s.consecutiveQuotaFailures = 0;
    s.circuitOpenedAt.reset();
}

} // namespace

GrokHealthSnapshot GrokHealth::recordBilledSuccess() {
    return change(
        [&](GrokHealthSnapshot& s) {
            clearFailureState(s);
            // Both quota checks compare failures with this time, so a success makes earlier
            // failures count as resolved.
            s.lastSuccessAt = env_.clock();
        },
        true);
}

GrokHealthSnapshot GrokHealth::acknowledgeCircuitReset() {
    return change([&](GrokHealthSnapshot& s) { clearFailureState(s); }, true);
}

GrokHealthSnapshot GrokHealth::recordXApiRead(std::int64_t postCount) {
    return change(
        [&](GrokHealthSnapshot& s) {
            s.xApiReadsToday += std::max<std::int64_t>(postCount, 0);
            // Worked out from the day's total instead of added up, so rounding errors do not
            // gather over many small reads.
            s.xApiEstimatedUsdToday = static_cast<double>(s.xApiReadsToday) * xApiReadPriceUsd;
        },
        true);
}

// The runs may come in any order, since the latest matching failure is searched for. Only a run's
// first error is judged, at its finish time or, if it has none, its start time.
bool GrokHealth::recentQuotaLikeFailuresUnresolved(const std::vector<MonitorRun>& runs,
                                                   std::optional<Timestamp> lastSuccessAt,
                                                   Timestamp now, double within) {
    auto cutoff = Timestamp::fromSecondsSince1970(now.secondsSince1970() - within);
    std::optional<Timestamp> latest;
    for (const auto& run : runs) {
        if (run.status != MonitorRunStatus::failed || run.errors.empty()) continue;
        auto at = run.finishedAt.value_or(run.startedAt);
        // The edge of the window still counts: with now at 1000 s and a window of 300 s, a failure
        // at 700 s is kept and one at 699 s is skipped.
        if (at < cutoff) continue;
        if (!isQuotaLike(GrokQuotaDetector::normalized(run.errors.front()))) continue;
        if (!latest || *latest < at) latest = at;
    }
    if (!latest) return false;
    if (!lastSuccessAt) return true;
    // A tie stays unresolved: a failure at 800 s is cleared by a success at 801 s, not by one at
    // 800 s.
    return !(*latest < *lastSuccessAt);
}

// Judges the recorded last failure with the same tie rule, but without a time window: with no
// later success it counts however old it is.
bool GrokHealth::snapshotImpliesQuotaBlocked(const GrokHealthSnapshot& s) {
    return s.lastFailureCode == GrokQuotaDetector::normalizedCode && s.lastFailureAt &&
           (!s.lastSuccessAt || !(*s.lastFailureAt < *s.lastSuccessAt));
}

GrokHealthGateDecision GrokHealth::gateDecision(bool force, const GrokCallBudget& policy,
                                                const std::vector<MonitorRun>& recentRuns) {
    std::lock_guard guard(lock_);
    // Held until the method returns, unlike in readRolled, so other processes wait while the
    // preferences are read and the key question is asked.
    auto fileLock = FileLock::acquire(lockFile(), fileLockLimit);
    if (fileLock.ok()) reloadLocked();
    auto now = env_.clock();
    rollLocked(now);
    // Comes after the reload and the roll, so a forced call also gets back a current snapshot.
    if (force) return {true, std::nullopt, snapshot_};
    auto prefs = GrokPreferencesFile::load(env_.preferencesFile);
    // Asked while lock_ is held, so the question must not call back into methods of this object
    // that take that lock.
    bool key = hasVerifiedKey();
    bool quotaRuns = recentQuotaLikeFailuresUnresolved(recentRuns, snapshot_.lastSuccessAt, now,
                                                       recentQuotaFailureWindow);
    bool blocked = snapshot_.circuitOpen || snapshot_.quotaBlocked || quotaRuns ||
                   snapshotImpliesQuotaBlocked(snapshot_);
    // A budget of zero or less means no limit. Reaching the budget is enough: with 50, a call
    // passes at 49 turns and is over budget at 50.
    bool overBudget =
        policy.dailyCallBudget > 0 && snapshot_.effectiveBillableTurns() >= policy.dailyCallBudget;
    if (!blocked && !overBudget) return {true, std::nullopt, snapshot_};
    // A verified key lifts both the block and the budget limit, unless the preferences disable the
    // X API.
    if (key && prefs.xApiMode != XAPIMode::disabled) return {true, std::nullopt, snapshot_};
    return {false, std::string(key ? refusedWithKey : refusedWithoutKey), snapshot_};
}

GrokCostEstimate GrokHealth::estimateCost(const std::vector<Monitor>& monitors) const {
    auto policy =
        GrokPreferencesFile::resolved(GrokPreferencesFile::currentBudget(), env_.preferencesFile);
    return GrokCostEstimate::make(monitors,
                                  GrokPreferencesFile::load(env_.preferencesFile).economyMode,
                                  policy.catchUpMaxRungs);
}

GrokHealthStatus GrokHealth::status(const std::vector<Monitor>& monitors,
                                    const std::vector<MonitorRun>& recentRuns, Timestamp now) {
    // Works on a copy from here on, with lock_ released, so the preference reads and the key
    // question do not hold up other callers.
    auto snapshot = readRolled();
    auto estimate = estimateCost(monitors);
    auto prefs = GrokPreferencesFile::load(env_.preferencesFile);
    bool key = hasVerifiedKey();
    auto policy =
        GrokPreferencesFile::resolved(GrokPreferencesFile::currentBudget(), env_.preferencesFile);
    bool quotaRuns = recentQuotaLikeFailuresUnresolved(recentRuns, snapshot.lastSuccessAt, now,
                                                       recentQuotaFailureWindow);
    bool grokBlocked = snapshot.circuitOpen || snapshot.quotaBlocked || quotaRuns ||
                       snapshotImpliesQuotaBlocked(snapshot);
    // The same limit as in gateDecision, written the other way round. The two must change
    // together, or the status would disagree with what the gate does.
    bool budgetExceeded =
        policy.dailyCallBudget >= 1 && snapshot.effectiveBillableTurns() >= policy.dailyCallBudget;
    bool grokAvailable = !grokBlocked && !budgetExceeded;
    auto fallback = HarvestFallbackStatus::make(grokAvailable, key, prefs.xApiMode);
    auto status = GrokHealthStatus::make(std::move(snapshot), std::move(estimate),
                                         prefs.economyMode, quotaRuns, std::move(fallback));
    // Replaces a message only where there is one, so a state without a message stays silent.
    if (status.userMessage && key) status.userMessage = std::string(refusedWithKey);
    return status;
}

GrokCostReport GrokHealth::costReport(const std::vector<Monitor>& monitors,
                                      const std::vector<MonitorRun>& recentRuns, Timestamp now) {
    auto s = status(monitors, recentRuns, now);
    auto policy =
        GrokPreferencesFile::resolved(GrokPreferencesFile::currentBudget(), env_.preferencesFile);
    return GrokCostReport{s.snapshot, s.estimate, s.economyMode, policy.summary()};
}

std::int64_t GrokHealth::runsPerDay(MonitorScheduleKind kind) {
    // Integer division drops the remainder: 10 calls a day at 3 calls a run would give 3 runs.
    return GrokCostEstimate::callsPerDay(kind) / GrokCostEstimate::steadyCallsPerRun;
}

std::int64_t GrokHealth::effectiveMaxRungs(const HarvestMode& mode, Timestamp now,
                                           const GrokCallBudget& policy) {
    if (std::holds_alternative<Window>(mode)) return policy.maxFirstRunCalls;
    auto created = Snowflake::timestampMs(std::get<Incremental>(mode).sinceId);
    // An id that yields no time gives no age to judge by, so the normal limit applies.
    if (!created) return policy.maxRungsPerRun;
    // Microseconds become milliseconds to match the id's time, and the difference becomes seconds:
    // now at 5,000,000 ms and a post at 2,000,000 ms give an age of 3,000 s.
    auto age = (now.microsecondsSince1970() / 1000 - *created) / 1000;
    // The smaller limit wins, so catching up cannot exceed a normal run: 8 against 5 gives 5.
    if (age > catchUpAgeSeconds) return std::min(policy.catchUpMaxRungs, policy.maxRungsPerRun);
    return policy.maxRungsPerRun;
}

bool GrokHealth::shouldNotifySustainedFailure(Timestamp now) {
    auto s = readRolled();
    auto longAgo = [&](const std::optional<Timestamp>& t) {
        // A time never set counts as long ago, so three failures with no success on record are
        // enough for a first notice.
        return !t || now.secondsSince(*t) >= sustainedFailureNotifyInterval;
    };
    return s.consecutiveFailures >= 3 && longAgo(s.lastSuccessAt) &&
           longAgo(s.sustainedFailureNotifiedAt);
}

// Needs no day roll, because the fields it reads are not among those that rollLocked clears. It
// does not record the notice; markQuotaNotified does.
bool GrokHealth::shouldNotifyQuota(Timestamp now) {
    std::lock_guard guard(lock_);
    {
        auto fileLock = FileLock::acquire(lockFile(), fileLockLimit);
        if (fileLock.ok()) reloadLocked();
    }
    return snapshot_.quotaBlocked &&
           (!snapshot_.quotaNotifiedAt ||
            now.secondsSince(*snapshot_.quotaNotifiedAt) >= sustainedFailureNotifyInterval);
}

void GrokHealth::markSustainedFailureNotified(Timestamp now) {
    // Passes the caller's time as the stamp, so the stored time is the one the next interval is
    // measured from, and leaves the daily counters alone.
    change([&](GrokHealthSnapshot& s) { s.sustainedFailureNotifiedAt = now; }, false, now);
}

void GrokHealth::markQuotaNotified(Timestamp now) {
    change([&](GrokHealthSnapshot& s) { s.quotaNotifiedAt = now; }, false, now);
}

bool GrokHealth::shouldRunLivenessProbe(Timestamp now, bool force) {
    if (force) return true;
    auto prefs = GrokPreferencesFile::load(env_.preferencesFile);
    // With the X API always used and a key at hand, no probe is due unless forced.
    if (prefs.xApiMode == XAPIMode::always && hasVerifiedKey()) return false;
    auto s = readRolled();
    // Either sign of a quota block selects the blocked interval, by the same two tests that help
    // close the gate.
    double interval = (s.quotaBlocked || snapshotImpliesQuotaBlocked(s))
                          ? livenessProbeBlockedInterval
                          : livenessProbeInterval;
    return !s.lastLivenessProbeAt || now.secondsSince(*s.lastLivenessProbeAt) >= interval;
}

GrokHealthSnapshot GrokHealth::markLivenessProbeStarted(Timestamp now) {
    // Unlike the two notification marks, this one rolls the day too, judged by the caller's time
    // and not by the clock.
    return change([&](GrokHealthSnapshot& s) { s.lastLivenessProbeAt = now; }, true, now);
}

} // namespace quarry
