#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "QuarryCore/Error/ErrorEnvelope.h"

namespace quarry {

// How long one monitor run may take: as a whole, and without any output from the Grok agent
// (or any step of the run) before it counts as stalled.
struct RunLimits {
    static constexpr std::int64_t defaultRunSeconds = 600;
    static constexpr std::int64_t defaultStallSeconds = 180;
    static constexpr std::int64_t longestSeconds = 3600;

    std::chrono::milliseconds run = std::chrono::seconds(defaultRunSeconds);
    std::chrono::milliseconds stall = std::chrono::seconds(defaultStallSeconds);

    // Settings/monitor-run.json under the support folder ({"runTimeoutSeconds": 600,
    // "stallTimeoutSeconds": 180}); a missing or unreadable file, a missing key or a number
    // outside 1 to 3600 reads as the default.
    static RunLimits load(const std::filesystem::path& supportFolder);
};

// Watches one run against its limits. Its token stops when the caller's does, when the run has
// taken longer than its limit, or when an agent that is awaited has given no output for the
// stall limit; `expired` then says which, in words for the run's record. A step with no agent
// to wait for (a judge server with its own deadline) is held to the overall limit only.
class RunDeadline {
public:
    RunDeadline(const RunLimits& limits, std::stop_token caller);
    ~RunDeadline();
    RunDeadline(const RunDeadline&) = delete;
    RunDeadline& operator=(const RunDeadline&) = delete;

    std::stop_token token() const { return source_.get_token(); }
    // The agent gave output: it is awaited, from now.
    void touch();
    // A step of the run began; whether it waits on an agent.
    void awaitAgent(bool awaited);
    // The run showed a sign of life; whether an agent is awaited stays as it was.
    void refresh();
    // Why the run was stopped by a limit; none while it runs, or when the caller stopped it.
    std::optional<ErrorEnvelope> expired() const;

private:
    void watch(std::stop_token ended);

    const RunLimits limits_;
    const std::chrono::steady_clock::time_point started_;
    std::stop_source source_;
    std::stop_callback<std::function<void()>> forward_;
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::chrono::steady_clock::time_point lastOutput_;
    bool agentAwaited_ = false;
    std::optional<ErrorEnvelope> expired_;
    // Last, so that it starts once everything it reads is set and stops before they go.
    std::jthread watcher_;
};

} // namespace quarry
