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
