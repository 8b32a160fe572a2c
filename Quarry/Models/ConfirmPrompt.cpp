/*
 * Holds one question at a time with the callback awaiting its answer. The confirmer stores both
 * and signals the view; `answer` clears both, signals again and then runs the callback.
 */
#include "Quarry/Models/ConfirmPrompt.h"

#include <QtCore/QPointer>

namespace quarry {

namespace {

QString promptText(const std::optional<ConfirmPrompt>& prompt, std::string ConfirmPrompt::*field) {
    return prompt ? QString::fromStdString((*prompt).*field) : QString();
}

} // namespace

Confirmer PendingPrompt::confirmer() {
    return [guard = QPointer<PendingPrompt>(this)](const ConfirmPrompt& prompt,
                                                   std::function<void(bool)> answer) {
        // A confirmer can outlive this object; a question asked then is answered as cancelled, so
        // the asker still hears back.
        if (!guard) {
            answer(false);
            return;
        }
        if (guard->pending_) guard->answer(false);
        guard->prompt_ = prompt;
        guard->pending_ = std::move(answer);
        Q_EMIT guard->changed();
    };
}

QString PendingPrompt::title() const {
    return promptText(prompt_, &ConfirmPrompt::title);
}
QString PendingPrompt::message() const {
    return promptText(prompt_, &ConfirmPrompt::message);
}
QString PendingPrompt::confirmTitle() const {
    return promptText(prompt_, &ConfirmPrompt::confirmTitle);
}
QString PendingPrompt::cancelTitle() const {
    return promptText(prompt_, &ConfirmPrompt::cancelTitle);
}

void PendingPrompt::answer(bool confirmed) {
    if (!pending_) return;
    // Cleared first, so that the answer may ask again.
    auto pending = std::move(pending_);
    // A moved-from std::function has an unspecified state, so this reset is what makes a repeated
    // answer stop at the check above.
    pending_ = nullptr;
    prompt_.reset();
    Q_EMIT changed();
    pending(confirmed);
}

} // namespace quarry
