#include "Quarry/Settings/ContactSupportModel.h"

#include "Quarry/Platform/AsyncBridge.h"

namespace quarry {

ContactSupportModel::ContactSupportModel(Send send, QObject* parent)
    : QObject(parent), send_(std::move(send)) {}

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
    return !sending_ && !message_.trimmed().isEmpty();
}

QString ContactSupportModel::sendTitle() const {
    return sending_ ? QStringLiteral("Sending\u2026") : QStringLiteral("Send");
}

QVariantMap ContactSupportModel::texts() {
    return {{"title", "Contact support"},
            {"intro", "Questions, ideas, or bugs \u2014 we read every one."},
            {"messagePlaceholder", "What's on your mind?"},
            {"emailPlaceholder", "Your email (so we can reply)"},
            {"failed", "Couldn't send \u2014 check your connection and try again."},
            {"thanks", "Thanks \u2014 we'll get back to you."}};
}

void ContactSupportModel::send() {
    if (!canSend()) return;
    sending_ = true;
    failed_ = false;
    Q_EMIT changed();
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
    sending_ = sent_ = failed_ = false;
    Q_EMIT changed();
}

} // namespace quarry
