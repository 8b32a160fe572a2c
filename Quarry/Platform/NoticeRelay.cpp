/*
 * Shows notices in a process of its own, which outlives the call that sent them and answers their
 * clicks. handOver is the sender's side: it calls Post over the bus, the adaptor rebuilds the
 * request, and post gives it to the notification centre and remembers its monitor and lead. When a
 * notice is opened, the centre's action handler looks up that target and asks the app over the bus
 * to show it. runNoticeRelay registers the relay, then runs the event loop until a timer finds it
 * finished, interrupted or off the bus.
 */
#include "Quarry/Platform/NoticeRelay.h"

#include <cstddef>
#include <memory>
#include <stop_token>

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusReply>
#include <QtDBus/QDBusVariant>

#include "Quarry/Platform/AppLog.h"
#include "Quarry/Platform/ApplicationBus.h"
#include "Quarry/Platform/FileUserDefaults.h"
#include "Quarry/Platform/NotificationBus.h"
#include "Quarry/Platform/SystemNotificationCenter.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryEngine/Platform/ProcessInterrupt.h"
#include "QuarryEngine/Platform/QYLog.h"

namespace quarry {

namespace {

// Long enough for the bus to start the relay; a pass waits no longer for it.
constexpr int handOverTimeoutMs = 25'000;
// Long enough for the bus to start the app and the app to answer.
constexpr int openTimeoutMs = 60'000;
// The end conditions are looked at this often, so the relay may outlast them by about a second.
constexpr std::chrono::milliseconds watchInterval{1000};
constexpr std::chrono::milliseconds logDrainLimit{2000};
constexpr std::size_t rememberedNotices = 256;

QString qText(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

NoticeRelay::HandOver NoticeRelay::handOver(QDBusConnection bus,
                                            const NotificationRequest& request) {
    if (!bus.isConnected()) return {};
    QStringList actions;
    for (const auto& action : request.actions) actions << qText(action.key) << qText(action.label);
    auto call = QDBusMessage::createMethodCall(QString::fromLatin1(serviceName),
                                               QString::fromLatin1(objectPath),
                                               QString::fromLatin1(interfaceName), "Post");
    call << qText(request.id) << qText(request.title) << qText(request.body) << actions
         << qText(request.group) << qText(request.monitorId) << qText(request.leadId);
    // Blocks the calling thread until the relay answers or the time is up. An empty text means the
    // centre took the notice; any other text is its reason for refusing.
    const QDBusReply<QString> reply = bus.call(call, QDBus::Block, handOverTimeoutMs);
    if (!reply.isValid()) {
        // No relay installed (a build run in place) or none could start: shown by the caller.
        QYLog::shared().log(appLogCategory,
                            "notice relay not reached: " + reply.error().message().toStdString());
        return {};
    }
    if (reply.value().isEmpty()) return {true, std::nullopt};
    return {true, reply.value().toStdString()};
}

NoticeRelay::NoticeRelay(SystemNotificationCenter& center, QDBusConnection bus, QObject* parent)
    : QObject(parent), center_(center), bus_(std::move(bus)) {
    // Owned by this object as its parent, and in place before registerOn, since registerObject
    // exports the adaptors the object has.
    new NoticeRelayAdaptor(this);
    center_.setActionHandler([this](const std::string& requestId, const std::string& actionKey) {
        opened(requestId, actionKey);
    });
}

bool NoticeRelay::registerOn() {
    if (!bus_.isConnected()) return false;
    // The object comes before the name: once the name is held, calls may arrive and must find it.
    if (!bus_.registerObject(QString::fromLatin1(objectPath), this)) return false;
    const auto reply = bus_.interface()->registerService(
        QString::fromLatin1(serviceName), QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return true;
    bus_.unregisterObject(QString::fromLatin1(objectPath));
    return false;
}

QString NoticeRelay::post(const NotificationRequest& request) {
    // Set before the centre is asked, so a refused notice also puts off the relay's end.
    lastActivity_ = std::chrono::steady_clock::now();
    if (const auto refused = center_.add(request)) return qText(*refused);
    // A repeated id gets its new target but keeps its place in order_: after a, b, a the queue is
    // a, b, and a is the first to be dropped.
    if (targets_.insert_or_assign(request.id, Target{request.monitorId, request.leadId}).second)
        order_.push_back(request.id);
    // A bounded memory: the oldest notices are long off the screen.
    while (order_.size() > rememberedNotices) {
        targets_.erase(order_.front());
        order_.pop_front();
    }
    return {};
}

bool NoticeRelay::finished(std::chrono::steady_clock::time_point now) const {
    // This upper limit holds even while notices can still be opened; below it, one openable notice
    // is enough to keep the relay running.
    if (now - lastActivity_ > longestWait) return true;
    return center_.openableNotices() == 0 && now - lastActivity_ > idleGrace;
}

void NoticeRelay::opened(const std::string& requestId, const std::string& actionKey) {
    // Other actions are ignored. "default" is the key that freedesktop notifications use for a
    // click on the notice itself.
    if (actionKey != "default" && actionKey != "open") return;
    const auto found = targets_.find(requestId);
    if (found == targets_.end()) return;
    lastActivity_ = std::chrono::steady_clock::now();
    // The monitor and the lead, as the app's open-lead action takes them; an empty lead opens
    // the monitor's feed.
    auto call = QDBusMessage::createMethodCall(QString::fromLatin1(ApplicationBus::serviceName),
                                               QString::fromLatin1(ApplicationBus::objectPath),
                                               QString::fromLatin1(ApplicationBus::interfaceName),
                                               QStringLiteral("ActivateAction"));
    // ActivateAction takes the action's name, a list of variants and platform data. Monitor m1
    // without a lead travels as one variant holding ["m1", ""].
    call << QString::fromLatin1(ApplicationBus::openLeadAction)
         << QVariantList{QVariant::fromValue(QDBusVariant(
                QStringList{qText(found->second.monitorId), qText(found->second.leadId)}))}
         << QVariantMap();
    // Not waited for: the bus delivers it once the app holds its name.
    (void)bus_.asyncCall(call, openTimeoutMs);
    QYLog::shared().log(appLogCategory, "notice " + requestId + " opened: asked the app");
}

NoticeRelayAdaptor::NoticeRelayAdaptor(NoticeRelay* relay)
    : QDBusAbstractAdaptor(relay), relay_(relay) {}

QString NoticeRelayAdaptor::Post(const QString& id, const QString& title, const QString& body,
                                 const QStringList& actions, const QString& group,
                                 const QString& monitorId, const QString& leadId) {
    NotificationRequest request{id.toStdString(), title.toStdString(), body.toStdString()};
    // Actions come flat as key, label, key, label. The bound drops a last key without a label, so
    // three strings give one action.
    for (qsizetype at = 0; at + 1 < actions.size(); at += 2)
        request.actions.push_back({actions[at].toStdString(), actions[at + 1].toStdString()});
    request.group = group.toStdString();
    request.monitorId = monitorId.toStdString();
    request.leadId = leadId.toStdString();
    return relay_->post(request);
}

int runNoticeRelay() {
    const auto environment = QuarryEnvironment::fromProcess();
    QYLog::shared().start(environment);
    // Static because QCoreApplication refers to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "Quarry";
    static char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    const std::stop_token stop = ProcessInterrupt::token();

    // Each return below goes through this, so that waiting log lines get up to two seconds to be
    // written.
    const auto finish = [](int status) {
        ProcessInterrupt::finish();
        QYLog::shared().drain(logDrainLimit);
        return ProcessInterrupt::exitStatus(status);
    };
    auto bus = NotificationBus::connection(environment);
    if (!bus || !bus->isConnected()) {
        QYLog::shared().log(appLogCategory, "notice relay: no session bus");
        return finish(1);
    }
    // Declared before the relay, which holds a reference to it and so must be destroyed first.
    SystemNotificationCenter center(
        std::make_shared<FileUserDefaults>(FileUserDefaults::standard(environment)), environment);
    NoticeRelay relay(center, *bus);
    // Another relay took the name first: the bus hands it the notices.
    if (!relay.registerOn()) return finish(0);

    QTimer watch;
    watch.setInterval(watchInterval);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (stop.stop_requested() || !bus->isConnected() ||
            relay.finished(std::chrono::steady_clock::now()))
            QCoreApplication::quit();
    });
    watch.start();
    application.exec();
    // Given up before the log is drained, so that the bus sends no new notice to a process whose
    // event loop has ended.
    bus->unregisterService(QString::fromLatin1(NoticeRelay::serviceName));
    return finish(0);
}

} // namespace quarry
