#include "Quarry/Kit/QYTheme.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"

#include <cstdlib>
#include <cstring>

#include <QtCore/QEasingCurve>

namespace quarry {

QColor QYTheme::color(const ThemeColor& token) {
    return QColor::fromRgbF(static_cast<float>(token.red), static_cast<float>(token.green),
                            static_cast<float>(token.blue), static_cast<float>(token.opacity));
}

QFont QYTheme::systemFont(double size, int weight) {
    QFont font(fontFamily());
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

bool QYTheme::reduceMotion() {
    return QuarryEnvironment::live().reduceMotion() == "1";
}

} // namespace quarry
