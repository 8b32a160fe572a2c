#pragma once

#include <memory>
#include <string>

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include "Quarry/Kit/QYButtonKind.h"
#include "Quarry/Models/CopyFlag.h"
#include "Quarry/Platform/Pasteboard.h"

namespace quarry {

// The set-up guide for the user's X API Bearer token: the prompt to paste into another AI, the
// five steps by hand, and the copy button's flag. `reset` gives every opening a fresh button.
// Lives on the main thread.
class XAPISetupGuide : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool copied READ copied NOTIFY changed)
    Q_PROPERTY(QString copyTitle READ copyTitle NOTIFY changed)
    Q_PROPERTY(quarry::QYButtonKind copyKind READ copyKind NOTIFY changed)
    Q_PROPERTY(QStringList steps READ steps CONSTANT)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

public:
    static constexpr const char* consoleHost = "console.x.com";
    static constexpr const char* developerHost = "developer.x.com";

    explicit XAPISetupGuide(std::shared_ptr<Pasteboard> pasteboard,
                            int copyResetMs = CopyFlag::standardResetMs, QObject* parent = nullptr);

    // Eighteen lines joined by line feeds, none after the last.
    static std::string aiSetupPrompt();
    bool copied() const;
    QString copyTitle() const;
    QYButtonKind copyKind() const;
    static QStringList steps();
    static QVariantMap texts();

    Q_INVOKABLE void copyPrompt();
    Q_INVOKABLE void reset();

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<Pasteboard> pasteboard_;
    int copyResetMs_;
    // Replaced at each opening, so that a reset pending from the last one changes nothing.
    std::unique_ptr<CopyFlag> copied_;
};

} // namespace quarry
