/*
 * Keeps one progress line on standard error up to date while a run goes on. Activity events change
 * the phase and counters under mutex_, and textLocked turns that state into a line cut to the
 * window. The reporting thread draws it at once, and a ticker thread redraws it about once a
 * second so the time moves on. Terminal writes happen outside the lock. The destructor stops the
 * ticker before it clears the line.
 */
#include "cli/Terminal/ProgressLine.h"

#include <cstdio>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>

#include "QuarryEngine/Platform/QYLog.h"
#include "cli/Terminal/TerminalInfo.h"
#include "cli/Terminal/TerminalText.h"

namespace quarry {

namespace {

// The first whole number after `marker` in `text`.
std::optional<std::int64_t> numberAfter(std::string_view text, std::string_view marker) {
    const auto at = text.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t i = at + marker.size();
    // The digit must follow the marker directly: "up to 12" gives 12, "up to many" gives nothing.
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
    std::int64_t value = 0;
    // Stops once the value reaches 1000000000, so one more digit cannot overflow it.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 1000000000; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

void writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        // A write may take part of the bytes, so the loop sends the rest. On an error the
        // remainder is dropped without a report.
        const auto n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Returns to the first column and erases to the end of the line; otherwise a shorter line would
// leave the tail of a longer one.
constexpr std::string_view clearLine = "\r\x1b[K";

} // namespace

bool ProgressLine::wanted(const Options& options) {
    // "--quiet" keeps the terminal to results and errors.
    // A dumb terminal cannot redraw the line in place.
    const auto& terminal = TerminalInfo::current();
    return !options.json() && !options.flag("quiet") && terminal.errorIsTerminal && !terminal.dumb;
}

ProgressLine::ProgressLine(std::string label, bool shown, Counts counts, std::string phase)
    : label_(std::move(label)), shown_(shown), counts_(counts), phase_(std::move(phase)) {
    if (!shown_) return;
    QYLog::shared().clearTerminalLineFirst(true);
    draw();
    // The seconds count on while a leg is quiet; the wait ends at once when the command does.
    ticker_ = std::jthread([this](std::stop_token stop) {
        std::unique_lock lock(mutex_);
        // ending_ is tested again after the write. A notification sent while the lock was released
        // would otherwise be missed and cost another second's wait.
        while (!stop.stop_requested() && !ending_) {
            wake_.wait_for(lock, std::chrono::seconds(1));
            if (ending_) break;
            const auto line = textLocked();
            lock.unlock();
            writeAll(std::string(clearLine) + line);
            lock.lock();
        }
    });
}

ProgressLine::~ProgressLine() {
    if (!shown_) return;
    {
        std::lock_guard guard(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    // Assigning an empty jthread asks the old one to stop and joins it, so the ticker cannot draw
    // after the line is cleared.
    ticker_ = {};
    writeAll(clearLine);
    QYLog::shared().clearTerminalLineFirst(false);
}

void ProgressLine::onActivity(const RunActivityEvent& event) {
    {
        std::lock_guard guard(mutex_);
        if (event.kind == ActivityKind::phaseChanged)
            phase_ = event.detail;
        else if (event.legKind && event.kind == ActivityKind::legStarted)
            phase_ = *event.legKind;
        // Here legs are counted as they come, a failed one as finished: three started, one done
        // and one failed show "searches 2/3".
        if (counts_ == Counts::searchLegs) {
            if (event.legKind == "search" && event.kind == ActivityKind::legStarted)
                searchesPlanned_ = searchesPlanned_.value_or(0) + 1;
            if (event.legKind == "search" &&
                (event.kind == ActivityKind::legDone || event.kind == ActivityKind::legFailed))
                searchesDone_ = searchesDone_.value_or(0) + 1;
        } else if (event.legKind == "search") {
            // Here the numbers are read from the event's wording: " across 4 of 12" sets 4 done
            // and 12 planned. A missing marker leaves the earlier number standing.
            if (auto planned = numberAfter(event.detail, "up to ")) searchesPlanned_ = planned;
            if (auto done = numberAfter(event.detail, " across ")) searchesDone_ = done;
            if (auto planned = numberAfter(event.detail, " of ")) searchesPlanned_ = planned;
        }
        if (event.legKind == "relevance" && event.kind == ActivityKind::legDone && event.progress)
            judged_ = event.progress->completed;
    }
    // The state is updated even when nothing is shown, so text still answers. draw takes the same
    // mutex, so the guard above must be gone by now.
    if (shown_) draw();
}

// The callback keeps a bare pointer to this object and must not be called after its destruction.
std::function<void(const RunActivityEvent&)> ProgressLine::activity() {
    return [this](const RunActivityEvent& event) { onActivity(event); };
}

std::string ProgressLine::text() const {
    std::lock_guard guard(mutex_);
    return textLocked();
}

// The caller must hold mutex_.
std::string ProgressLine::textLocked() const {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::steady_clock::now() - started_)
                             .count();
    std::string line =
        TerminalText::printable(label_) + ": " + TerminalText::printable(phase_) + " \u00B7 ";
    if (counts_ != Counts::none) {
        line += "searches ";
        line += searchesDone_ ? std::to_string(*searchesDone_) : "0";
        if (searchesPlanned_) {
            line += '/';
            line += std::to_string(*searchesPlanned_);
        }
        line += " \u00B7 ";
    }
    if (counts_ == Counts::searchesAndJudged) line += std::to_string(judged_) + " judged \u00B7 ";
    line += std::to_string(seconds) + "s";
    // One terminal line, or it would not be rewritten in place.
    winsize size{};
    // Asked anew for every line, so a resized window is followed.
    const std::size_t width = ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1
                                  ? size.ws_col
                                  : TerminalInfo::current().width;
    // One cell stays free so the terminal does not wrap: 80 columns give at most 79 cells.
    return TerminalText::clipped(line, width - 1);
}

void ProgressLine::draw() {
    std::string line;
    {
        std::lock_guard guard(mutex_);
        line = textLocked();
    }
    writeAll(std::string(clearLine) + line);
}

} // namespace quarry
