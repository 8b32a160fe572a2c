#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuarryEngine/Platform/Files.h"
#include "tests/Quarry/ViewHarnessProcess.h"
#include "tests/support/TemporaryHome.h"

// The view harness lists every warning QML printed while a view ran and exits with status 3, so
// that a view test fails on it; a view that prints none, or only debug lines, passes. A fixture's
// stand-in gives a view the calls and signals of the model it stands for.
namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

struct WarningCase {
    const char* name;
    const char* body;     // the root Item's members
    const char* expected; // in the one warning listed, or nothing for a clean view
};

TEST(ViewHarnessWarnings, ListsEachQmlWarningWithItsPlaceAndExitsWithThree) {
    const std::vector<WarningCase> cases = {
        {"binding loop", "width: height + 1; height: width + 1",
         "Binding loop detected for property"},
        {"type error on undefined", "property var nothing\n width: nothing.size",
         "TypeError: Cannot read property 'size' of undefined"},
        {"reference error", "width: missingName", "ReferenceError: missingName is not defined"},
        {"assignment of undefined", "property var nothing\n property int count: nothing",
         "Unable to assign [undefined] to int"},
        {"a component's own warning", "Component.onCompleted: console.warn(\"too late\")",
         "too late"},
        {"while torn down", "property var gone\n Component.onDestruction: gone.call()",
         "TypeError"},
        {"clean, with a debug line", "width: 10\n Component.onCompleted: console.log(\"hello\")",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryHome home;
        const auto probe = home.base() / "Probe.qml";
        ASSERT_TRUE(Files::writeAtomically(probe, std::string("import QtQuick\nItem {\n ") +
                                                      c.body + "\n}\n"));
        const auto run = launchViewHarness(home, probe.string(), "{}", "wait 50\n");
        ASSERT_FALSE(run.timedOut);
        if (!c.expected) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(run.qmlWarnings.empty()) << run.err;
            continue;
        }
        EXPECT_EQ(run.status, 3) << run.err;
        ASSERT_EQ(run.qmlWarnings.size(), 1u) << run.err;
        EXPECT_NE(run.qmlWarnings[0].find(c.expected), std::string::npos) << run.qmlWarnings[0];
        EXPECT_NE(run.qmlWarnings[0].find("Probe.qml:"), std::string::npos) << run.qmlWarnings[0];
    }
}

TEST(ViewHarnessWarnings, AScriptThatFailsKeepsItsStatusAndStillListsTheWarnings) {
    TemporaryHome home;
    const auto probe = home.base() / "Probe.qml";
    ASSERT_TRUE(Files::writeAtomically(probe, "import QtQuick\nItem { width: missingName }\n"));
    const auto run = launchViewHarness(home, probe.string(), "{}", "click nowhere\n");
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.qmlWarnings.size(), 1u) << run.err;
}

// A view that calls its model and connects to it warns over a fixture's plain map, which has
// neither functions nor signals, and not over a stand-in that has them.
TEST(ViewHarnessWarnings, AStandInAnswersAViewsCallsAndConnectionsAsAPlainMapCannot) {
    TemporaryHome home;
    const auto probe = home.base() / "Probe.qml";
    ASSERT_TRUE(Files::writeAtomically(probe, R"(import QtQuick
Item {
    required property var model
    Connections {
        target: model
        function onPinged(what) { model.record(what) }
    }
    Component.onCompleted: model.record(model.count)
}
)"));
    const auto plain = launchViewHarness(home, probe.string(), R"({"model": {"count": 1}})", "");
    EXPECT_EQ(plain.status, 3) << plain.err;
    EXPECT_GE(plain.qmlWarnings.size(), 2u) << plain.err;
    const auto standIn = launchViewHarness(home, probe.string(), R"json({"model": {"$standIn": {
        "properties": {"count": 1}, "signals": ["pinged(what)"], "functions": ["record"]}}})json",
                                           "");
    EXPECT_EQ(standIn.status, 0) << standIn.err;
    EXPECT_TRUE(standIn.qmlWarnings.empty()) << standIn.err;
    const auto wrong = launchViewHarness(
        home, probe.string(), R"({"model": {"$standIn": {"functions": ["no such"]}}})", "");
    EXPECT_EQ(wrong.status, 1) << wrong.err;
    EXPECT_NE(wrong.err.find("a stand-in's function cannot be named no such"), std::string::npos)
        << wrong.err;
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
