/*
 * Picks the notification settings program for the desktop the environment names and starts it
 * detached. The lookup is a fixed table kept apart from the launch, so an unknown desktop is
 * turned away before any program is searched for.
 */
#include "Quarry/Platform/NotificationSettings.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QStringList>

namespace quarry::NotificationSettings {

std::vector<std::string> command(std::string_view currentDesktop) {
    const auto names = QString::fromUtf8(currentDesktop.data(), qsizetype(currentDesktop.size()))
                           .toUpper()
                           .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // The first known name wins: "ubuntu:GNOME" becomes UBUNTU, which matches nothing, then GNOME,
    // which gives gnome-control-center. The names were upper-cased above, so the literals compared
    // here must be upper case too.
    for (const auto& name : names) {
        if (name == QLatin1String("GNOME") || name == QLatin1String("UNITY") ||
            name == QLatin1String("BUDGIE"))
            return {"gnome-control-center", "notifications"};
        if (name == QLatin1String("KDE")) return {"systemsettings", "kcm_notifications"};
        if (name == QLatin1String("XFCE")) return {"xfce4-notifyd-config"};
        if (name == QLatin1String("X-CINNAMON")) return {"cinnamon-settings", "notifications"};
    }
    return {};
}

bool open(const QuarryEnvironment& environment) {
    const auto argv = command(environment.value("XDG_CURRENT_DESKTOP").value_or(""));
    if (argv.empty()) return false;
    // With no folders Qt looks on the system's own PATH.
    const auto folders = QString::fromLocal8Bit(environment.searchPath().value_or(""))
                             .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const auto program =
        QStandardPaths::findExecutable(QString::fromStdString(argv.front()), folders);
    if (program.isEmpty()) return false;
    QStringList arguments;
    // Element 0 is the program, already resolved to a path; XFCE's one-element command leaves the
    // arguments empty.
    for (std::size_t i = 1; i < argv.size(); ++i) arguments << QString::fromStdString(argv[i]);
    // Detached: the settings window belongs to the desktop session, not to this process.
    return QProcess::startDetached(program, arguments);
}

} // namespace quarry::NotificationSettings
