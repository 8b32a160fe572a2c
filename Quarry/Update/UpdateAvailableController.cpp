/*
 * Turns the current update state into what the update button and the download pill show. Whoever
 * drives the update calls setState, which stores the state and signals the change; the getters
 * then derive texts, tones and progress from it and keep nothing of their own. A click comes back
 * through update(), which either dismisses a notice or runs the onUpdate action.
 */
#include "Quarry/Update/UpdateAvailableController.h"

#include <algorithm>
#include <cmath>

namespace quarry {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// Far inside what a 64-bit integer holds, so the rounding below never overflows.
constexpr double largestShownPercent = 1e15;

} // namespace

UpdateAvailableController::UpdateAvailableController(QObject* parent) : QObject(parent) {}

void UpdateAvailableController::setState(State state) {
    // Setting an equal state emits nothing, so views are not refreshed without a change.
    if (state == state_) return;
    state_ = std::move(state);
    Q_EMIT stateChanged();
}

void UpdateAvailableController::update() {
    // For a notice the click only dismisses; onUpdate is not run.
    if (std::holds_alternative<Notice>(state_)) {
        setState(Idle{});
        return;
    }
    // A copy: the action may replace itself.
    auto action = onUpdate;
    // With no action set the click does nothing. The state is left for the action to change.
    if (action) action();
}

QString UpdateAvailableController::kind() const {
    return std::visit(
        [](const auto& s) -> QString {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, Available>) return QStringLiteral("available");
            if constexpr (std::is_same_v<S, Downloading>) return QStringLiteral("downloading");
            if constexpr (std::is_same_v<S, Error>) return QStringLiteral("error");
            if constexpr (std::is_same_v<S, Notice>) return QStringLiteral("notice");
            // Idle lands here, and so would a new state type added without its own line above.
            return QStringLiteral("idle");
        },
        state_);
}

bool UpdateAvailableController::showsButton() const {
    return std::holds_alternative<Available>(state_) || std::holds_alternative<Error>(state_) ||
           std::holds_alternative<Notice>(state_);
}

bool UpdateAvailableController::showsProgress() const {
    return std::holds_alternative<Downloading>(state_);
}

QString UpdateAvailableController::buttonTitle() const {
    if (std::holds_alternative<Available>(state_)) return QStringLiteral("Update");
    if (std::holds_alternative<Error>(state_)) return QStringLiteral("Retry update");
    if (const auto* notice = std::get_if<Notice>(&state_)) return qs(notice->message);
    return {};
}

QString UpdateAvailableController::buttonHelp() const {
    if (const auto* available = std::get_if<Available>(&state_))
        return QStringLiteral("Install Quarry ") + qs(available->version) +
               QStringLiteral(" and relaunch");
    if (const auto* error = std::get_if<Error>(&state_)) {
        // The reason goes under the fixed help, so that a check that cannot run says why.
        QString help = QStringLiteral("Updating didn't finish — try again");
        if (!error->message.empty()) help += QStringLiteral("\n") + qs(error->message);
        return help;
    }
    if (const auto* notice = std::get_if<Notice>(&state_)) {
        const QString dismiss = QStringLiteral("Click to dismiss.");
        return notice->nextStep.empty() ? dismiss
                                        : qs(notice->nextStep) + QStringLiteral("\n") + dismiss;
    }
    return {};
}

QString UpdateAvailableController::buttonTone() const {
    if (std::holds_alternative<Notice>(state_)) return QStringLiteral("surfaceHover");
    return std::holds_alternative<Error>(state_) ? QStringLiteral("warn")
                                                 : QStringLiteral("accent");
}

QString UpdateAvailableController::buttonTextTone() const {
    return dismissible() ? QStringLiteral("textPrimary") : QStringLiteral("white");
}

bool UpdateAvailableController::dismissible() const {
    return std::holds_alternative<Notice>(state_);
}

// True only while downloading with a progress that can be shown. progressText() and progressFill()
// test this first, which makes their std::get and dereference valid.
bool UpdateAvailableController::progressKnown() const {
    const auto* downloading = std::get_if<Downloading>(&state_);
    return downloading && downloading->progress && isShowableProgress(*downloading->progress);
}

QString UpdateAvailableController::progressText() const {
    if (!progressKnown()) return {};
    return qs(percentText(*std::get<Downloading>(state_).progress));
}

double UpdateAvailableController::progressFill() const {
    if (!progressKnown()) return 0;
    return fillWidth(*std::get<Downloading>(state_).progress);
}

QString UpdateAvailableController::pillHelp() const {
    return QStringLiteral("Downloading the update…");
}

// Rejects NaN and infinities, and values whose percentage is too large to round. Negative values
// and values above 1 still pass.
bool UpdateAvailableController::isShowableProgress(double progress) {
    return std::isfinite(progress) && std::fabs(progress * 100) <= largestShownPercent;
}

std::string UpdateAvailableController::percentText(double progress) {
    if (!isShowableProgress(progress)) return {};
    // Rounds to the nearest whole percent, halves away from zero: 0.426 gives "43%". Values above
    // 1 are not capped, so 1.3 gives "130%".
    return std::to_string(std::llround(progress * 100)) + "%";
}

double UpdateAvailableController::fillWidth(double progress) {
    if (!isShowableProgress(progress)) return 0;
    // Keeps a sliver visible at the start. 2.4 is 40 * 0.06, so the width does not jump where the
    // formula below takes over; negative progress also gets 2.4.
    if (progress <= 0.06) return 2.4;
    // Full width is 40: 0.5 gives 20, and 1.3 is capped at 40.
    return 40 * std::min(progress, 1.0);
}

} // namespace quarry
