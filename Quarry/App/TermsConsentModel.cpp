#include "Quarry/App/TermsConsentModel.h"

#include <QtCore/QVariantMap>

#include "Quarry/App/LegalProse.h"
#include "Quarry/App/TermsConsent.h"
#include "Quarry/App/TermsDocument.h"

namespace quarry {

namespace {

QString kindName(LegalBlock::Kind kind) {
    switch (kind) {
    case LegalBlock::Kind::title:
        return QStringLiteral("title");
    case LegalBlock::Kind::heading:
        return QStringLiteral("heading");
    case LegalBlock::Kind::subheading:
        return QStringLiteral("subheading");
    case LegalBlock::Kind::bullet:
        return QStringLiteral("bullet");
    case LegalBlock::Kind::callout:
        return QStringLiteral("callout");
    case LegalBlock::Kind::divider:
        return QStringLiteral("divider");
    case LegalBlock::Kind::paragraph:
        break;
    }
    return QStringLiteral("paragraph");
}

} // namespace

QString TermsConsentModel::versionLabel() {
    return QStringLiteral("v") + QString::fromLatin1(TermsConsent::currentTermsVersion);
}

QVariantList TermsConsentModel::blocks() {
    QVariantList out;
    for (const auto& block : LegalProse::parse(termsMarkdown)) {
        out.append(
            QVariantMap{{"kind", kindName(block.kind)},
                        {"text", QString::fromStdString(LegalProse::inlineText(block.text))}});
    }
    return out;
}

} // namespace quarry
