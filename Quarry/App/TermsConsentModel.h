#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantList>

namespace quarry {

// What the terms consent screen and the legal sheet show: their fixed texts, the version label
// and the terms document as blocks whose text is already styled.
class TermsConsentModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(QString versionLabel READ versionLabel CONSTANT)
    Q_PROPERTY(QString agreementLabel READ agreementLabel CONSTANT)
    Q_PROPERTY(QString acceptTitle READ acceptTitle CONSTANT)
    Q_PROPERTY(QString declineTitle READ declineTitle CONSTANT)
    // [{kind, text}] in document order, `kind` a `BlockKind`.
    Q_PROPERTY(QVariantList blocks READ blocks CONSTANT)

public:
    // How a block of the document is drawn.
    enum class BlockKind {
        BlockTitle,
        BlockHeading,
        BlockSubheading,
        BlockParagraph,
        BlockBullet,
        BlockCallout,
        BlockDivider
    };
    Q_ENUM(BlockKind)

    explicit TermsConsentModel(QObject* parent = nullptr) : QObject(parent) {}

    static QString title() { return QStringLiteral("Terms & Privacy"); }
    static QString subtitle() {
        return QStringLiteral("Please review and accept to start using Quarry.");
    }
    // "v" and the current terms version.
    static QString versionLabel();
    static QString agreementLabel() {
        return QStringLiteral("I have read and agree to the Terms of Service, End-User License "
                              "Agreement, and Privacy Policy.");
    }
    static QString acceptTitle() { return QStringLiteral("Accept"); }
    static QString declineTitle() { return QStringLiteral("Decline & Quit"); }
    // The document parsed afresh.
    static QVariantList blocks();
};

} // namespace quarry
