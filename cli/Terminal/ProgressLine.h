#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "QuarryCore/Run/RunActivityEvent.h"
#include "cli/Options.h"

namespace quarry {

// One line on standard error, rewritten in place while a long command runs: the phase, the
// searches done of those planned, the posts judged and the seconds gone. Only on a terminal;
// the line is cleared when the command ends, so its own output starts on a clean line.
class ProgressLine {
public:
    /// What the line counts beside its phase and seconds: a monitor run's searches and judged
    /// posts, a job's search legs finished of those started, or nothing.
    enum class Counts { searchesAndJudged, searchLegs, none };

    /// Shown only when `shown` (standard error is a terminal and the output is not JSON);
    /// `phase` stands until the activity names another.
    ProgressLine(std::string label, bool shown, Counts counts = Counts::searchesAndJudged,
                 std::string phase = "starting");
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    /// Whether a command with these options on this process's streams shows one: on a
    /// terminal, without "--json" or "--quiet".
    static bool wanted(const Options& options);

    /// The run's activity as it happens; safe from any thread.
    void onActivity(const RunActivityEvent& event);
    /// The same as a callback for the runners.
    std::function<void(const RunActivityEvent&)> activity();

    /// The line as it would be drawn now (for a test of the wording).
    std::string text() const;

private:
    void draw();
    std::string textLocked() const;

    const std::string label_;
    const bool shown_;
    const Counts counts_;
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool ending_ = false;
    std::string phase_;
    std::optional<std::int64_t> searchesDone_;
    std::optional<std::int64_t> searchesPlanned_;
    std::int64_t judged_ = 0;
    std::jthread ticker_;
};

} // namespace quarry
