// Shows one QML file of the app over fixture properties, on the offscreen platform unless told
// otherwise, and writes the UI dump (QUARRY_UI_DUMP) of what it shows.
//
//   quarry-view-harness FILE.qml [--properties FIXTURE.json] [--size WxH] [--exit-after-dump]
//                       [--script SCRIPT]
//
// The fixture is one JSON object whose members become the root's initial properties, each
// {"$listModel": [rows]} in it a list model with the rows' keys as roles (a member may ask for a
// live model instead, see HarnessModels.h, or a stand-in that has the model's signals and
// functions, see FixtureStandIn.h). A root that is an item is placed in a window of the given size
// (default: its own size). A script (HarnessScript.h) drives the window with real input once it is
// shown and active; the harness then exits, with status 1 when a command failed. Every warning QML
// or Qt Quick printed while the view was made, shown, driven and torn down is listed at the end
// ("qml warning: " lines on standard error), and the harness then exits with status 3 if it would
// have exited with 0.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <QtTest/QTest>

#include "Quarry/App/UIDump.h"
#include "Quarry/App/WindowedApp.h"
#include "Quarry/Kit/KitAccessibility.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "tests/harness/FixtureListModel.h"
#include "tests/harness/FixtureStandIn.h"
#include "tests/harness/HarnessModels.h"
#include "tests/harness/HarnessScript.h"
#include "tests/harness/QmlWarnings.h"

Q_IMPORT_QML_PLUGIN(QuarryPlugin)

namespace {

int usage() {
    std::fputs("usage: quarry-view-harness FILE.qml [--properties FIXTURE.json] [--size WxH] "
               "[--exit-after-dump] [--script SCRIPT]\n",
               stderr);
    return 2;
}

// The whole file, or nothing with the reason on standard error.
std::optional<QByteArray> readWhole(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return std::nullopt;
    }
    return file.readAll();
}

} // namespace

// The Qt libraries are not built for the thread checker, which then misreads Qt's own hand-overs
// between Qt's own threads inside the harness (its D-Bus thread, where the desktop's motion
// setting is asked for; the thread pools of Qt Gui and Qt Quick, whose work Qt allocates on one
// thread and frees on another). Our threaded models, which a live model here is, are checked in
// the test programs themselves.
// Read only in the ThreadSanitizer build.
extern "C" const char* __tsan_default_suppressions() {
    return "race:QCoreApplicationPrivate::sendPostedEvents\n"
           "race:libQt6DBus.so\n"
           "race:libglib-2.0.so\n"
           "race:libQt6Core.so\n"
           "race:libQt6Gui.so\n"
           "race:libQt6Qml.so\n"
           "race:libQt6Quick.so\n";
}

namespace {

// Shows the view and drives it; everything it made is gone when it returns.
int showView(QGuiApplication& application, const quarry::QuarryEnvironment& environment) {
    QString file, properties, script;
    QSize size;
    bool exitAfterDump = false;
    const auto arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const auto& argument = arguments[i];
        if (argument == QLatin1String("--properties") && i + 1 < arguments.size()) {
            properties = arguments[++i];
        } else if (argument == QLatin1String("--size") && i + 1 < arguments.size()) {
            const auto parts = arguments[++i].split(QLatin1Char('x'));
            if (parts.size() != 2) return usage();
            size = QSize(parts[0].toInt(), parts[1].toInt());
        } else if (argument == QLatin1String("--script") && i + 1 < arguments.size()) {
            script = arguments[++i];
        } else if (argument == QLatin1String("--exit-after-dump")) {
            exitAfterDump = true;
        } else if (file.isEmpty() && !argument.startsWith(QLatin1String("--"))) {
            file = argument;
        } else {
            return usage();
        }
    }
    if (file.isEmpty()) return usage();

    QString scriptText;
    if (!script.isEmpty()) {
        const auto bytes = readWhole(script);
        if (!bytes) return 1;
        scriptText = QString::fromUtf8(*bytes);
    }

    QVariantMap initial;
    if (!properties.isEmpty()) {
        const auto bytes = readWhole(properties);
        if (!bytes) return 1;
        const auto document = QJsonDocument::fromJson(*bytes);
        if (!document.isObject()) {
            std::fprintf(stderr, "%s is not a JSON object\n", qPrintable(properties));
            return 1;
        }
        initial = quarry::testing::FixtureListModel::withModels(document.object().toVariantMap(),
                                                                &application)
                      .toMap();
    }

    // Live models go before the engine, which may hold them.
    QObject models;
    if (!quarry::testing::replaceLiveModels(initial, environment, &models)) return 1;

    QQmlEngine engine;
    quarry::addAppImportPath(engine);
    // Made in the engine, and gone before it.
    QObject standIns;
    QString standInError;
    initial = quarry::testing::withStandIns(initial, engine, &standIns, standInError).toMap();
    if (!standInError.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(standInError));
        return 1;
    }
    QQmlComponent component(&engine, QUrl::fromUserInput(file, QDir::currentPath()));
    // An item is shown in a window of its own, which goes after the item.
    std::unique_ptr<QQuickWindow> frame;
    std::unique_ptr<QObject> root(
        component.isReady() ? component.createWithInitialProperties(initial) : nullptr);
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    QQuickWindow* window = qobject_cast<QQuickWindow*>(root.get());
    if (!window) {
        auto* item = qobject_cast<QQuickItem*>(root.get());
        if (!item) {
            std::fputs("the root is neither a window nor an item\n", stderr);
            return 1;
        }
        frame = std::make_unique<QQuickWindow>();
        window = frame.get();
        window->setTitle(QStringLiteral("View"));
        item->setParentItem(window->contentItem());
        window->resize(size.isValid() ? size : QSize(int(item->width()), int(item->height())));
    } else if (size.isValid()) {
        window->resize(size);
    }
    // Before the window shows, as the app does, so that the dump sees it from its first frame;
    // dumped while a script drives it too, as the app is while a road drives it.
    auto* dump = quarry::UIDump::installFromEnvironment(environment);
    // With QUARRY_HARNESS_GRAB=FILE, the window as drawn right after each dump, as a PPM image.
    if (const auto grab = environment.nonEmpty("QUARRY_HARNESS_GRAB"); dump && grab)
        QObject::connect(dump, &quarry::UIDump::written, window,
                         [window, file = QString::fromStdString(*grab)] {
                             (void)window->grabWindow().save(file, "PPM");
                         });
    // The first dump is the last: nothing more is written after it, and the harness ends once
    // its event loop runs (a dump may come before it does).
    bool dumped = false, looping = false;
    if (dump && exitAfterDump)
        QObject::connect(dump, &quarry::UIDump::written, &application, [&] {
            dumped = true;
            QObject::disconnect(window, nullptr, dump, nullptr);
            application.removeEventFilter(dump);
            if (looping) QCoreApplication::quit();
        });
    window->show();

    if (!script.isEmpty()) {
        // Keys reach the focused item of the active window only.
        window->requestActivate();
        if (!QTest::qWaitForWindowActive(window, 5000)) {
            std::fputs("the window never became active\n", stderr);
            return 1;
        }
        quarry::testing::HarnessScript runner(window);
        return runner.run(scriptText) ? 0 : 1;
    }

    // Called from within the loop, where a quit ends it.
    QTimer::singleShot(0, &application, [&] {
        looping = true;
        if (dumped) QCoreApplication::quit();
    });
    return QGuiApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const quarry::testing::QmlWarnings warnings;
    const auto environment = quarry::QuarryEnvironment::fromProcess();
    quarry::applyAppLook(environment);
    // The kit's controls read for assistive technology as in the app.
    quarry::installKitAccessibility();
    auto status = showView(application, environment);
    const auto seen = warnings.seen();
    if (seen.isEmpty()) return status;
    std::fprintf(stderr, "%lld QML warning(s) while the view ran:\n",
                 static_cast<long long>(seen.size()));
    for (const auto& warning : seen)
        std::fprintf(stderr, "%s%s\n", quarry::testing::QmlWarnings::reportPrefix,
                     qPrintable(warning));
    return status == 0 ? 3 : status;
}
