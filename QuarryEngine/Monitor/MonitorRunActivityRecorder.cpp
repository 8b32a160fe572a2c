/*
 * Turns step reports and Grok turn events into numbered, timed events of one run. `record` and
 * `append` both signal the heartbeat first and then go through `keep`, the one place that takes a
 * number, reads the clock and stores the event. Delivery is a separate step after `keep` has
 * released the lock, so a callback may itself call `events` or record another event. `forward` and
 * `grok` are thin layers over those two paths.
 */
#include "QuarryEngine/Monitor/MonitorRunActivityRecorder.h"

#include "QuarryCore/Text/Text.h"

namespace quarry {

namespace {

bool isLineBreak(char32_t c) {
    return c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r' || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

} // namespace

MonitorRunActivityRecorder::MonitorRunActivityRecorder(std::string scope, Callback activity,
                                                       Clock clock, Heartbeat heartbeat)
    : scope_(std::move(scope)), activity_(std::move(activity)), clock_(std::move(clock)),
      heartbeat_(std::move(heartbeat)) {}

std::string MonitorRunActivityRecorder::shortened(std::string_view text) {
    std::string joined;
    std::string piece;
    // Runs at each line break and once after the loop. An empty piece adds nothing, so "a\r\n\nb"
    // becomes "a b" with one blank, while blanks inside a piece stay as they are.
    auto flush = [&] {
        if (piece.empty()) return;
        if (!joined.empty()) joined.push_back(' ');
        joined += piece;
        piece.clear();
    };
    for (const auto& [c, bytes] : Text::codePoints(text)) {
        if (isLineBreak(c))
            flush();
        else
            piece.append(bytes);
    }
    flush();
    std::string line = Text::trimWhitespaceAndNewlines(joined);
    // The limit counts characters, not bytes: 240 pass unchanged, while 241 become the first 237
    // plus three dots, which is 240 again.
    if (Text::characterCount(line) <= maxDetailCharacters) return line;
    return Text::prefixCharacters(line, maxDetailCharacters - 3) + "...";
}

RunActivityEvent MonitorRunActivityRecorder::keep(
    ActivityKind kind, std::optional<std::string> legKind, std::optional<std::string> scope,
    std::string detail, std::optional<std::string> query, std::optional<EventProgress> progress) {
    std::lock_guard guard(lock_);
    // Number and time are both taken under the lock, in the order written here. The clock must not
    // call back into the recorder, because the mutex is not recursive.
    RunActivityEvent event{
        .seq = ++seq_,
        .at = clock_(),
        .kind = kind,
        .legKind = std::move(legKind),
        .scope = std::move(scope),
        .detail = std::move(detail),
        .query = std::move(query),
        .progress = progress,
    };
    events_.push_back(event);
    return event;
}

// Two threads may arrive here in another order than their numbers, so a listener that needs the
// order must go by `seq`.
void MonitorRunActivityRecorder::deliver(const RunActivityEvent& event) const {
    if (activity_) activity_(event);
}

RunActivityEvent MonitorRunActivityRecorder::record(ActivityKind kind,
                                                    std::optional<std::string> legKind,
                                                    std::string_view detail,
                                                    std::optional<std::string> query,
                                                    std::optional<EventProgress> progress) {
    // Must stay ahead of the `keep` call, which moves `legKind` away.
    if (heartbeat_) heartbeat_(false, kind, legKind);
    RunActivityEvent event =
        keep(kind, std::move(legKind), scope_, shortened(detail), std::move(query), progress);
    deliver(event);
    return event;
}

RunActivityEvent MonitorRunActivityRecorder::forward(const RunActivityEvent& event) {
    return record(event.kind, event.legKind, event.detail, event.query, event.progress);
}

std::optional<RunActivityEvent> MonitorRunActivityRecorder::append(const ACPTurnEvent& event,
                                                                   const std::string& legKind,
                                                                   const std::string& scope) {
    // Signalled before the switch, so that answer pieces and blank texts, which return without an
    // event, still show that the run is alive.
    if (heartbeat_) heartbeat_(true, ActivityKind::legProgress, legKind);
    std::string detail;
    switch (event.kind) {
    case ACPTurnEvent::Kind::answerDelta:
        return std::nullopt;
    case ACPTurnEvent::Kind::reasoningDelta: {
        std::string text = Text::trimWhitespaceAndNewlines(event.text);
        if (text.empty()) return std::nullopt;
        detail = shortened(text);
        break;
    }
    case ACPTurnEvent::Kind::toolActivity: {
        std::string text = Text::trimWhitespaceAndNewlines(event.text);
        if (text.empty()) return std::nullopt;
        detail = shortened("Using " + text);
        break;
    }
    }
    return keep(ActivityKind::legProgress, legKind, scope, std::move(detail), std::nullopt,
                std::nullopt);
}

void MonitorRunActivityRecorder::grok(const ACPTurnEvent& event, const std::string& legKind) {
    if (auto recorded = append(event, legKind, scope_)) deliver(*recorded);
}

std::vector<RunActivityEvent> MonitorRunActivityRecorder::events() const {
    std::lock_guard guard(lock_);
    return events_;
}

} // namespace quarry
