#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/Grok/GrokCallBudget.h"
#include "QuarryCore/Grok/GrokCallKind.h"
#include "QuarryCore/Grok/GrokCostEstimate.h"
#include "QuarryCore/Grok/GrokCostReport.h"
#include "QuarryCore/Grok/GrokHealthGateDecision.h"
#include "QuarryCore/Grok/GrokHealthSnapshot.h"
#include "QuarryCore/Grok/GrokHealthStatus.h"
#include "QuarryCore/Monitor/Monitor.h"
#include "QuarryCore/Run/MonitorRun.h"
#include "QuarryCore/Time/LocalCalendar.h"

namespace quarry {

// The day's Grok calls, the last success and failure, the circuit breaker and quota block, and
// the gate before each monitor run. The state is shared by every process through
// Settings/grok-health.json: each change and each gate decision holds an exclusive lock on the
// lock file beside it, re-reads the file, applies itself and writes the file atomically, so no
// process loses another's counts or erases its quota block.
// The record belongs to a support folder, not to a process: a backend makes one on its folder
// and hands it to the parts that count calls or ask the gate (the Grok gateway, X search, the
// runner, the scheduler); two records on one file agree, since each step reads the file afresh.
class GrokHealth {
public:
    // What the health record asks of the world; each has the production answer by default.
    struct Environment {
        std::function<Timestamp()> clock = [] { return Timestamp::now(); };
        // The user's calendar; absent: the system's zone.
        std::optional<LocalCalendar> calendar;
        // The user's calendar day: its start, and whether two times share one.
        std::function<Timestamp(Timestamp)> startOfDay;
        std::function<bool(Timestamp, Timestamp)> isSameDay;
        // A verified X API key is stored (asked of the X API credential store).
        std::function<bool()> hasVerifiedKey = [] { return false; };
        // Empty: grok-preferences.json beside the health file.
        std::filesystem::path preferencesFile;
    };

    // A harvest plan: newer than a post id, or a first window.
    struct Incremental {
        std::string sinceId;
    };
    struct Window {
        std::int64_t lookBackSeconds = 0;
    };
    using HarvestMode = std::variant<Incremental, Window>;

    static constexpr std::int64_t circuitQuotaFailureThreshold = 3;
    static constexpr double sustainedFailureNotifyInterval = 43200;
    static constexpr double livenessProbeInterval = 21600;
    static constexpr double livenessProbeBlockedInterval = 300;
    static constexpr double recentQuotaFailureWindow = 21600;
    static constexpr double xApiReadPriceUsd = 0.005;
    static constexpr std::int64_t catchUpAgeSeconds = 10800;
    static constexpr std::string_view refusedWithKey =
        "Grok credits are used up. Harvest can continue via your X API key when fallback mode is "
        "enabled.";

    // Loads the file (a fresh state when it is missing or unreadable); writes nothing.
    explicit GrokHealth(std::filesystem::path fileURL);
    GrokHealth(std::filesystem::path fileURL, Environment environment);
    // The record on the file in the support folder of `environment`, reading the preferences
    // beside it.
    static std::shared_ptr<GrokHealth> onSupportFolder(const QuarryEnvironment& environment);
    // Answers the verified-key question from now on: the X API vault sits above this folder, so
    // the program's composition hands its check in.
    void setVerifiedKeyQuestion(std::function<bool()> question);
    static std::filesystem::path defaultFile(const QuarryEnvironment& environment);
    // The file in the support folder `supportFolder`.
    static std::filesystem::path fileIn(const std::filesystem::path& supportFolder);
    // The Grok preferences this record reads (economy mode, the X API mode).
    const std::filesystem::path& preferencesFile() const { return env_.preferencesFile; }

    GrokHealthSnapshot currentSnapshot();
    GrokHealthSnapshot recordCall(GrokCallKind kind, std::int64_t promptChars,
                                  std::int64_t agentTurns);
    GrokHealthSnapshot recordAgentTurns(std::int64_t turns);
    GrokHealthSnapshot recordFailure(const ErrorEnvelope& error);
    GrokHealthSnapshot recordBilledSuccess();
    GrokHealthSnapshot recordSuccess() { return recordBilledSuccess(); }
    GrokHealthSnapshot recordXApiRead(std::int64_t postCount);
    GrokHealthSnapshot acknowledgeCircuitReset();

    GrokHealthGateDecision gateDecision(bool force, const GrokCallBudget& policy,
                                        const std::vector<MonitorRun>& recentRuns);
    GrokHealthStatus status(const std::vector<Monitor>& monitors,
                            const std::vector<MonitorRun>& recentRuns, Timestamp now);
    GrokCostReport costReport(const std::vector<Monitor>& monitors,
                              const std::vector<MonitorRun>& recentRuns, Timestamp now);
    GrokCostEstimate estimateCost(const std::vector<Monitor>& monitors) const;

    bool shouldNotifySustainedFailure(Timestamp now);
    bool shouldNotifyQuota(Timestamp now);
    void markSustainedFailureNotified(Timestamp now);
    void markQuotaNotified(Timestamp now);
    bool shouldRunLivenessProbe(Timestamp now, bool force);
    GrokHealthSnapshot markLivenessProbeStarted(Timestamp now);

    static std::int64_t runsPerDay(MonitorScheduleKind kind);
    static std::int64_t effectiveMaxRungs(const HarvestMode& mode, Timestamp now,
                                          const GrokCallBudget& policy);
    static bool recentQuotaLikeFailuresUnresolved(const std::vector<MonitorRun>& runs,
                                                  std::optional<Timestamp> lastSuccessAt,
                                                  Timestamp now, double within);
    static bool snapshotImpliesQuotaBlocked(const GrokHealthSnapshot& snapshot);
    // A recorded error that counts toward the quota block (after normalising).
    static bool isQuotaLike(const ErrorEnvelope& normalized);

private:
    // Under the process lock and the file lock: re-read, roll the day (unless told not to),
    // change, stamp and write. Returns the state after the change.
    GrokHealthSnapshot change(const std::function<void(GrokHealthSnapshot&)>& apply, bool roll,
                              std::optional<Timestamp> stamp = std::nullopt);
    // Under the same locks, without writing: the re-read, rolled state.
    GrokHealthSnapshot readRolled();
    void reloadLocked();
    void rollLocked(Timestamp now);
    std::filesystem::path lockFile() const;

    std::mutex lock_;
    // Guards `env_.hasVerifiedKey` alone, which is asked with and without `lock_` held.
    mutable std::mutex keyQuestionLock_;
    bool hasVerifiedKey() const;
    GrokHealthSnapshot snapshot_;
    std::filesystem::path fileURL_;
    Environment env_;
};

} // namespace quarry
