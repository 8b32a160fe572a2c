/*
 * Tests the judge settings form, from the rules that accept or refuse a choice to saving it,
 * sealing a key and running a test judgement. The fixture's tests put drafts into a controller,
 * call save or test and poll until the busy flag drops; a draft that breaks the rules is refused
 * at once, without that flag. The outcome is read from the message and its tone, from the judge
 * file on disk and from local servers that play the model. A controller must be refreshed before
 * use, which the fixture's set-up does.
 */
#include "Quarry/Settings/JudgeSettingsController.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Quarry/Platform/AsyncBridge.h"
#include "QuarryEngine/Judge/JudgeSettingsFile.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/QuarryEngine/Backend/BackendFixture.h"
#include "tests/support/FakeChatCompletions.h"
#include "tests/support/LoopbackServer.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;

// The wording is written out here instead of being taken from the controller, so a changed text
// fails the tests.
constexpr const char* baseURLMissing =
    "Enter the server's base URL, such as http://127.0.0.1:11434/v1.";
constexpr const char* baseURLRefused =
    "The base URL must start with https://, or with http:// for a server on this computer "
    "(127.0.0.1, ::1 or localhost).";
constexpr const char* modelMissing = "Enter the name of the model to judge with.";

// The rule is a static function of four texts and choices, so it is tested without a backend. No
// error means that the choice may be saved.
TEST(JudgeChoice, TheServerNeedsABaseURLAndAModelAndTheServiceItsAddress) {
    struct Case {
        JudgeBackendKind backend;
        std::string baseURL;
        std::string model;
        // Nothing here means that the choice is accepted.
        std::optional<std::string> error;
        // Last and empty by default, so that only the rows about the service need to give it.
        std::string service = "";
    };
    const std::string serviceRefused = "The judge service's address (QUARRY_JUDGE_ENDPOINT) must "
                                       "start with https://, or with http:// for a service on "
                                       "this computer.";
    const std::vector<Case> cases = {
        {JudgeBackendKind::automatic, "", "", std::nullopt},
        {JudgeBackendKind::service, "", "", JudgeSettingsController::noServiceMessage},
        {JudgeBackendKind::service, "", "", JudgeSettingsController::noServiceMessage, " \n"},
        {JudgeBackendKind::service, "", "", serviceRefused, "http://judge.example.com"},
        {JudgeBackendKind::service, "", "", std::nullopt, "https://judge.example.com"},
        {JudgeBackendKind::service, "", "", std::nullopt, "http://127.0.0.1:8080"},
        // The hidden fields of the other choices are not theirs to check.
        {JudgeBackendKind::grok, "ftp://example.com", "", std::nullopt},
        {JudgeBackendKind::openai, "", "llama3.1", baseURLMissing},
        {JudgeBackendKind::openai, " \n", "llama3.1", baseURLMissing},
        {JudgeBackendKind::openai, "http://example.com/v1", "llama3.1", baseURLRefused},
        {JudgeBackendKind::openai, "ftp://127.0.0.1/v1", "llama3.1", baseURLRefused},
        {JudgeBackendKind::openai, "127.0.0.1:11434/v1", "llama3.1", baseURLRefused},
        {JudgeBackendKind::openai, "http://127.0.0.1:11434/v1", "", modelMissing},
        {JudgeBackendKind::openai, "http://127.0.0.1:11434/v1", "  ", modelMissing},
        {JudgeBackendKind::openai, " http://localhost:8080/v1\n", " llama3.1 ", std::nullopt},
        {JudgeBackendKind::openai, "https://api.example.com/v1", "gpt-4o-mini", std::nullopt},
    };
    // The row's backend, address and model are printed, since the line number is the same for all
    // rows.
    for (const auto& c : cases)
        EXPECT_EQ(JudgeSettingsController::choiceError(c.backend, c.baseURL, c.model, c.service),
                  c.error)
            << rawValue(c.backend) << " " << c.baseURL << " " << c.model;
}

TEST(JudgeChoice, AVerdictSaysWhetherItIsTheOneASoundJudgeGives) {
    // The fourth text is the verdict given and the fifth the one expected. In the second row
    // "strong" was given where "noise" was right, so the line reads "lead, but it is noise".
    // "strong" is shown as lead and "weak" as weak lead, and the name gets a capital.
    const std::vector<std::pair<JudgeTestVerdict, std::string>> cases = {
        {{"1", "clear fit", "", "strong", "strong"}, "Clear fit: lead, as expected."},
        {{"2", "promotion", "", "strong", "noise"}, "Promotion: lead, but it is noise."},
        {{"3", "keyword collision", "", "weak", "noise"},
         "Keyword collision: weak lead, but it is noise."},
        {{"1", "clear fit", "", "noise", "strong"}, "Clear fit: noise, but it is lead."},
    };
    for (const auto& [verdict, line] : cases)
        EXPECT_EQ(JudgeSettingsController::verdictLine(verdict).toStdString(), line);
    // Short times stay in milliseconds, longer ones become seconds with one decimal: 1449 / 1000 =
    // 1.449, shown as 1.4. There is no step up to minutes, so 61000 is 61.0 s.
    EXPECT_EQ(JudgeSettingsController::latencyText(850), "850 ms");
    EXPECT_EQ(JudgeSettingsController::latencyText(1449), "1.4 s");
    EXPECT_EQ(JudgeSettingsController::latencyText(61000), "61.0 s");
}

// A controller over a backend in a temporary home, with no judge service and nothing of the
// environment's judge settings.
class JudgeSettingsTest : public ::testing::Test {
protected:
    // A fatal failure in here keeps GoogleTest from running the test's body, so each body can
    // count on a loaded form.
    void SetUp() override { load(); }
    void TearDown() override { EXPECT_TRUE(AsyncBridge::waitForIdle(30000)); }

    void load() {
        // The load ends after this call returns; saveEnabled turning true is the sign that the
        // drafts hold what is stored.
        controller.refresh();
        ASSERT_TRUE(testing::waitUntil([&] { return controller.saveEnabled(); }));
    }
    // Saves and waits for the outcome.
    void save() {
        // Only for a save that gets under way: saving must be true right after the call. A refused
        // draft never gets that far, so those tests call controller.save() themselves. A failed
        // ASSERT leaves this helper but not the test that called it.
        controller.save();
        ASSERT_TRUE(controller.saving());
        ASSERT_TRUE(testing::waitUntil([&] { return !controller.saving(); }));
    }
    void runTest() {
        // Works like save(), with a limit of its own, 60 seconds, for the judging.
        controller.test();
        ASSERT_TRUE(controller.testing());
        ASSERT_TRUE(
            testing::waitUntil([&] { return !controller.testing(); }, std::chrono::seconds(60)));
    }
    // Fills in the drafts only; nothing reaches the disk before save() is called. An empty key
    // leaves the key field blank.
    void chooseServer(const std::string& base, const std::string& model, const std::string& key) {
        controller.setBackendName("openai");
        controller.setBaseURL(QString::fromStdString(base));
        controller.setModel(QString::fromStdString(model));
        controller.setKeyDraft(QString::fromStdString(key));
    }
    fs::path judgeFile() const { return fixture.home.root() / "Settings" / "judge.json"; }
    // Whether any file of the test's home and support folders holds the text.
    bool anyFileHolds(const std::string& text) const {
        // Looks for the plain bytes, so a false answer means that no readable copy exists; an
        // encrypted one would not be found.
        for (const auto& entry : fs::recursive_directory_iterator(fixture.home.base()))
            if (entry.is_regular_file() &&
                testing::readBytes(entry.path()).find(text) != std::string::npos)
                return true;
        return false;
    }
    // Joins each verdict's text and its agreement flag into one string, so a single comparison
    // covers both, their order and their number.
    std::vector<std::string> verdictLines() const {
        std::vector<std::string> lines;
        for (const auto& v : controller.verdicts())
            lines.push_back(v.toMap().value("line").toString().toStdString() +
                            (v.toMap().value("agrees").toBool() ? " [agrees]" : " [differs]"));
        return lines;
    }

    // Comes before the controller, which is built over this fixture's backend and has to be
    // destroyed first.
    testing::BackendFixture fixture{{"QUARRY_JUDGE_ENDPOINT", ""}};
    JudgeSettingsController controller{fixture.backend()};
};

TEST_F(JudgeSettingsTest, EachChoiceIsSavedAndSaysWhoJudgesRuns) {
    // Nothing is saved yet: the form starts at "auto", and with neither a service nor a saved
    // server Auto means the Grok CLI.
    EXPECT_EQ(controller.backendName(), "auto");
    EXPECT_EQ(controller.effectiveLine(), "Auto: runs are judged by your Grok CLI.");
    EXPECT_FALSE(controller.showServer());
    testing::FakeChatCompletions chat;
    // Built at run time, as the address comes from the fake server.
    const std::string server = "llama3.1 at " + chat.baseURL();
    // The order counts, because each row is saved on top of the one before. "auto" comes last so
    // that it finds the server saved by the second row; at the start of this test the same choice
    // meant the Grok CLI.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"grok", "Runs are judged by your Grok CLI."},
        {"openai", "Runs are judged by " + server + "."},
        // A saved server is what Auto turns to without a judge service.
        {"auto", "Auto: runs are judged by " + server + "."},
    };
    for (const auto& [choice, line] : cases) {
        // The server choice is refused without a base URL and a model, so it needs its fields
        // filled in; the others need only the name.
        if (choice == "openai")
            chooseServer(chat.baseURL(), "llama3.1", "");
        else
            controller.setBackendName(QString::fromStdString(choice));
        // Checked before the save: the server's fields follow the choice in the form, not the
        // stored one.
        EXPECT_EQ(controller.showServer(), choice == "openai");
        save();
        EXPECT_EQ(controller.message(), "Saved.") << choice;
        EXPECT_EQ(controller.messageTone(), JudgeSettingsController::Tone::ToneAccent);
        EXPECT_EQ(controller.effectiveLine().toStdString(), line);
        // Read from the file itself, so the check doesn't rest on what the controller says of its
        // own save.
        EXPECT_EQ(rawValue(JudgeSettingsFile::load(judgeFile()).backend), choice);
    }
    // A new opening starts from what is saved.
    JudgeSettingsController reopened{fixture.backend()};
    reopened.refresh();
    ASSERT_TRUE(testing::waitUntil([&] { return reopened.saveEnabled(); }));
    EXPECT_EQ(reopened.backendName(), "auto");
    // Saving "auto" left the server's address and model in the file.
    EXPECT_EQ(reopened.baseURL().toStdString(), chat.baseURL());
    EXPECT_EQ(reopened.model(), "llama3.1");
}

TEST_F(JudgeSettingsTest, ARefusedChoiceSaysWhyAndKeepsWhatWasTyped) {
    // Saves something valid first, so that there is a file whose bytes can be compared after the
    // refusal.
    controller.setBackendName("grok");
    save();
    const std::string before = testing::readBytes(judgeFile());
    chooseServer("http://example.com/v1", "llama3.1", "sk-typed-key-4411");
    // Called directly, since the save() helper insists on a save under way and a refusal never
    // starts one.
    controller.save();
    EXPECT_FALSE(controller.saving());
    EXPECT_EQ(controller.message(), baseURLRefused);
    EXPECT_EQ(controller.messageTone(), JudgeSettingsController::Tone::ToneWarn);
    EXPECT_EQ(controller.backendName(), "openai");
    EXPECT_EQ(controller.baseURL(), "http://example.com/v1");
    EXPECT_EQ(controller.keyDraft(), "sk-typed-key-4411");
    EXPECT_EQ(testing::readBytes(judgeFile()), before);
    EXPECT_FALSE(anyFileHolds("sk-typed-key-4411"));

    // A write that fails is reported the same way, and the drafts stay.
    fs::remove(judgeFile());
    // A non-empty folder at the file's path makes the write fail, while the choice itself will be
    // valid.
    fs::create_directories(judgeFile() / "in-the-way");
    // Swaps the refused address for an allowed one, so this time the save gets past the rules and
    // reaches the write. The model and the key are still those typed above.
    controller.setBaseURL("http://127.0.0.1:11434/v1");
    save();
    // Only the start is compared, as the reason that follows depends on the failure.
    EXPECT_TRUE(controller.message().startsWith("The judge settings could not be saved: "))
        << controller.message().toStdString();
    EXPECT_EQ(controller.messageTone(), JudgeSettingsController::Tone::ToneWarn);
    EXPECT_EQ(controller.backendName(), "openai");
    EXPECT_EQ(controller.baseURL(), "http://127.0.0.1:11434/v1");
    EXPECT_EQ(controller.model(), "llama3.1");
    EXPECT_EQ(controller.keyDraft(), "sk-typed-key-4411");
    // The key isn't left behind on disk either when the settings themselves can't be written.
    EXPECT_FALSE(anyFileHolds("sk-typed-key-4411"));
}

TEST_F(JudgeSettingsTest, AKeyIsSealedClearedAndUsedByTheTestThenForgotten) {
    const std::string key = "sk-judge-key-for-tests-77c1";
    testing::FakeChatCompletions chat;
    // Sets the key and the model that the server expects; the last part of this test relies on its
    // refusing a request without the key.
    chat.expect(key, "llama3.1");
    // Both designer posts are judged leads: the promotion's verdict is the wrong one.
    chat.setMarker("product designer");
    // The key is typed with spaces and a line break around it. The header checked below holds it
    // without them, so it is trimmed on the way.
    chooseServer(chat.baseURL(), "llama3.1", "  " + key + "\n");
    save();
    EXPECT_EQ(controller.message(), "Saved, with the key.");
    // The field is emptied after the save, so from here on the test judgement has only the stored
    // key to use.
    EXPECT_EQ(controller.keyDraft(), "");
    EXPECT_TRUE(controller.hasKey());
    EXPECT_EQ(controller.keyLine(), "A key is saved, encrypted on this computer only.");
    EXPECT_FALSE(anyFileHolds(key));

    runTest();
    EXPECT_FALSE(controller.testFailed());
    // The time taken follows " in " and differs from run to run, so the comparison stops there.
    EXPECT_TRUE(controller.testLine().startsWith(
        QString::fromStdString("Judged by llama3.1 at " + chat.baseURL() + " in ")))
        << controller.testLine().toStdString();
    // The marker makes the server call the first two posts leads. That is right for the clear fit
    // and wrong for the promotion; the third post comes out as noise, which is what is expected of
    // it.
    EXPECT_EQ(verdictLines(),
              (std::vector<std::string>{"Clear fit: lead, as expected. [agrees]",
                                        "Promotion: lead, but it is noise. [differs]",
                                        "Keyword collision: noise, as expected. [agrees]"}));
    // Asserted before back() is used, which is undefined on an empty vector.
    const auto requests = chat.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().authorization, "Bearer " + key);

    // The removal ends after the call returns, hence the wait on hasKey.
    controller.forgetKey();
    ASSERT_TRUE(testing::waitUntil([&] { return !controller.hasKey(); }));
    EXPECT_EQ(controller.message(), "The key is removed.");
    EXPECT_EQ(controller.keyLine(), "");
    EXPECT_FALSE(anyFileHolds(key));

    // Without its key the server refuses the test, which says so and shows no verdicts.
    runTest();
    EXPECT_TRUE(controller.testFailed());
    EXPECT_TRUE(controller.testLine().startsWith("The test failed: "))
        << controller.testLine().toStdString();
    // The three verdicts of the earlier run are gone, so a failure isn't shown next to old
    // results.
    EXPECT_TRUE(controller.verdicts().isEmpty());
}

TEST_F(JudgeSettingsTest, AKeyTheServerRefusesIsNotStoredAndStaysInTheField) {
    testing::LoopbackServer server;
    // The address that a save asks in order to try the key. It answers 401 to whatever key it
    // gets, and it is registered before the server starts.
    server.server().Get("/v1/models", [](const httplib::Request&, httplib::Response& res) {
        res.status = 401;
        res.set_content(R"({"error": {"message": "Incorrect API key provided."}})",
                        "application/json");
    });
    server.start();
    // The base URL ends in /v1, so the key check arrives at /v1/models.
    const std::string base = server.baseURL() + "/v1";
    chooseServer(base, "llama3.1", "sk-wrong-key-5120");
    save();
    // The message names the server and the status, so it is compared in full with this run's
    // address.
    EXPECT_EQ(controller.message().toStdString(), base + " refused the key (HTTP 401).");
    EXPECT_EQ(controller.messageTone(), JudgeSettingsController::Tone::ToneWarn);
    // Unlike after a successful save, the field keeps its text so that it can be corrected.
    EXPECT_EQ(controller.keyDraft(), "sk-wrong-key-5120");
    EXPECT_FALSE(controller.hasKey());
    EXPECT_FALSE(anyFileHolds("sk-wrong-key-5120"));
    // The server itself is saved; only the key is refused.
    EXPECT_EQ(JudgeSettingsFile::load(judgeFile()).baseURL, base);
}

// With no judge service set up, choosing it is refused with the reason and nothing is saved;
// a new choice clears what was said of the one before, the test's failure included.
TEST_F(JudgeSettingsTest, TheJudgeServiceWithNoAddressIsRefusedAndANewChoiceClearsTheTest) {
    // Leaves "grok" on disk, the state that the refusal below must not change.
    controller.setBackendName("grok");
    save();
    const std::string before = testing::readBytes(judgeFile());
    runTest();
    // Asserted, because the checks for a cleared test prove nothing unless there was a failure to
    // clear.
    ASSERT_TRUE(controller.testFailed());
    ASSERT_TRUE(controller.testLine().startsWith("The test failed: "));

    // Choosing is enough to clear the old test and message; nothing has been saved at this point.
    controller.setBackendName("service");
    EXPECT_FALSE(controller.testFailed());
    EXPECT_EQ(controller.testLine(), "");
    EXPECT_TRUE(controller.verdicts().isEmpty());
    EXPECT_EQ(controller.message(), "");
    // Refused before any save starts, so the save() helper with its check of saving can't be used.
    controller.save();
    EXPECT_FALSE(controller.saving());
    EXPECT_EQ(controller.message(), JudgeSettingsController::noServiceMessage);
    EXPECT_EQ(controller.messageTone(), JudgeSettingsController::Tone::ToneWarn);
    EXPECT_EQ(testing::readBytes(judgeFile()), before);
    EXPECT_EQ(rawValue(JudgeSettingsFile::load(judgeFile()).backend), "grok");
    // Choosing again clears the refusal too.
    controller.setBackendName("auto");
    EXPECT_EQ(controller.message(), "");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
