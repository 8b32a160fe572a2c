#include "Quarry/Platform/TerminalLauncher.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QString>

namespace quarry {

bool openTerminalEmulator() {
    // Only a program name is taken from the environment, never a command line for a shell.
    const auto chosen =
        QString::fromLocal8Bit(QuarryEnvironment::live().value("TERMINAL").value_or("")).trimmed();
    for (const auto& name : {chosen, QStringLiteral("x-terminal-emulator")}) {
        if (name.isEmpty()) continue;
        const auto program = QStandardPaths::findExecutable(name);
        if (!program.isEmpty() && QProcess::startDetached(program, {})) return true;
    }
    return false;
}

} // namespace quarry
