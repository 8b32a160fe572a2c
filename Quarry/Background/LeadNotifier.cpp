#include "Quarry/Background/LeadNotifier.h"
#include "Quarry/Background/BackgroundLog.h"

#include <QtCore/QPointer>
#include <QtCore/QUuid>

#include "Quarry/Platform/AsyncBridge.h"
#include "QuarryEngine/Platform/QYLog.h"

namespace quarry {

namespace {

// Notices older than these are no longer opened; the desktop rarely keeps more on screen.
constexpr std::size_t rememberedTargets = 32;

} // namespace

LeadNotifier::LeadNotifier(std::shared_ptr<NotificationCenter> center, QObject* parent)
    : QObject(parent), center_(std::move(center)) {
    center_->setActionHandler([self = QPointer<LeadNotifier>(this)](const std::string& requestId,
                                                                    const std::string& actionKey) {
        if (self) self->opened(requestId, actionKey);
    });
}

void LeadNotifier::opened(const std::string& requestId, const std::string& actionKey) {
    if (actionKey != defaultAction && actionKey != openAction) return;
    const auto found = targets_.find(requestId);
    if (found == targets_.end()) return;
    Q_EMIT openRequested(found->second.monitorId, found->second.leadId);
}

QString LeadNotifier::statusName() const {
    const auto name = notificationAuthorizationName(status_);
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

void LeadNotifier::refreshStatus() {
    AsyncBridge::runWeak(
        this, [center = center_] { return center->authorizationStatus(); },
        [this](NotificationAuthorization status) {
            if (status == status_) return;
            status_ = status;
            Q_EMIT statusChanged();
        });
}

void LeadNotifier::requestAuthorization() {
    AsyncBridge::runWeak(
        // The answer is read back by the refresh that follows, with whatever else changed.
        this, [center = center_] { (void)center->requestAuthorization(); },
        [this] { refreshStatus(); });
}

NotificationRequest LeadNotifier::request(int count, const std::string& monitorName,
                                          const std::string& monitorId) {
    const bool one = count == 1;
    return {QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(),
            one ? "1 new lead on X" : std::to_string(count) + " new leads on X",
            monitorName + " just caught " + (one ? "someone" : "people") + " worth replying to.",
            {{defaultAction, "Open"}, {openAction, "Open"}},
            // A run of every monitor has a group of its own.
            monitorId.empty() ? std::string("monitors:all") : "monitor:" + monitorId};
}

void LeadNotifier::notifyNewLeads(int count, const QString& monitorName, const QString& monitorId,
                                  const QString& leadId) {
    if (count < 1 || status_ != NotificationAuthorization::authorized) return;
    auto next = request(count, monitorName.toStdString(), monitorId.toStdString());
    targets_[next.id] = {monitorId, count == 1 ? leadId : QString()};
    // Carried for a centre that hands the notice to the relay, which opens it after the app
    // has quit.
    next.monitorId = monitorId.toStdString();
    next.leadId = targets_[next.id].leadId.toStdString();
    targetOrder_.push_back(next.id);
    if (targetOrder_.size() > rememberedTargets) {
        targets_.erase(targetOrder_.front());
        targetOrder_.pop_front();
    }
    {
        const std::lock_guard lock(outbox_->mutex);
        outbox_->waiting.push_back(std::move(next));
        if (outbox_->posting) return;
        outbox_->posting = true;
    }
    AsyncBridge::pool().start([center = center_, outbox = outbox_] {
        for (;;) {
            NotificationRequest next;
            {
                const std::lock_guard lock(outbox->mutex);
                if (outbox->waiting.empty()) {
                    outbox->posting = false;
                    return;
                }
                next = std::move(outbox->waiting.front());
                outbox->waiting.pop_front();
            }
            // Not retried, as a scheduled pass does not retry; the log says why none showed.
            if (auto refused = center->add(next))
                QYLog::shared().log(backgroundLogCategory,
                                    "notification " + next.id + " not delivered: " + *refused);
        }
    });
}

} // namespace quarry
