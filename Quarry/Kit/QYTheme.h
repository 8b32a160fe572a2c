/*
 * Exposes the palette, type scale, sizes and durations to QML as constant properties, each read
 * through a getter of the same name. Colours go from the shared palette through `color`, fonts
 * from the theme tokens through `font` and `systemFont`, while the sizes and most durations are
 * literals held here. The properties have no change signal, so a binding keeps the value it first
 * read. The one mutable setting is the reduced-motion flag, which belongs to the process and not
 * to an instance; it has to be stored before the engine starts, or views may already have read
 * false.
 */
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
    Q_PROPERTY(int fontSizeNano READ fontSizeNano CONSTANT)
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
    // The scale every view takes its sides, offsets and durations from, as it takes its gaps
    // from the spacing scale, in logical pixels: a view names a step rather than write a number.
    // Sides of glyph boxes, dots, badges, toggles, buttons and rows on a 4-px grid up to 32, each
    // step's Plus 2 px more; 2 is the width of a drawn stroke or bar.
    Q_PROPERTY(int strokeWidth READ strokeWidth CONSTANT)
    Q_PROPERTY(int sizeXxxs READ sizeXxxs CONSTANT)
    Q_PROPERTY(int sizeXxxsPlus READ sizeXxxsPlus CONSTANT)
    Q_PROPERTY(int sizeXxs READ sizeXxs CONSTANT)
    Q_PROPERTY(int sizeXxsPlus READ sizeXxsPlus CONSTANT)
    Q_PROPERTY(int sizeXs READ sizeXs CONSTANT)
    Q_PROPERTY(int sizeXsPlus READ sizeXsPlus CONSTANT)
    Q_PROPERTY(int sizeS READ sizeS CONSTANT)
    Q_PROPERTY(int sizeSPlus READ sizeSPlus CONSTANT)
    Q_PROPERTY(int sizeM READ sizeM CONSTANT)
    Q_PROPERTY(int sizeMPlus READ sizeMPlus CONSTANT)
    Q_PROPERTY(int sizeL READ sizeL CONSTANT)
    Q_PROPERTY(int sizeLPlus READ sizeLPlus CONSTANT)
    Q_PROPERTY(int sizeXl READ sizeXl CONSTANT)
    Q_PROPERTY(int sizeXlPlus READ sizeXlPlus CONSTANT)
    Q_PROPERTY(int sizeXxl READ sizeXxl CONSTANT)
    Q_PROPERTY(int sizeXxlPlus READ sizeXxlPlus CONSTANT)
    // Heights of bars, headers, fields and tiles on a 4-px grid from 36 to 64, with the same Plus.
    Q_PROPERTY(int blockXxs READ blockXxs CONSTANT)
    Q_PROPERTY(int blockXxsPlus READ blockXxsPlus CONSTANT)
    Q_PROPERTY(int blockXs READ blockXs CONSTANT)
    Q_PROPERTY(int blockXsPlus READ blockXsPlus CONSTANT)
    Q_PROPERTY(int blockS READ blockS CONSTANT)
    Q_PROPERTY(int blockSPlus READ blockSPlus CONSTANT)
    Q_PROPERTY(int blockM READ blockM CONSTANT)
    Q_PROPERTY(int blockL READ blockL CONSTANT)
    Q_PROPERTY(int blockLPlus READ blockLPlus CONSTANT)
    Q_PROPERTY(int blockXl READ blockXl CONSTANT)
    Q_PROPERTY(int blockXxl READ blockXxl CONSTANT)
    Q_PROPERTY(int blockXxlPlus READ blockXxlPlus CONSTANT)
    Q_PROPERTY(int blockXxxl READ blockXxxl CONSTANT)
    Q_PROPERTY(int editorMinHeight READ editorMinHeight CONSTANT)
    // Widths of columns and heights of lists, where a view sizes one part against another.
    Q_PROPERTY(int extentXxs READ extentXxs CONSTANT)
    Q_PROPERTY(int extentXs READ extentXs CONSTANT)
    Q_PROPERTY(int extentS READ extentS CONSTANT)
    Q_PROPERTY(int extentM READ extentM CONSTANT)
    Q_PROPERTY(int extentL READ extentL CONSTANT)
    Q_PROPERTY(int extentXl READ extentXl CONSTANT)
    Q_PROPERTY(int extentXxl READ extentXxl CONSTANT)
    Q_PROPERTY(int extentXxxl READ extentXxxl CONSTANT)
    // The sides of the named parts and surfaces.
    Q_PROPERTY(int stepLabelWidth READ stepLabelWidth CONSTANT)
    Q_PROPERTY(int fieldWidthXs READ fieldWidthXs CONSTANT)
    Q_PROPERTY(int thoughtsMaxHeight READ thoughtsMaxHeight CONSTANT)
    Q_PROPERTY(int tagFieldWidth READ tagFieldWidth CONSTANT)
    Q_PROPERTY(int inboxPlaceholderHeight READ inboxPlaceholderHeight CONSTANT)
    Q_PROPERTY(int launcherHintHeight READ launcherHintHeight CONSTANT)
    Q_PROPERTY(int fieldWidthS READ fieldWidthS CONSTANT)
    Q_PROPERTY(int fieldWidthM READ fieldWidthM CONSTANT)
    Q_PROPERTY(int dropdownWidth READ dropdownWidth CONSTANT)
    Q_PROPERTY(int menuMinWidth READ menuMinWidth CONSTANT)
    Q_PROPERTY(int sidebarWidth READ sidebarWidth CONSTANT)
    Q_PROPERTY(int searchWidth READ searchWidth CONSTANT)
    Q_PROPERTY(int toolTipMaxWidth READ toolTipMaxWidth CONSTANT)
    Q_PROPERTY(int alertWidth READ alertWidth CONSTANT)
    Q_PROPERTY(int dialogWidth READ dialogWidth CONSTANT)
    Q_PROPERTY(int laneWidth READ laneWidth CONSTANT)
    Q_PROPERTY(int dialogWidthL READ dialogWidthL CONSTANT)
    Q_PROPERTY(int columnWidth READ columnWidth CONSTANT)
    Q_PROPERTY(int sheetWidthS READ sheetWidthS CONSTANT)
    Q_PROPERTY(int sheetWidthM READ sheetWidthM CONSTANT)
    Q_PROPERTY(int messageWidth READ messageWidth CONSTANT)
    Q_PROPERTY(int inboxListWidth READ inboxListWidth CONSTANT)
    Q_PROPERTY(int sheetWidth READ sheetWidth CONSTANT)
    Q_PROPERTY(int sheetHeight READ sheetHeight CONSTANT)
    Q_PROPERTY(int setupWidth READ setupWidth CONSTANT)
    Q_PROPERTY(int shortcutsWidth READ shortcutsWidth CONSTANT)
    Q_PROPERTY(int watchBarWidth READ watchBarWidth CONSTANT)
    Q_PROPERTY(int sheetWidthL READ sheetWidthL CONSTANT)
    Q_PROPERTY(int onboardingWidth READ onboardingWidth CONSTANT)
    Q_PROPERTY(int legalHeight READ legalHeight CONSTANT)
    Q_PROPERTY(int drawerWidth READ drawerWidth CONSTANT)
    Q_PROPERTY(int pageWidth READ pageWidth CONSTANT)
    Q_PROPERTY(int readingWidth READ readingWidth CONSTANT)
    Q_PROPERTY(int legalWidth READ legalWidth CONSTANT)
    Q_PROPERTY(int termsWidth READ termsWidth CONSTANT)
    Q_PROPERTY(int termsHeight READ termsHeight CONSTANT)
    Q_PROPERTY(int launcherWidth READ launcherWidth CONSTANT)
    Q_PROPERTY(int launcherTop READ launcherTop CONSTANT)
    Q_PROPERTY(int settingsWidth READ settingsWidth CONSTANT)
    Q_PROPERTY(int settingsHeight READ settingsHeight CONSTANT)
    Q_PROPERTY(int settingsMinWidth READ settingsMinWidth CONSTANT)
    Q_PROPERTY(int settingsMaxWidth READ settingsMaxWidth CONSTANT)
    Q_PROPERTY(int settingsMinHeight READ settingsMinHeight CONSTANT)
    Q_PROPERTY(int settingsMaxHeight READ settingsMaxHeight CONSTANT)
    Q_PROPERTY(int windowMinimumWidth READ windowMinimumWidth CONSTANT)
    Q_PROPERTY(int windowMinimumHeight READ windowMinimumHeight CONSTANT)
    Q_PROPERTY(int windowWidth READ windowWidth CONSTANT)
    Q_PROPERTY(int windowHeight READ windowHeight CONSTANT)
    Q_PROPERTY(int galleryBlockHeight READ galleryBlockHeight CONSTANT)
    Q_PROPERTY(int galleryColumnWidth READ galleryColumnWidth CONSTANT)
    Q_PROPERTY(int galleryColumnWidthL READ galleryColumnWidthL CONSTANT)
    Q_PROPERTY(int galleryWidth READ galleryWidth CONSTANT)
    Q_PROPERTY(int galleryHeight READ galleryHeight CONSTANT)
    Q_PROPERTY(int unbounded READ unbounded CONSTANT)
    // Durations in milliseconds.
    Q_PROPERTY(int revealDuration READ revealDuration CONSTANT)
    Q_PROPERTY(int fadeDuration READ fadeDuration CONSTANT)
    Q_PROPERTY(int slideDuration READ slideDuration CONSTANT)
    Q_PROPERTY(int typingPause READ typingPause CONSTANT)
    Q_PROPERTY(int toolTipDelayShort READ toolTipDelayShort CONSTANT)
    Q_PROPERTY(int toolTipDelay READ toolTipDelay CONSTANT)
    Q_PROPERTY(int spinDuration READ spinDuration CONSTANT)
    Q_PROPERTY(int copiedDuration READ copiedDuration CONSTANT)
    Q_PROPERTY(int pulseDuration READ pulseDuration CONSTANT)

public:
    // The engine creates the singleton itself and passes no arguments, so the parent must keep its
    // default.
    explicit QYTheme(QObject* parent = nullptr) : QObject(parent) {}

    // Takes channels as fractions from 0 to 1, opacity included, so 0.35 is about a third opaque.
    // It is static because `QYKit` converts button and tone colours with it and has no theme
    // instance at hand.
    static QColor color(const ThemeColor& token);
    // The system font at a size in logical pixels and a weight (400 regular, 600 semibold).
    Q_INVOKABLE static QFont systemFont(double size, int weight);

    // The colour getters convert on each call and store nothing. Some palette entries are plain
    // fields and others are functions, hence the mixed use of parentheses; a new getter must
    // follow whichever form `ThemePalette` has.
    QColor black() const { return color(p().black); }
    QColor canvas() const { return color(p().canvas()); }
    QColor background() const { return color(p().background()); }
    QColor surface() const { return color(p().surface()); }
    QColor surfaceRaised() const { return color(p().surfaceRaised()); }
    // `buttonLook` fills the Secondary kind with this same palette entry, so a change in the
    // palette shows both in views that read the theme and in that button.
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
    // The button looks read danger and warn from the palette directly, not from these getters.
    // Adjusting a colour here would leave the buttons as they were; adjust it in the palette to
    // move both.
    QColor danger() const { return color(p().danger); }
    QColor dangerSoft() const { return color(p().dangerSoft); }
    QColor warn() const { return color(p().warn); }
    QColor warnSoft() const { return color(p().warnSoft); }

    // The ready-made fonts take size and weight from `ThemeTokens`, not from the `fontSize` steps
    // below. The two sources are independent: raising `fontSizeBody` does not change `bodyFont`,
    // so a change meant for both has to be made in both places.
    QFont bodyFont() const { return font(ThemeTokens::bodyFont); }
    QFont smallFont() const { return font(ThemeTokens::smallFont); }
    QFont smallStrongFont() const { return font(ThemeTokens::smallStrongFont); }
    QFont captionFont() const { return font(ThemeTokens::captionFont); }
    QFont eyebrowFont() const { return font(ThemeTokens::eyebrowFont); }
    // Static so that `systemFont` can call it without an instance. When the family is not
    // installed, Qt substitutes another one without an error, and text widths then differ.
    static QString fontFamily() { return QStringLiteral("Inter"); }
    // No font built in this class uses this family; a view that wants fixed-width text has to set
    // it by name.
    static QString monospacedFamily() { return QStringLiteral("DejaVu Sans Mono"); }

    // Steps rise by 2 up to 12, then by 4 to 16 and 20. A new step needs both a getter here and a
    // Q_PROPERTY line above; with the getter alone QML would read undefined.
    static int spacingXxs() { return 2; }
    static int spacingXs() { return 4; }
    static int spacingS() { return 6; }
    static int spacingM() { return 8; }
    static int spacingL() { return 10; }
    static int spacingXl() { return 12; }
    static int spacingXxl() { return 16; }
    static int spacingXxxl() { return 20; }
    // The radii are not evenly spaced: 3, 5, 8, 10, 12. The first two are also the control radii
    // below, so changing either one reshapes the kit's controls as well as the views that name the
    // step.
    static int radiusS() { return 3; }
    static int radiusM() { return 5; }
    static int radiusL() { return 8; }
    static int radiusXl() { return 10; }
    static int radiusXxl() { return 12; }
    // Sizes go up by single pixels from 9 to 18 and then by 2 to 24, so 19, 21 and 23 have no
    // step. Being integers, they pass through the cast in `systemFont` unchanged.
    static int fontSizeNano() { return 9; }
    static int fontSizeMicro() { return 10; }
    static int fontSizeMini() { return 11; }
    static int fontSizeCaption() { return 12; }
    static int fontSizeSmall() { return 13; }
    static int fontSizeMedium() { return 14; }
    static int fontSizeBody() { return 15; }
    static int fontSizeHeading() { return 16; }
    // The names do not sort by their wording: a sheet title at 17 is smaller than a title at 18,
    // and a screen title at 22 is larger than display at 20. Check the number before swapping one
    // for another.
    static int fontSizeSheetTitle() { return 17; }
    static int fontSizeTitle() { return 18; }
    static int fontSizeDisplay() { return 20; }
    static int fontSizeScreenTitle() { return 22; }
    static int fontSizeHero() { return 24; }

    // The same 26 as `iconButtonSize`, so an icon button and a compact button line up in one row.
    // The two are separate literals; change them together to keep that.
    static int controlHeight() { return 26; }
    static int primaryHeight() { return 36; }
    static int controlPadding() { return 11; }
    static int controlSpacing() { return 5; }
    // An alias rather than a literal: it follows `radiusM`, now 5. To change the controls alone,
    // put a number here instead of editing the shared step.
    static int controlRadius() { return radiusM(); }
    static int smallRadius() { return radiusS(); }
    static int iconButtonSize() { return 26; }
    // Width and gap are separate amounts. A ring drawn wholly outside a control at this gap
    // reaches 3 + 2 = 5 pixels past each edge, and a clipping parent needs at least that much room
    // to show it.
    static int focusRingWidth() { return 2; }
    static int focusRingGap() { return 3; }
    static int controlGlyphSize() { return 11; }
    // Padding and spacing of the primary button are taken from the spacing scale, 12 and 6,
    // whereas the compact control's 11 and 5 are literals. Editing the scale therefore moves the
    // primary button and leaves the compact one.
    static int primaryPadding() { return spacingXl(); }
    static int primarySpacing() { return spacingS(); }
    static int primaryGlyphSize() { return 13; }
    // Wider than tall, 28 by 24, so the 13-pixel glyph has 15 pixels to spare across and 11 down.
    // Both differences are odd, so exact centring falls on a half pixel.
    static int postActionWidth() { return 28; }
    static int postActionHeight() { return 24; }
    static int postActionGlyphSize() { return 13; }
    // Equal to `blockXxsPlus` in value but not tied to it.
    static int railButtonSize() { return 38; }
    // Below this window width the Monitors sidebar folds into a drawer and the inbox shows its
    // list or one lead, not both: side by side they would leave the posts too narrow to read.
    static int compactWidth() { return 900; }

    // Sides of glyph boxes, dots, badges, toggles, buttons and rows on a 4-px grid up to 32, each
    // step's Plus 2 px more; 2 is the width of a drawn stroke or bar.
    static int strokeWidth() { return 2; }
    // Plain and Plus steps alternate, so the whole run climbs evenly by 2, from 4 here to 34 at
    // `sizeXxlPlus`. An inserted value would break that pattern.
    static int sizeXxxs() { return 4; }
    static int sizeXxxsPlus() { return 6; }
    static int sizeXxs() { return 8; }
    static int sizeXxsPlus() { return 10; }
    static int sizeXs() { return 12; }
    static int sizeXsPlus() { return 14; }
    // From here the numbers overlap the spacing scale: 16 is both `sizeS` and `spacingXxl`. Choose
    // by meaning, side or gap, since the two scales can change apart.
    static int sizeS() { return 16; }
    static int sizeSPlus() { return 18; }
    static int sizeM() { return 20; }
    static int sizeMPlus() { return 22; }
    static int sizeL() { return 24; }
    static int sizeLPlus() { return 26; }
    static int sizeXl() { return 28; }
    static int sizeXlPlus() { return 30; }
    static int sizeXxl() { return 32; }
    // The last side, 2 short of the first block height, so the two scales run on without
    // overlapping.
    static int sizeXxlPlus() { return 34; }
    // Heights of bars, headers, fields and tiles on a 4-px grid from 36 to 64, with the same Plus.
    static int blockXxs() { return 36; }
    static int blockXxsPlus() { return 38; }
    static int blockXs() { return 40; }
    static int blockXsPlus() { return 42; }
    static int blockS() { return 44; }
    static int blockSPlus() { return 46; }
    // This step has no Plus, and neither has `blockXl`: the run goes 48, 52 and later 56, 60.
    // Heights of 50 and 58 therefore have no name, and a view that asks for `blockMPlus` gets
    // undefined.
    static int blockM() { return 48; }
    static int blockL() { return 52; }
    static int blockLPlus() { return 54; }
    static int blockXl() { return 56; }
    static int blockXxl() { return 60; }
    static int blockXxlPlus() { return 62; }
    static int blockXxxl() { return 64; }
    // Stands outside the block run, 16 above its largest step. It is a minimum, so an editor may
    // grow past it.
    static int editorMinHeight() { return 80; }
    // Widths of columns and heights of lists, where a view sizes one part against another.
    static int extentXxs() { return 120; }
    // The extents climb by 20 from 120 to 240, with one half step, 150, between 140 and 160.
    static int extentXs() { return 140; }
    static int extentS() { return 150; }
    static int extentM() { return 160; }
    static int extentL() { return 180; }
    static int extentXl() { return 200; }
    static int extentXxl() { return 220; }
    static int extentXxxl() { return 240; }
    // The sides of the named parts and surfaces.
    static int stepLabelWidth() { return 76; }
    // Field widths go 80, 110, 130. They are separate from the extents even where the numbers come
    // close, so resizing a column does not resize the fields.
    static int fieldWidthXs() { return 80; }
    static int thoughtsMaxHeight() { return 84; }
    static int tagFieldWidth() { return 96; }
    // Shares 96 with the tag field and the launcher hint by value only; each can change alone.
    static int inboxPlaceholderHeight() { return 96; }
    static int launcherHintHeight() { return 96; }
    static int fieldWidthS() { return 110; }
    static int fieldWidthM() { return 130; }
    static int dropdownWidth() { return 180; }
    static int menuMinWidth() { return 260; }
    // At the compact threshold of 900, a sidebar this wide leaves 612 pixels for the posts beside
    // it. Widening the sidebar eats into that remainder, so look at `compactWidth` in the same
    // change.
    static int sidebarWidth() { return 288; }
    static int searchWidth() { return 320; }
    // An upper limit, not a fixed width: a short tip can be narrower. `toolTipPlace` is given the
    // tip's actual size, so the limit has to be applied before the tip is placed.
    static int toolTipMaxWidth() { return 320; }
    static int alertWidth() { return 320; }
    static int dialogWidth() { return 340; }
    static int laneWidth() { return 360; }
    static int dialogWidthL() { return 420; }
    static int columnWidth() { return 440; }
    static int sheetWidthS() { return 440; }
    static int sheetWidthM() { return 460; }
    static int messageWidth() { return 460; }
    // At the compact threshold the list would leave 900 - 460 = 440 pixels for an open lead. As
    // with the sidebar, a wider list calls for another look at that threshold.
    static int inboxListWidth() { return 460; }
    // With the 520 height the sheet is taller than wide. The height still fits the smallest
    // window, 560 high, with 40 pixels left over.
    static int sheetWidth() { return 480; }
    static int sheetHeight() { return 520; }
    static int setupWidth() { return 520; }
    static int shortcutsWidth() { return 520; }
    static int watchBarWidth() { return 520; }
    static int sheetWidthL() { return 540; }
    static int onboardingWidth() { return 560; }
    // Pairs with `legalWidth`, giving 640 by 560. The height equals the minimum window height, so
    // at that size nothing is left above or below.
    static int legalHeight() { return 560; }
    // In the narrowest window, 800 wide, the drawer leaves 220 pixels of the page uncovered.
    static int drawerWidth() { return 580; }
    static int pageWidth() { return 620; }
    static int readingWidth() { return 640; }
    static int legalWidth() { return 640; }
    static int termsWidth() { return 720; }
    // Fits the window's opening height of 720 with 60 pixels to spare.
    static int termsHeight() { return 660; }
    // Leaves 80 pixels in the narrowest window, 40 on each side when centred.
    static int launcherWidth() { return 720; }
    static int launcherTop() { return 70; }
    // The opening size must stay between the bounds that follow: 600 lies within 560 to 860, and
    // 500 within 440 to 820. Moving a bound past it would make the two disagree.
    static int settingsWidth() { return 600; }
    static int settingsHeight() { return 500; }
    static int settingsMinWidth() { return 560; }
    static int settingsMaxWidth() { return 860; }
    static int settingsMinHeight() { return 440; }
    static int settingsMaxHeight() { return 820; }
    // The minimum lies below the compact threshold and the opening width of 1100 above it, so the
    // window starts in the wide layout and can be narrowed into the compact one. Raising the
    // minimum to 900 would leave the compact layout unreachable.
    static int windowMinimumWidth() { return 800; }
    static int windowMinimumHeight() { return 560; }
    static int windowWidth() { return 1100; }
    static int windowHeight() { return 720; }
    static int galleryBlockHeight() { return 110; }
    static int galleryColumnWidth() { return 260; }
    static int galleryColumnWidthL() { return 300; }
    // Larger than the app window's opening size in both directions, 1400 against 1100 and 1000
    // against 720.
    static int galleryWidth() { return 1400; }
    static int galleryHeight() { return 1000; }
    // A finite number because the property is an int and cannot hold infinity. It is far above the
    // other sizes here, so a limit set to it does not bind in practice; do not use it as an actual
    // width.
    static int unbounded() { return 100000; }
    // Durations in milliseconds.
    static int revealDuration() { return 150; }
    // Reveal, fade and slide lie within 30 ms of each other, so parts that start together with
    // different steps end at nearly the same time.
    static int fadeDuration() { return 160; }
    static int slideDuration() { return 180; }
    // A wait, not an animation: at 350 ms it outlasts the gaps of steady typing, and a timer
    // restarted on each key fires once the typing stops.
    static int typingPause() { return 350; }
    static int toolTipDelayShort() { return 500; }
    static int toolTipDelay() { return 600; }
    static int spinDuration() { return 800; }
    // Long next to the fades, since it has to leave time to read a short confirmation.
    static int copiedDuration() { return 1400; }
    static int pulseDuration() { return 2000; }

    // Duration comes from the token while the curve comes from the .cpp, which keeps
    // `QEasingCurve` out of this header. The easing is returned as an int, the form in which QML
    // takes an `easing.type`.
    int quickDuration() const { return ThemeTokens::quick.durationMs; }
    int quickEasing() const;
    int breathingDuration() const { return ThemeTokens::breathing.durationMs; }
    int breathingEasing() const;
    // QUARRY_REDUCE_MOTION is exactly "1" in the environment the app started with.
    static bool reduceMotion();
    // A QML engine has one theme, made by the engine itself, so the setting is told to the
    // process once at start rather than to each instance.
    static void setReduceMotion(bool reduced);
    // Only the exact text counts: "true", "01" or an unset variable all store false. It also
    // overwrites any earlier value, so calling it again with another environment can switch the
    // flag back off.
    static void setReduceMotion(const QuarryEnvironment& environment) {
        setReduceMotion(environment.reduceMotion() == "1");
    }

private:
    // Returns a reference to the shared palette, so the colour getters do not copy it on each
    // read.
    static const ThemePalette& p() { return ThemePalette::shared(); }
    static QFont font(const ThemeFont& token) { return systemFont(token.size, token.weight); }
};

} // namespace quarry
