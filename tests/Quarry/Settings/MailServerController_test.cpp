#include "Quarry/Settings/MailServerController.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Quarry/Platform/AsyncBridge.h"
#include "Quarry/Platform/Clock.h"
#include "QuarryEngine/Search/XAPICredentialStore.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/fakes/fake-smtp/FakeSmtpServer.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using Field = MailFormField;
using testing::FakeSmtpServer;

MailServerForm goodForm() {
    return {
        "smtp.example.com",   "587",           SmtpSecurity::starttls, "mailer", "s3cret-mail-pass",
        "quarry@example.com", "me@example.org"};
}

TEST(MailServerForm, EachFieldThatCannotBeSavedIsNamedWithItsProblem) {
    struct Case {
        std::string label;
        std::function<void(MailServerForm&)> edit;
        bool passwordSaved;
        std::optional<Field> field;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"complete", [](auto&) {}, false, std::nullopt, ""},
        {"blank port takes the usual one", [](auto& f) { f.port = " "; }, false, std::nullopt, ""},
        {"spaces around the port", [](auto& f) { f.port = " 2525 "; }, false, std::nullopt, ""},
        {"plain to this computer",
         [](auto& f) {
             f.host = "127.0.0.1";
             f.security = SmtpSecurity::none;
             f.username = f.password = "";
         },
         false, std::nullopt, ""},
        {"saved password kept", [](auto& f) { f.password = ""; }, true, std::nullopt, ""},
        {"blank host", [](auto& f) { f.host = "  "; }, false, Field::host,
         "Enter your mail server, such as smtp.example.com."},
        {"host with a space", [](auto& f) { f.host = "smtp example.com"; }, false, Field::host,
         "The mail server's host must be a host name or an IP address."},
        {"port of words", [](auto& f) { f.port = "587a"; }, false, Field::port,
         "The port is a number from 1 to 65535: usually 587 for STARTTLS, 465 for TLS."},
        {"port zero", [](auto& f) { f.port = "0"; }, false, Field::port,
         "The port is a number from 1 to 65535: usually 587 for STARTTLS, 465 for TLS."},
        {"port too large", [](auto& f) { f.port = "65536"; }, false, Field::port,
         "The port is a number from 1 to 65535: usually 587 for STARTTLS, 465 for TLS."},
        {"plain to another machine", [](auto& f) { f.security = SmtpSecurity::none; }, false,
         Field::security,
         "Without TLS, mail may only go to a server on this computer (localhost or 127.0.0.1). "
         "Choose STARTTLS or TLS for smtp.example.com."},
        {"user name with a tab", [](auto& f) { f.username = "mail\ter"; }, false, Field::username,
         "The user name must be one line."},
        {"password without a user", [](auto& f) { f.username = " "; }, false, Field::username,
         "Enter the user name this password signs in with."},
        {"user without a password", [](auto& f) { f.password = ""; }, false, Field::password,
         "Enter the password for mailer."},
        {"blank sender", [](auto& f) { f.fromAddress = ""; }, false, Field::fromAddress,
         "Enter the address lead e-mails come from."},
        {"sender without an at sign", [](auto& f) { f.fromAddress = "quarry.example.com"; }, false,
         Field::fromAddress, "The From address isn't an e-mail address (name@example.com)."},
        {"blank recipient", [](auto& f) { f.toAddress = " "; }, false, Field::toAddress,
         "Enter the address to send leads to."},
        {"recipient with a name", [](auto& f) { f.toAddress = "Me <me@example.org>"; }, false,
         Field::toAddress, "The To address isn't an e-mail address (name@example.com)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto form = goodForm();
        c.edit(form);
        const auto problem = form.problem(c.passwordSaved);
        if (!c.field) {
            EXPECT_FALSE(problem) << problem->message;
            continue;
        }
        ASSERT_TRUE(problem);
        EXPECT_EQ(problem->field, *c.field);
        EXPECT_EQ(problem->message, c.message);
    }
}

TEST(MailServerForm, ItSavesTrimmedFieldsTheUsualPortAndTheSavedSenderName) {
    SmtpSettings saved{
        "old.example.com", 25, SmtpSecurity::starttls, "old", "a@example.com", "Lead Alerts",
        "b@example.com"};
    MailServerForm form{" smtp.example.com ", "", SmtpSecurity::tls, " ", "", " quarry@example.com",
                        "me@example.org "};
    const auto settings = form.settings(saved);
    EXPECT_EQ(settings, (SmtpSettings{"smtp.example.com", 465, SmtpSecurity::tls, std::nullopt,
                                      "quarry@example.com", "Lead Alerts", "me@example.org"}));
    EXPECT_FALSE(form.typedPassword());
    // Read back, the form shows what was saved and no password.
    EXPECT_EQ(MailServerForm::of(settings),
              (MailServerForm{"smtp.example.com", "465", SmtpSecurity::tls, "", "",
                              "quarry@example.com", "me@example.org"}));
}

// The controller over a real store and vault in a temporary home, and the loopback mail server.
class MailServerControllerTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(AsyncBridge::waitForIdle(30000)); }

    MailSettingsStore store() {
        return MailSettingsStore(
            home.root(),
            std::make_shared<XAPICredentialStore>(
                home.root() / "Settings" / "credentials.enc", std::nullopt, [this] {
                    std::lock_guard lock(mutex);
                    vaultThreads.push_back(std::this_thread::get_id());
                    return std::optional<std::string>("0123456789abcdef0123456789abcdef");
                }));
    }

    std::unique_ptr<MailServerController> make() {
        return std::make_unique<MailServerController>(
            store(), LeadMailRoad::Environment{"", smtp.authorityFile().string()}, clock);
    }

    // Types the form as the card would.
    void fill(MailServerController& c, const std::string& password) {
        c.setOn(true);
        c.setHost("127.0.0.1");
        c.setPort(QString::number(smtp.port()));
        c.setSecurity("starttls");
        c.setUsername("mailer");
        c.setPassword(QString::fromStdString(password));
        c.setFromAddress("quarry@example.com");
        c.setToAddress("me@example.org");
    }

    static void waitDone(MailServerController& c) {
        ASSERT_TRUE(testing::waitUntil([&] { return !c.busy(); }));
    }

    // Every file under the test's folder that holds `secret` as written.
    std::vector<std::string> filesHolding(const std::string& secret) const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home.base())) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(in), {}};
            if (bytes.find(secret) != std::string::npos) found.push_back(entry.path().string());
        }
        return found;
    }

    testing::TemporaryHome home;
    FakeSmtpServer smtp{{}, home.base() / "smtp"};
    std::shared_ptr<FakeClock> clock =
        std::make_shared<FakeClock>(Timestamp::fromSeconds(1'800'000'000));
    std::mutex mutex;
    std::vector<std::thread::id> vaultThreads;
};

TEST_F(MailServerControllerTest, SavingSealsThePasswordOffTheMainThreadAndClearsTheField) {
    auto c = make();
    EXPECT_FALSE(c->on());
    EXPECT_EQ(c->passwordPlaceholder(), "Password");
    fill(*c, "s3cret-mail-pass");
    EXPECT_TRUE(c->on());
    vaultThreads.clear();
    c->save();
    EXPECT_TRUE(c->busy());
    EXPECT_EQ(c->saveTitle(), "Saving\u2026");
    waitDone(*c);
    EXPECT_EQ(c->result(), "Saved. Lead e-mails go out through 127.0.0.1.");
    EXPECT_EQ(c->resultTone(), MailServerController::Tone::ToneAccent);
    EXPECT_EQ(c->password(), "");
    EXPECT_EQ(c->passwordPlaceholder(), "Saved \u2014 type to replace");
    EXPECT_EQ(store().load(),
              (SmtpSettings{"127.0.0.1", smtp.port(), SmtpSecurity::starttls, "mailer",
                            "quarry@example.com", std::nullopt, "me@example.org"}));
    // The vault was only opened by the worker.
    ASSERT_FALSE(vaultThreads.empty());
    for (const auto id : vaultThreads) EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(store().password(), "s3cret-mail-pass");
    EXPECT_EQ(filesHolding("s3cret-mail-pass"), std::vector<std::string>{});

    // A panel opened later shows the server, and still no password.
    auto again = make();
    EXPECT_TRUE(again->on());
    EXPECT_EQ(again->host(), "127.0.0.1");
    EXPECT_EQ(again->username(), "mailer");
    EXPECT_EQ(again->password(), "");
    EXPECT_EQ(again->result(), "Sending to me@example.org through 127.0.0.1.");
}

TEST_F(MailServerControllerTest, AProblemIsShownOnItsFieldUntilEditedAndNothingIsWritten) {
    auto c = make();
    fill(*c, "s3cret-mail-pass");
    c->setToAddress("me");
    c->save();
    EXPECT_FALSE(c->busy());
    EXPECT_EQ(c->errorField(), MailServerController::ErrorField::ToField);
    EXPECT_EQ(c->result(), "The To address isn't an e-mail address (name@example.com).");
    EXPECT_EQ(c->resultTone(), MailServerController::Tone::ToneWarn);
    c->sendTest();
    EXPECT_FALSE(c->busy());
    EXPECT_FALSE(std::filesystem::exists(store().settingsFile()));
    EXPECT_FALSE(store().hasPassword());
    c->setToAddress("me@");
    EXPECT_EQ(c->errorField(), MailServerController::ErrorField::NoField);
    // What was typed stays.
    EXPECT_EQ(c->toAddress(), "me@");
    EXPECT_EQ(c->password(), "s3cret-mail-pass");
}

TEST_F(MailServerControllerTest, TheTestEMailArrivesAndARefusedSignInQuotesTheServer) {
    auto c = make();
    fill(*c, "s3cret-mail-pass");
    // Unsaved fields are saved before the test.
    c->sendTest();
    EXPECT_EQ(c->testTitle(), "Sending\u2026");
    waitDone(*c);
    EXPECT_EQ(c->result(), "Test e-mail sent to me@example.org. Check your inbox.");
    EXPECT_EQ(c->resultTone(), MailServerController::Tone::ToneAccent);
    ASSERT_TRUE(smtp.waitForSessions(1));
    const auto session = smtp.sessions().at(0);
    EXPECT_TRUE(session.tls);
    EXPECT_TRUE(session.authenticated);
    EXPECT_EQ(session.recipients, std::vector<std::string>{"TO:<me@example.org>"});
    ASSERT_TRUE(session.message);
    EXPECT_NE(session.message->find("Subject: Quarry test e-mail"), std::string::npos);
    EXPECT_EQ(c->password(), "");

    c->setPassword("not-the-password");
    c->sendTest();
    waitDone(*c);
    EXPECT_EQ(c->resultTone(), MailServerController::Tone::ToneWarn);
    EXPECT_EQ(c->result().toStdString().rfind("The mail server refused the sign-in (535)", 0), 0u)
        << c->result().toStdString();
    EXPECT_NE(c->result().indexOf("5.7.8 Authentication failed"), -1) << c->result().toStdString();
    ASSERT_TRUE(smtp.waitForSessions(2));
    EXPECT_EQ(smtp.messages().size(), 1u);
    EXPECT_EQ(c->testTitle(), "Send test e-mail");
}

// What the passes left owed in the outbox is shown on the card, read afresh as the panel opens.
TEST_F(MailServerControllerTest, TheCardShowsTheOwedLeadEMailsAndTheLastFailure) {
    auto c = make();
    EXPECT_EQ(c->owedLeads(), 0);
    EXPECT_EQ(c->lastMailFailure(), "");
    EXPECT_EQ(c->outboxLine(), "");

    const LeadMailOutbox outbox(home.root());
    const auto now = Timestamp::fromSeconds(1'800'000'000);
    const auto lead = [&](const std::string& id) {
        LeadDigestLead l{};
        l.postId = id;
        l.handle = "ana";
        l.text = "who makes widgets?";
        l.url = "https://x.com/ana/status/" + id;
        l.caughtAt = now;
        return l;
    };
    ASSERT_TRUE(outbox.owe("Design", {lead("1")}, "sign-in refused (535)", now));
    c->refresh();
    EXPECT_EQ(c->owedLeads(), 1);
    EXPECT_EQ(c->outboxLine(), "1 lead e-mail owed (last failure: sign-in refused (535))");
    ASSERT_TRUE(outbox.owe("Design", {lead("1"), lead("2")}, "server down", now));
    c->refresh();
    EXPECT_EQ(c->owedLeads(), 2) << "a lead is owed once";
    EXPECT_EQ(c->lastMailFailure(), "server down");
    EXPECT_EQ(c->outboxLine(), "2 lead e-mails owed (last failure: server down)");

    // Once they went out nothing is shown.
    outbox.settle(outbox.take(now), true, std::nullopt, now);
    c->refresh();
    EXPECT_EQ(c->owedLeads(), 0);
    EXPECT_EQ(c->outboxLine(), "");
}

TEST_F(MailServerControllerTest, TheSwitchOpensTheFormAndOffForgetsTheServerAndItsPassword) {
    auto c = make();
    c->setOn(true);
    EXPECT_TRUE(c->on());
    c->setHost("draft.example.com");
    c->setOn(false);
    EXPECT_FALSE(c->on());
    EXPECT_EQ(c->host(), "");

    fill(*c, "s3cret-mail-pass");
    c->save();
    waitDone(*c);
    ASSERT_TRUE(store().hasPassword());
    c->setOn(false);
    EXPECT_TRUE(c->busy());
    waitDone(*c);
    EXPECT_FALSE(c->on());
    EXPECT_FALSE(std::filesystem::exists(store().settingsFile()));
    EXPECT_FALSE(store().hasPassword());
    EXPECT_EQ(c->result(), "");
}

TEST_F(MailServerControllerTest, ChangingSecurityMovesOnlyTheUsualPort) {
    auto c = make();
    c->setOn(true);
    EXPECT_EQ(c->port(), "587");
    c->setSecurity("tls");
    EXPECT_EQ(c->port(), "465");
    c->setSecurity("starttls");
    EXPECT_EQ(c->port(), "587");
    c->setPort("2525");
    c->setSecurity("tls");
    EXPECT_EQ(c->port(), "2525");
    EXPECT_EQ(c->security(), "tls");
    c->setSecurity("ssl");
    EXPECT_EQ(c->security(), "tls");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
