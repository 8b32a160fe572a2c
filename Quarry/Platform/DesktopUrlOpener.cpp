/*
 * Opens an address by running xdg-open as a child process and watching it briefly for an early
 * failure. make chooses between this and a file sink, from the environment. openWebAddress can
 * block its caller for two waits of 500 ms, one for the start and one for the end, and a child
 * still running after both counts as success. Each failure is logged and leaves a problem text
 * before false is returned.
 */
#include "Quarry/Platform/DesktopUrlOpener.h"

#include <string>

#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QStandardPaths>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include "QuarryEngine/Platform/QYLog.h"

namespace quarry {

namespace {

constexpr const char* logCategory = "UrlOpener";

} // namespace

std::shared_ptr<UrlOpener> DesktopUrlOpener::make(const QuarryEnvironment& environment) {
    if (auto sink = environment.nonEmpty(sinkVariable))
        return std::make_shared<FileSinkUrlOpener>(*sink);
    return std::make_shared<DesktopUrlOpener>(environment);
}

DesktopUrlOpener::DesktopUrlOpener(QuarryEnvironment environment)
    : environment_(std::move(environment)) {}

bool DesktopUrlOpener::openWebAddress(const std::string& url) {
    const auto folders = QString::fromLocal8Bit(environment_.searchPath().value_or(""))
                             .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // Looked up at each open: xdg-utils may be installed while the app runs. With no folders
    // there is nothing to search, rather than the app's own PATH.
    const auto program = folders.isEmpty()
                             ? QString()
                             : QStandardPaths::findExecutable(QStringLiteral("xdg-open"), folders);
    if (program.isEmpty()) {
        QYLog::shared().log(logCategory, "no xdg-open on the PATH to open an address with");
        setProblem(noOpenerProblem);
        return false;
    }
    // Only the variables of the given environment reach xdg-open, not those of the app's own
    // process.
    QProcessEnvironment variables;
    for (const auto& [name, value] : environment_.variables())
        variables.insert(QString::fromLocal8Bit(name), QString::fromLocal8Bit(value));
    // Owned by itself once running: it goes when xdg-open ends, which reaps it.
    auto* opener = new QProcess;
    opener->setProgram(program);
    opener->setArguments({QString::fromStdString(url)});
    opener->setProcessEnvironment(variables);
    // The null device keeps the child off the app's own streams and leaves no pipe that could fill
    // up unread.
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    opener->start();
    if (!opener->waitForStarted(static_cast<int>(failureWait.count()))) {
        QYLog::shared().log(logCategory, "xdg-open could not be started: " +
                                             opener->errorString().toStdString());
        delete opener;
        setProblem(noOpenerProblem);
        return false;
    }
    if (!opener->waitForFinished(static_cast<int>(failureWait.count()))) {
        // Still running after the wait: the object deletes itself on the finished signal, which
        // needs this thread's event loop.
        QObject::connect(opener, &QProcess::finished, opener, &QObject::deleteLater);
        return true;
    }
    // A crash counts as a failure whatever the exit code says.
    const bool opened = opener->exitStatus() == QProcess::NormalExit && opener->exitCode() == 0;
    if (!opened) {
        // xdg-open's status 3: no tool for this kind of address (no browser or file manager).
        const int status = opener->exitCode();
        QYLog::shared().log(logCategory, "xdg-open failed with status " + std::to_string(status));
        setProblem(status == 3
                       ? "xdg-open found no program that opens it: install a web browser or "
                         "file manager and make it the default"
                       : "xdg-open could not open it (status " + std::to_string(status) + ")");
    }
    // The child has ended by now, so the object can go at once instead of waiting for a signal.
    delete opener;
    return opened;
}

} // namespace quarry
