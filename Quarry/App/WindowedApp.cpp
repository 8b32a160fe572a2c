#include "Quarry/App/WindowedApp.h"

#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlApplicationEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickControls2/QQuickStyle>

#include "Quarry/App/UIDump.h"
#include "Quarry/Kit/QYTheme.h"
#include "QuarryEngine/Grok/GrokCLIService.h"
#include "QuarryEngine/Platform/QYLog.h"

Q_IMPORT_QML_PLUGIN(QuarryPlugin)

namespace quarry {

void applyAppLook() {
    QGuiApplication::setFont(QYTheme::systemFont(13, 400));
    // The kit draws its own controls; the basic style only lends behaviour.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
}

int runWindowedApp(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Quarry"));
    applyAppLook();

    QQmlApplicationEngine engine;
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &application,
        [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Quarry/App/MainWindow.qml")));
    UIDump::installFromEnvironment();

    const int status = QGuiApplication::exec();
    // No warm Grok agent outlives the window, and every queued log line reaches its file.
    GrokCLIService::shutdownSharedPool();
    QYLog::shared().drain(std::chrono::milliseconds(2000));
    return status;
}

} // namespace quarry

// The sanitizer build checks for leaks at exit; Qt's scene graph and image caches keep a few
// textures to the end of the process by design, which is not a leak of ours. Read only when the
// program runs with the leak checker.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Quick.so\nleak:libQt6Gui.so\n";
}
