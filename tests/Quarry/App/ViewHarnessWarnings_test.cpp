#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuarryEngine/Platform/Files.h"
#include "tests/Quarry/ViewHarnessProcess.h"
#include "tests/support/TemporaryHome.h"

// The view harness lists every warning QML printed while a view ran and exits with status 3, so
// that a view test fails on it; a view that prints none, or only debug lines, passes.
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

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
