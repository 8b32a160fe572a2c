#include "Quarry/Settings/WebhookSettingsController.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Quarry/Platform/AsyncBridge.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/QuarryEngine/Store/StoreTestSupport.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;

class WebhookSettingsTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(AsyncBridge::waitForIdle(30000)); }
    // Runs one action and waits for its answer.
    void act(void (WebhookSettingsController::*action)()) {
        (controller.*action)();
        ASSERT_TRUE(controller.busy());
        ASSERT_TRUE(testing::waitUntil([&] { return !controller.busy(); }));
    }
    fs::path settingsFile() const { return home.root() / "Settings" / "webhook.json"; }

    testing::TemporaryHome home;
    WebhookSettingsController controller{home.root()};
};

// The card saves what `quarryctl webhook set` saves and refuses what it refuses; the saved
// address is shown with its user, password and path hidden and is never put back in the field;
// the test post reaches the receiver; Forget removes it.
TEST_F(WebhookSettingsTest, SavesTestsAndForgetsTheWebhookAndNeverShowsItsSecret) {
    controller.refresh();
    ASSERT_TRUE(testing::workersSettled());
    EXPECT_FALSE(controller.configured());
    EXPECT_EQ(controller.statusLine(), "No webhook is saved.");

    for (const auto& [typed, why] : std::vector<std::pair<std::string, std::string>>{
             {"http://hooks.example.com/T0/B1/secret",
              "The webhook address must use https (plain http only to this machine)."},
             {"not a url", "The webhook address is not a URL."}}) {
        controller.setDraft(QString::fromStdString(typed));
        controller.save();
        EXPECT_FALSE(controller.busy()) << typed;
        EXPECT_EQ(controller.message().toStdString(), why);
        EXPECT_EQ(controller.messageTone(), WebhookSettingsController::Tone::ToneWarn);
        EXPECT_EQ(controller.draft().toStdString(), typed);
        EXPECT_FALSE(fs::exists(settingsFile()));
    }

    testing::LoopbackServer receiver;
    std::mutex lock;
    std::vector<std::string> bodies;
    receiver.server().Post("/hook/secret-token",
                           [&](const httplib::Request& req, httplib::Response& res) {
                               std::lock_guard guard(lock);
                               bodies.push_back(req.body);
                               res.status = 200;
                           });
    receiver.start();
    const std::string url =
        "http://bot:hunter2@127.0.0.1:" + std::to_string(receiver.port()) + "/hook/secret-token";
    controller.setDraft(QString::fromStdString("  " + url + "\n"));
    act(&WebhookSettingsController::save);
    EXPECT_EQ(controller.message(), "Saved.");
    EXPECT_EQ(controller.messageTone(), WebhookSettingsController::Tone::ToneAccent);
    EXPECT_TRUE(controller.configured());
    EXPECT_EQ(controller.draft(), "");
    const std::string shown =
        "http://\u2026@127.0.0.1:" + std::to_string(receiver.port()) + "/\u2026";
    EXPECT_EQ(controller.statusLine().toStdString(), "Posting new leads to " + shown + ".");
    EXPECT_EQ(controller.statusLine().indexOf("hunter2"), -1);
    EXPECT_EQ(controller.statusLine().indexOf("secret-token"), -1);
    EXPECT_NE(testing::readBytes(settingsFile()).find("secret-token"), std::string::npos);

    act(&WebhookSettingsController::test);
    EXPECT_EQ(controller.message(), "The webhook accepted the test post.");
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(bodies.size(), 1u);
    }

    // A card opened later reads what is saved.
    WebhookSettingsController reopened{home.root()};
    reopened.refresh();
    ASSERT_TRUE(testing::waitUntil([&] { return reopened.configured(); }));
    EXPECT_EQ(reopened.draft(), "");

    act(&WebhookSettingsController::forget);
    EXPECT_EQ(controller.message(), "The webhook is forgotten.");
    EXPECT_FALSE(controller.configured());
    EXPECT_EQ(controller.statusLine(), "No webhook is saved.");
}

// A receiver that refuses the test post is said, with its answer.
TEST_F(WebhookSettingsTest, ARefusedTestPostSaysSo) {
    testing::LoopbackServer receiver;
    receiver.server().Post(
        "/hook", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    receiver.start();
    controller.setDraft(QString::fromStdString(receiver.baseURL() + "/hook"));
    act(&WebhookSettingsController::save);
    act(&WebhookSettingsController::test);
    EXPECT_TRUE(controller.message().startsWith("Test post not accepted: "))
        << controller.message().toStdString();
    EXPECT_EQ(controller.messageTone(), WebhookSettingsController::Tone::ToneWarn);
    EXPECT_TRUE(controller.configured());
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
