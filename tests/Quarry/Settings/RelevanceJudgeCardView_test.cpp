#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMetaProperty>
#include <QtCore/QVariantMap>

#include "Quarry/Settings/JudgeSettingsController.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/Quarry/ViewHarnessProcess.h"
#include "tests/QuarryEngine/Backend/BackendFixture.h"

// The relevance judge card in the real view harness over a fixture made from the controller's
// own properties, read back through the UI dump.
namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace quarry::testing;

constexpr const char* size = "560x640";

class RelevanceJudgeCardView : public ::testing::Test {
protected:
    // The controller's properties as they stand, with `overrides` on top.
    QVariantMap fixture(const QVariantMap& overrides) const {
        QVariantMap model;
        const auto* meta = controller.metaObject();
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
            model[meta->property(i).name()] = asQmlValue(meta->property(i).read(&controller));
        for (auto it = overrides.begin(); it != overrides.end(); ++it) model[it.key()] = it.value();
        return model;
    }
    boost::json::array shown(const QVariantMap& model) const {
        const auto json =
            QJsonDocument(
                QJsonObject{{"model", QJsonObject::fromVariantMap(standInOf(controller, model))},
                            {"width", 540}})
                .toJson(QJsonDocument::Compact)
                .toStdString();
        auto run =
            runViewHarness(fixture_.home, "qrc:/qt/qml/Quarry/Settings/RelevanceJudgeCard.qml",
                           json, "dump d.json\n", size);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, 0) << run.err;
        return dumpItems(fixture_.home.base() / "d.json");
    }
    static double y(const boost::json::array& items, const std::string& name) {
        const auto item = findItem(items, name);
        if (!item) ADD_FAILURE() << "no " << name;
        return item ? number(*item, "y") : -1;
    }

    BackendFixture fixture_;
    JudgeSettingsController controller{fixture_.backend()};
};

TEST_F(RelevanceJudgeCardView, TheServerChoiceShowsItsFieldsAMaskedKeyAndTheTestsVerdicts) {
    const std::string key = "sk-typed-never-shown-31";
    controller.setBackendName("openai");
    controller.setBaseURL("http://127.0.0.1:11434/v1");
    controller.setModel("llama3.1");
    controller.setKeyDraft(QString::fromStdString(key));
    const QVariantList verdicts = {
        QVariantMap{{"line", JudgeSettingsController::verdictLine(
                                 {"judge-test-1", "clear fit", "", "strong", "strong"})},
                    {"agrees", true}},
        QVariantMap{{"line", JudgeSettingsController::verdictLine(
                                 {"judge-test-2", "promotion", "", "strong", "noise"})},
                    {"agrees", false}},
        QVariantMap{{"line", JudgeSettingsController::verdictLine(
                                 {"judge-test-3", "keyword collision", "", "noise", "noise"})},
                    {"agrees", true}},
    };
    const auto items = shown(
        fixture({{"saveEnabled", true},
                 {"testEnabled", true},
                 {"hasKey", true},
                 {"keyLine", "A key is saved, encrypted on this computer only."},
                 {"effectiveLine", "Runs are judged by llama3.1 at http://127.0.0.1:11434/v1."},
                 {"message", "Saved."},
                 {"testLine", "Judged by llama3.1 at http://127.0.0.1:11434/v1 in 1.4 s."},
                 {"verdicts", verdicts}}));

    for (int i = 0; i < 4; ++i) {
        const auto segment = findItem(items, "settings.judge.backend.segment." + std::to_string(i));
        ASSERT_TRUE(segment) << i;
        EXPECT_EQ(segment->at("checked"), i == 3) << i;
    }
    EXPECT_EQ(wordsOf(items, "settings.judge.backend"),
              (std::vector<std::string>{"Auto", "Judge service", "Grok", "OpenAI-compatible"}));
    EXPECT_EQ(findItem(items, "settings.judge.baseURL")->at("text"), "http://127.0.0.1:11434/v1");
    EXPECT_EQ(findItem(items, "settings.judge.model")->at("text"), "llama3.1");
    const auto keyField = findItem(items, "settings.judge.key");
    ASSERT_TRUE(keyField);
    const std::string masked(keyField->at("text").as_string());
    EXPECT_EQ(masked.find(key), std::string::npos);
    EXPECT_FALSE(masked.empty());
    EXPECT_EQ(keyField->at("placeholderText"), "API key (none for a local server)");
    EXPECT_TRUE(findItem(items, "settings.judge.removeKey"));
    EXPECT_EQ(wordsOf(items, "settings.judge.message"), (std::vector<std::string>{"Saved."}));
    EXPECT_EQ(wordsOf(items, "settings.judge.result"),
              (std::vector<std::string>{"Judged by llama3.1 at http://127.0.0.1:11434/v1 in 1.4 s.",
                                        "Clear fit: lead, as expected.",
                                        "Promotion: lead, but it is noise.",
                                        "Keyword collision: noise, as expected."}));
    // Top to bottom: who judges, the picker, the server, the buttons, the outcome, the test.
    double last = -1;
    for (const auto* name :
         {"settings.judge.effective", "settings.judge.backend", "settings.judge.baseURL",
          "settings.judge.model", "settings.judge.key", "settings.judge.save",
          "settings.judge.message", "settings.judge.result"}) {
        EXPECT_GT(y(items, name), last) << name;
        last = y(items, name);
    }
}

TEST_F(RelevanceJudgeCardView, OtherChoicesHideTheServerAndNothingIsPressableBeforeTheRead) {
    controller.setBackendName("grok");
    auto items = shown(fixture({{"effectiveLine", "Runs are judged by your Grok CLI."}}));
    EXPECT_EQ(findItem(items, "settings.judge.backend.segment.2")->at("checked"), true);
    for (const auto* hidden :
         {"settings.judge.baseURL", "settings.judge.model", "settings.judge.key",
          "settings.judge.keyLine", "settings.judge.removeKey", "settings.judge.message",
          "settings.judge.result"})
        EXPECT_FALSE(findItem(items, hidden)) << hidden;
    EXPECT_EQ(wordsOf(items, "settings.judge.effective"),
              (std::vector<std::string>{"Runs are judged by your Grok CLI."}));
    // The controller has read nothing yet: neither button takes a click.
    EXPECT_EQ(findItem(items, "settings.judge.save")->at("enabled"), false);
    EXPECT_EQ(findItem(items, "settings.judge.test")->at("enabled"), false);

    items = shown(fixture({{"saveEnabled", true},
                           {"testEnabled", true},
                           {"testFailed", true},
                           {"testLine", "The test failed: the Grok CLI is not signed in."}}));
    EXPECT_EQ(findItem(items, "settings.judge.save")->at("enabled"), true);
    EXPECT_EQ(wordsOf(items, "settings.judge.result"),
              (std::vector<std::string>{"The test failed: the Grok CLI is not signed in."}));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
