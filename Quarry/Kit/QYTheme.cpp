/*
 * Converts palette and font tokens to Qt types and holds the reduced-motion flag, one value for
 * the whole process that theme instances read.
 */
#include "Quarry/Kit/QYTheme.h"

#include <atomic>

#include <QtCore/QEasingCurve>

namespace quarry {

QColor QYTheme::color(const ThemeColor& token) {
    return QColor::fromRgbF(static_cast<float>(token.red), static_cast<float>(token.green),
                            static_cast<float>(token.blue), static_cast<float>(token.opacity));
}

QFont QYTheme::systemFont(double size, int weight) {
    QFont font(fontFamily());
    // Pixel sizes are whole numbers in Qt, so the cast drops the fraction: 12.8 gives 12.
    font.setPixelSize(static_cast<int>(size));
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

int QYTheme::quickEasing() const {
    return QEasingCurve::OutCubic;
}

int QYTheme::breathingEasing() const {
    return QEasingCurve::InOutSine;
}

namespace {

// Read by the QML engine's thread, set once before it starts.
std::atomic<bool> reducedMotion{false};

} // namespace

bool QYTheme::reduceMotion() {
    // Relaxed order is enough because the flag publishes no other data.
    return reducedMotion.load(std::memory_order_relaxed);
}

void QYTheme::setReduceMotion(bool reduced) {
    reducedMotion.store(reduced, std::memory_order_relaxed);
}

} // namespace quarry
