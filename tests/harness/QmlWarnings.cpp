#include "tests/harness/QmlWarnings.h"

#include <array>
#include <mutex>

#include <QtCore/QMessageLogContext>
#include <QtCore/QString>

namespace quarry::testing {
namespace {

// A warning Qt itself prints and no QML of ours can avoid, with why it is let through.
struct AllowedWarning {
    const char* text;
    const char* reason;
};
constexpr std::array<AllowedWarning, 0> allowed{};

std::mutex guard;
QStringList collected;
QtMessageHandler previous = nullptr;

// Whether the message comes from QML or Qt Quick: their categories, a QML file as its place (the
// engine's own warnings are in the default category, placed at the file), or a place in its text.
bool fromQml(const QMessageLogContext& context, const QString& message) {
    const QString category = QString::fromLatin1(context.category ? context.category : "");
    if (category == QLatin1String("qml") || category == QLatin1String("js") ||
        category.startsWith(QLatin1String("qt.qml")) ||
        category.startsWith(QLatin1String("qt.quick")))
        return true;
    if (context.file && QString::fromUtf8(context.file).endsWith(QLatin1String(".qml")))
        return true;
    return message.contains(QLatin1String(".qml:")) ||
           message.startsWith(QLatin1String("<Unknown File>:")) ||
           message.startsWith(QLatin1String("QQml")) || message.startsWith(QLatin1String("QQuick"));
}

bool isAllowed(const QString& message) {
    for (const auto& entry : allowed)
        if (message.contains(QLatin1String(entry.text))) return true;
    return false;
}

void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if ((type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) &&
        fromQml(context, message) && !isAllowed(message)) {
        // One line each, as the report lists them.
        QString line = QString(message).replace(QLatin1Char('\n'), QLatin1String(" | "));
        if (context.file && !line.contains(QLatin1String(".qml:")))
            line = QString::fromUtf8(context.file) + QLatin1Char(':') +
                   QString::number(context.line) + QLatin1String(": ") + line;
        const std::scoped_lock lock(guard);
        collected.append(line);
    }
    if (previous) previous(type, context, message);
}

} // namespace

QmlWarnings::QmlWarnings() {
    const std::scoped_lock lock(guard);
    collected.clear();
    previous = qInstallMessageHandler(handle);
}

QmlWarnings::~QmlWarnings() {
    qInstallMessageHandler(previous);
    const std::scoped_lock lock(guard);
    previous = nullptr;
}

QStringList QmlWarnings::seen() const {
    const std::scoped_lock lock(guard);
    return collected;
}

} // namespace quarry::testing
