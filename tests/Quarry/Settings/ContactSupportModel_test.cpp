/*
 * Tests a support sheet that sends its message through a service when one is configured and
 * otherwise writes it to a report in the home's Support folder. Both ways start with send() and
 * end later, so the tests wait on sending() or sent() before they look at the outcome. The
 * fixture's flag picks the way, and its counter shows whether the service was called.
 */
#include "Quarry/Settings/ContactSupportModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Quarry/Platform/FakePasteboard.h"
#include "Quarry/Platform/FakeUrlOpener.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

class ContactSupportTest : public ::testing::Test {
protected:
    // The sheet is given functions that look at the fixture, so a test can change configured after
    // the sheet is made. The fixture must outlive it.
    std::unique_ptr<ContactSupportModel> sheet() {
        return std::make_unique<ContactSupportModel>(
            [this](const std::string&, const std::optional<std::string>&) {
                ++sends;
                return true;
            },
            [this] { return configured; }, local);
    }

    TemporaryHome home;
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    std::shared_ptr<FakeUrlOpener> opener = std::make_shared<FakeUrlOpener>();
    // Uses home, pasteboard and opener in its initializer, so it has to be declared after them.
    std::shared_ptr<const LocalSupportReport> local = std::make_shared<const LocalSupportReport>(
        LocalSupportReport::Parts{home.environment(), {}, pasteboard, opener});
    bool configured = false;
    std::atomic<int> sends = 0;
};

TEST_F(ContactSupportTest, WithoutAServiceTheMessageIsKeptInAReportToCopyOrShow) {
    auto model = sheet();
    EXPECT_TRUE(model->keepsLocally());
    EXPECT_EQ(model->sendTitle(), "Save report");
    EXPECT_EQ(model->intro(), ContactSupportModel::texts().value("localIntro").toString());
    EXPECT_FALSE(model->reportSaved());
    model->setMessage("  Runs stop; my key is api_key=xai-123 and I'm bo@example.org  ");
    model->send();
    EXPECT_EQ(model->sendTitle(), "Saving\u2026");
    ASSERT_TRUE(waitUntil([&] { return !model->sending(); }));
    // The service function must not have been called when no service is configured.
    EXPECT_EQ(sends.load(), 0);
    ASSERT_TRUE(model->reportSaved()) << model->outcome().toStdString();
    EXPECT_TRUE(model->sent());

    const auto folder = home.root() / "Support";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(model->outcome(), QString::fromStdString("Saved as " + files[0].string() + "."));
    std::ifstream in(files[0]);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    // The message is trimmed, the key's value is replaced while its "api_key=" label stays, and
    // the whole address becomes "[email]".
    EXPECT_NE(text.find("\nMessage: Runs stop; my key is api_key=[redacted] and I'm [email]\n"),
              std::string::npos)
        << text;

    EXPECT_EQ(model->copyTitle(), "Copy report");
    model->copyReport();
    // The copy equals the file byte for byte, so what is pasted has the same redactions.
    EXPECT_EQ(pasteboard->last, text);
    EXPECT_EQ(model->copyTitle(), "Copied");
    model->showReportFile();
    // The folder is opened, not the report itself.
    EXPECT_EQ(opener->opened, (std::vector<std::string>{"file://" + folder.string()}));

    // A new opening starts afresh, and a service set since is used again.
    configured = true;
    model->reset();
    EXPECT_FALSE(model->keepsLocally());
    EXPECT_FALSE(model->reportSaved());
    EXPECT_EQ(model->sendTitle(), "Send");
    model->setMessage("hello");
    model->send();
    ASSERT_TRUE(waitUntil([&] { return model->sent(); }));
    EXPECT_EQ(sends.load(), 1);
    EXPECT_EQ(model->outcome(), ContactSupportModel::texts().value("thanks").toString());
}

TEST_F(ContactSupportTest, AReportThatCannotBeWrittenSaysWhyAndCanStillBeCopied) {
    // A file where the support folder should be.
    std::filesystem::create_directories(home.root());
    { std::ofstream(home.root() / "Support") << "mine"; }
    auto model = sheet();
    model->setMessage("help");
    model->send();
    // Waits on sending(), which ends after a failure too; sent() is for a message that got
    // through.
    ASSERT_TRUE(waitUntil([&] { return !model->sending(); }));
    EXPECT_TRUE(model->failed());
    EXPECT_FALSE(model->reportSaved());
    // The reason is the system's own text for a path component that is no folder.
    EXPECT_EQ(model->outcome(),
              QString::fromStdString("Couldn't save the report in " +
                                     (home.root() / "Support").string() + ": Not a directory."));
    // The message stays for another try.
    EXPECT_EQ(model->message(), "help");
    // Its text is not lost: it can be copied, though there is no file to show.
    ASSERT_TRUE(model->canCopyReport());
    model->copyReport();
    EXPECT_TRUE(pasteboard->last.starts_with("Quarry support report\n")) << pasteboard->last;
    EXPECT_NE(pasteboard->last.find("\nMessage: help\n"), std::string::npos);
    // With no saved file this does nothing, so the opener stays unused.
    model->showReportFile();
    EXPECT_TRUE(opener->opened.empty());
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
