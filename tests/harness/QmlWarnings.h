#pragma once

#include <QtCore/QStringList>

namespace quarry::testing {

// Collects, while it lives, the warnings the QML engine and Qt Quick print (binding loops, type
// and reference errors, failed assignments, a component's own warnings), each also printed as
// before. One at a time: it installs the process's message handler and puts the previous back.
class QmlWarnings {
public:
    QmlWarnings();
    ~QmlWarnings();
    QmlWarnings(const QmlWarnings&) = delete;
    QmlWarnings& operator=(const QmlWarnings&) = delete;

    // Those seen so far, each "file:line: message" (or the message alone, without a place).
    [[nodiscard]] QStringList seen() const;

    // The line a report of `warning` starts with on standard error, for the tests to find.
    static constexpr const char* reportPrefix = "qml warning: ";
};

} // namespace quarry::testing
