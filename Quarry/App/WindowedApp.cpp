#include "Quarry/App/WindowedApp.h"

#include <malloc.h>

#include <QtCore/QMetaObject>
#include <QtDBus/QDBusConnectionInterface>
#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>
#include <QtQml/QQmlApplicationEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuick/QQuickView>
#include <QtQuickControls2/QQuickStyle>

#include "Quarry/App/AppComposition.h"
#include "Quarry/App/AppIcon.h"
#include "Quarry/App/ApplicationService.h"
#include "Quarry/App/LeadNoticeOpener.h"
#include "Quarry/App/UIDump.h"
#include "Quarry/Kit/DesktopMotion.h"
#include "Quarry/Kit/KitAccessibility.h"
#include "Quarry/Kit/KitFonts.h"
#include "Quarry/Kit/QYTheme.h"
#include "Quarry/Platform/AsyncBridge.h"
#include "Quarry/Platform/ClipboardPasteboard.h"
#include "Quarry/Platform/DesktopUrlOpener.h"
#include "Quarry/Platform/DisplayZone.h"
#include "Quarry/Platform/NotificationBus.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryEngine/Grok/GrokCLIService.h"
#include "QuarryEngine/Platform/ProcessInterrupt.h"
#include "QuarryEngine/Platform/QYLog.h"

Q_IMPORT_QML_PLUGIN(QuarryPlugin)

namespace quarry {

namespace {

// The development page that shows every piece of the kit in each of its states.
int runKitGallery(const QuarryEnvironment& environment) {
    QQuickView view;
    view.setTitle(QStringLiteral("Quarry Kit"));
    view.setColor(QYTheme::color(ThemePalette::shared().canvas()));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    addAppImportPath(*view.engine());
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Quarry/Kit/KitGallery.qml")));
    if (view.status() != QQuickView::Ready) return 1;
    view.resize(view.initialSize());
    view.show();
    UIDump::installFromEnvironment(environment);
    return QGuiApplication::exec();
}

} // namespace

void addAppImportPath(QQmlEngine& engine) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

void limitHeapArenas() {
    ::mallopt(M_ARENA_MAX, 1);
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}

void applyAppLook(const QuarryEnvironment& environment) {
    // The theme, the desktop's motion reading and the zone times are shown in are one per
    // process (a QML engine makes its one theme itself, Qt has one local time), so they are told
    // the setting here, once, before any view asks.
    QYTheme::setReduceMotion(environment);
    DesktopMotion::configure(environment);
    DisplayZone::use(environment);
    loadKitFonts();
    QGuiApplication::setFont(QYTheme::systemFont(13, 400));
    // The kit draws its own controls; the basic style only lends behaviour.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
}

int runWindowedApp(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Quarry"));
    // The desktop entry's id (its file name less .desktop), by which Wayland compositors and
    // docks match the window to its entry; and the icon the window itself carries.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.quarry.Quarry"));
    QGuiApplication::setWindowIcon(appWindowIcon());
    // The window's one reading of the process's variables, handed to everything it makes.
    const auto environment = QuarryEnvironment::fromProcess();
    QYLog::shared().start(environment);
    applyAppLook(environment);
    // A hidden switch for development.
    if (QCoreApplication::arguments().contains(QStringLiteral("--kit-gallery")))
        return runKitGallery(environment);

    // A copy already on the session bus takes this start's request, and this one ends.
    const auto bus = NotificationBus::connection(environment);
    const auto name = QString::fromLatin1(ApplicationService::serviceName);
    if (bus && bus->isConnected() && bus->interface()->isServiceRegistered(name).value() &&
        ApplicationService::handOver(*bus, QCoreApplication::arguments()))
        return 0;

    // SIGTERM, SIGINT and SIGHUP leave the event loop through the watcher's thread; the handler
    // itself only wakes that thread. Called for the watcher it starts; the token is not needed.
    (void)ProcessInterrupt::token();
    ProcessInterrupt::setNotice([](int) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });

    AppComposition composition(environment, std::make_shared<ClipboardPasteboard>(),
                               DesktopUrlOpener::make(environment));
    installKitAccessibility();
    QQmlApplicationEngine engine;
    addAppImportPath(engine);
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &application,
        [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.setInitialProperties(composition.windowProperties());
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Quarry/App/MainWindow.qml")));
    UIDump::installFromEnvironment(environment);
    QObject::connect(&application, &QGuiApplication::applicationStateChanged, &composition,
                     [&composition](Qt::ApplicationState state) {
                         composition.setWindowActive(state == Qt::ApplicationActive);
                         if (state == Qt::ApplicationActive) composition.applicationBecameActive();
                     });
    composition.setWindowActive(QGuiApplication::applicationState() == Qt::ApplicationActive);
    for (auto* window : QGuiApplication::topLevelWindows()) window->requestActivate();
    QObject::connect(&composition, &AppComposition::raiseRequested, &application, [] {
        for (auto* window : QGuiApplication::topLevelWindows()) {
            // Menus and tooltips are top-level windows too; only the app's windows come up.
            if (window->type() != Qt::Window || window->transientParent()) continue;
            if (window->windowStates() & Qt::WindowMinimized) window->showNormal();
            window->raise();
            window->requestActivate();
        }
    });
    // The desktop's requests (a clicked notice, a launcher, a second start) on the app's name.
    ApplicationService service({[&composition](const QString& monitorId, const QString& leadId) {
                                    composition.noticeOpener().open(monitorId, leadId);
                                },
                                [&composition] { Q_EMIT composition.raiseRequested(); }});
    if (bus && !service.registerOn(*bus) &&
        ApplicationService::handOver(*bus, QCoreApplication::arguments()))
        return 0;
    // Started with a lead to show and no copy running: this one shows it.
    if (const auto at = QCoreApplication::arguments().indexOf(QStringLiteral("--open-lead"));
        at >= 0 && at + 1 < QCoreApplication::arguments().size()) {
        const auto arguments = QCoreApplication::arguments();
        composition.noticeOpener().open(at + 2 < arguments.size() ? arguments[at + 2] : QString(),
                                        arguments[at + 1]);
    }
    composition.runLaunchWork();

    const int status = QGuiApplication::exec();
    ProcessInterrupt::setNotice({});
    // A Quit ends what runs as a signal does: the run under way is cancelled and saved failed on
    // its worker, and no child process group outlives the window.
    ProcessInterrupt::stopEverything();
    AsyncBridge::pool().stop(std::chrono::seconds(5));
    // No warm Grok agent outlives the window, and every queued log line reaches its file.
    GrokCLIService::shutdownSharedPool();
    QYLog::shared().drain(std::chrono::milliseconds(2000));
    return ProcessInterrupt::exitStatus(status);
}

} // namespace quarry

// The sanitizer build checks for leaks at exit; Qt's scene graph and image caches keep a few
// textures to the end of the process by design, which is not a leak of ours. Read only when the
// program runs with the leak checker.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Quick.so\nleak:libQt6Gui.so\nleak:libdbus-1.so\n";
}
