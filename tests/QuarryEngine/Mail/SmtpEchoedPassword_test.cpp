#include <gtest/gtest.h>

#include <string>

#include "QuarryEngine/Mail/SmtpClient.h"
#include "tests/fakes/fake-smtp/FakeSmtpServer.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

// A server that quotes the password back in its refusal (in another case, too) never gets it
// into the error text a user sees or a log keeps.
TEST(SmtpEchoedPassword, IsMaskedInTheError) {
    testing::TemporaryHome home;
    testing::FakeSmtpServer::Options options;
    options.password = "the-right-one";
    options.authFailure = "535 5.7.8 password WRONG-Pass-123456 refused";
    testing::FakeSmtpServer smtp(options, home.base() / "smtp");
    SmtpSettings settings;
    settings.host = "127.0.0.1";
    settings.port = smtp.port();
    settings.username = "mailer";
    settings.fromAddress = "quarry@example.com";
    settings.toAddress = "me@example.org";
    const auto sent = SmtpClient::send(settings, std::string("wrong-pass-123456"),
                                       "Subject: x\r\n\r\nbody\r\n", smtp.authorityFile().string());
    ASSERT_FALSE(sent.sent());
    EXPECT_NE(sent.error->find("535"), std::string::npos) << *sent.error;
    EXPECT_EQ(sent.error->find("123456"), std::string::npos) << *sent.error;
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
