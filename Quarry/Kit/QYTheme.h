#pragma once

#include <QtCore/QObject>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtQml/qqmlregistration.h>

#include "Quarry/Kit/ThemePalette.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"

namespace quarry {

// The theme tokens as QML reads them: `QYTheme.accent`, `QYTheme.bodyFont`, `QYTheme.quick`.
// Fonts are sized in logical pixels; the two animations give their duration in milliseconds and
// their easing curve. With QUARRY_REDUCE_MOTION=1 `reduceMotion` is true and views stop moving.
class QYTheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QColor black READ black CONSTANT)
    Q_PROPERTY(QColor canvas READ canvas CONSTANT)
    Q_PROPERTY(QColor background READ background CONSTANT)
    Q_PROPERTY(QColor surface READ surface CONSTANT)
    Q_PROPERTY(QColor surfaceRaised READ surfaceRaised CONSTANT)
    Q_PROPERTY(QColor surfaceHover READ surfaceHover CONSTANT)
    Q_PROPERTY(QColor surfacePressed READ surfacePressed CONSTANT)
    Q_PROPERTY(QColor border READ border CONSTANT)
    Q_PROPERTY(QColor borderStrong READ borderStrong CONSTANT)
    Q_PROPERTY(QColor hairline READ hairline CONSTANT)
    Q_PROPERTY(QColor textPrimary READ textPrimary CONSTANT)
    Q_PROPERTY(QColor textSecondary READ textSecondary CONSTANT)
    Q_PROPERTY(QColor textTertiary READ textTertiary CONSTANT)
    Q_PROPERTY(QColor textFaint READ textFaint CONSTANT)
    Q_PROPERTY(QColor slate READ slate CONSTANT)
    Q_PROPERTY(QColor white READ white CONSTANT)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor accentSoft READ accentSoft CONSTANT)
    Q_PROPERTY(QColor accentRing READ accentRing CONSTANT)
    Q_PROPERTY(QColor success READ success CONSTANT)
    Q_PROPERTY(QColor successSoft READ successSoft CONSTANT)
    Q_PROPERTY(QColor live READ live CONSTANT)
    Q_PROPERTY(QColor danger READ danger CONSTANT)
    Q_PROPERTY(QColor dangerSoft READ dangerSoft CONSTANT)
    Q_PROPERTY(QColor warn READ warn CONSTANT)
    Q_PROPERTY(QColor warnSoft READ warnSoft CONSTANT)
    Q_PROPERTY(QFont bodyFont READ bodyFont CONSTANT)
    Q_PROPERTY(QFont smallFont READ smallFont CONSTANT)
    Q_PROPERTY(QFont smallStrongFont READ smallStrongFont CONSTANT)
    Q_PROPERTY(QFont captionFont READ captionFont CONSTANT)
    Q_PROPERTY(QFont eyebrowFont READ eyebrowFont CONSTANT)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(QString monospacedFamily READ monospacedFamily CONSTANT)
    Q_PROPERTY(int quickDuration READ quickDuration CONSTANT)
    Q_PROPERTY(int quickEasing READ quickEasing CONSTANT)
    Q_PROPERTY(int breathingDuration READ breathingDuration CONSTANT)
    Q_PROPERTY(int breathingEasing READ breathingEasing CONSTANT)
    Q_PROPERTY(bool reduceMotion READ reduceMotion CONSTANT)
    // The scale every view takes its gaps, margins, paddings, corner radii and font sizes from,
    // in logical pixels: views name a step rather than write a number.
    Q_PROPERTY(int spacingXxs READ spacingXxs CONSTANT)
    Q_PROPERTY(int spacingXs READ spacingXs CONSTANT)
    Q_PROPERTY(int spacingS READ spacingS CONSTANT)
    Q_PROPERTY(int spacingM READ spacingM CONSTANT)
    Q_PROPERTY(int spacingL READ spacingL CONSTANT)
    Q_PROPERTY(int spacingXl READ spacingXl CONSTANT)
    Q_PROPERTY(int spacingXxl READ spacingXxl CONSTANT)
    Q_PROPERTY(int spacingXxxl READ spacingXxxl CONSTANT)
    Q_PROPERTY(int radiusS READ radiusS CONSTANT)
    Q_PROPERTY(int radiusM READ radiusM CONSTANT)
    Q_PROPERTY(int radiusL READ radiusL CONSTANT)
    Q_PROPERTY(int radiusXl READ radiusXl CONSTANT)
    Q_PROPERTY(int radiusXxl READ radiusXxl CONSTANT)
    Q_PROPERTY(int fontSizeMicro READ fontSizeMicro CONSTANT)
    Q_PROPERTY(int fontSizeMini READ fontSizeMini CONSTANT)
    Q_PROPERTY(int fontSizeCaption READ fontSizeCaption CONSTANT)
    Q_PROPERTY(int fontSizeSmall READ fontSizeSmall CONSTANT)
    Q_PROPERTY(int fontSizeMedium READ fontSizeMedium CONSTANT)
    Q_PROPERTY(int fontSizeBody READ fontSizeBody CONSTANT)
    Q_PROPERTY(int fontSizeHeading READ fontSizeHeading CONSTANT)
    Q_PROPERTY(int fontSizeSheetTitle READ fontSizeSheetTitle CONSTANT)
    Q_PROPERTY(int fontSizeTitle READ fontSizeTitle CONSTANT)
    Q_PROPERTY(int fontSizeDisplay READ fontSizeDisplay CONSTANT)
    Q_PROPERTY(int fontSizeScreenTitle READ fontSizeScreenTitle CONSTANT)
    Q_PROPERTY(int fontSizeHero READ fontSizeHero CONSTANT)
    // Sizes, spacings and radii of the kit's controls, in logical pixels.
    Q_PROPERTY(int controlHeight READ controlHeight CONSTANT)
    Q_PROPERTY(int primaryHeight READ primaryHeight CONSTANT)
    Q_PROPERTY(int controlPadding READ controlPadding CONSTANT)
    Q_PROPERTY(int controlSpacing READ controlSpacing CONSTANT)
    Q_PROPERTY(int controlRadius READ controlRadius CONSTANT)
    Q_PROPERTY(int smallRadius READ smallRadius CONSTANT)
    Q_PROPERTY(int iconButtonSize READ iconButtonSize CONSTANT)
    Q_PROPERTY(int focusRingWidth READ focusRingWidth CONSTANT)
    Q_PROPERTY(int focusRingGap READ focusRingGap CONSTANT)
    Q_PROPERTY(int controlGlyphSize READ controlGlyphSize CONSTANT)
    Q_PROPERTY(int primaryPadding READ primaryPadding CONSTANT)
    Q_PROPERTY(int primarySpacing READ primarySpacing CONSTANT)
    Q_PROPERTY(int primaryGlyphSize READ primaryGlyphSize CONSTANT)
    Q_PROPERTY(int postActionWidth READ postActionWidth CONSTANT)
    Q_PROPERTY(int postActionHeight READ postActionHeight CONSTANT)
    Q_PROPERTY(int postActionGlyphSize READ postActionGlyphSize CONSTANT)
    Q_PROPERTY(int railButtonSize READ railButtonSize CONSTANT)
    Q_PROPERTY(int compactWidth READ compactWidth CONSTANT)

public:
    explicit QYTheme(QObject* parent = nullptr) : QObject(parent) {}

    static QColor color(const ThemeColor& token);
    // The system font at a size in logical pixels and a weight (400 regular, 600 semibold).
    Q_INVOKABLE static QFont systemFont(double size, int weight);

    QColor black() const { return color(p().black); }
    QColor canvas() const { return color(p().canvas()); }
    QColor background() const { return color(p().background()); }
    QColor surface() const { return color(p().surface()); }
    QColor surfaceRaised() const { return color(p().surfaceRaised()); }
    QColor surfaceHover() const { return color(p().surfaceHover()); }
    QColor surfacePressed() const { return color(p().surfacePressed()); }
    QColor border() const { return color(p().border()); }
    QColor borderStrong() const { return color(p().borderStrong()); }
    QColor hairline() const { return color(p().hairline); }
    QColor textPrimary() const { return color(p().textPrimary()); }
    QColor textSecondary() const { return color(p().textSecondary()); }
    QColor textTertiary() const { return color(p().textTertiary()); }
    QColor textFaint() const { return color(p().textFaint()); }
    QColor slate() const { return color(p().slate); }
    QColor white() const { return color(p().white); }
    QColor accent() const { return color(p().accent); }
    QColor accentSoft() const { return color(p().accentSoft); }
    QColor accentRing() const { return color(p().accentRing); }
    QColor success() const { return color(p().success); }
    QColor successSoft() const { return color(p().successSoft); }
    QColor live() const { return color(p().live); }
    QColor danger() const { return color(p().danger); }
    QColor dangerSoft() const { return color(p().dangerSoft); }
    QColor warn() const { return color(p().warn); }
    QColor warnSoft() const { return color(p().warnSoft); }

    QFont bodyFont() const { return font(ThemeTokens::bodyFont); }
    QFont smallFont() const { return font(ThemeTokens::smallFont); }
    QFont smallStrongFont() const { return font(ThemeTokens::smallStrongFont); }
    QFont captionFont() const { return font(ThemeTokens::captionFont); }
    QFont eyebrowFont() const { return font(ThemeTokens::eyebrowFont); }
    static QString fontFamily() { return QStringLiteral("Inter"); }
    static QString monospacedFamily() { return QStringLiteral("DejaVu Sans Mono"); }

    static int spacingXxs() { return 2; }
    static int spacingXs() { return 4; }
    static int spacingS() { return 6; }
    static int spacingM() { return 8; }
    static int spacingL() { return 10; }
    static int spacingXl() { return 12; }
    static int spacingXxl() { return 16; }
    static int spacingXxxl() { return 20; }
    static int radiusS() { return 3; }
    static int radiusM() { return 5; }
    static int radiusL() { return 8; }
    static int radiusXl() { return 10; }
    static int radiusXxl() { return 12; }
    static int fontSizeMicro() { return 10; }
    static int fontSizeMini() { return 11; }
    static int fontSizeCaption() { return 12; }
    static int fontSizeSmall() { return 13; }
    static int fontSizeMedium() { return 14; }
    static int fontSizeBody() { return 15; }
    static int fontSizeHeading() { return 16; }
    static int fontSizeSheetTitle() { return 17; }
    static int fontSizeTitle() { return 18; }
    static int fontSizeDisplay() { return 20; }
    static int fontSizeScreenTitle() { return 22; }
    static int fontSizeHero() { return 24; }

    static int controlHeight() { return 26; }
    static int primaryHeight() { return 36; }
    static int controlPadding() { return 11; }
    static int controlSpacing() { return 5; }
    static int controlRadius() { return radiusM(); }
    static int smallRadius() { return radiusS(); }
    static int iconButtonSize() { return 26; }
    static int focusRingWidth() { return 2; }
    static int focusRingGap() { return 3; }
    static int controlGlyphSize() { return 11; }
    static int primaryPadding() { return spacingXl(); }
    static int primarySpacing() { return spacingS(); }
    static int primaryGlyphSize() { return 13; }
    static int postActionWidth() { return 28; }
    static int postActionHeight() { return 24; }
    static int postActionGlyphSize() { return 13; }
    static int railButtonSize() { return 38; }
    // Below this window width the Monitors sidebar folds into a drawer and the inbox shows its
    // list or one lead, not both: side by side they would leave the posts too narrow to read.
    static int compactWidth() { return 900; }

    int quickDuration() const { return ThemeTokens::quick.durationMs; }
    int quickEasing() const;
    int breathingDuration() const { return ThemeTokens::breathing.durationMs; }
    int breathingEasing() const;
    // QUARRY_REDUCE_MOTION is exactly "1" in the environment the app started with.
    static bool reduceMotion();
    // A QML engine has one theme, made by the engine itself, so the setting is told to the
    // process once at start rather than to each instance.
    static void setReduceMotion(bool reduced);
    static void setReduceMotion(const QuarryEnvironment& environment) {
        setReduceMotion(environment.reduceMotion() == "1");
    }

private:
    static const ThemePalette& p() { return ThemePalette::shared(); }
    static QFont font(const ThemeFont& token) { return systemFont(token.size, token.weight); }
};

} // namespace quarry
