#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryCore/Run/RunActivityEvent.h"
#include "QuarryEngine/Grok/ACPTurnEvent.h"

namespace quarry {

// Numbers, stamps, shortens and keeps the activity events of one monitor run, and hands each to
// the caller's callback. Numbering and keeping happen in one step under the recorder's lock, so
// numbers never repeat and the kept list is in number order whichever thread reports; the
// callback is called after that step, outside the lock, and the reporter waits for it.
class MonitorRunActivityRecorder {
public:
    using Callback = std::function<void(const RunActivityEvent&)>;
    using Clock = std::function<Timestamp()>;

    static constexpr std::size_t maxDetailCharacters = 240;

    // Told of every step the run records (`fromAgent` false, with its kind and leg) and of every
    // Grok turn event, answer pieces included (`fromAgent` true), as it comes: the run is alive.
    using Heartbeat = std::function<void(bool fromAgent, ActivityKind kind,
                                         const std::optional<std::string>& legKind)>;

    // `scope` is the run scope every event carries; an empty callback is none.
    explicit MonitorRunActivityRecorder(
        std::string scope, Callback activity = {}, Clock clock = [] { return Timestamp::now(); },
        Heartbeat heartbeat = {});
    MonitorRunActivityRecorder(const MonitorRunActivityRecorder&) = delete;
    MonitorRunActivityRecorder& operator=(const MonitorRunActivityRecorder&) = delete;

    // Records one event of the run and passes it to the callback.
    RunActivityEvent record(ActivityKind kind, std::optional<std::string> legKind,
                            std::string_view detail, std::optional<std::string> query = {},
                            std::optional<EventProgress> progress = {});
    // Records an event reported by the harvest machinery under the run's own number, time and
    // scope, and passes it to the callback.
    RunActivityEvent forward(const RunActivityEvent& event);
    // A Grok turn event as a progress event of `legKind`, kept but not passed on; none (and no
    // number used) for answer pieces and blank texts.
    std::optional<RunActivityEvent> append(const ACPTurnEvent& event, const std::string& legKind,
                                           const std::string& scope);
    // `append` under the run scope, passing what it records to the callback.
    void grok(const ACPTurnEvent& event, const std::string& legKind);

    std::vector<RunActivityEvent> events() const;
    const std::string& scope() const { return scope_; }

    // One line of at most 240 characters: line breaks become single blanks, the ends are
    // trimmed, and a longer text keeps its first 237 characters followed by "...".
    static std::string shortened(std::string_view text);

private:
    RunActivityEvent keep(ActivityKind kind, std::optional<std::string> legKind,
                          std::optional<std::string> scope, std::string detail,
                          std::optional<std::string> query, std::optional<EventProgress> progress);
    void deliver(const RunActivityEvent& event) const;

    const std::string scope_;
    const Callback activity_;
    const Clock clock_;
    const Heartbeat heartbeat_;
    mutable std::mutex lock_;
    std::int64_t seq_ = 0;
    std::vector<RunActivityEvent> events_;
};

} // namespace quarry
