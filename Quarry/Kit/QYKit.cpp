/*
 * Answers the questions kit views ask from QML, mostly by converting Qt types and handing them to
 * the plain rule code for glyphs, dropdowns, roving focus, tooltips and the brand mark. Button and
 * tone colours pass through `QYTheme::color`, the same conversion the theme's own colours use. The
 * focus helpers work directly on the item tree. The only state is the cache of measured symbol
 * ink, which is why `symbolInk` needs an instance while the other calls are static.
 */
#include "Quarry/Kit/QYKit.h"

#include <cmath>

#include <QtGui/QFont>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>

#include "Quarry/Kit/BrandMarkMetrics.h"
#include "Quarry/Kit/DropdownHighlight.h"
#include "Quarry/Kit/DropdownPlacement.h"
#include "Quarry/Kit/KitAccessibility.h"
#include "Quarry/Kit/QYTheme.h"
#include "Quarry/Kit/RovingFocus.h"
#include "Quarry/Kit/SymbolGlyphs.h"
#include "Quarry/Kit/ToolTipPlacement.h"
#include "QuarryCore/Text/Text.h"

namespace quarry {

QString QYKit::symbolFamily() {
    return QString::fromLatin1(SymbolGlyphs::fontFamily.data(),
                               qsizetype(SymbolGlyphs::fontFamily.size()));
}

QString QYKit::symbol(const QString& name) {
    const auto glyph = SymbolGlyphs::glyph(name.toStdString());
    return glyph ? QString(QChar(glyph->codepoint)) : QString();
}

// Rounds to the nearest whole pixel, halves away from zero: size 12.5 at scale 1 gives 13. An
// unknown name scales by 1, so it still gets a usable size.
int QYKit::symbolPixelSize(const QString& name, double size) {
    const auto glyph = SymbolGlyphs::glyph(name.toStdString());
    return int(std::lround(size * (glyph ? glyph->sizeScale : 1)));
}

bool QYKit::symbolOutlined(const QString& name, bool bold) {
    return SymbolGlyphs::outlined(name.toStdString(), bold);
}

QRectF QYKit::symbolInk(const QString& name, double size) {
    const int pixels = symbolPixelSize(name, size);
    // The key holds the rounded size, so 12.8 and 13.2 share one entry when the symbol's scale is
    // 1.
    const auto key = qMakePair(name, pixels);
    if (const auto found = inks_.constFind(key); found != inks_.constEnd()) return *found;
    // The font a Text with the symbol family at that pixel size draws with.
    QFont font = QGuiApplication::font();
    font.setFamily(symbolFamily());
    font.setPixelSize(pixels);
    const QFontMetricsF metrics(font);
    const QRectF ink = metrics.tightBoundingRect(symbol(name));
    // The metrics measure ink from the baseline, with y negative above it, while a Text is placed
    // by its top, one ascent higher. With ascent 12 and ink starting at (1, -10), the ink begins 1
    // right of and 2 below the Text's corner, so the Text goes to (-1, -2).
    const QRectF place(-ink.x(), -(metrics.ascent() + ink.y()), ink.width(), ink.height());
    inks_.insert(key, place);
    return place;
}

QColor QYKit::buttonForeground(QYButtonKind kind) {
    return QYTheme::color(buttonLook(kind).foreground);
}

QColor QYKit::buttonFill(QYButtonKind kind) {
    return QYTheme::color(buttonLook(kind).fill);
}

QColor QYKit::buttonBorder(QYButtonKind kind) {
    return QYTheme::color(buttonLook(kind).border);
}

QColor QYKit::toneColor(LiveTone tone) {
    return QYTheme::color(quarry::toneColor(tone));
}

bool QYKit::toneBreathes(LiveTone tone) {
    return breathes(tone);
}

QYButtonKind QYKit::buttonKindNamed(const QString& name) {
    return enumFromRaw<QYButtonKind>(name.toStdString()).value_or(QYButtonKind::Secondary);
}

LiveTone QYKit::toneNamed(const QString& name) {
    return enumFromRaw<LiveTone>(name.toStdString()).value_or(LiveTone::Idle);
}

int QYKit::dropdownOpeningHighlight(const QVariantList& options, const QVariant& selection) {
    // `indexOf` gives -1 for a selection that is not among the options. The fallback 0 is also
    // returned for an empty list, where it is no valid index.
    const auto at = options.indexOf(selection);
    return at < 0 ? 0 : int(at);
}

int QYKit::segmentKeyed(int from, int key, int count) {
    return RovingFocus::target(from, key, count, RovingFocus::Axis::row);
}

int QYKit::listKeyed(int from, int key, int count) {
    return RovingFocus::target(from, key, count, RovingFocus::Axis::column);
}

int QYKit::dropdownMovedHighlight(int highlight, int step, int count) {
    return DropdownHighlight::moved(highlight, step, count);
}

bool QYKit::dropdownChoosable(int highlight, int count) {
    return DropdownHighlight::choosable(highlight, count);
}

double QYKit::dropdownListWidth(double minWidth) {
    return DropdownHighlight::listWidth(minWidth);
}

QPointF QYKit::dropdownListPlace(const QRectF& field, const QSizeF& list, const QSizeF& window) {
    return {DropdownPlacement::x(field.x(), field.width(), list.width(), window.width()),
            DropdownPlacement::y(field.y(), field.height(), list.height(), window.height())};
}

QPointF QYKit::toolTipPlace(const QRectF& control, const QSizeF& tip, const QSizeF& window,
                            const QString& side) {
    const auto at = ToolTipPlacement::place(
        {control.x(), control.y(), control.width(), control.height()}, tip.width(), tip.height(),
        window.width(), window.height(), ToolTipPlacement::side(side.toStdString()));
    return {at.x, at.y};
}

QVariantMap QYKit::brandMark(double height) {
    const auto m = BrandMarkMetrics::forHeight(height);
    return {{QStringLiteral("chevronSize"), m.chevronSize},
            {QStringLiteral("gap"), m.gap},
            {QStringLiteral("dot"), m.dot},
            {QStringLiteral("ringDiameter"), m.ringDiameter},
            {QStringLiteral("ringLine"), m.ringLine},
            {QStringLiteral("pulseLine"), m.pulseLine},
            {QStringLiteral("pulseScale"), m.pulseScale}};
}

QString QYKit::upperCased(const QString& text) {
    return QString::fromStdString(Text::uppercased(text.toStdString()));
}

bool QYKit::focusOnNoControl(QQuickItem* item) {
    if (!item || !item->isVisible()) return true;
    if (item->activeFocusOnTab()) return false;
    // The window's root item, and the scopes that only pass the focus on to a child.
    if (!item->parentItem()) return true;
    // The class names are compared as strings through the meta-object, which covers subclasses
    // too. Controls and item views are focus scopes themselves, so without these two tests a
    // focused list that takes no Tab would count as no control.
    return item->isFocusScope() && !item->inherits("QQuickControl") &&
           !item->inherits("QQuickItemView");
}

QQuickItem* QYKit::firstTabStop(QQuickItem* within) {
    if (!within) return nullptr;
    // The chain is a ring through the whole window: stop on coming back to where it started.
    QQuickItem* first = nullptr;
    // `first` is still null on the first pass, so that test cannot end the loop early. It is
    // needed when the ring never passes through `within` itself: the walk then ends on meeting its
    // first item again.
    for (auto* item = within->nextItemInFocusChain(true); item && item != within && item != first;
         item = item->nextItemInFocusChain(true)) {
        if (!first) first = item;
        // The chain can leave `within` before it comes round, so items outside are stepped over
        // rather than ending the search.
        if (within->isAncestorOf(item) && item->isVisible() && item->isEnabled()) return item;
    }
    return nullptr;
}

void QYKit::holdAccessibility(QQuickItem* layer, bool on) {
    quarry::holdAccessibility(layer, on);
}

void QYKit::claimAccessibility(QQuickItem* control) {
    quarry::claimAccessibility(control);
}

} // namespace quarry
