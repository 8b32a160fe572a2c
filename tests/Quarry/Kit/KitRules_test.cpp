#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <QtCore/QRegularExpression>
#include <QtCore/QString>
#include <QtCore/Qt>

#include "Quarry/Kit/AltKeyTap.h"
#include "Quarry/Kit/BrandMarkMetrics.h"
#include "Quarry/Kit/DropdownHighlight.h"
#include "Quarry/Kit/DropdownPlacement.h"
#include "Quarry/Kit/RovingFocus.h"
#include "Quarry/Kit/SymbolGlyphs.h"
#include "Quarry/Kit/ToolTipPlacement.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

struct MoveCase {
    int highlight, step, count, moved;
};

TEST(DropdownPlacement, TheListOpensTowardsTheSideWithRoomAndStaysInsideTheWindow) {
    struct Case {
        const char* name;
        double fieldStart, fieldLength, listLength, extent;
        double x; // from the field's left edge
    };
    const std::vector<Case> cases = {
        {"room on the right", 100, 180, 220, 1100, 0},
        // The editor's narrow fields near the right edge at 1100 wide.
        {"no room on the right", 960, 120, 220, 1100, -100},
        // A field that itself reaches the edge: the list keeps the margin.
        {"the field at the edge", 960, 140, 220, 1100, -88},
        {"exactly to the margin", 872, 100, 220, 1100, 0},
        {"no room on either side", 100, 200, 1000, 1100, -8},
        {"longer than the window", 100, 200, 2000, 1100, -92},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(DropdownPlacement::x(c.fieldStart, c.fieldLength, c.listLength, c.extent),
                         c.x)
            << c.name;
    // Vertically, for a field 32 high: below with room, else above, else pushed inside.
    EXPECT_DOUBLE_EQ(DropdownPlacement::y(100, 32, 200, 720), 36);
    EXPECT_DOUBLE_EQ(DropdownPlacement::y(600, 32, 200, 720), -204);
    EXPECT_DOUBLE_EQ(DropdownPlacement::y(300, 32, 600, 720), -188);
}

TEST(DropdownHighlight, ArrowsWrapAtBothEndsAndAnEmptyListStays) {
    const std::vector<MoveCase> cases = {
        {1, +1, 3, 2},
        {2, +1, 3, 0},
        {0, -1, 3, 2},
        {2, -1, 3, 1},
        {0, +1, 1, 0},
        {0, +1, 0, 0},
        {0, -1, 0, 0},
        // A highlight beyond a list that became shorter still lands on a row.
        {5, +1, 3, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DropdownHighlight::moved(c.highlight, c.step, c.count), c.moved)
            << c.highlight << " " << c.step << " " << c.count;
    EXPECT_TRUE(DropdownHighlight::choosable(0, 1));
    EXPECT_FALSE(DropdownHighlight::choosable(0, 0));
    EXPECT_FALSE(DropdownHighlight::choosable(3, 3));
}

TEST(DropdownHighlight, TheListIsNeverNarrowerThan220) {
    EXPECT_EQ(DropdownHighlight::listWidth(0), 220);
    EXPECT_EQ(DropdownHighlight::listWidth(180), 220);
    EXPECT_EQ(DropdownHighlight::listWidth(300), 300);
}

TEST(BrandMarkMetrics, EverySizeIsAFractionOfTheHeightWithOnePixelLinesAtLeast) {
    const auto at22 = BrandMarkMetrics::forHeight(22);
    EXPECT_DOUBLE_EQ(at22.chevronSize, 14.08);
    EXPECT_DOUBLE_EQ(at22.gap, 1.98);
    EXPECT_DOUBLE_EQ(at22.dot, 5.94);
    EXPECT_DOUBLE_EQ(at22.ringDiameter, 12.474);
    EXPECT_DOUBLE_EQ(at22.ringLine, 1.1);
    EXPECT_DOUBLE_EQ(at22.pulseLine, 1.188);
    EXPECT_DOUBLE_EQ(at22.pulseScale, 2.5);
    const auto at10 = BrandMarkMetrics::forHeight(10);
    EXPECT_DOUBLE_EQ(at10.ringLine, 1);
    EXPECT_DOUBLE_EQ(at10.pulseLine, 1);
}

TEST(RovingFocus, ArrowsAlongTheAxisStepHomeAndEndGoToTheEndsAndNothingWraps) {
    using Axis = RovingFocus::Axis;
    struct Case {
        int from, key, count;
        Axis axis;
        int to;
    };
    const Case cases[] = {
        {1, Qt::Key_Right, 3, Axis::row, 2},   {1, Qt::Key_Left, 3, Axis::row, 0},
        {2, Qt::Key_Right, 3, Axis::row, -1},  {0, Qt::Key_Left, 3, Axis::row, -1},
        {1, Qt::Key_Down, 3, Axis::row, -1},   {1, Qt::Key_Down, 3, Axis::column, 2},
        {1, Qt::Key_Up, 3, Axis::column, 0},   {1, Qt::Key_Right, 3, Axis::column, -1},
        {2, Qt::Key_Home, 3, Axis::column, 0}, {0, Qt::Key_End, 5, Axis::row, 4},
        {4, Qt::Key_End, 5, Axis::row, -1},    {0, Qt::Key_Home, 0, Axis::row, -1},
        {0, Qt::Key_A, 3, Axis::row, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RovingFocus::target(c.from, c.key, c.count, c.axis), c.to)
            << c.from << " " << c.key << " " << c.count;
}

// Every symbol a view of the app names must be in the table, or it would draw nothing.
TEST(SymbolGlyphs, KnowsEverySymbolTheViewsName) {
    const QRegularExpression named(QStringLiteral(
        R"re(\b(?:icon|glyph|name|actionIcon)\s*:\s*"([a-z0-9]+(?:\.[a-z0-9]+)*)")re"));
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             std::string(QUARRY_SOURCE_DIR) + "/Quarry")) {
        if (entry.path().extension() != ".qml") continue;
        std::ifstream in(entry.path());
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        for (const auto& match : named.globalMatch(QString::fromStdString(text)))
            names.insert(match.captured(1).toStdString());
    }
    EXPECT_TRUE(names.contains("chevron.right"));
    EXPECT_TRUE(names.contains("arrow.clockwise"));
    for (const auto& name : names) EXPECT_TRUE(SymbolGlyphs::glyph(name)) << name;
    EXPECT_FALSE(SymbolGlyphs::glyph("no.such.symbol"));
    EXPECT_EQ(SymbolGlyphs::glyph("checkmark")->codepoint, 0xe5ca);
}

TEST(SymbolGlyphs, ABoldFilledShapeKeepsTheMarkCutOutOfIt) {
    struct Case {
        const char* name;
        bool bold, outlined;
    };
    const std::vector<Case> cases = {
        {"checkmark.circle.fill", true, false},
        {"plus.circle.fill", true, false},
        {"xmark.circle.fill", true, false},
        {"arrow.up.circle.fill", true, false},
        {"checkmark.square.fill", true, false},
        {"checkmark.seal.fill", true, false},
        {"exclamationmark.octagon.fill", true, false},
        {"exclamationmark.triangle.fill", true, false},
        // Line glyphs and solid shapes without a cut-out take the outline.
        {"checkmark", true, true},
        {"chevron.right", true, true},
        {"star.fill", true, true},
        {"checkmark.circle.fill", false, false},
        {"checkmark", false, false},
        {"no.such.symbol", true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SymbolGlyphs::outlined(c.name, c.bold), c.outlined) << c.name << " " << c.bold;
}

// A bare TextInput or TextEdit is no Tab stop unless it says so, and a field of several lines
// types a tab on Tab unless it hands Tab on: a field a person types into that lacks either traps
// or loses the keyboard (the onboarding handle once could not be reached again by Shift+Tab).
TEST(KeyboardReach, EveryFieldAPersonTypesIntoIsATabStopThatTabLeaves) {
    const QRegularExpression opening(QStringLiteral(R"re(\b(TextInput|TextEdit|TextArea)\s*\{)re"));
    int fields = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             std::string(QUARRY_SOURCE_DIR) + "/Quarry")) {
        if (entry.path().extension() != ".qml") continue;
        std::ifstream in(entry.path());
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        const auto source = QString::fromStdString(text);
        for (const auto& match : opening.globalMatch(source)) {
            // The block's own lines, up to its closing brace; a nested item's are its own.
            qsizetype at = match.capturedEnd(), depth = 1;
            QString own;
            for (; at < source.size() && depth > 0; ++at) {
                const auto c = source[at];
                if (c == u'{') ++depth;
                if (c == u'}') --depth;
                if (depth == 1 && c != u'{' && c != u'}') own += c;
            }
            if (own.contains(QStringLiteral("readOnly: true"))) continue;
            ++fields;
            const auto type = match.captured(1);
            const auto where = entry.path().filename().string() + ":" +
                               std::to_string(source.left(match.capturedStart()).count(u'\n') + 1) +
                               " " + type.toStdString();
            if (type != QStringLiteral("TextArea"))
                EXPECT_TRUE(own.contains(QStringLiteral("activeFocusOnTab: true"))) << where;
            if (type != QStringLiteral("TextInput"))
                EXPECT_TRUE(own.contains(QStringLiteral("Keys.onTabPressed"))) << where;
        }
    }
    EXPECT_GE(fields, 10) << "the views' fields were not found";
}

TEST(ToolTipPlacement, BesideTheControlOnItsSideOrTheOtherAndInsideTheWindow) {
    using Side = ToolTipPlacement::Side;
    struct Case {
        const char* name;
        ToolTipPlacement::Rect control;
        double width, height;
        Side side;
        double x, y; // from the control's top left corner
    };
    // A window 1100 by 720; tooltips 80 by 24 unless said.
    const std::vector<Case> cases = {
        {"room above", {500, 300, 40, 20}, 80, 24, Side::above, -20, -30},
        {"at the window's top: below", {500, 0, 40, 48}, 80, 24, Side::above, -20, 54},
        {"asked below", {500, 300, 40, 20}, 80, 24, Side::below, -20, 26},
        {"at the window's bottom: above", {500, 690, 40, 20}, 80, 24, Side::below, -20, -30},
        {"a rail button: to its right, centred", {8, 100, 38, 38}, 80, 24, Side::right, 44, 7},
        {"at the right edge: to its left", {1060, 100, 38, 38}, 80, 24, Side::right, -86, 7},
        {"near the left edge: pushed inside", {0, 300, 20, 20}, 80, 24, Side::above, 6, -30},
        {"near the right edge: pushed inside", {1090, 300, 10, 20}, 80, 24, Side::above, -76, -30},
    };
    for (const auto& c : cases) {
        const auto at = ToolTipPlacement::place(c.control, c.width, c.height, 1100, 720, c.side);
        EXPECT_DOUBLE_EQ(at.x, c.x) << c.name;
        EXPECT_DOUBLE_EQ(at.y, c.y) << c.name;
    }
    EXPECT_EQ(ToolTipPlacement::side("right"), Side::right);
    EXPECT_EQ(ToolTipPlacement::side("below"), Side::below);
    EXPECT_EQ(ToolTipPlacement::side("sideways"), Side::above);
}

// Alt alone opens the menu; Alt as part of a chord (with a key, a shortcut, a click, under
// another modifier) never does. Each step is the event Qt sends; taps counts the completions.
TEST(AltKeyTap, OnlyAltPressedAndLetGoAloneIsATap) {
    struct Step {
        QEvent::Type type;
        int key = 0;
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
        bool autoRepeat = false;
    };
    const Step altDown{QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier};
    const Step altUp{QEvent::KeyRelease, Qt::Key_Alt};
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int taps;
    };
    const std::vector<Case> cases = {
        {"alone", {altDown, altUp}, 1},
        {"alone, reported without its own modifier", {{QEvent::KeyPress, Qt::Key_Alt}, altUp}, 1},
        {"held until it repeats",
         {altDown, {QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier, true}, altUp},
         1},
        {"twice", {altDown, altUp, altDown, altUp}, 2},
        {"with a key",
         {altDown,
          {QEvent::KeyPress, Qt::Key_F, Qt::AltModifier},
          {QEvent::KeyRelease, Qt::Key_F, Qt::AltModifier},
          altUp},
         0},
        // A shortcut takes the key before any window sees it: only its check shows.
        {"with a shortcut's key",
         {altDown, {QEvent::ShortcutOverride, Qt::Key_Left, Qt::AltModifier}, altUp},
         0},
        {"with a click", {altDown, {QEvent::MouseButtonPress}, altUp}, 0},
        {"with the wheel", {altDown, {QEvent::Wheel}, altUp}, 0},
        {"when the window goes", {altDown, {QEvent::WindowDeactivate}, altUp}, 0},
        {"under Ctrl",
         {{QEvent::KeyPress, Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier}, altUp},
         0},
        {"a release with no press", {altUp}, 0},
        // Its own check before the press, and the press and release seen twice on their way
        // from the window to the focused item.
        {"as Qt delivers it",
         {{QEvent::ShortcutOverride, Qt::Key_Alt, Qt::AltModifier}, altDown, altDown, altUp, altUp},
         1},
        {"a chord, then alone",
         {altDown, {QEvent::KeyPress, Qt::Key_F, Qt::AltModifier}, altUp, altDown, altUp},
         1},
    };
    for (const auto& c : cases) {
        AltKeyTap tap;
        int taps = 0;
        for (const auto& step : c.steps)
            taps += tap.feed(step.type, step.key, step.modifiers, step.autoRepeat) ? 1 : 0;
        EXPECT_EQ(taps, c.taps) << c.name;
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
