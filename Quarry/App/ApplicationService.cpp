/*
 * Connects the app to the session bus, both as the copy that serves requests and as a later start
 * that passes its own on. registerOn exports the object and claims the name; handOver is static,
 * so a start without the name needs no service to call the holder. There the adaptor forwards the
 * call to the service, which picks the screen function; a request it cannot read as a lead falls
 * back to raising the window.
 */
#include "Quarry/App/ApplicationService.h"

#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>

namespace quarry {

namespace {

// A parameter as D-Bus delivers it: a variant around a string or a list of strings.
QStringList words(const QVariant& value) {
    QVariant inner = value;
    if (inner.canConvert<QDBusVariant>() && inner.userType() == qMetaTypeId<QDBusVariant>())
        inner = inner.value<QDBusVariant>().variant();
    if (inner.userType() == QMetaType::QString) return {inner.toString()};
    if (inner.userType() == QMetaType::QStringList) return inner.toStringList();
    // Other types give no words, which activateAction treats as plain activation.
    return {};
}

} // namespace

ApplicationService::ApplicationService(Screens screens, QObject* parent)
    : QObject(parent), screens_(std::move(screens)) {
    // Owned by this object as its QObject parent; registerObject exports the slots of such child
    // adaptors.
    new ApplicationAdaptor(this);
}

bool ApplicationService::registerOn(QDBusConnection bus) {
    if (!bus.isConnected()) return false;
    // The object goes up before the name, so that whoever sees the name can already reach it.
    if (!bus.registerObject(QString::fromLatin1(objectPath), this)) return false;
    // Not queued: a name held by a running copy means this start hands over.
    const auto reply = bus.interface()->registerService(
        QString::fromLatin1(serviceName), QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return true;
    bus.unregisterObject(QString::fromLatin1(objectPath));
    return false;
}

bool ApplicationService::handOver(QDBusConnection bus, const QStringList& arguments) {
    if (!bus.isConnected()) return false;
    const auto at = arguments.indexOf(QStringLiteral("--open-lead"));
    QDBusMessage call;
    // "--open-lead L7 M2" becomes {M2, L7}, the monitor first; without M2 the list is an empty
    // text and L7. With nothing after the option, the call is a plain Activate.
    if (at >= 0 && at + 1 < arguments.size()) {
        QStringList target{at + 2 < arguments.size() ? arguments[at + 2] : QString(),
                           arguments[at + 1]};
        call = QDBusMessage::createMethodCall(
            QString::fromLatin1(serviceName), QString::fromLatin1(objectPath),
            QString::fromLatin1(interfaceName), QStringLiteral("ActivateAction"));
        // The action's parameter is an array of variants, so the word list travels as one variant
        // inside it.
        call << QString::fromLatin1(openLeadAction)
             << QVariantList{QVariant::fromValue(QDBusVariant(target))} << QVariantMap();
    } else {
        call = QDBusMessage::createMethodCall(
            QString::fromLatin1(serviceName), QString::fromLatin1(objectPath),
            QString::fromLatin1(interfaceName), QStringLiteral("Activate"));
        call << QVariantMap();
    }
    // Blocks for at most ten seconds; an error reply, a timeout included, counts as not taken.
    return bus.call(call, QDBus::Block, 10'000).type() == QDBusMessage::ReplyMessage;
}

void ApplicationService::activate() {
    if (screens_.raise) screens_.raise();
}

void ApplicationService::activateAction(const QString& name, const QVariantList& parameter) {
    if (name != QLatin1String(openLeadAction) || parameter.isEmpty()) return activate();
    const auto target = words(parameter.front());
    if (target.isEmpty()) return activate();
    // One word is the lead; two are the monitor and the lead.
    const QString lead = target.back();
    const QString monitor = target.size() > 1 ? target.front() : QString();
    if (screens_.openLead)
        screens_.openLead(monitor, lead);
    else
        activate();
}

ApplicationAdaptor::ApplicationAdaptor(ApplicationService* service)
    : QDBusAbstractAdaptor(service), service_(service) {}

void ApplicationAdaptor::Activate(const QVariantMap&) {
    service_->activate();
}

void ApplicationAdaptor::Open(const QStringList&, const QVariantMap&) {
    // No document type is the app's: opening anything shows the window.
    service_->activate();
}

void ApplicationAdaptor::ActivateAction(const QString& name, const QVariantList& parameter,
                                        const QVariantMap&) {
    service_->activateAction(name, parameter);
}

} // namespace quarry
