/*
 * Renders the monitors view in a separate harness process and checks what it shows while a run
 * goes on and after it ends. Real models are built from a fixture and flattened to JSON, which a
 * script then swaps into the live view one state after another. Each state is dumped to a file in
 * the temporary home, and the assertions read those dumps once the harness has exited.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include "Quarry/Monitors/MonitorSidebar.h"
#include "Quarry/Monitors/MonitorsScreenModel.h"
#include "tests/Quarry/Monitors/MonitorsFixture.h"
#include "tests/Quarry/ViewHarnessProcess.h"

// The Monitors tab while a run is under way and as it ends, in the real view harness over screen
// models' properties: the running banner (over caught posts) and the running body (over none)
// show the run's steps as they change, and go when the run ends, with no warning from a spinner
// or a step's row that its list let go first.
namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

// Plain JSON copies, so they outlive the models they were read from.
struct Screens {
    QJsonObject screen;
    QJsonObject sidebar;
};

Screens screensOf(const TemporaryHome& home, bool withPosts, bool running,
                  const std::vector<const char*>& steps) {
    MonitorsServices services;
    services.clock = std::make_shared<FakeClock>(Timestamp::fromSeconds(fixtureNow));
    MonitorsStart start;
    start.isRunning = running;
    auto snapshot = threeMonitorsSnapshot(0);
    // With the feed empty the view shows the running body; with posts it shows the banner.
    if (!withPosts) snapshot.feed.clear();
    // The sidebar and the screen model below hold a pointer to this model, so it must be declared
    // before them to be destroyed after them.
    MonitorsViewModel model(MonitorsViewModel::Fixture{std::move(snapshot)}, unusedBackend(home),
                            start, services);
    const MonitorSidebar sidebar(&model);
    MonitorsScreenModel::Parts parts;
    parts.supportConfigured = [] { return true; };
    const MonitorsScreenModel screen(&model, parts);
    auto properties = QJsonObject::fromVariantMap(propertiesOf(screen));
    QJsonArray rows;
    for (const char* label : steps) rows.append(QJsonObject{{"label", label}, {"detail", "…"}});
    // Replaces whatever steps the model reported, so each state shows exactly the rows the test
    // asks for.
    properties["runningSteps"] = rows;
    return {properties, QJsonObject::fromVariantMap(standInOf(sidebar, propertiesOf(sidebar)))};
}

// Compact output has no line breaks, which the harness script relies on: each command, JSON
// included, takes one line.
std::string compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

TEST(RunningViews, TheRunsStepsFollowItAndItsViewsGoWhenItEnds) {
    for (const bool withPosts : {true, false}) {
        SCOPED_TRACE(withPosts ? "the banner over posts" : "the body over none");
        TemporaryHome home;
        // The states go from two rows to one to none, so rows are dropped both while the run is
        // still on and as its view goes away.
        const auto two = screensOf(home, withPosts, true, {"search", "judge"});
        const auto one = screensOf(home, withPosts, true, {"save"});
        const auto ended = screensOf(home, withPosts, false, {});
        // The view starts in the two-step state, which is dumped first. Each later state is set,
        // given a wait of 50 for the view to catch up, and only then dumped.
        const auto run =
            runViewHarness(home, "qrc:/qt/qml/Quarry/Monitors/MonitorsView.qml",
                           compact(QJsonObject{{"screen", two.screen},
                                               {"sidebar", two.sidebar},
                                               {"width", 1040},
                                               {"height", 720}}),
                           "dump two.json\nset monitorsView screen " + compact(one.screen) +
                               "\nwait 50\ndump one.json\nset monitorsView screen " +
                               compact(ended.screen) + "\nwait 50\ndump ended.json\n",
                           "1040x720");
        // Stops here on a timeout, since the dumps read below may then be absent or partial.
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, 0) << run.err;
        const char* view = withPosts ? "monitors.runningBanner" : "monitors.runningBody";
        EXPECT_TRUE(findItem(dumpItems(home.base() / "two.json"), view));
        EXPECT_FALSE(findItem(dumpItems(home.base() / "ended.json"), view));
        // Only the banner's step rows are read word by word; for the body, appearing and going is
        // all that is checked.
        if (!withPosts) continue;
        const auto steps = [&](const char* dump) {
            return wordsOf(dumpItems(home.base() / dump), "monitors.runningBanner.steps");
        };
        // Each row gives its label and then its detail, so two steps read as four words. After the
        // swap only the new step may remain, with nothing left of the old rows.
        EXPECT_EQ(steps("two.json"), (std::vector<std::string>{"search", "…", "judge", "…"}));
        EXPECT_EQ(steps("one.json"), (std::vector<std::string>{"save", "…"}));
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
