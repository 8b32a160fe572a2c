/*
 * Runs the quarryctl program against local fake mail and webhook receivers and judges its exit
 * status, its output and what reached the receiver. The mail tests follow one path: `email smtp
 * set` saves a server with the password taken from the environment, then later runs in the same
 * home work from what was saved. The fixture gives a test its own home and fake server, and its
 * helper points a run at that server's certificate authority unless the test names another. Runs
 * share state through the files under that home, so their order within a test matters.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <boost/json.hpp>

#include "tests/cli/CLIProcess.h"
#include "tests/fakes/fake-smtp/FakeSmtpServer.h"
#include "tests/support/MimeReader.h"
#include "tests/support/RecordingHttpService.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;

// Doubles as a search needle: the tests look for these exact bytes in program output and in files.
constexpr const char* password = "s3cret-mail-pass";

// Every file under `folder` whose bytes hold `needle`.
std::vector<std::string> filesHolding(const fs::path& folder, const std::string& needle) {
    std::vector<std::string> out;
    // The iterator below throws on a folder that does not exist, so a folder that was not created
    // counts as holding nothing.
    if (!fs::exists(folder)) return out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        // Binary mode and a std::string keep the bytes as they are on disk, zero bytes included,
        // so an encrypted file is searched to its end.
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        if (bytes.find(needle) != std::string::npos) out.push_back(entry.path().string());
    }
    return out;
}

class MailCommands : public ::testing::Test {
protected:
    // quarryctl in this home, trusting the fake server's authority; `extra` on top.
    CLIRun quarryctl(const std::vector<std::string>& words,
                     const QuarryEnvironment::Variables& extra = {}) const {
        // Works on a copy, and emplace leaves a key that is already there: a QUARRY_SMTP_CA_FILE
        // given in `extra` wins over the fixture's.
        auto variables = extra;
        variables.emplace("QUARRY_SMTP_CA_FILE", smtp.authorityFile().string());
        return runQuarryctl(home.programEnvironment(variables), words);
    }

    // The recipient must stay the last word, because a test swaps it through words.back(). No
    // --security is given, so the program's default applies, and the password travels in
    // QUARRY_SMTP_PASSWORD instead of on the command line.
    std::vector<std::string> setWords(int port) const {
        return {"email",
                "smtp",
                "set",
                "--host",
                "127.0.0.1",
                "--port",
                std::to_string(port),
                "--username",
                "mailer",
                "--from",
                "quarry@example.com",
                "--from-name",
                "Quarry Alerts",
                "--to",
                "me@example.org"};
    }

    // Must be declared before `smtp`: members are built in this order and destroyed in reverse,
    // and the fake server keeps its files under this home.
    TemporaryHome home;
    FakeSmtpServer smtp{{}, home.base() / "smtp"};
};

TEST_F(MailCommands, ASavedServerSendsTheTestMessageAndItsPasswordStaysSealed) {
    // The password is in the environment of this run alone. The test sends further down go without
    // it, so the sign-in they make proves that the saved one was used.
    auto run = quarryctl(setWords(smtp.port()), {{"QUARRY_SMTP_PASSWORD", password}});
    ASSERT_EQ(run.status, 0) << run.err;

    run = quarryctl({"email", "smtp", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto shown = boost::json::parse(run.out).as_object();
    EXPECT_EQ(shown.at("road"), "smtp");
    EXPECT_EQ(shown.at("passwordSaved"), true);
    // setWords names no security, so this pins the default.
    EXPECT_EQ(shown.at("settings").at("security"), "starttls");
    EXPECT_EQ(run.out.find(password), std::string::npos);

    run = quarryctl({"email", "test", "--json"});
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    // Both sides are parsed, so spacing and the order of the members do not count.
    EXPECT_EQ(boost::json::parse(run.out), boost::json::parse(R"({"sent":true,"road":"smtp"})"));
    // The wait comes before sessions().at(0), which needs a recorded session to read.
    ASSERT_TRUE(smtp.waitForSessions(1));
    const auto session = smtp.sessions().at(0);
    EXPECT_TRUE(session.tls);
    EXPECT_EQ(session.password, password);
    ASSERT_TRUE(session.message);
    const auto read = readMime(*session.message, home.base() / "mime");
    EXPECT_EQ(read.at("type"), "multipart/alternative") << read;
    EXPECT_EQ(read.at("headers").at("From"), "Quarry Alerts <quarry@example.com>");
    EXPECT_EQ(read.at("headers").at("To"), "me@example.org");
    ASSERT_EQ(read.at("parts").as_array().size(), 2u);

    // The password is nowhere in the clear: not in either home, not in a log.
    EXPECT_TRUE(filesHolding(home.base() / "home", password).empty());
    EXPECT_TRUE(filesHolding(home.root(), password).empty());
    struct stat vault {};
    ASSERT_EQ(::stat((home.root() / "Settings" / "credentials.enc").c_str(), &vault), 0);
    // The mask drops the file type bits that st_mode also carries; what is left must be read and
    // write for the owner and nothing for anyone else.
    EXPECT_EQ(vault.st_mode & 0777, 0600u);

    // Changing the recipient keeps the sealed password; forgetting removes both.
    auto words = setWords(smtp.port());
    words.back() = "other@example.org";
    // This set names a user but has no QUARRY_SMTP_PASSWORD, which is a usage error when nothing
    // is saved. It passes here because the earlier set left a password behind.
    ASSERT_EQ(quarryctl(words).status, 0);
    ASSERT_EQ(quarryctl({"email", "test"}).status, 0);
    ASSERT_TRUE(smtp.waitForSessions(2));
    // Index 1 is the second session of this server; the recipient is kept in the form the mail
    // command gave it, angle brackets included.
    EXPECT_EQ(smtp.sessions().at(1).recipients,
              (std::vector<std::string>{"TO:<other@example.org>"}));
    ASSERT_EQ(quarryctl({"email", "smtp", "forget"}).status, 0);
    run = quarryctl({"email", "test"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("No way to send e-mail is set up"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(home.root() / "Settings" / "email.json"));
}

TEST_F(MailCommands, ARefusedOrUnreachableServerEndsWithItsReplyAndStatusOne) {
    // Saving succeeds even with a wrong password, so the refusal first shows when the test message
    // is sent.
    ASSERT_EQ(quarryctl(setWords(smtp.port()), {{"QUARRY_SMTP_PASSWORD", "wrong"}}).status, 0);
    auto run = quarryctl({"email", "test"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "error: MAIL_TEST_FAILED: Test e-mail not sent: The mail server refused "
                       "the sign-in (535): 5.7.8 Authentication failed\ncheck the mail server's "
                       "host, port and password with `quarryctl email "
                       "smtp`\n");
    // The sign-in failed before any message was handed over.
    EXPECT_TRUE(smtp.messages().empty());

    // A server whose certificate this machine does not trust.
    FakeSmtpServer stranger({}, home.base() / "stranger");
    // The helper still passes the fixture server's authority, not the stranger's, so the TLS check
    // fails although the password is the usual one.
    ASSERT_EQ(quarryctl(setWords(stranger.port()), {{"QUARRY_SMTP_PASSWORD", password}}).status, 0);
    run = quarryctl({"email", "test"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("The mail server's certificate could not be verified"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(stranger.messages().empty());
}

// A server's reply is outside text: its control sequences never reach the terminal.
TEST_F(MailCommands, AServerReplyWithControlSequencesIsShownWithThemReplaced) {
    FakeSmtpServer::Options options;
    // Holds three control characters: an escape that opens a window title sequence, the bell that
    // ends it, and an escape that starts a clear-screen sequence. The expected text has one U+FFFD
    // for each of them and keeps the printable rest, such as `]0;owned`.
    options.authFailure = "535 5.7.8 \x1b]0;owned\x07\x1b[2JAuthentication failed";
    FakeSmtpServer hostile(options, home.base() / "hostile");
    ASSERT_EQ(quarryctl(setWords(hostile.port()), {{"QUARRY_SMTP_PASSWORD", "wrong"}}).status, 0);
    // The authority named here replaces the fixture's; without it the run would end at the
    // certificate and not reach the sign-in reply under test.
    auto run =
        quarryctl({"email", "test"}, {{"QUARRY_SMTP_CA_FILE", hostile.authorityFile().string()}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "error: MAIL_TEST_FAILED: Test e-mail not sent: The mail server refused "
              "the sign-in (535): 5.7.8 \uFFFD]0;owned\uFFFD\uFFFD[2JAuthentication "
              "failed\ncheck the mail server's host, port and password with `quarryctl email "
              "smtp`\n");
}

TEST_F(MailCommands, BadSettingsAreUsageErrorsAndSaveNothing) {
    // Pairs of command words and the start of the expected message. The last row names a user in a
    // home with no saved password.
    const std::vector<std::pair<std::vector<std::string>, std::string>> rows{
        {{"email", "smtp", "set", "--host", "mail.example.com", "--security", "none", "--from",
          "a@example.com", "--to", "b@example.com"},
         "Mail without TLS may only go to a server on this machine"},
        {{"email", "smtp", "set", "--host", "mail.example.com", "--security", "ssl", "--from",
          "a@example.com", "--to", "b@example.com"},
         "--security ssl is not accepted (starttls, tls, none)"},
        {{"email", "smtp", "set", "--host", "mail.example.com", "--port", "0", "--from",
          "a@example.com", "--to", "b@example.com"},
         "--port 0 is not a port (1 to 65535)"},
        {{"email", "smtp", "set", "--host", "mail.example.com", "--from", "not-an-address", "--to",
          "b@example.com"},
         "The sender address is not an e-mail address"},
        {{"email", "smtp", "set", "--host", "mail.example.com", "--username", "u", "--from",
          "a@example.com", "--to", "b@example.com"},
         "Set QUARRY_SMTP_PASSWORD in the environment"},
    };
    for (const auto& [words, message] : rows) {
        const auto run = quarryctl(words);
        EXPECT_EQ(run.status, 2) << commandLabel(words);
        // Compares the beginning only, so text that follows the message is left open.
        EXPECT_TRUE(run.err.starts_with("error: CLI_USAGE_ERROR: " + message)) << run.err;
    }
    // Without --from and --to there is nothing to validate yet, and the answer is the command's
    // usage line.
    const auto run = quarryctl({"email", "smtp", "set", "--host", "h"});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.starts_with("error: CLI_USAGE_ERROR: usage: quarryctl email smtp set"))
        << run.err;
    // Checked once after the whole series, so a single row that saved its settings would fail it.
    EXPECT_FALSE(fs::exists(home.root() / "Settings" / "email.json"));
}

TEST_F(MailCommands, TheWebhookIsSavedShownMaskedAndTriedWithOnePost) {
    RecordingHttpService receiver;
    // The standing answer for this path, used whenever no enqueued reply is waiting.
    receiver.setDefault("/hooks/T000/B000/secret", ScriptedReply{200, "ok", "text/plain"});
    auto run = quarryctl({"webhook", "set", "http://example.com/hooks/x"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("must use https"), std::string::npos) << run.err;

    run = quarryctl({"webhook", "set", receiver.url("/hooks/T000/B000/secret"), "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto shown = boost::json::parse(run.out).as_object();
    // The bytes are the UTF-8 ellipsis: the address is shown up to its host and port, and the
    // path, which holds the secret, is cut off.
    EXPECT_EQ(shown.at("url").as_string(), receiver.url() + "/\xE2\x80\xA6");
    EXPECT_EQ(run.out.find("secret"), std::string::npos);

    run = quarryctl({"webhook", "test"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Exactly one request so far means that neither the refused set nor the accepted one posted
    // anything.
    ASSERT_EQ(receiver.requestCount(), 1u);
    const auto body = boost::json::parse(receiver.requests()[0].body).as_object();
    EXPECT_EQ(body.at("text"), body.at("content"));
    EXPECT_EQ(body.at("leads").as_array().size(), 1u);

    // An enqueued reply is used ahead of the default, so the next post gets a 500.
    receiver.enqueue("/hooks/T000/B000/secret", ScriptedReply{500, "", "text/plain"});
    run = quarryctl({"webhook", "test"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "error: WEBHOOK_TEST_FAILED: Test post not accepted: The webhook answered "
                       "HTTP 500.\ncheck the address with `quarryctl webhook` and that it takes "
                       "JSON posts\n");
    // One more than before: a 500 is reported and not tried again.
    EXPECT_EQ(receiver.requestCount(), 2u);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
