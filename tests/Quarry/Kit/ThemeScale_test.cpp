#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <QtCore/QRegularExpression>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace quarry {
namespace {
namespace QUARRY_UNIT {

// Radii, gaps, margins, paddings, spacers and font sizes in the views come from QYTheme's scale,
// so that one change there restyles every screen. A number is no design value where it is 0
// (none), 1 (a hairline) or the 2 of "/ 2" (a circle or pill rounds by half its own side).
struct Literal {
    int line;
    QString text;
};

std::vector<Literal> literalsIn(const QString& source) {
    // A property given a size, or one a file declares for a size, up to the end of its value.
    static const QRegularExpression sized(QStringLiteral(
        R"re((?:^|[\s{;])((?:property\s+(?:int|real)\s+)?(?:anchors\.|Layout\.|font\.)?)re"
        R"re((?:\w*[rR]adius|spacing|rowSpacing|columnSpacing|\w*[mM]argins?|)re"
        R"re(\w*[pP]adding|\w*[gG]ap|pixelSize)\s*:[^;}\n]*))re"));
    static const QRegularExpression font(QStringLiteral(R"re(systemFont\(([^,)]*))re"));
    static const QRegularExpression spacer(
        QStringLiteral(R"re(Item\s*\{\s*width:\s*1\s*;\s*height:([^;}\n]*))re"));
    static const QRegularExpression comment(QStringLiteral(R"re(//[^\n]*)re"));
    static const QRegularExpression names(QStringLiteral(R"re([A-Za-z_][A-Za-z0-9_.]*|/\s*2\b)re"));
    static const QRegularExpression number(QStringLiteral(R"re(\d+(?:\.\d+)?)re"));
    QString code = source;
    code.replace(comment, QString());
    std::vector<Literal> found;
    // The number's match, the value to look for numbers in, and the text a failure shows.
    const auto check = [&](qsizetype start, QString value, const QString& text) {
        for (const auto& n : number.globalMatch(value.replace(names, QStringLiteral(" ")))) {
            if (n.captured() == QStringLiteral("0") || n.captured() == QStringLiteral("1"))
                continue;
            found.push_back({static_cast<int>(code.left(start).count(u'\n')) + 1, text.trimmed()});
            return;
        }
    };
    for (const auto& match : sized.globalMatch(code))
        check(match.capturedStart(1), match.captured(1).section(u':', 1, -1), match.captured(1));
    for (const auto& match : font.globalMatch(code))
        check(match.capturedStart(), match.captured(1), match.captured(0));
    for (const auto& match : spacer.globalMatch(code))
        check(match.capturedStart(), match.captured(1), match.captured(0));
    return found;
}

// Sides, offsets, glyph sizes and durations come from QYTheme's scale too. A number is no design
// value where it is 0, 1 (a hairline), a count that halves or doubles ("/ 2", "2 *"), or a ratio
// a size is multiplied by ("* 1.2").
std::vector<Literal> geometryIn(const QString& source) {
    static const QRegularExpression sized(QStringLiteral(
        R"re((?:^|[\s{;])((?:readonly\s+)?(?:property\s+(?:int|real)\s+)?(?:anchors\.|Layout\.)?)re"
        R"re((?:x|y|size|diameter|\w*[wW]idth|\w*[hH]eight|\w*Offset|duration|interval|delay|)re"
        R"re(\w*Ms)\s*:[^;}\n]*))re"));
    static const QRegularExpression comment(QStringLiteral(R"re(//[^\n]*)re"));
    static const QRegularExpression names(
        QStringLiteral(R"re([A-Za-z_][A-Za-z0-9_.]*|/\s*2\b|\b2\s*\*|\*\s*\d+(?:\.\d+)?)re"));
    static const QRegularExpression number(QStringLiteral(R"re(\d+(?:\.\d+)?)re"));
    QString code = source;
    code.replace(comment, QString());
    std::vector<Literal> found;
    for (const auto& match : sized.globalMatch(code)) {
        auto value = match.captured(1).section(u':', 1, -1);
        for (const auto& n : number.globalMatch(value.replace(names, QStringLiteral(" ")))) {
            if (n.captured() == QStringLiteral("0") || n.captured() == QStringLiteral("1"))
                continue;
            found.push_back({static_cast<int>(code.left(match.capturedStart(1)).count(u'\n')) + 1,
                             match.captured(1).trimmed()});
            break;
        }
    }
    return found;
}

TEST(ThemeScale, ALiteralSizeIsFoundWhereverItIsWritten) {
    struct Case {
        const char* name;
        const char* source;
        int found;
    };
    const std::vector<Case> cases = {
        {"a radius", "Rectangle {\n    radius: 6\n}", 1},
        {"a spacing after another property", "Row { id: row; spacing: 4 }", 1},
        {"a margin of a layout", "Text { Layout.leftMargin: 12 }", 1},
        {"a negative margin", "MouseArea { anchors.margins: -4 }", 1},
        {"a padding", "TextArea { topPadding: 10 }", 1},
        {"a font's pixel size", "Text { font.pixelSize: 11 }", 1},
        {"a font size", "Text { font: QYTheme.systemFont(13, Font.Normal) }", 1},
        {"a size inside a choice",
         "Text { font.pixelSize: root.header ? QYTheme.fontSizeMicro : 12 }", 1},
        {"a sum with a token", "Rectangle { radius: QYTheme.radiusL + 2 }", 1},
        {"a gap a file keeps", "Item { readonly property int gap: 8 }", 1},
        {"a spacer", "Item { width: 1; height: 6 }", 1},
        {"two in a file", "Row {\n    spacing: 6\n    Text { font.pixelSize: 12 }\n}", 2},
        {"tokens", "Row { spacing: QYTheme.spacingS; anchors.margins: -QYTheme.spacingXs }", 0},
        {"a font from the scale", "Text { font: QYTheme.systemFont(QYTheme.fontSizeSmall, 600) }",
         0},
        {"none and a hairline", "Rectangle { radius: 0; anchors.margins: 1; spacing: 0 }", 0},
        {"a circle", "Rectangle { width: 22; height: 22; radius: height / 2 }", 0},
        {"a name with a digit", "Rectangle { radius: step2.radius }", 0},
        {"a comment", "Row { spacing: QYTheme.spacingS } // was spacing: 6", 0},
        {"a width is no spacing", "Item { width: 30; height: 30 }", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(literalsIn(QString::fromUtf8(c.source)).size(), static_cast<size_t>(c.found))
            << c.name;
    const auto found = literalsIn(QStringLiteral("Item {\n\n    radius: 6\n}"));
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].line, 3);
    EXPECT_EQ(found[0].text, QStringLiteral("radius: 6"));
}

TEST(ThemeScale, ALiteralSideOffsetOrDurationIsFoundWhereverItIsWritten) {
    struct Case {
        const char* name;
        const char* source;
        int found;
    };
    const std::vector<Case> cases = {
        {"a width", "Rectangle { width: 288 }", 1},
        {"a height after another property", "Item { id: bar; height: 28 }", 1},
        {"an offset pair", "Text { x: 10; y: 10 }", 2},
        {"a negative offset", "Rectangle { x: -9 }", 1},
        {"a half pixel", "Rectangle { y: root.height - 0.5 }", 1},
        {"a size a file declares", "Item { property real minHeight: 56 }", 1},
        {"a layout's width", "Item { Layout.preferredWidth: 150 }", 1},
        {"a glyph's size", "QYSymbol { size: 12 }", 1},
        {"a dot's diameter", "LiveDot { diameter: 8 }", 1},
        {"a shadow's offset", "DropShadow { verticalOffset: 18 }", 1},
        {"an inset in a sum", "Text { width: parent.width - 20 }", 1},
        {"a bound in a choice", "Item { width: Math.min(620, parent.width) }", 1},
        {"a duration", "NumberAnimation { duration: 180 }", 1},
        {"a timer's interval", "Timer { interval: 350 }", 1},
        {"a tooltip's delay", "QYToolTip { delay: 600 }", 1},
        {"a reset a file keeps", "Item { property int resetMs: 1400 }", 1},
        {"tokens", "Item { width: parent.width - QYTheme.spacingXxxl; y: QYTheme.blockXl + 1 }", 0},
        {"a doubled token", "Item { implicitWidth: row.implicitWidth + 2 * QYTheme.spacingM }", 0},
        {"a half and a ratio", "Text { width: parent.width / 2; lineHeight: font.pixelSize * 1.2 }",
         0},
        {"none and a hairline", "Rectangle { width: 1; height: 0; x: -1 }", 0},
        {"a name with a digit", "Item { width: step2.width }", 0},
        {"a comment", "Item { width: QYTheme.sizeXl } // was width: 28", 0},
        {"no geometry", "Text { maximumLineCount: 2; z: 3; opacity: 0.5 }", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(geometryIn(QString::fromUtf8(c.source)).size(), static_cast<size_t>(c.found))
            << c.name;
    const auto found = geometryIn(QStringLiteral("Item {\n    x: 4\n\n    width: 288\n}"));
    ASSERT_EQ(found.size(), 2U);
    EXPECT_EQ(found[1].line, 4);
    EXPECT_EQ(found[1].text, QStringLiteral("width: 288"));
}

TEST(ThemeScale, NoViewWritesALiteralSideOffsetOrDuration) {
    // The half pixel that puts the dashed capsule's 1-pixel lines on the pixel grid is no step of
    // the scale; it must still be found, so that the entry outlives nothing it excused.
    struct Allowed {
        const char* file;
        const char* text;
        int count;
        int seen = 0;
    };
    std::vector<Allowed> allowed = {
        {"Inbox/DashedCapsule.qml", "y: 0.5", 2},
        {"Inbox/DashedCapsule.qml", "y: root.height - 0.5", 2},
    };
    const std::string root = std::string(QUARRY_SOURCE_DIR) + "/Quarry/";
    int files = 0;
    QStringList unexcused;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().extension() != ".qml") continue;
        ++files;
        std::ifstream in(entry.path());
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        const auto file = QString::fromStdString(entry.path().string().substr(root.size()));
        for (const auto& literal : geometryIn(QString::fromStdString(text))) {
            bool excused = false;
            for (auto& a : allowed)
                if (file == QLatin1String(a.file) && literal.text == QLatin1String(a.text)) {
                    excused = true;
                    ++a.seen;
                }
            if (!excused)
                unexcused << file + u':' + QString::number(literal.line) + u' ' + literal.text;
        }
    }
    EXPECT_GE(files, 100) << "the views were not found";
    EXPECT_TRUE(unexcused.isEmpty()) << "take these from QYTheme's scale:\n"
                                     << unexcused.join(u'\n').toStdString();
    for (const auto& a : allowed) EXPECT_EQ(a.seen, a.count) << a.file << " " << a.text;
}

TEST(ThemeScale, NoViewWritesALiteralRadiusSpacingMarginPaddingOrFontSizeAndEveryUserImportsIt) {
    // The few numbers that are no step of the scale: each says why, and each must still be
    // found, so that an entry outlives nothing it excused.
    struct Allowed {
        const char* file;
        const char* text;
        int seen = 0;
    };
    std::vector<Allowed> allowed = {
        // A shadow's and a glow's blur are effects, not corners.
        {"Launcher/MonitorLauncherView.qml", "radius: 40"},
        {"App/TermsConsentView.qml", "glowRadius: 30"},
        {"Inbox/UndoToast.qml", "glowRadius: 8"},
        // Room kept free beside the draft for the redrafting spinner in its corner.
        {"Reply/ReplyDrawerView.qml", "rightPadding: 28"},
        // The export button stands left of the 30-wide refresh button.
        {"Inbox/LeadInboxHeader.qml", "anchors.rightMargin: 32"},
        // The badge's initial is a fixed part of its own size.
        {"Voice/VoiceBadge.qml", "systemFont(root.size * 0.46"},
    };
    const QRegularExpression imports(QStringLiteral(R"re((?:^|\n)import Quarry\s*\n)re"));
    const std::string root = std::string(QUARRY_SOURCE_DIR) + "/Quarry/";
    int files = 0;
    QStringList unexcused;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().extension() != ".qml") continue;
        ++files;
        std::ifstream in(entry.path());
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        const auto file = QString::fromStdString(entry.path().string().substr(root.size()));
        const auto source = QString::fromStdString(text);
        for (const auto& literal : literalsIn(source)) {
            bool excused = false;
            for (auto& a : allowed)
                if (file == QLatin1String(a.file) && literal.text == QLatin1String(a.text)) {
                    excused = true;
                    ++a.seen;
                }
            if (!excused)
                unexcused << file + u':' + QString::number(literal.line) + u' ' + literal.text;
        }
        // Without the module's import the theme is undefined there, and every size it names
        // with it (a scroll margin once scrolled to NaN).
        if (source.contains(QStringLiteral("QYTheme.")))
            EXPECT_TRUE(imports.match(source).hasMatch()) << file.toStdString();
    }
    EXPECT_GE(files, 100) << "the views were not found";
    EXPECT_TRUE(unexcused.isEmpty()) << "take these from QYTheme's scale:\n"
                                     << unexcused.join(u'\n').toStdString();
    for (const auto& a : allowed) EXPECT_EQ(a.seen, 1) << a.file << " " << a.text;
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
