/*
 * Renders the top bar's QML in a harness process and checks what the update button draws for idle,
 * offered, failed and downloading states. Each test turns the states of a real controller into
 * JSON, places them in a script of set, hover, wait and dump commands, and plays that script in a
 * single harness run. The checks then read the dumps from the temporary home, so they depend on
 * the harness having exited normally. Together the tests cover placement, titles, progress and how
 * markup in feed texts is treated.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMetaProperty>
#include <QtCore/QVariantMap>

#include "Quarry/App/AppShellModel.h"
#include "Quarry/Update/UpdateAvailableController.h"
#include "tests/Quarry/ViewHarnessProcess.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TemporaryHome.h"

// The top bar's update button in the real view harness, over the properties of a real update
// controller in each of its states, read back through the UI dump.
namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace quarry::testing;
using Controller = UpdateAvailableController;

// What the view reads of a controller in `state`.
QJsonObject propertiesOf(const Controller::State& state) {
    // The controller works out the derived values itself, so the view is tested with real titles,
    // help and progress figures and not with a hand-written copy that could drift.
    Controller controller;
    controller.setState(state);
    QVariantMap map;
    const auto* meta = controller.metaObject();
    // Starting at propertyOffset() leaves out inherited properties, such as QObject's objectName.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        map.insert(meta->property(i).name(), meta->property(i).read(&controller));
    return QJsonObject::fromVariantMap(map);
}

// Compact output has no line breaks, and a newline inside a string is written as an escape. The
// script relies on this: a newline ends a command, and the help text of an error has two lines.
std::string compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

TEST(UpdateButtonView, ShowsEachStateAtTheBarsRightEnd) {
    TemporaryHome home;
    // The last two carry a number, unlike "unknown", but one that gives no usable percentage, so
    // they must end in the spinner as well.
    const std::vector<std::pair<std::string, Controller::State>> states = {
        {"idle", Controller::Idle{}},
        {"available", Controller::Available{"1.2", "Faster feeds"}},
        {"error", Controller::Error{"The feed could not be reached"}},
        {"small", Controller::Downloading{"1.2", 0.03}},
        {"half", Controller::Downloading{"1.2", 0.5}},
        {"unknown", Controller::Downloading{"1.2", std::nullopt}},
        {"nan", Controller::Downloading{"1.2", std::nan("")}},
        {"huge", Controller::Downloading{"1.2", 1e300}},
    };
    const QJsonObject fixture{{"texts", QJsonObject::fromVariantMap(AppShellModel::texts())},
                              {"width", 1100}};
    // The first dump is taken before any model is set and is the baseline for idle. All states
    // then pass through one process, each replacing the one before.
    std::string script = "dump none.json\n";
    for (const auto& [name, state] : states)
        script += "set topWatchBar updateModel " + compact(propertiesOf(state)) + "\ndump " + name +
                  ".json\n";
    const auto run = runViewHarness(home, "qrc:/qt/qml/Quarry/App/TopWatchBar.qml",
                                    compact(fixture), script, "1100x48");
    // The dumps may be missing after a failed run, so the test stops here instead of reading them.
    ASSERT_FALSE(run.timedOut);
    ASSERT_EQ(run.status, 0) << run.err;

    const auto dump = [&](const std::string& name) {
        return dumpItems(home.base() / (name + ".json"));
    };
    const auto none = dump("none");
    EXPECT_FALSE(findItem(none, "updateButton"));
    // Idle: nothing drawn, the watch button where it was.
    const auto idle = dump("idle");
    EXPECT_FALSE(findItem(idle, "updateButton.pill"));
    EXPECT_FALSE(findItem(idle, "progressPill"));
    EXPECT_EQ(findItem(idle, "topWatchBar.watch")->at("x"),
              findItem(none, "topWatchBar.watch")->at("x"));

    struct Pill {
        const char* state;
        const char* title;
    };
    for (const Pill& p : {Pill{"available", "Update"}, Pill{"error", "Retry update"}}) {
        const auto pill = findItem(dump(p.state), "updateButton.pill");
        ASSERT_TRUE(pill) << p.state;
        EXPECT_EQ(textsOf(*pill), std::vector<std::string>{p.title});
        // The right edge is x plus width, so the check does not depend on the title's length: it
        // lies 10 short of the bar's 1100.
        EXPECT_DOUBLE_EQ(number(*pill, "x") + number(*pill, "width"), 1090) << p.state;
        EXPECT_DOUBLE_EQ(number(*pill, "height"), 24);
    }

    struct Progress {
        const char* state;
        const char* percent; // empty: the spinner
        // Width of the filled part out of 40: 0.5 gives 20, while 0.03 would give 1.2 and is
        // raised to the minimum of 2.4.
        double fill;
    };
    for (const Progress& p :
         {Progress{"small", "3%", 2.4}, Progress{"half", "50%", 20}, Progress{"unknown", "", 0},
          Progress{"nan", "", 0}, Progress{"huge", "", 0}}) {
        const auto items = dump(p.state);
        const auto pill = findItem(items, "progressPill");
        ASSERT_TRUE(pill) << p.state;
        EXPECT_DOUBLE_EQ(number(*pill, "x") + number(*pill, "width"), 1090) << p.state;
        if (*p.percent) {
            EXPECT_EQ(textsOf(*findItem(items, "progressPill.percent")),
                      std::vector<std::string>{p.percent});
            EXPECT_NEAR(number(*findItem(items, "progressPill.fill"), "width"), p.fill, 0.01);
            EXPECT_FALSE(findItem(items, "progressPill.spinner")) << p.state;
        } else {
            EXPECT_TRUE(findItem(items, "progressPill.spinner")) << p.state;
            EXPECT_FALSE(findItem(items, "progressPill.percent")) << p.state;
        }
    }
}

TEST(UpdateButtonView, ShowsTheFeedsTextsAsWrittenAndFetchesNothingTheyName) {
    TemporaryHome home;
    LoopbackServer server;
    // The server calls its handler on a thread of its own, hence the atomic counter.
    std::atomic<int> fetched = 0;
    server.server().Get(".*", [&](const httplib::Request&, httplib::Response& r) {
        ++fetched;
        r.set_content("GIF89a", "image/gif");
    });
    server.start();
    // Drawn as rich text, the image tag would make the view load this address and raise the count.
    const std::string markup = "<b>9.9.9</b><img src=\"" + server.baseURL() + "/x.gif\">";
    const QJsonObject fixture{{"texts", QJsonObject::fromVariantMap(AppShellModel::texts())},
                              {"width", 1100}};
    // The pointer goes to the watch button before the second hover, so that it enters the pill
    // afresh in the error state. The waits give the help text time to appear before each dump.
    const std::string script =
        "set topWatchBar updateModel " +
        compact(propertiesOf(Controller::Available{markup, "<i>Faster</i>"})) +
        "\nhover updateButton.pill\nwait 900\ndump available.json\n"
        "set topWatchBar updateModel " +
        compact(propertiesOf(Controller::Error{"Version <b>" + markup + "</b> failed"})) +
        "\nhover topWatchBar.watch\nhover updateButton.pill\nwait 900\ndump error.json\n";
    const auto run = runViewHarness(home, "qrc:/qt/qml/Quarry/App/TopWatchBar.qml",
                                    compact(fixture), script, "1100x200");
    ASSERT_FALSE(run.timedOut);
    ASSERT_EQ(run.status, 0) << run.err;

    const auto available =
        findItem(dumpItems(home.base() / "available.json"), "updateButton.help.text");
    ASSERT_TRUE(available);
    // The tags must come back letter for letter; rich text would have swallowed them.
    EXPECT_EQ(textsOf(*available),
              std::vector<std::string>{"Install Quarry " + markup + " and relaunch"});
    const auto error = findItem(dumpItems(home.base() / "error.json"), "updateButton.help.text");
    ASSERT_TRUE(error);
    EXPECT_EQ(textsOf(*error), std::vector<std::string>{"Updating didn't finish — try again\n"
                                                        "Version <b>" +
                                                        markup + "</b> failed"});
    EXPECT_EQ(fetched.load(), 0);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
