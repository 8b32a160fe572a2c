#include "Quarry/Platform/TerminalLauncher.h"

#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QStandardPaths>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace quarry {

bool openTerminalEmulator(const QuarryEnvironment& environment) {
    // Only a program name is taken from the environment, never a command line for a shell.
    const auto chosen =
        QString::fromLocal8Bit(environment.value("TERMINAL").value_or("")).trimmed();
    const auto folders = QString::fromLocal8Bit(environment.searchPath().value_or(""))
                             .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    QProcessEnvironment variables;
    for (const auto& [name, value] : environment.variables())
        variables.insert(QString::fromLocal8Bit(name), QString::fromLocal8Bit(value));
    for (const auto& name : {chosen, QStringLiteral("x-terminal-emulator")}) {
        if (name.isEmpty()) continue;
        // With no folders Qt looks on the system's own PATH.
        const auto program = QStandardPaths::findExecutable(name, folders);
        if (program.isEmpty()) continue;
        // The terminal is the user's: it starts in the environment the app was handed.
        QProcess terminal;
        terminal.setProgram(program);
        terminal.setProcessEnvironment(variables);
        if (terminal.startDetached()) return true;
    }
    return false;
}

} // namespace quarry
