/*
 * Runs the about dialog in a separate harness process and checks what it draws against a real
 * AboutModel. The model's properties are turned into a JSON fixture, a script drives the view, and
 * the results come back two ways: the item dump holds texts and geometry, the printed lines hold
 * signal counts. The dump can be read only after the harness has ended, from the same temporary
 * home. Two smaller tests need no view and ask the model for its lines directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMetaProperty>
#include <QtCore/QVariantMap>

#include "Quarry/App/AboutModel.h"
#include "Quarry/Platform/AppBundle.h"
#include "QuarryCore/Contracts/ContractRegistry.h"
#include "QuarryCore/Version/ProjectVersion.h"
#include "tests/Quarry/ViewHarnessProcess.h"
#include "tests/support/TemporaryHome.h"

// The "About Quarry" dialog in the real view harness over a real model's properties.
namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace quarry::testing;

// Copies the model through Qt's property system, so a property added to AboutModel reaches the
// view without a change here. The width and height must agree with the 1100x720 window passed to
// the harness.
std::string fixtureOf(const AboutModel& model) {
    QVariantMap map;
    const auto* meta = model.metaObject();
    // Starting at propertyOffset leaves out what QObject itself declares, such as objectName.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        map.insert(meta->property(i).name(), meta->property(i).read(&model));
    // Set after the loop, so it would win over a model property of the same name.
    map.insert("shown", true);
    return QJsonDocument(QJsonObject{{"model", QJsonObject::fromVariantMap(map)},
                                     {"width", 1100},
                                     {"height", 720}})
        .toJson(QJsonDocument::Compact)
        .toStdString();
}

TEST(AboutView, ShowsNameVersionBuildSupportFolderAndLicencesAndClosesOnEscapeOrItsButton) {
    TemporaryHome home;
    const AboutModel model(
        AppVersionInfo{AppClientKind::macApp, "0.1.0", "0.1.0+0c3636fdd6d6", "bundle"},
        "/home/ana/.local/share/Quarry");
    // The watch has to come before the key press, or the first dismissal would go uncounted. The
    // dump and the picture are taken first, while nothing has been pressed.
    const auto run =
        runViewHarness(home, "qrc:/qt/qml/Quarry/App/AboutDialog.qml", fixtureOf(model),
                       "dump d.json\ngrab about.png\nwatch about dismissed\n"
                       "key Escape\ncount about dismissed\n"
                       "click about.close\ncount about dismissed\n",
                       "1100x720");
    ASSERT_FALSE(run.timedOut);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto items = dumpItems(home.base() / "d.json");
    // An absent item gives "(missing)" instead of an empty optional to dereference, so the
    // comparison fails with a readable difference and the other checks still run.
    const auto text = [&](const char* name) {
        const auto item = findItem(items, name);
        return item ? textsOf(*item) : std::vector<std::string>{"(missing)"};
    };
    EXPECT_EQ(text("about.name"), std::vector<std::string>{"Quarry"});
    EXPECT_EQ(text("about.version"), std::vector<std::string>{"Version 0.1.0"});
    EXPECT_EQ(text("about.build"), std::vector<std::string>{"Build 0.1.0+0c3636fdd6d6"});
    EXPECT_EQ(text("about.supportFolder"),
              std::vector<std::string>{"/home/ana/.local/share/Quarry"});
    std::vector<std::string> names, licences;
    // Both lists fill in the order the items are visited, so the first name and the first licence
    // belong to the same row.
    eachItem(items, [&](const boost::json::object& item) {
        const auto name = item.if_contains("objectName");
        if (!name) return;
        if (*name == "about.licence.name") names.push_back(textsOf(item).at(0));
        if (*name == "about.licence.licence") licences.push_back(textsOf(item).at(0));
    });
    ASSERT_EQ(names.size(), std::size_t(AboutModel::licences().size()));
    ASSERT_EQ(licences.size(), names.size());
    EXPECT_EQ(names.front(), "Inter (font)");
    EXPECT_EQ(licences.front(), "SIL Open Font License 1.1");
    EXPECT_NE(std::find(names.begin(), names.end(), "Qt 6"), names.end());
    // The box lies inside the window.
    const auto box = findItem(items, "about.box");
    // Fatal on failure, since the next lines dereference the item.
    ASSERT_TRUE(box);
    EXPECT_GE(number(*box, "y"), 0);
    EXPECT_LE(number(*box, "y") + number(*box, "height"), 720);

    // Keeps just the printed objects that carry a count, in script order.
    const auto counts = [&] {
        std::vector<std::int64_t> out;
        for (const auto& printed : run.printed)
            if (printed.contains("count")) out.push_back(printed.at("count").to_number<int>());
        return out;
    }();
    // The count runs on and is not reset by reading it: Escape makes it 1, then the button makes
    // it 2. A button that did nothing would give 1, 1.
    EXPECT_EQ(counts, (std::vector<std::int64_t>{1, 2}));
}

// The build identifier is optional; without one the line still has to read as a sentence, not as
// an empty label.
TEST(AboutView, ABuildWithoutAnIdentifierSaysSo) {
    const AboutModel model(AppVersionInfo{AppClientKind::macApp, "0.1.0", std::nullopt, "bundle"},
                           "/q");
    EXPECT_EQ(model.buildLine(), "Build unknown");
}

// One version: the running app's About line, the contract's binary version (which quarryctl
// --version and backend hello report) and the project's version are one number.
TEST(AboutView, ShowsTheProjectsOneVersion) {
    // Takes the version from the running bundle instead of a literal, so a bundle stamped with
    // another number fails here.
    const AboutModel model(macAppVersionInfo(AppBundle::main()), "/tmp/support");
    EXPECT_EQ(model.versionLine().toStdString(), "Version " + std::string(QUARRY_PROJECT_VERSION));
    EXPECT_EQ(ContractRegistry::binaryVersion, QUARRY_PROJECT_VERSION);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
