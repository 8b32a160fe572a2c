/*
 * Runs QML controls in a separate harness process and checks what came back. Each test hands over
 * a QML file, a JSON fixture and a script of commands. The whole script has finished before the
 * first expectation is checked, so a state in the middle of it can be seen only through a `dump`
 * file written into the temporary home or a value printed by `read`, `access` or `count`. Dumps
 * are told apart by file name, and repeated reads of one property by their index in script order.
 * Changing a script therefore means checking the indexes and dump names used below it.
 */
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "Quarry/Kit/LiveTone.h"
#include "Quarry/Kit/QYButtonKind.h"
#include "QuarryEngine/Platform/Files.h"
#include "tests/Quarry/ViewHarnessProcess.h"
#include "tests/support/TemporaryHome.h"

// Each kit control in the real view harness, driven by real mouse and key events, read back
// through the UI dump.
namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace quarry::testing;

// Runs the harness and expects it to finish its script.
ViewRun drive(const TemporaryHome& home, const std::string& qml, const std::string& fixture,
              const std::string& script, const std::string& size = "480x360",
              const std::map<std::string, std::string>& extra = {}) {
    auto run = runViewHarness(home, qml, fixture, script, size, extra);
    // These are expectations, not assertions, so the test goes on after a failed run and may
    // report further failures that merely follow from it. The first one, with the harness's error
    // output attached, is the one to look at.
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.err;
    return run;
}

// Looks up an item that must be there. A missing one is recorded as a failure and comes back as an
// empty object, on which a later `at` throws and ends that test. Use `shows` where absence is a
// valid answer.
boost::json::object item(const TemporaryHome& home, const std::string& dump,
                         const std::string& name) {
    const auto found = findItem(dumpItems(home.base() / dump), name);
    if (!found) {
        ADD_FAILURE() << dump << " shows no " << name;
        return {};
    }
    return *found;
}

// Answers without recording a failure, so it also serves the checks that something is gone. The
// dump file is read again on each call, so the answer belongs to the latest run that wrote it.
bool shows(const TemporaryHome& home, const std::string& dump, const std::string& name) {
    return findItem(dumpItems(home.base() / dump), name).has_value();
}

struct ButtonCase {
    std::string file;
    bool disabled;
    double opacity;
    // The total of three attempts, by click, Space and Return: 3 when each one presses, 0 when the
    // button is disabled.
    int presses;
};

TEST(KitButtons, AClickSpaceOrReturnPressesUnlessDisabledAndDisabledButtonsDim) {
    const std::vector<ButtonCase> cases = {
        {"QYButton.qml", false, 1, 3},
        {"QYButton.qml", true, 0.45, 0},
        {"QYPrimaryButton.qml", false, 1, 3},
        {"QYPrimaryButton.qml", true, 0.5, 0},
    };
    for (const auto& c : cases) {
        TemporaryHome home;
        // The flag is written as a bare `true` or `false`, so JSON reads a boolean and not a
        // string. In the script `watch` stands before the first click, so all three attempts fall
        // within the count.
        const auto run = drive(home, kitFile(c.file),
                               R"({"objectName":"save","title":"Save","glyph":"checkmark",)"
                               R"("disabled":)" +
                                   std::string(c.disabled ? "true" : "false") + "}",
                               "watch save clicked\nclick save\nkey Tab\nkey Space\n"
                               "key Return\ncount save clicked\nread save opacity\ndump d.json\n");
        // Tab reaches an enabled button, and Space and Return press it as a click does.
        EXPECT_EQ(signalCount(run, "save", "clicked"), c.presses) << c.file << c.disabled;
        // JSON may hold an opacity of 1 as an integer, and `to_number` converts it where a plain
        // `as_double` would throw.
        EXPECT_DOUBLE_EQ(readValue(run, "save", "opacity").to_number<double>(), c.opacity)
            << c.file << c.disabled;
        const auto save = item(home, "d.json", "save");
        EXPECT_EQ(save.at("enabled"), !c.disabled) << c.file;
        // The title is taken as the last text because the icon, whose glyph can be a text as well,
        // comes before it.
        EXPECT_EQ(textsOf(save).back(), "Save") << c.file;
    }
}

TEST(KitButtons, TheCompactButtonIs26HighAndAsWideAsItsContentPlus22) {
    // Both passes share this home and the name d.json. That works because each pass reads its dump
    // before the next run writes a new one.
    TemporaryHome home;
    for (const auto* icon : {"", "checkmark"}) {
        drive(home, kitFile("QYButton.qml"),
              std::string(R"({"objectName":"b","title":"Retry","kind":"ghost","glyph":")") + icon +
                  R"("})",
              "dump d.json\n");
        const auto button = item(home, "d.json", "b");
        EXPECT_EQ(number(button, "height"), 26);
        // The row of icon and title, 5 apart, sits 11 inside each edge.
        double content = 0;
        int parts = 0;
        // Stays empty if none of the button's direct children is a Row. The assertion after the
        // loop then stops the test before `at` is called for a key that is not there.
        boost::json::object row;
        for (const auto& child : button.at("items").as_array())
            if (child.as_object().at("type") == "Row") row = child.as_object();
        ASSERT_TRUE(row.contains("items"));
        for (const auto& child : row.at("items").as_array()) {
            content += number(child.as_object(), "width");
            ++parts;
        }
        EXPECT_EQ(parts, *icon ? 2 : 1);
        // Two parts have one gap between them, so the width is their sum + 5 + 22. A title alone
        // has no gap and adds just the 22.
        EXPECT_NEAR(number(button, "width"), content + (parts - 1) * 5 + 22, 0.01) << icon;
    }
}

TEST(KitToggle, FlipsOnAClickAndOnSpaceAndPlacesItsLabel8Right) {
    TemporaryHome home;
    // The three dumps should read off, on, off. The click leaves the switch on, so a Space that
    // did nothing would show up as a switch still checked in space.json.
    drive(home, kitFile("QYToggle.qml"), R"({"objectName":"agree","label":"Run 24/7"})",
          "dump off.json\nclick agree\ndump on.json\nkey Tab\nkey Space\ndump space.json\n");
    EXPECT_EQ(item(home, "off.json", "agree").at("checked"), false);
    EXPECT_EQ(item(home, "on.json", "agree").at("checked"), true);
    EXPECT_EQ(item(home, "space.json", "agree").at("checked"), false);
    // The knob rests 2 inside the track's right end when on, its left end when off.
    EXPECT_EQ(number(item(home, "off.json", "agree.knob"), "x"), 2);
    // The track is 32 wide, as the switch without a label shows below. A knob that starts at 16
    // and stops 2 short of the end is therefore 14 wide.
    EXPECT_EQ(number(item(home, "on.json", "agree.knob"), "x"), 16);

    const auto toggle = item(home, "off.json", "agree");
    for (const auto& child : toggle.at("items").as_array())
        if (child.as_object().at("type") == "Text") {
            EXPECT_EQ(child.as_object().at("text"), "Run 24/7");
            // Measured from the toggle's own left edge: the track's 32 plus the gap of 8 make 40.
            EXPECT_EQ(number(child.as_object(), "x") - number(toggle, "x"), 40);
        }

    // Without a label nothing is left but the track, so the control's own size must be the
    // track's, with no room kept for a gap or a text.
    drive(home, kitFile("QYToggle.qml"), R"({"objectName":"bare","isOn":true})", "dump d.json\n");
    const auto bare = item(home, "d.json", "bare");
    EXPECT_EQ(number(bare, "width"), 32);
    EXPECT_EQ(number(bare, "height"), 18);
    EXPECT_EQ(textsOf(bare), std::vector<std::string>{});
}

// What an `access` command printed for `name`, the nth time.
boost::json::object accessOf(const ViewRun& run, const std::string& name, std::size_t nth = 0) {
    for (const auto& line : run.printed) {
        const auto* n = line.if_contains("name");
        const auto* a = line.if_contains("accessible");
        // The order of these conditions matters. `nth` is counted down only on a line about the
        // right name, so output about other controls does not use it up. With `nth` 1, the first
        // match lowers it to 0 and the second one is returned.
        if (n && a && n->as_string() == name && nth-- == 0) return a->as_object();
    }
    ADD_FAILURE() << "nothing accessible printed of " << name;
    return {};
}

// A missing list counts as a list without the word. A check that a state is absent therefore also
// passes when the control printed no states at all.
bool hasWord(const boost::json::object& accessible, const char* list, const std::string& word) {
    const auto* words = accessible.if_contains(list);
    if (!words) return false;
    for (const auto& w : words->as_array())
        if (w.as_string() == word) return true;
    return false;
}

struct ReaderCase {
    std::string what;
    std::string file;
    std::string fixture;
    // The script between the two `access` commands that read the control before and after.
    std::string between;
    // The object name the script addresses. It need not be the one in the fixture: the segment
    // case creates `m` and works on its part `m.segment.1`.
    std::string control;
    int role;
    // Actions that must be among those offered. Each is looked up by itself, so further actions on
    // the control do not fail the case.
    std::vector<std::string> actions;
    std::string stateBefore; // a state it has before (empty: none asked)
    std::string stateAfter;  // and after; "!x" for one it no longer has
    std::string readName;    // a property read at the end
    // The property's value as JSON text, so a boolean is written `true` and a string would need
    // its quotes.
    std::string readValue;
    int presses; // the clicks the control reports
};

// A reader's Press and Toggle take the road a click takes, the role is the one the control
// says, and the states follow the control.
TEST(KitReader, PressAndToggleDoWhatAClickDoesAndStatesFollowTheControl) {
    // The switch cases differ in what they prove. One Toggle must turn it on with one click
    // counted. Two Presses must leave it off with two clicks counted, which tells a real flip from
    // an action that merely sets the switch on.
    const std::vector<ReaderCase> cases = {
        {"an enabled button",
         "QYButton.qml",
         R"({"objectName":"b","title":"Save"})",
         "act b Press\n",
         "b",
         int(0x2B),
         {"Press"},
         "",
         "!disabled",
         "",
         "",
         1},
        {"a disabled button",
         "QYButton.qml",
         R"({"objectName":"b","title":"Save","disabled":true})",
         "act b Press\n",
         "b",
         int(0x2B),
         {"Press"},
         "disabled",
         "disabled",
         "",
         "",
         0},
        {"a switch",
         "QYToggle.qml",
         R"({"objectName":"t","label":"Agree"})",
         "act t Toggle\n",
         "t",
         int(0x2C),
         {"Toggle", "Press", "SetFocus"},
         "!checked",
         "checked",
         "isOn",
         "true",
         1},
        {"a switch pressed twice",
         "QYToggle.qml",
         R"({"objectName":"t","label":"Agree"})",
         "act t Press\nact t Press\n",
         "t",
         int(0x2C),
         {"Toggle", "Press"},
         "!checked",
         "!checked",
         "isOn",
         "false",
         2},
        {"a segment",
         "QYSegmented.qml",
         R"({"objectName":"m","options":["Tight","Balanced"],"selection":"Tight"})",
         "act m.segment.1 Press\n",
         "m.segment.1",
         int(0x2D),
         {"Toggle", "Press"},
         "!checked",
         "checked",
         "",
         "",
         1},
    };
    for (const auto& c : cases) {
        TemporaryHome home;
        // `watch` and the first `access` come before the case's own commands, the second `access`
        // and the count after them. Thus the two printed descriptions enclose the action, and
        // clicks caused by it are counted.
        const auto run =
            drive(home, kitFile(c.file), c.fixture,
                  "watch " + c.control + " clicked\naccess " + c.control + "\n" + c.between +
                      "access " + c.control + "\ncount " + c.control + " clicked\n" +
                      (c.readName.empty() ? "" : "read " + c.control + " " + c.readName + "\n"));
        // Index 0 is the description printed before the action and index 1 the one after it. A
        // further `access` of the same control in `between` would shift the second index.
        const auto before = accessOf(run, c.control, 0);
        const auto after = accessOf(run, c.control, 1);
        EXPECT_EQ(before.at("role").to_number<int>(), c.role) << c.what;
        for (const auto& action : c.actions)
            EXPECT_TRUE(hasWord(before, "actions", action)) << c.what << " offers no " << action;
        // Handles both forms of a state. For "!checked" the mark is cut off and the word `checked`
        // must be missing from the list; for "checked" it must be there.
        const auto check = [&](const boost::json::object& a, const std::string& state,
                               const char* when) {
            if (state.empty()) return;
            if (state[0] == '!')
                EXPECT_FALSE(hasWord(a, "states", state.substr(1))) << c.what << " " << when;
            else
                EXPECT_TRUE(hasWord(a, "states", state)) << c.what << " " << when;
        };
        check(before, c.stateBefore, "before");
        check(after, c.stateAfter, "after");
        EXPECT_EQ(signalCount(run, c.control, "clicked"), c.presses) << c.what;
        // Cases without a property to read leave the `read` command out of the script, so looking
        // for its value here must be skipped as well.
        if (!c.readName.empty())
            EXPECT_EQ(boost::json::serialize(readValue(run, c.control, c.readName)), c.readValue)
                << c.what;
    }
}

// After a reader's Toggle, Space on the focused switch still flips it.
TEST(KitReader, SpaceStillFlipsASwitchAfterAReadersToggle) {
    TemporaryHome home;
    // The expected reads are true, false, true. The switch is turned by the reader, then by the
    // keyboard, then by the reader again, so an action that cut the tie between the control and
    // its value would show in one of the later reads.
    const auto run = drive(home, kitFile("QYToggle.qml"), R"({"objectName":"t","label":"Agree"})",
                           "act t Toggle\nread t isOn\nkey Tab\nkey Space\nread t isOn\n"
                           "act t Toggle\nread t isOn\n");
    EXPECT_EQ(readValue(run, "t", "isOn", 0), true);
    EXPECT_EQ(readValue(run, "t", "isOn", 1), false);
    EXPECT_EQ(readValue(run, "t", "isOn", 2), true);
}

// A secret field keeps its name for a reader and gives it only the mask, never the secret.
TEST(KitReader, ASecretFieldIsNamedAndReadOnlyAsItsMask) {
    TemporaryHome home;
    const auto run =
        drive(home, kitFile("QYSecretField.qml"),
              R"({"objectName":"s","accessibleName":"Password","text":"hunter2"})", "access s\n");
    const auto secret = accessOf(run, "s");
    EXPECT_EQ(secret.at("name"), "Password");
    EXPECT_TRUE(hasWord(secret, "states", "passwordEdit"));
    const std::string value(secret.at("value").as_string());
    EXPECT_EQ(value.find("hunter2"), std::string::npos) << value;
    // An empty value would also pass the check that the secret is absent. This line makes sure
    // that the reader still gets something to tell a filled field by.
    EXPECT_FALSE(value.empty());
}

TEST(KitSegmented, AClickSelectsASegmentAndAnUnknownSelectionSelectsNone) {
    TemporaryHome home;
    // "Loose" is none of the options, so the first dump must show no checked segment. The last
    // segment is then clicked twice, because a second click on a selected segment must leave it
    // selected and not clear it.
    const auto run = drive(home, kitFile("QYSegmented.qml"),
                           R"({"objectName":"match","options":["Tight","Balanced","Broad"],)"
                           R"("selection":"Loose"})",
                           "dump none.json\nclick match.segment.2\ndump broad.json\n"
                           "click match.segment.2\nread match selection\ndump again.json\n");
    for (int i = 0; i < 3; ++i) {
        const auto segment = "match.segment." + std::to_string(i);
        EXPECT_EQ(item(home, "none.json", segment).at("checked"), false) << i;
        // Comparing each segment with `i == 2` proves two things at once: the clicked one is
        // checked, and the other two are not.
        EXPECT_EQ(item(home, "broad.json", segment).at("checked"), i == 2) << i;
        EXPECT_EQ(item(home, "again.json", segment).at("checked"), i == 2) << i;
        EXPECT_EQ(number(item(home, "none.json", segment), "height"), 24);
    }
    EXPECT_EQ(readValue(run, "match", "selection"), "Broad");
    // The whole control is 4 higher than the 24 of its segments.
    EXPECT_EQ(number(item(home, "none.json", "match"), "height"), 28);
    // Segments follow their texts: "Balanced" is wider than "Tight".
    EXPECT_GT(number(item(home, "none.json", "match.segment.1"), "width"),
              number(item(home, "none.json", "match.segment.0"), "width"));
}

TEST(KitSegmentedPicker, AClickSetsTheSegmentsValueAndSegmentsShareTheWidth) {
    TemporaryHome home;
    // The selection is one of the `value` numbers, not a title. The starting 7 matches none of 0,
    // 1 and 2, so nothing is checked at first. The click then picks the segment whose value is 0,
    // so zero must work as a real selection.
    const auto run = drive(home, kitFile("QYSegmentedPicker.qml"),
                           R"({"objectName":"breadth","width":300,"segments":[)"
                           R"({"value":0,"title":"Narrow"},{"value":1,"title":"Balanced"},)"
                           R"({"value":2,"title":"Wide"}],"selection":7})",
                           "dump none.json\nclick breadth.segment.0\nread breadth selection\n"
                           "dump narrow.json\n");
    EXPECT_EQ(readValue(run, "breadth", "selection"), 0);
    for (int i = 0; i < 3; ++i) {
        const auto segment = "breadth.segment." + std::to_string(i);
        EXPECT_EQ(item(home, "none.json", segment).at("checked"), false) << i;
        // The same segments are looked at before and after the click, so the one check mark in the
        // second dump must come from the click. The widths below should each be about 96.67, and
        // the tolerance of 1 leaves room for whole pixels.
        EXPECT_EQ(item(home, "narrow.json", segment).at("checked"), i == 0) << i;
        // 300 less 3 on each side and two gaps of 2, in three.
        EXPECT_NEAR(number(item(home, "none.json", segment), "width"), (300 - 6 - 4) / 3.0, 1) << i;
    }
}

TEST(KitDropdown, ArrowKeysWrapReturnChoosesAndEscapeCloses) {
    TemporaryHome home;
    // One run walks through all the ways to open, move, choose and close. `selection` is read five
    // times and `open` three times, and each property has its own index from 0. For instance,
    // `selection` 1 and `open` 0 both belong to the Escape step. A `read` added in the middle
    // shifts the later indexes of that property.
    const auto run =
        drive(home, kitFile("QYDropdown.qml"),
              R"({"objectName":"schedule","width":200,"options":["Hourly","Daily","Weekly"],)"
              R"("selection":"Daily"})",
              "dump closed.json\n"
              "click schedule.field\ndump opened.json\n"
              "key Down\ndump down.json\n"
              "key Down\ndump wrapped.json\n"
              "key Up\ndump up.json\n"
              "key Return\nread schedule selection\ndump chosen.json\n"
              "click schedule.field\ndump reopened.json\n"
              "key Escape\nread schedule selection\nread schedule open\ndump escaped.json\n"
              "click schedule.field\nhover schedule.row.0\nkey Return\n"
              "read schedule selection\n"
              "click schedule.field\nhover schedule.row.2\nclick schedule.field\n"
              "read schedule open\nread schedule selection\n"
              "click schedule.field\nclick schedule.row.1\nread schedule open\n"
              "read schedule selection\n");
    // Collects the highlighted rows instead of stopping at the first. Comparing the result with a
    // list of one row thus also proves that no second row is highlighted.
    const auto highlighted = [&](const std::string& dump) {
        std::vector<int> rows;
        for (int i = 0; i < 3; ++i)
            if (shows(home, dump, "schedule.row." + std::to_string(i) + ".highlight"))
                rows.push_back(i);
        return rows;
    };
    EXPECT_FALSE(shows(home, "closed.json", "schedule.list"));
    EXPECT_EQ(textsOf(item(home, "closed.json", "schedule.value")),
              std::vector<std::string>{"Daily"});

    const auto list = item(home, "opened.json", "schedule.list");
    // The field is just 200 wide, so the list does not simply take the field's width here.
    EXPECT_EQ(number(list, "width"), 220);
    EXPECT_EQ(textsOf(item(home, "opened.json", "schedule.row.0")).front(), "Hourly");
    // The list opens with the highlight on the current selection: "Daily" is row 1.
    EXPECT_EQ(highlighted("opened.json"), std::vector<int>{1});
    EXPECT_TRUE(shows(home, "opened.json", "schedule.row.1.check"));
    EXPECT_FALSE(shows(home, "opened.json", "schedule.row.0.check"));
    // From row 1, Down goes to row 2, a second Down wraps to row 0, and Up wraps back to row 2.
    // Return then takes row 2, which is why the selection read next is "Weekly".
    EXPECT_EQ(highlighted("down.json"), std::vector<int>{2});
    EXPECT_EQ(highlighted("wrapped.json"), std::vector<int>{0});
    EXPECT_EQ(highlighted("up.json"), std::vector<int>{2});

    EXPECT_EQ(readValue(run, "schedule", "selection", 0), "Weekly");
    EXPECT_FALSE(shows(home, "chosen.json", "schedule.list"));
    EXPECT_EQ(textsOf(item(home, "chosen.json", "schedule.value")),
              std::vector<std::string>{"Weekly"});
    // Reopening puts the highlight and the check mark on the new selection.
    EXPECT_EQ(highlighted("reopened.json"), std::vector<int>{2});
    EXPECT_TRUE(shows(home, "reopened.json", "schedule.row.2.check"));

    EXPECT_EQ(readValue(run, "schedule", "selection", 1), "Weekly");
    EXPECT_EQ(readValue(run, "schedule", "open"), false);
    EXPECT_FALSE(shows(home, "escaped.json", "schedule.list"));
    // Hovering moves the highlight, and Return chooses the hovered row.
    EXPECT_EQ(readValue(run, "schedule", "selection", 2), "Hourly");
    // A click on the field of an open list only closes it.
    EXPECT_EQ(readValue(run, "schedule", "open", 1), false);
    // The pointer had moved the highlight to row 2, "Weekly", before the field was clicked. The
    // selection must still be "Hourly", since closing the list this way does not choose the
    // highlighted row.
    EXPECT_EQ(readValue(run, "schedule", "selection", 3), "Hourly");
    // A click on a row chooses it and closes the list.
    EXPECT_EQ(readValue(run, "schedule", "open", 2), false);
    EXPECT_EQ(readValue(run, "schedule", "selection", 4), "Daily");
}

TEST(KitDropdown, TheListIsAtLeast220WideAndAnEmptyOneIsOnlyItsPadding) {
    TemporaryHome home;
    drive(home, kitFile("QYDropdown.qml"),
          R"({"objectName":"sort","options":["Newest","Oldest"],"selection":"Unknown",)"
          R"("minWidth":300})",
          "click sort.field\ndump d.json\n", "480x360");
    // A `minWidth` of 300 lies above the floor of 220 and is used as given. The empty dropdown
    // below asks for 180 and gets 220.
    EXPECT_EQ(number(item(home, "d.json", "sort.list"), "width"), 300);
    // A selection among none of the options: its text in the field, row 0 highlighted, no check.
    EXPECT_EQ(textsOf(item(home, "d.json", "sort.value")), std::vector<std::string>{"Unknown"});
    EXPECT_TRUE(shows(home, "d.json", "sort.row.0.highlight"));
    EXPECT_FALSE(shows(home, "d.json", "sort.row.0.check"));
    EXPECT_FALSE(shows(home, "d.json", "sort.row.1.check"));

    // This run writes d.json anew in the same home, so the checks on the first dropdown have to
    // stay above it.
    const auto run = drive(home, kitFile("QYDropdown.qml"),
                           R"({"objectName":"empty","options":[],"minWidth":180})",
                           "click empty.field\nkey Down\nkey Return\nread empty open\n"
                           "read empty highlight\ndump d.json\n");
    const auto list = item(home, "d.json", "empty.list");
    EXPECT_EQ(number(list, "width"), 220);
    EXPECT_EQ(number(list, "height"), 8);
    // With no rows, Down has nowhere to go and Return has nothing to choose. The highlight must
    // remain 0, and the list stays open because no choice was made that would close it.
    EXPECT_EQ(readValue(run, "empty", "open"), true);
    EXPECT_EQ(readValue(run, "empty", "highlight"), 0);
}

TEST(KitDropdown, TheListOpensInsideTheWindowNearItsRightAndBottomEdges) {
    TemporaryHome home;
    struct Case {
        // A fragment of JSON without braces, joined to the common fields below. It holds the
        // field's position and width.
        const char* fixture;
        double left;
        double bottom; // where the list ends, in the window, or where it starts when 0
        double top;
    };
    // At the right edge the field ends at 380 + 90 = 470, and a list 220 wide that ends there
    // starts at 250; from the field's left edge it would have reached 600. At the bottom, opening
    // downwards would start the list at 356, just 4 above the window's end, so it must end at 320
    // - 4 = 316 instead.
    const std::vector<Case> cases = {
        // Room below and to the right: under the field, from its left edge.
        {R"("x":20,"y":20,"width":100)", 20, 0, 56},
        // At the right edge: the list ends where the field ends.
        {R"("x":380,"y":20,"width":90)", 250, 0, 56},
        // At the bottom: the list opens above the field, 4 above it.
        {R"("x":20,"y":320,"width":100)", 20, 316, 0},
    };
    for (const auto& c : cases) {
        drive(home, kitFile("QYDropdown.qml"),
              std::string(R"({"objectName":"kind","options":["Post","Reply","Quote"],)") +
                  c.fixture + "}",
              "click kind.field\ndump d.json\n", "480x360");
        const auto list = item(home, "d.json", "kind.list");
        EXPECT_DOUBLE_EQ(number(list, "x"), c.left) << c.fixture;
        // Zero stands for "not asked" in this table. The case that opens upwards is pinned by its
        // lower end, so its expected position does not depend on the list's height.
        if (c.bottom)
            EXPECT_DOUBLE_EQ(number(list, "y") + number(list, "height"), c.bottom) << c.fixture;
        else
            EXPECT_DOUBLE_EQ(number(list, "y"), c.top) << c.fixture;
        // Holds for each case, whichever side the list opened to: it has to end within the 480 by
        // 360 window given to the harness.
        EXPECT_LE(number(list, "x") + number(list, "width"), 480) << c.fixture;
        EXPECT_LE(number(list, "y") + number(list, "height"), 360) << c.fixture;
    }
}

// Three controls in a row at the window's top edge, three in a column like the rail, and a
// layer that can cover them all.
constexpr const char* toolTipBench = R"(import QtQuick
import Quarry
Item {
    id: bench
    objectName: "bench"
    width: 480
    height: 360
    property bool covered: false
    Row {
        x: 100
        spacing: 4
        Repeater {
            model: 3
            Item {
                id: top
                required property int index
                objectName: "top." + index
                width: 40
                height: 40
                HoverHandler { id: hover }
                MouseArea { anchors.fill: parent }
                QYToolTip { objectName: top.objectName + ".help"; visible: hover.hovered; text: "Top help" }
            }
        }
    }
    Column {
        y: 100
        spacing: 4
        Repeater {
            model: 3
            Item {
                id: rail
                required property int index
                objectName: "rail." + index
                width: 38
                height: 38
                MouseArea { id: area; anchors.fill: parent; hoverEnabled: true }
                QYToolTip { objectName: rail.objectName + ".help"; side: "right"; visible: area.containsMouse; text: "Rail help" }
            }
        }
    }
    QYKeyLayer { anchors.fill: parent; active: bench.covered }
}
)";

TEST(KitToolTip, ShowsBesideItsControlAndItsNeighboursAndGoesOnAClickOrUnderALayer) {
    TemporaryHome home;
    // An assertion, because without the bench on disk the harness has nothing to load. The file is
    // written into the home's base directory and is then named by its bare file name.
    ASSERT_TRUE(Files::writeAtomically(home.base() / "Bench.qml", toolTipBench));
    // The waits give a tooltip time to appear or go before each dump. After the click the pointer
    // leaves for top.2 and comes back, so that again.json shows whether a tooltip hidden by a
    // click returns on a new hover. The last step hovers the rail button once more after the layer
    // has become active, so it tests a hover under the layer.
    drive(home, "Bench.qml", "{}",
          "hover top.1\nwait 100\ndump hovered.json\n"
          "click top.1\nwait 100\ndump clicked.json\n"
          "hover top.2\nhover top.1\nwait 100\ndump again.json\n"
          "hover rail.1\nwait 100\ndump rail.json\n"
          "set bench covered true\nhover rail.1\nwait 100\ndump covered.json\n");
    // The tooltip's box: its text and the padding around it.
    struct Box {
        double left, top, right, bottom;
    };
    // The dump gives the place of the text, so the box is worked out from it: 8 more on the left
    // and right, 5 more above and below. A text at x 110 that is 50 wide has a box from 102 to
    // 168.
    const auto box = [](const boost::json::object& text) {
        return Box{number(text, "x") - 8, number(text, "y") - 5,
                   number(text, "x") + number(text, "width") + 8,
                   number(text, "y") + number(text, "height") + 5};
    };
    // Two rectangles overlap when each starts before the other ends, both across and down. The
    // comparisons are strict, so a tooltip that just touches a control's edge does not cover it.
    const auto covers = [](const Box& tip, const boost::json::object& item) {
        return tip.left < number(item, "x") + number(item, "width") &&
               tip.right > number(item, "x") &&
               tip.top < number(item, "y") + number(item, "height") &&
               tip.bottom > number(item, "y");
    };
    // The dumps in which a tooltip must be visible, each with the group its control belongs to.
    // The two dumps without one are checked after the loop.
    for (const auto& [dump, group] :
         {std::pair{"hovered.json", "top"}, std::pair{"again.json", "top"},
          std::pair{"rail.json", "rail"}}) {
        const std::string name = std::string(group) + ".1.help.text";
        const auto text = findItem(dumpItems(home.base() / dump), name);
        ASSERT_TRUE(text) << dump;
        const auto tip = box(*text);
        EXPECT_GE(tip.left, 0) << dump;
        // The top row starts at y 0, so a tooltip placed above its control would have a negative
        // top and fail here.
        EXPECT_GE(tip.top, 0) << dump;
        // Index 1 is the hovered control itself and 0 and 2 are its neighbours, so the tooltip has
        // to keep clear of all three.
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(
                covers(tip, item(home, dump, std::string(group) + "." + std::to_string(i))))
                << dump << " covers " << group << "." << i;
    }
    // The rail's tooltip lies to the right of its button.
    const auto railTip = item(home, "rail.json", "rail.1.help.text");
    // The rail's buttons start at x 0 and are 38 wide, so a text beginning beyond 38 is past the
    // button's right edge.
    EXPECT_GT(number(railTip, "x"), 38);
    EXPECT_FALSE(shows(home, "clicked.json", "top.1.help.text"));
    EXPECT_FALSE(shows(home, "covered.json", "rail.1.help.text"));
}

// A screen in a loader, swapped for another, and a layer over it, with the window's keeper.
constexpr const char* focusBench = R"(import QtQuick
import Quarry
Item {
    id: bench
    objectName: "bench"
    width: 480
    height: 360
    property int screen: 0
    property bool layerOpen: false
    property bool hideTwoB: false
    QYFocusKeeper {
        content: bench
        onLand: {
            const first = QYKit.firstTabStop(screens);
            if (first) first.forceActiveFocus();
        }
    }
    Loader {
        id: screens
        anchors.fill: parent
        sourceComponent: bench.screen === 0 ? one : two
    }
    Component {
        id: one
        Row { QYButton { objectName: "one.a"; title: "One" } }
    }
    Component {
        id: two
        Row {
            Text { text: "Two" }
            QYButton { objectName: "two.a"; title: "Two A" }
            QYButton { objectName: "two.b"; title: "Two B"; visible: !bench.hideTwoB }
        }
    }
    QYKeyLayer {
        objectName: "layer"
        y: 100
        width: 480
        height: 100
        active: bench.layerOpen
        visible: active
        onCloseRequested: bench.layerOpen = false
        Row {
            QYButton { objectName: "layer.a"; title: "Layer A" }
            QYButton { objectName: "layer.b"; title: "Layer B" }
        }
    }
}
)";

// Which item the dump names as holding the focus; empty for none of them.
std::string focusedIn(const TemporaryHome& home, const std::string& dump) {
    std::string name;
    // Goes through the dumped items and keeps the name of the last one marked as focused. A
    // focused item without an object name is passed over, so an empty result can also mean that
    // the focus is on something unnamed.
    eachItem(dumpItems(home.base() / dump), [&](const boost::json::object& item) {
        const auto* focused = item.if_contains("focused");
        const auto* objectName = item.if_contains("objectName");
        if (focused && focused->as_bool() && objectName) name = objectName->as_string();
    });
    return name;
}

// The focus never rests on nothing: the control that had it gone with its screen or hidden, it
// lands on the screen's first control; a layer that opens with none of its own takes its first;
// closed, the layer gives it back, or with that control gone, the screen's first takes it.
TEST(KitFocusKeeper, TheFocusLandsOnAControlWhenItsOwnGoesOrALayerOpensOrCloses) {
    TemporaryHome home;
    ASSERT_TRUE(Files::writeAtomically(home.base() / "Bench.qml", focusBench));
    // The steps build on each other, so none can be moved alone. Tab gives one.a the focus, and
    // the second Tab moves it from two.a to two.b before the layer opens. That is what makes
    // closed.json telling: two.b is not the screen's first control, so finding it focused shows
    // that the focus was given back and not just set to the first. The waits let the focus settle
    // before each dump.
    drive(home, "Bench.qml", "{}",
          "key Tab\nwait 50\ndump start.json\n"
          "set bench screen 1\nwait 100\ndump swapped.json\n"
          "key Tab\nset bench layerOpen true\nwait 100\ndump opened.json\n"
          "key Escape\nwait 100\ndump closed.json\n"
          "set bench hideTwoB true\nwait 100\ndump hidden.json\n"
          "set bench layerOpen true\nwait 100\nset bench screen 0\nwait 100\ndump under.json\n"
          "key Escape\nwait 100\ndump lost.json\n");
    // hidden.json falls back to two.a because two.b, which had the focus, is hidden. In under.json
    // the screen beneath is swapped while the layer is open, and the focus has to stay in the
    // layer. That swap also removes two.a, so after Escape there is nothing to give back and one.a
    // takes the focus.
    for (const auto& [dump, focused] :
         std::vector<std::pair<std::string, std::string>>{{"start.json", "one.a"},
                                                          {"swapped.json", "two.a"},
                                                          {"opened.json", "layer.a"},
                                                          {"closed.json", "two.b"},
                                                          {"hidden.json", "two.a"},
                                                          {"under.json", "layer.a"},
                                                          {"lost.json", "one.a"}})
        EXPECT_EQ(focusedIn(home, dump), focused) << dump;
}

TEST(KitStateMessage, ShowsDetailAndActionOnlyWhenGiven) {
    TemporaryHome home;
    // Neither a detail nor an action title is given, so both parts have to be left out altogether
    // and not shown empty.
    drive(home, kitFile("StateMessage.qml"),
          R"({"objectName":"empty","width":600,"icon":"tray","title":"No leads yet"})",
          "dump bare.json\n", "600x400");
    const auto bare = item(home, "bare.json", "empty");
    auto texts = textsOf(bare);
    EXPECT_EQ(texts.back(), "No leads yet");
    EXPECT_EQ(texts.size(), 2u); // the symbol's glyph and the title
    EXPECT_FALSE(shows(home, "bare.json", "empty.action"));

    // Long on purpose: it needs more than one line at the width allowed for a detail, and the size
    // checks below depend on that.
    const std::string detail =
        "Grok did not answer within 90 seconds. Your monitors are safe; try the run again in a "
        "minute, or look at the usage tab to see whether the daily budget is spent.";
    // The detail goes into the JSON without escaping, so it must hold no quote or backslash. The
    // action's kind is passed as the enum's number.
    const auto run = drive(
        home, kitFile("StateMessage.qml"),
        R"({"objectName":"failed","width":900,"icon":"exclamationmark.triangle",)"
        R"("title":"The run failed","detail":")" +
            detail + R"(","actionTitle":"Retry","actionIcon":"arrow.clockwise","actionKind":)" +
            std::to_string(static_cast<int>(QYButtonKind::Warn)) + "}",
        "watch failed action\nclick failed.action\ncount failed action\ndump full.json\n",
        "900x500");
    EXPECT_EQ(signalCount(run, "failed", "action"), 1);
    const auto full = item(home, "full.json", "failed");
    texts = textsOf(full);
    // An assertion, since the lines below index into the list. In order the texts are the symbol's
    // glyph, the title, the detail, the action's glyph and the action's title.
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[1], "The run failed");
    EXPECT_EQ(texts[2], detail);
    EXPECT_EQ(texts[4], "Retry");
    // The detail wraps within 460 and stays centred in the wider message.
    eachItem(full.at("items").as_array(), [&](const boost::json::object& object) {
        // The detail's item is found by its text. More than 20 high means that it wrapped, and its
        // middle must lie at 450, half of the message's 900.
        if (object.at("type") == "Text" && object.at("text").as_string() == detail) {
            EXPECT_LE(number(object, "width"), 460);
            EXPECT_GT(number(object, "height"), 20);
            EXPECT_NEAR(number(object, "x") + number(object, "width") / 2, 450, 1);
        }
    });
    EXPECT_TRUE(item(home, "full.json", "failed.action").at("enabled").as_bool());
}

// A dot's fixture: its tone as the number QML holds for it.
std::string dotFixture(const std::string& name, LiveTone tone, int diameter) {
    // The name is put between the quotes unescaped, so it must hold no quote or backslash. Tone
    // and diameter go in as bare numbers.
    return R"({"objectName":")" + name + R"(","tone":)" + std::to_string(static_cast<int>(tone)) +
           R"(,"diameter":)" + std::to_string(diameter) + "}";
}

struct MotionCase {
    std::string file;
    std::string fixture;
    // The name of the boolean property that tells whether the control is moving: `breathing` for a
    // dot, `spinning` for a spinner.
    std::string flag;
    bool reduced;
    bool moves;
};

TEST(KitLiveIndicators, MoveFromTheirAppearanceUnlessIdleOrMotionIsReduced) {
    // The idle dot runs with motion allowed, so its stillness comes from the tone. The Warn dot
    // and the second spinner run with motion reduced, so theirs comes from the setting.
    const std::vector<MotionCase> cases = {
        {"LiveDot.qml", dotFixture("x", LiveTone::Live, 8), "breathing", false, true},
        {"LiveDot.qml", dotFixture("x", LiveTone::Warn, 8), "breathing", true, false},
        {"LiveDot.qml", dotFixture("x", LiveTone::Idle, 8), "breathing", false, false},
        {"QYSpinner.qml", R"({"objectName":"x","size":14})", "spinning", false, true},
        {"QYSpinner.qml", R"({"objectName":"x","size":14})", "spinning", true, false},
    };
    for (const auto& c : cases) {
        TemporaryHome home;
        // The flag is the one thing read, right after the control has appeared, so the test shows
        // that movement starts by itself without any event from the script.
        const auto run = drive(home, kitFile(c.file), c.fixture, "read x " + c.flag + "\n",
                               "100x100", {{"QUARRY_REDUCE_MOTION", c.reduced ? "1" : "0"}});
        EXPECT_EQ(readValue(run, "x", c.flag), c.moves) << c.fixture << c.reduced;
    }
}

// At rest nothing moves: a breathing dot, a spinner and the brand mark's rings stop once what
// they show has kept still for 10 s, and the dot rests at its full tone. Each starts with that
// 10 s and is then given 3 s to wait out (a new stillness starts the count afresh).
TEST(KitLiveIndicators, StopOnceWhatTheyShowHasKeptStill) {
    struct Case {
        std::string file;
        std::string fixture;
        std::string flag;
    };
    const std::vector<Case> cases = {
        {"LiveDot.qml", dotFixture("x", LiveTone::Live, 8), "breathing"},
        {"QYSpinner.qml", R"({"objectName":"x","size":14})", "spinning"},
        {"PulseRings.qml", R"({"objectName":"x","diameter":8,"color":"#ff0000"})", "pulsing"},
    };
    // Each waits out the stillness of its own harness; the three wait at once.
    std::vector<std::future<ViewRun>> runs;
    // Each task holds a reference into `cases`, which outlives it. `runs` is declared later and so
    // is destroyed first, and the future of a `std::async` task waits in its destructor until the
    // task is done. Keep the two declarations in this order.
    for (const auto& c : cases)
        runs.push_back(std::async(std::launch::async, [&c] {
            // Each task has a home of its own, gone by the time its result is used. The script
            // therefore prints what the test needs with `read` and writes no dump.
            TemporaryHome home;
            // The default is read before it is replaced by 3000. The flag is read at once, while
            // the control should still be moving, and again after 4500, which leaves 1500 beyond
            // the shortened limit for a slow start.
            return drive(home, kitFile(c.file), c.fixture,
                         "read x stillMilliseconds\nset x stillMilliseconds 3000\nread x " +
                             c.flag + "\nwait 4500\nread x " + c.flag + "\n",
                         "100x100", {{"QUARRY_REDUCE_MOTION", "0"}});
        }));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Waits for this task and passes on an exception it may have thrown. The results are taken
        // in the order of `cases`, whichever run ends first.
        const auto run = runs[i].get();
        EXPECT_EQ(readValue(run, "x", "stillMilliseconds"), 10000) << cases[i].file;
        EXPECT_EQ(readValue(run, "x", cases[i].flag, 0), true) << cases[i].file;
        EXPECT_EQ(readValue(run, "x", cases[i].flag, 1), false) << cases[i].file;
    }
}

TEST(KitLiveIndicators, AStillDotShowsItsToneAtRestAndAnIdleOneIsDimmedWithoutHalo) {
    TemporaryHome home;
    // The dot's opacity is read once before the change of tone and once after it, as index 0 and
    // 1. Changing the tone on a living dot, not building a second one, also tests that opacity and
    // halo follow the property.
    const auto run = drive(home, kitFile("LiveDot.qml"), dotFixture("dot", LiveTone::Live, 10),
                           "read dot opacity\nread dot.halo opacity\nread dot.halo scale\n"
                           "set dot tone " +
                               std::to_string(static_cast<int>(LiveTone::Idle)) +
                               "\nread dot opacity\nread dot.halo opacity\n"
                               "dump d.json\n",
                           "100x100");
    EXPECT_DOUBLE_EQ(readValue(run, "dot", "opacity", 0).to_number<double>(), 1);
    EXPECT_NEAR(readValue(run, "dot.halo", "opacity", 0).to_number<double>(), 0.35, 1e-6);
    EXPECT_DOUBLE_EQ(readValue(run, "dot.halo", "scale").to_number<double>(), 1);
    EXPECT_NEAR(readValue(run, "dot", "opacity", 1).to_number<double>(), 0.7, 1e-6);
    // The dump is taken after the tone has become Idle, so the halo that could be read a moment
    // earlier must now be missing from it.
    EXPECT_FALSE(shows(home, "d.json", "dot.halo"));
    EXPECT_EQ(number(item(home, "d.json", "dot"), "width"), 10);
}

TEST(KitLiveThoughts, ShowsThePlaceholderGrowsToItsLimitAndFollowsTheTail) {
    TemporaryHome home;
    // The line breaks reach the harness as a backslash and an n, because a real one would end the
    // `set` command in a script that has one command per line. The wait gives the box time to
    // scroll to the end before its position is read.
    const auto run = drive(
        home, kitFile("LiveThoughts.qml"),
        R"({"objectName":"t","width":300,"placeholder":"Connecting to Grok…","maxHeight":60})",
        "dump empty.json\nset t text \"one line\"\ndump short.json\n"
        "set t text \"1\\n2\\n3\\n4\\n5\\n6\\n7\\n8\"\nwait 300\nread t.scroll contentY\n"
        "read t.scroll contentHeight\ndump long.json\n",
        "320x200");
    // The fixture gives no text, so the placeholder is shown. In the next dump it must have made
    // way for the text and not stand beside it.
    EXPECT_EQ(textsOf(item(home, "empty.json", "t")),
              std::vector<std::string>{"Connecting to Grok…"});
    const auto shortBox = item(home, "short.json", "t");
    EXPECT_EQ(textsOf(shortBox), std::vector<std::string>{"one line"});
    // As tall as its one line and the 1-pixel tail marker.
    EXPECT_EQ(number(shortBox, "height"), number(item(home, "short.json", "t.text"), "height") + 1);
    // Eight lines need more room than the limit, so the box stops growing at `maxHeight` and
    // scrolls from there.
    EXPECT_EQ(number(item(home, "long.json", "t"), "height"), 60);
    const double contentHeight = readValue(run, "t.scroll", "contentHeight").to_number<double>();
    // The furthest a box 60 high can scroll is the content's height less 60. Content 130 high, for
    // instance, would have to stand at 70, with its last line in view.
    EXPECT_DOUBLE_EQ(readValue(run, "t.scroll", "contentY").to_number<double>(),
                     contentHeight - 60);

    // A box first shown with text taller than its limit starts at the top.
    const auto first = drive(home, kitFile("LiveThoughts.qml"),
                             R"({"objectName":"t","width":300,"maxHeight":30,)"
                             R"("text":"1\n2\n3\n4\n5\n6"})",
                             "wait 300\nread t.scroll contentY\n", "320x200");
    // Following the tail applies to text that arrives later. Here six lines are there from the
    // start in a box limited to 30, and even after the wait the position must still be 0.
    EXPECT_EQ(readValue(first, "t.scroll", "contentY").to_number<double>(), 0);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
