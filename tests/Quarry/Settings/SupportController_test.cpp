#include "Quarry/Settings/SupportController.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "Quarry/Platform/AsyncBridge.h"
#include "Quarry/Platform/FakeAppBundle.h"
#include "Quarry/Platform/FileUserDefaults.h"
#include "Quarry/Platform/MemoryUserDefaults.h"
#include "Quarry/Settings/SupportMessage.h"
#include "QuarryEngine/Platform/Files.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/Quarry/support/LoggedLines.h"
#include "tests/support/RecordingHttpService.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

// The support service on loopback; reports and messages accepted unless scripted otherwise.
class SupportTest : public ::testing::Test {
protected:
    void SetUp() override {
        service.setDefault("/api/report", {200, "{}"});
        service.setDefault("/api/support", {200, "{}"});
        bundle->entries["CFBundleShortVersionString"] = "2.4.1";
    }
    void TearDown() override { EXPECT_TRUE(AsyncBridge::waitForIdle(30000)); }

    // The error codes of the reports received, sorted (the sends run side by side).
    std::vector<std::string> reportedCodes() {
        EXPECT_TRUE(AsyncBridge::waitForIdle(30000));
        std::vector<std::string> codes;
        for (const auto& request : service.requests()) {
            if (request.path != "/api/report") continue;
            const auto body = boost::json::parse(request.body).as_object();
            codes.emplace_back(body.at("errorCode").as_string());
        }
        std::sort(codes.begin(), codes.end());
        return codes;
    }

    testing::TemporaryHome home;
    testing::RecordingHttpService service;
    const QuarryEnvironment environment{{"QUARRY_EMAIL_ENDPOINT", service.url("/api")}};
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    std::shared_ptr<FakeClock> clock =
        std::make_shared<FakeClock>(Timestamp::fromSeconds(1'780'000'000));
    std::shared_ptr<FakeAppBundle> bundle = std::make_shared<FakeAppBundle>();
    SupportController controller{defaults, clock, bundle, environment};
};

TEST_F(SupportTest, FlagsDefaultToReportsOffAndAreStoredOnEverySet) {
    EXPECT_FALSE(controller.errorReportingEnabled());
    EXPECT_FALSE(controller.consentAsked());
    controller.setErrorReportingEnabled(true);
    controller.setConsentAsked(true);
    SupportController reopened(defaults, clock, bundle, environment);
    EXPECT_TRUE(reopened.errorReportingEnabled());
    EXPECT_TRUE(reopened.consentAsked());

    // Something that is not a Boolean counts as off.
    defaults->set(SupportController::reportingKey, std::string("yes"));
    EXPECT_FALSE(SupportController(defaults, clock, bundle, environment).errorReportingEnabled());
    // The same value is written again.
    defaults->remove(SupportController::consentKey);
    reopened.setConsentAsked(true);
    EXPECT_EQ(defaults->boolean(SupportController::consentKey), true);
}

TEST_F(SupportTest, EachCodeIsReportedAtMostOnceAnHour) {
    controller.setErrorReportingEnabled(true);
    controller.reportError("GROK_QUOTA_EXCEEDED", "monitor_run", "Out of credits");
    clock->advance(10);
    controller.reportError("GROK_QUOTA_EXCEEDED", "monitor_run", "Out of credits");
    controller.reportError("X_API_RATE_LIMITED", "monitor_run", "Slow down");
    clock->advance(3599.9 - 10);
    controller.reportError("GROK_QUOTA_EXCEEDED", "monitor_run", "still");
    EXPECT_EQ(reportedCodes(),
              (std::vector<std::string>{"GROK_QUOTA_EXCEEDED", "X_API_RATE_LIMITED"}));

    clock->advance(0.1);
    controller.reportError("GROK_QUOTA_EXCEEDED", "monitor_run", "an hour on");
    EXPECT_EQ(reportedCodes(),
              (std::vector<std::string>{"GROK_QUOTA_EXCEEDED", "GROK_QUOTA_EXCEEDED",
                                        "X_API_RATE_LIMITED"}));

    const auto body = boost::json::parse(service.requests()[0].body).as_object();
    EXPECT_EQ(body.at("kind"), "auto");
    EXPECT_EQ(body.at("component"), "monitor_run");
    EXPECT_EQ(body.at("appVersion"), "2.4.1");
    EXPECT_EQ(std::string(body.at("os").as_string()).rfind("Linux ", 0), 0u);
    EXPECT_FALSE(body.contains("note"));
}

TEST_F(SupportTest, AFailedSendSilencesItsCodeToo) {
    controller.setErrorReportingEnabled(true);
    testing::LoggedLines logged(home.base() / "stderr.txt");
    service.setDefault("/api/report", {500, ""});
    controller.reportError("STORAGE_WRITE_FAILED", "monitor_run", "disk full");
    EXPECT_EQ(reportedCodes().size(), 1u);
    clock->advance(60);
    controller.reportError("STORAGE_WRITE_FAILED", "monitor_run", "disk full");
    EXPECT_EQ(reportedCodes().size(), 1u);
    // A new process may report it at once.
    SupportController restarted(defaults, clock, bundle, environment);
    restarted.reportError("STORAGE_WRITE_FAILED", "monitor_run", "disk full");
    EXPECT_EQ(reportedCodes().size(), 2u);
    EXPECT_EQ(logged.messages("app"),
              std::vector<std::string>(2, "error report STORAGE_WRITE_FAILED was not sent"));
}

// A file where the settings' folder should be: the choices hold for this session, and the log
// says that the next start will not have them.
TEST_F(SupportTest, AChoiceThisComputerDidNotKeepIsLogged) {
    ASSERT_TRUE(Files::writeAtomically(home.base() / "blocked", "a file, not a folder"));
    auto unwritable = std::make_shared<FileUserDefaults>(home.base() / "blocked" / "defaults.json");
    testing::LoggedLines logged(home.base() / "stderr.txt");
    SupportController choosing(unwritable, clock, bundle, environment);
    choosing.setErrorReportingEnabled(true);
    choosing.setConsentAsked(true);
    EXPECT_TRUE(choosing.errorReportingEnabled());
    EXPECT_TRUE(choosing.consentAsked());
    EXPECT_EQ(logged.messages("app"),
              (std::vector<std::string>{
                  "could not save quarry.support.errorReportingEnabled = true",
                  std::string("could not save ") + SupportController::consentKey + " = true"}));
    EXPECT_FALSE(SupportController(unwritable, clock, bundle, environment).errorReportingEnabled());
}

TEST_F(SupportTest, NothingIsSentWhenReportsAreOffOrNoServiceIsSet) {
    controller.setErrorReportingEnabled(false);
    controller.reportError("A_CODE", "monitor_run", "m");
    controller.setErrorReportingEnabled(true);

    SupportController empty(defaults, clock, bundle,
                            QuarryEnvironment({{"QUARRY_EMAIL_ENDPOINT", ""}}));
    empty.reportError("A_CODE", "monitor_run", "m");
    EXPECT_TRUE(empty.lastSent().empty());

    // Blank but present: no service, yet the code is silenced for the hour.
    SupportController blank(defaults, clock, bundle,
                            QuarryEnvironment({{"QUARRY_EMAIL_ENDPOINT", "   "}}));
    blank.reportError("A_CODE", "monitor_run", "m");
    EXPECT_EQ(blank.lastSent().count("A_CODE"), 1u);
    blank.reportError("A_CODE", "monitor_run", "m");
    EXPECT_TRUE(reportedCodes().empty());
}

TEST(VersionStrings, AppAndKernelVersions) {
    FakeAppBundle bundle;
    EXPECT_EQ(appVersionString(bundle), "unknown");
    bundle.entries["CFBundleShortVersionString"] = 3;
    EXPECT_EQ(appVersionString(bundle), "unknown");
    bundle.entries["CFBundleShortVersionString"] = "1.2.0";
    EXPECT_EQ(appVersionString(bundle), "1.2.0");

    const std::vector<std::pair<std::string, std::string>> releases = {
        {"6.1.0-18-amd64", "Linux 6.1.0"},
        {"5.10", "Linux 5.10.0"},
        {"6.6.31+rpt-rpi-v8", "Linux 6.6.31"},
        {"7", "Linux 7.0.0"},
        {"", "Linux 0.0.0"},
        {"4.19.0.1", "Linux 4.19.0"}};
    for (const auto& [release, text] : releases) EXPECT_EQ(osVersionString(release), text);
}

TEST_F(SupportTest, SupportMessagesGoOutWithTheVersionsAndOnlyTheGivenFields) {
    EXPECT_TRUE(sendSupportMessage("Love it", std::string("ana@example.com"), std::nullopt, *bundle,
                                   environment));
    service.enqueue("/api/support", {502, ""});
    EXPECT_FALSE(sendSupportMessage("Again", std::nullopt, std::nullopt, *bundle, environment));

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto first = boost::json::parse(requests[0].body).as_object();
    EXPECT_EQ(first.at("message"), "Love it");
    EXPECT_EQ(first.at("fromEmail"), "ana@example.com");
    EXPECT_EQ(first.at("appVersion"), "2.4.1");
    EXPECT_FALSE(first.contains("category"));
    EXPECT_FALSE(boost::json::parse(requests[1].body).as_object().contains("fromEmail"));

    // No service: no request, and the send counts as failed.
    EXPECT_FALSE(sendSupportMessage("Hello", std::nullopt, std::nullopt, *bundle,
                                    QuarryEnvironment({{"QUARRY_EMAIL_ENDPOINT", ""}})));
    EXPECT_EQ(service.requestCount(), 2u);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
