/*
 * Turns the terms document into a list of maps for the view: LegalProse splits it into blocks,
 * then each block's kind becomes a number and its text becomes styled markup.
 */
#include "Quarry/App/TermsConsentModel.h"

#include <QtCore/QVariantMap>

#include "Quarry/App/LegalProse.h"
#include "Quarry/App/TermsConsent.h"
#include "Quarry/App/TermsDocument.h"

namespace quarry {

namespace {

using BlockKind = TermsConsentModel::BlockKind;

// As a number, which is what the view's enumeration values are.
int kindNumber(LegalBlock::Kind kind) {
    switch (kind) {
    case LegalBlock::Kind::title:
        return static_cast<int>(BlockKind::BlockTitle);
    case LegalBlock::Kind::heading:
        return static_cast<int>(BlockKind::BlockHeading);
    case LegalBlock::Kind::subheading:
        return static_cast<int>(BlockKind::BlockSubheading);
    case LegalBlock::Kind::bullet:
        return static_cast<int>(BlockKind::BlockBullet);
    case LegalBlock::Kind::callout:
        return static_cast<int>(BlockKind::BlockCallout);
    case LegalBlock::Kind::divider:
        return static_cast<int>(BlockKind::BlockDivider);
    // Leaves the switch for the shared return below, which also covers a value outside the
    // enumeration.
    case LegalBlock::Kind::paragraph:
        break;
    }
    return static_cast<int>(BlockKind::BlockParagraph);
}

} // namespace

QString TermsConsentModel::versionLabel() {
    return QStringLiteral("v") + QString::fromLatin1(TermsConsent::currentTermsVersion);
}

QVariantList TermsConsentModel::blocks() {
    QVariantList out;
    for (const auto& block : LegalProse::parse(termsMarkdown)) {
        // inlineText escapes the text, so the view has to show it as styled text; shown as plain
        // text, the tags and escapes would be visible.
        out.append(
            QVariantMap{{"kind", kindNumber(block.kind)},
                        {"text", QString::fromStdString(LegalProse::inlineText(block.text))}});
    }
    return out;
}

} // namespace quarry
