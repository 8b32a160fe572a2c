/*
 * Gives each button kind its text, fill and border colours from the shared palette. A part the
 * kind does not draw gets zero opacity, so the look has three usable colours.
 */
#include "Quarry/Kit/QYButtonKind.h"

#include "Quarry/Kit/ThemePalette.h"

namespace quarry {

QYButtonLook buttonLook(QYButtonKind kind) {
    const auto& p = ThemePalette::shared();
    constexpr ThemeColor clear{0, 0, 0, 0};
    switch (kind) {
    case QYButtonKind::Primary:
        return {p.white, p.accent, clear};
    case QYButtonKind::Secondary:
        return {p.textPrimary(), p.surfaceHover(), p.border()};
    case QYButtonKind::Ghost:
        return {p.textSecondary(), clear, clear};
    case QYButtonKind::Warn: {
        auto border = p.warn;
        border.opacity = 0.35;
        return {p.warn, p.warnSoft, border};
    }
    case QYButtonKind::Danger: {
        auto border = p.danger;
        border.opacity = 0.35;
        return {p.danger, p.dangerSoft, border};
    }
    }
    // Only a value outside the enumeration, such as a cast integer, gets here.
    return {p.textPrimary(), clear, clear};
}

} // namespace quarry
