/*
 * Checks the address rule and the controller that registers an e-mail address with a service and
 * remembers it in user defaults. The fixture's tests drive a controller against a loopback
 * service, wait for the answer where one is due, and compare the controller's getters with the
 * stored defaults and the requests received. The defaults object is shared, so a second controller
 * built over it plays the next launch. A reply that should differ from the service's usual one is
 * queued before the call that will meet it.
 */
#include "Quarry/Settings/EmailCaptureController.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Quarry/Platform/AsyncBridge.h"
#include "Quarry/Platform/MemoryUserDefaults.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/support/FakeEmailService.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using testing::SignalLog;

TEST(IsValidEmailAddress, TheServicesPlausibilityRules) {
    const std::string local(249, 'a');
    // A loose rule: a second @ and a domain that begins with a dot both pass, while a missing
    // local part, a domain without a dot and a trailing dot do not. The limit is 254 characters:
    // 249 letters and the five of "@b.co" just fit. In the last row 240 + 1 + 10 + 3 is also 254,
    // though each of the ten accented letters takes two bytes in UTF-8.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"ana@example.com", true},
        {"ana.example.com", false},
        {"@example.com", false},
        {"ana@localhost", false},
        {"ana@example.", false},
        {"ana@.example.com", true},
        {"ana@b@example.com", true},
        {local + "@b.co", true},   // 254 characters
        {local + "@bc.co", false}, // 255
        // 254 characters in 264 bytes: counted as the user sees them.
        {std::string(240, 'a') + "@" +
             "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9.co",
         true},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(isValidEmailAddress(text), valid) << text;
}

// The controller over in-memory defaults and the loopback e-mail service.
class EmailCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The three signals go into one list, so a test can check their order across properties
        // and not only that each was emitted.
        log.watch(&controller, &EmailCaptureController::capturedEmailChanged, "captured")
            .watch(&controller, &EmailCaptureController::isSubmittingChanged, "submitting")
            .watch(&controller, &EmailCaptureController::lastErrorChanged, "error");
    }
    // Runs while the members still exist, so work left by a test is finished before the controller
    // and the service go away.
    void TearDown() override { EXPECT_TRUE(AsyncBridge::waitForIdle(30000)); }

    // Adds one for each request whose path is that of the named call; the comparison counts as 0
    // or 1.
    std::size_t requests(const std::string& call) const {
        std::size_t n = 0;
        for (const auto& request : mail.service.requests()) n += request.path == mail.path(call);
        return n;
    }

    // The order of these members matters: the environment and the controller read the service's
    // endpoint as they are built, and in reverse order the controller is destroyed before the
    // service it talks to.
    testing::TemporaryHome home;
    testing::FakeEmailService mail;
    const QuarryEnvironment environment{{"QUARRY_EMAIL_ENDPOINT", mail.endpoint()}};
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    EmailCaptureController controller{defaults, EmailService::make(mail.endpoint(), "inst_test1"),
                                      environment};
    SignalLog log;
};

// The three submits follow each other without a wait, so the first is still under way when the
// other two arrive.
TEST_F(EmailCaptureTest, SubmitRegistersTheTrimmedAddressOnceAtATime) {
    EXPECT_TRUE(controller.shouldPrompt());
    controller.submit("  ana@example.com \n");
    // In flight: a second address is dropped, an invalid one only reported.
    controller.submit("bo@example.com");
    // Validity is judged even while a request is running, which is why this call leaves an error
    // and the valid second address leaves no trace.
    controller.submit("not an address");
    EXPECT_TRUE(controller.isSubmitting());
    EXPECT_EQ(controller.lastErrorText(), EmailCaptureController::invalidAddress);

    ASSERT_TRUE(testing::waitUntil([&] { return !controller.isSubmitting(); }));
    // The wait ends with the second "submitting", and "captured" must already be in the log by
    // then. A second accepted address would have added entries of its own.
    EXPECT_EQ(log.names,
              (std::vector<std::string>{"submitting", "error", "submitting", "captured"}));
    EXPECT_EQ(controller.capturedEmail(), "ana@example.com");
    EXPECT_EQ(defaults->string(EmailCaptureController::emailKey), "ana@example.com");
    EXPECT_FALSE(controller.shouldPrompt());
    // Asserted, because the next check indexes the first request.
    ASSERT_EQ(requests("email/capture"), 1u);
    EXPECT_NE(mail.service.requests()[0].body.find("\"email\":\"ana@example.com\""),
              std::string::npos)
        << mail.service.requests()[0].body;

    // Read back at the next launch.
    EXPECT_EQ(EmailCaptureController(defaults, std::nullopt, environment).capturedEmail(),
              "ana@example.com");
}

TEST_F(EmailCaptureTest, ARefusedRegistrationStoresNothing) {
    // Answers the next capture request with a 500; the address is valid, so only the service's
    // reply can make this submit fail.
    mail.service.enqueue(mail.path("email/capture"), {500, "", "text/plain"});
    controller.submit("ana@example.com");
    ASSERT_TRUE(testing::waitUntil([&] { return !controller.isSubmitting(); }));
    EXPECT_EQ(controller.lastErrorText(), EmailCaptureController::submitFailure);
    EXPECT_EQ(controller.capturedEmail(), std::nullopt);
    EXPECT_EQ(defaults->string(EmailCaptureController::emailKey), std::nullopt);
    EXPECT_TRUE(controller.shouldPrompt());
}

TEST_F(EmailCaptureTest, OptOutForgetsTheAddressOnlyOnceTheServiceAccepted) {
    // Stored before the controller below is built, since the address is read at construction. The
    // fixture's own controller was built over empty defaults and can't serve here.
    defaults->set(EmailCaptureController::emailKey, std::string("ana@example.com"));
    EmailCaptureController registered(defaults, EmailService::make(mail.endpoint(), "inst_test1"),
                                      environment);
    // Only one refusal is queued: the first opt-out meets the 503, the second gets the service's
    // usual answer.
    mail.service.enqueue(mail.path("email/unsubscribe"), {503, "", "text/plain"});

    registered.optOut();
    // Waits for the error, as a refused opt-out leaves the captured address, and so everything
    // else to wait on, unchanged.
    ASSERT_TRUE(testing::waitUntil([&] { return registered.lastError().has_value(); }));
    EXPECT_EQ(registered.lastErrorText(), EmailCaptureController::optOutFailure);
    EXPECT_EQ(registered.capturedEmail(), "ana@example.com");
    EXPECT_EQ(defaults->string(EmailCaptureController::emailKey), "ana@example.com");

    registered.optOut();
    ASSERT_TRUE(testing::waitUntil([&] { return !registered.capturedEmail(); }));
    // The accepted opt-out also clears the error left by the refused one.
    EXPECT_EQ(registered.lastError(), std::nullopt);
    EXPECT_EQ(defaults->string(EmailCaptureController::emailKey), std::nullopt);
    // One request for each call: the refused opt-out is not repeated on its own.
    EXPECT_EQ(requests("email/unsubscribe"), 2u);
    EXPECT_EQ(mail.service.requests().back().query.find("installId")->second, "inst_test1");
    // Invited again, since it was never dismissed.
    EXPECT_TRUE(registered.shouldPrompt());
}

TEST_F(EmailCaptureTest, WithoutAServiceNothingIsSentAndOptOutIsLocal) {
    defaults->set(EmailCaptureController::emailKey, std::string("ana@example.com"));
    EmailCaptureController offline(defaults, std::nullopt, environment);
    offline.submit("bo@example.com");
    EXPECT_FALSE(offline.isSubmitting());
    EXPECT_EQ(offline.lastError(), std::nullopt);

    // No wait follows: without a service the address is gone from the controller and the defaults
    // when the call returns.
    offline.optOut();
    EXPECT_EQ(offline.capturedEmail(), std::nullopt);
    EXPECT_EQ(defaults->string(EmailCaptureController::emailKey), std::nullopt);
    EXPECT_EQ(mail.service.requestCount(), 0u);
}

TEST_F(EmailCaptureTest, DismissIsRememberedAndAnEmptyEndpointNeverPrompts) {
    controller.dismiss();
    EXPECT_TRUE(controller.dismissed());
    EXPECT_FALSE(controller.shouldPrompt());
    EXPECT_EQ(defaults->boolean(EmailCaptureController::dismissedKey), true);
    EXPECT_TRUE(EmailCaptureController(defaults, std::nullopt, environment).dismissed());

    // Fresh defaults, so the dismissal stored above can't be what holds the prompt back.
    EXPECT_FALSE(EmailCaptureController(std::make_shared<MemoryUserDefaults>(), std::nullopt,
                                        QuarryEnvironment({{"QUARRY_EMAIL_ENDPOINT", ""}}))
                     .shouldPrompt());
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
