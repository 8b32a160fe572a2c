#pragma once

#include <functional>

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusAbstractAdaptor>
#include <QtDBus/QDBusConnection>

#include "Quarry/Platform/ApplicationBus.h"

namespace quarry {

// The app on the session bus as freedesktop applications are: org.freedesktop.Application on
// its well-known name, so that the desktop (a clicked notice, a launcher) can start it through
// its D-Bus service file or reach the copy that runs, and a second start hands its request to
// the first. Main thread.
class ApplicationService : public QObject {
    Q_OBJECT

public:
    // The well-known name; the desktop entry's id and the service file are named after it.
    static constexpr const char* serviceName = ApplicationBus::serviceName;
    static constexpr const char* objectPath = ApplicationBus::objectPath;
    static constexpr const char* interfaceName = ApplicationBus::interfaceName;
    // ActivateAction's action that opens a lead: its parameter is the lead id, or a list of the
    // monitor id and the lead id (the monitor's feed shows when the lead is not stored).
    static constexpr const char* openLeadAction = ApplicationBus::openLeadAction;

    struct Screens {
        // Opens the lead, or the monitor's feed; raises the window too.
        std::function<void(const QString& monitorId, const QString& leadId)> openLead;
        std::function<void()> raise;
    };

    explicit ApplicationService(Screens screens, QObject* parent = nullptr);

    // Serves the interface on `bus` and takes the name; false when another process holds it
    // (or the bus refused), and then nothing is left registered.
    bool registerOn(QDBusConnection bus);

    // A second start's request handed to the copy that holds the name on `bus`: the lead when
    // `arguments` carry "--open-lead <lead> [<monitor>]", else plain activation. Whether it was
    // taken; bounded by the bus's call timeout.
    static bool handOver(QDBusConnection bus, const QStringList& arguments);

    void activate();
    void activateAction(const QString& name, const QVariantList& parameter);

private:
    Screens screens_;
};

// The interface's methods as D-Bus calls them, passed on to the service.
class ApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    explicit ApplicationAdaptor(ApplicationService* service);

public Q_SLOTS:
    void Activate(const QVariantMap& platformData);
    void Open(const QStringList& uris, const QVariantMap& platformData);
    void ActivateAction(const QString& name, const QVariantList& parameter,
                        const QVariantMap& platformData);

private:
    ApplicationService* service_;
};

} // namespace quarry
