/*
 * Carries one support message from typing to answer. The setters keep the raw text, `send` hands
 * trimmed copies to a worker and returns, and the completion records the result for `outcome` to
 * put into words. `keepsLocally_` picks between the service and a report on this computer; it is
 * settled at construction and at each `reset`, not during a send. `generation_` ties a completion
 * to the sheet that started it, so `reset` may run while a worker is busy.
 */
#include "Quarry/Settings/ContactSupportModel.h"

#include "Quarry/Platform/AsyncBridge.h"

namespace quarry {

ContactSupportModel::ContactSupportModel(Send send, QObject* parent)
    : QObject(parent), send_(std::move(send)) {}

ContactSupportModel::ContactSupportModel(Send send, std::function<bool()> serviceConfigured,
                                         std::shared_ptr<const LocalSupportReport> local,
                                         QObject* parent)
    : QObject(parent), send_(std::move(send)), serviceConfigured_(std::move(serviceConfigured)),
      local_(std::move(local)) {
    // `&&` stops at an empty `serviceConfigured_`, which would throw if called. Without a report
    // writer the service path is used even when no service is configured.
    keepsLocally_ = local_ && serviceConfigured_ && !serviceConfigured_();
}

void ContactSupportModel::setMessage(const QString& text) {
    if (message_ == text) return;
    message_ = text;
    Q_EMIT changed();
}

void ContactSupportModel::setEmail(const QString& text) {
    if (email_ == text) return;
    email_ = text;
    Q_EMIT changed();
}

bool ContactSupportModel::canSend() const {
    // Only the check trims: a message of two spaces cannot be sent, yet it already hides the
    // placeholder.
    return !sending_ && !message_.trimmed().isEmpty();
}

QString ContactSupportModel::sendTitle() const {
    if (keepsLocally_)
        return sending_ ? QStringLiteral("Saving\u2026") : QStringLiteral("Save report");
    return sending_ ? QStringLiteral("Sending\u2026") : QStringLiteral("Send");
}

QString ContactSupportModel::intro() const {
    return texts().value(keepsLocally_ ? "localIntro" : "intro").toString();
}

QString ContactSupportModel::outcome() const {
    // Comes before the flags, because a local write sets `sent_` or `failed_` too and would
    // otherwise be answered with the service's wording.
    if (report_ && local_) return local_->outcome(*report_);
    if (sent_) return texts().value("thanks").toString();
    if (failed_) return texts().value("failed").toString();
    return {};
}

QString ContactSupportModel::copyTitle() const {
    return copied_ ? QStringLiteral("Copied") : QString::fromLatin1(LocalSupportReport::copyTitle);
}

QVariantMap ContactSupportModel::texts() {
    return {{"title", "Contact support"},
            {"intro", "Questions, ideas, or bugs \u2014 we read every one."},
            {"messagePlaceholder", "What's on your mind?"},
            {"emailPlaceholder", "Your email (so we can reply)"},
            {"failed", "Couldn't send \u2014 check your connection and try again."},
            {"thanks", "Thanks \u2014 we'll get back to you."},
            {"localIntro", "No support service is set up on this computer. Your message is saved "
                           "with the app's recent log in a report you can pass on; passwords, "
                           "keys and addresses are taken out."},
            {"showFile", LocalSupportReport::showTitle}};
}

void ContactSupportModel::send() {
    if (!canSend()) return;
    sending_ = true;
    failed_ = false;
    Q_EMIT changed();
    if (keepsLocally_) {
        // The worker gets its own pointer and string, so typing or a reset on the main thread does
        // not touch what it is writing.
        AsyncBridge::runWeak(
            this,
            [local = local_, message = message_.trimmed().toStdString()] {
                return local->write("Message", message);
            },
            [this, generation = generation_](SupportReportFile report) {
                // A write started at generation 0 and finishing after a reset finds 1 here, and
                // must not set flags on the new sheet.
                if (generation != generation_) return;
                sending_ = false;
                (report.saved() ? sent_ : failed_) = true;
                // Moved only after `saved()` has been read from it for the flag above.
                report_ = std::move(report);
                Q_EMIT changed();
            });
        return;
    }
    // An address of blanks trims to nothing and leaves `reply` unset, so the service is given no
    // address rather than an empty one.
    const auto address = email_.trimmed();
    std::optional<std::string> reply;
    if (!address.isEmpty()) reply = address.toStdString();
    AsyncBridge::runWeak(
        this,
        [send = send_, message = message_.trimmed().toStdString(), reply] {
            return send(message, reply);
        },
        [this, generation = generation_](bool accepted) {
            if (generation != generation_) return;
            sending_ = false;
            (accepted ? sent_ : failed_) = true;
            Q_EMIT changed();
        });
}

void ContactSupportModel::reset() {
    ++generation_;
    message_.clear();
    email_.clear();
    sending_ = sent_ = failed_ = copied_ = false;
    report_.reset();
    // Asked again so that a service configured or removed since the last opening takes effect.
    keepsLocally_ = local_ && serviceConfigured_ && !serviceConfigured_();
    Q_EMIT changed();
}

void ContactSupportModel::copyReport() {
    // `copied_` is tested after the copy, so a repeated call still fills the pasteboard but emits
    // no second change.
    if (!report_ || !local_ || !local_->copy(*report_) || copied_) return;
    copied_ = true;
    Q_EMIT changed();
}

void ContactSupportModel::showReportFile() {
    // The outcome line names the report's place, which stays when no file manager opens.
    if (report_ && local_) (void)local_->show(*report_);
}

} // namespace quarry
