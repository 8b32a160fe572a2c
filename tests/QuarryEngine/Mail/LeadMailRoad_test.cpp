/*
 * Sends mail requests through the road that LeadMailRoad::effective picks and checks both the
 * answer and what the fake servers saw. The fixture saves SmtpSettings in a store under a
 * temporary home, has a road made from that store, and delivers one request through it. The fake
 * server then tells how the session was secured, who signed in and which message arrived. Settings
 * must be saved before a road is asked for with an empty endpoint, because they are what makes it
 * an SMTP road. With a service endpoint set, the saved settings are passed over.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <netinet/in.h>

#include <boost/json.hpp>

#include "QuarryEngine/Mail/LeadMailRoad.h"
#include "QuarryEngine/Mail/MailSettingsStore.h"
#include "QuarryEngine/Search/XAPICredentialStore.h"
#include "tests/fakes/fake-smtp/FakeSmtpServer.h"
#include "tests/support/FakeEmailService.h"
#include "tests/support/MimeReader.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

using Mode = FakeSmtpServer::Mode;

// The url is built from out.handle, because the parameter has already been moved from by then. The
// id and times are fixed, so two leads differ just in handle, text and the url made from the
// handle.
LeadDigestLead lead(std::string handle, std::string text) {
    LeadDigestLead out{};
    out.postId = "1790";
    out.handle = std::move(handle);
    out.displayName = "Zoë Doe";
    out.text = std::move(text);
    out.url = "https://x.com/" + out.handle + "/status/1790";
    out.caughtAt = Timestamp::fromSeconds(1'800'000'000);
    out.postedAt = out.caughtAt;
    return out;
}

// A port on which nothing listens: bound, then closed.
int closedPort() {
    // Port 0, left by the value initialisation of the address, makes the kernel pick a free port;
    // getsockname then reads back which one it was. Connecting there after the close is refused,
    // as no socket listens.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The kernel reports the port in network byte order, while SmtpSettings takes an ordinary
    // number.
    return ntohs(address.sin_port);
}

// Stores are built anew on each call over the same root, so settings saved through one object must
// be readable through another. gtest makes a new fixture, and with it a new home, for each test.
class LeadMailRoadTest : public ::testing::Test {
protected:
    // The callback yields the same 32 characters each time, so separate store objects over one
    // credentials.enc work with the same value.
    MailSettingsStore store() const {
        return MailSettingsStore(
            home.root(),
            std::make_shared<XAPICredentialStore>(
                home.root() / "Settings" / "credentials.enc", std::nullopt,
                [] { return std::optional<std::string>("0123456789abcdef0123456789abcdef"); }));
    }

    // Takes a running server, because its port goes into the settings. Passing std::nullopt as
    // user gives settings without a sign-in; leaving the argument out gives "mailer".
    SmtpSettings settings(const FakeSmtpServer& server, SmtpSecurity security,
                          std::optional<std::string> user = "mailer") const {
        return SmtpSettings{"127.0.0.1",          server.port(),   security,        std::move(user),
                            "quarry@example.com", "Quarry Alerts", "me@example.org"};
    }

    // Saves the settings and delivers one request through the road they make.
    LeadMailDelivery deliver(const SmtpSettings& s, std::optional<std::string> password,
                             const LeadMailRequest& request,
                             std::optional<std::string> authorities) {
        // save returns an error text on failure and nothing on success, hence EXPECT_FALSE.
        // Reading *saved is fine here, since gtest evaluates the streamed part just when the check
        // fails.
        const auto saved = store().save(s, password);
        EXPECT_FALSE(saved) << *saved;
        const auto road = LeadMailRoad::effective({"", std::move(authorities)}, store());
        // An ASSERT macro cannot be used in a function that returns a value, so the check is an
        // EXPECT and the line below leaves by hand before a missing road is dereferenced.
        EXPECT_TRUE(road && road->kind() == LeadMailRoad::Kind::smtp);
        if (!road) return {};
        return road->deliver(request, Timestamp::fromSeconds(1'800'003'600));
    }

    // As a fixture member it outlives the servers declared in a test body, whose folders lie under
    // home.base().
    TemporaryHome home;
};

// Every row starts its own server and overwrites the saved settings of the row before, so nothing
// of an earlier sign-in carries over.
TEST_F(LeadMailRoadTest, EverySecurityAndSignInMechanismDeliversTheMessageItWasGiven) {
    struct Row {
        Mode mode;
        SmtpSecurity security;
        std::vector<std::string> mechanisms;
        bool signIn;
    };
    for (const auto& row : std::vector<Row>{
             {Mode::starttls, SmtpSecurity::starttls, {"PLAIN"}, true},
             {Mode::starttls, SmtpSecurity::starttls, {"LOGIN"}, true},
             {Mode::tls, SmtpSecurity::tls, {"PLAIN", "LOGIN"}, true},
             {Mode::plain, SmtpSecurity::none, {}, false},
         }) {
        FakeSmtpServer::Options options;
        options.mode = row.mode;
        options.mechanisms = row.mechanisms;
        // The row without sign-in leaves out the name on both sides and offers no mechanism, so
        // the session must end up unauthenticated.
        if (!row.signIn) options.username.clear();
        FakeSmtpServer server(options, home.base() / "smtp");
        const auto sent =
            deliver(settings(server, row.security,
                             row.signIn ? std::optional<std::string>("mailer") : std::nullopt),
                    row.signIn ? std::optional<std::string>("s3cret-mail-pass") : std::nullopt,
                    LeadMailRequest::instant("Designers", {lead("alice", "need a designer")}),
                    server.authorityFile().string());
        const auto label = std::string(rawValue(row.security)) +
                           (row.mechanisms.empty() ? "" : " " + row.mechanisms.front());
        EXPECT_TRUE(sent.delivered) << label << ": " << sent.error.value_or("");
        // The client may be done before the server has recorded the session, so the test waits. It
        // is an ASSERT because at(0) below would throw on an empty list.
        ASSERT_TRUE(server.waitForSessions(1)) << label;
        const auto session = server.sessions().at(0);
        EXPECT_EQ(session.tls, row.security != SmtpSecurity::none) << label;
        EXPECT_EQ(session.authenticated, row.signIn) << label;
        // Where a row offers PLAIN and LOGIN together, PLAIN, the first one, is expected to be
        // used.
        if (row.signIn) EXPECT_EQ(session.mechanism, row.mechanisms.front()) << label;
        EXPECT_EQ(session.mailFrom.substr(0, 25), "FROM:<quarry@example.com>") << label;
        EXPECT_EQ(session.recipients, (std::vector<std::string>{"TO:<me@example.org>"}));
        ASSERT_TRUE(session.message) << label;
        const auto read = readMime(*session.message, home.base() / "mime");
        // The middle dot is compared as its UTF-8 bytes C2 B7, so the header has to be decoded
        // first. The space after \xB7 also ends the escape: a D directly behind it would be read
        // as another hex digit.
        EXPECT_EQ(read.at("headers").at("Subject"), "1 new lead \xC2\xB7 Designers") << label;
    }
}

// The rows fail at different stages: connecting, securing the connection, signing in and naming
// the recipient. Each must report its own cause.
TEST_F(LeadMailRoadTest, AFailedDeliveryNamesItsCauseAndSendsNothing) {
    FakeSmtpServer::Options starttls;
    FakeSmtpServer good(starttls, home.base() / "good");
    FakeSmtpServer other(starttls, home.base() / "other");
    FakeSmtpServer::Options bare;
    bare.offerStartTls = false;
    FakeSmtpServer noTls(bare, home.base() / "bare");
    FakeSmtpServer::Options refusing;
    // The error text splits this reply: the code 550 goes into the brackets and the rest, from
    // 5.1.1 on, follows the colon.
    refusing.recipientReply = "550 5.1.1 <me@example.org>: Recipient address rejected";
    FakeSmtpServer bounce(refusing, home.base() / "bounce");

    struct Row {
        std::string label;
        SmtpSettings settings;
        std::string password;
        std::string authorities;
        // A fragment that must occur somewhere in the error, so a row may give the middle of a
        // sentence.
        std::string error;
    };
    // A copy of the settings for the good server in which just the port changes, so the failure
    // comes from the port alone.
    auto closed = settings(good, SmtpSecurity::starttls);
    closed.port = closedPort();
    const std::vector<Row> rows{
        {"wrong password", settings(good, SmtpSecurity::starttls), "wrong",
         good.authorityFile().string(),
         "The mail server refused the sign-in (535): 5.7.8 Authentication failed"},
        {"untrusted certificate", settings(good, SmtpSecurity::starttls), "s3cret-mail-pass",
         other.authorityFile().string(), "The mail server's certificate could not be verified"},
        {"no STARTTLS", settings(noTls, SmtpSecurity::starttls), "s3cret-mail-pass",
         noTls.authorityFile().string(),
         "does not offer STARTTLS, so nothing was sent in the clear."},
        {"closed port", closed, "s3cret-mail-pass", good.authorityFile().string(),
         "Could not connect to the mail server at 127.0.0.1:" + std::to_string(closed.port)},
        {"refused recipient", settings(bounce, SmtpSecurity::starttls), "s3cret-mail-pass",
         bounce.authorityFile().string(),
         "The mail server refused the message (550): 5.1.1 <me@example.org>: Recipient address "
         "rejected"},
    };
    for (const auto& row : rows) {
        const auto sent =
            deliver(row.settings, row.password, LeadMailRequest::test(), row.authorities);
        EXPECT_FALSE(sent.delivered) << row.label;
        ASSERT_TRUE(sent.error) << row.label;
        // The error was asserted to exist above, because it is dereferenced from here on.
        EXPECT_NE(sent.error->find(row.error), std::string::npos)
            << row.label << ": " << *sent.error;
        EXPECT_EQ(sent.error->find("s3cret"), std::string::npos) << row.label;
    }
    // The other server lends its authority file to one row and is not connected to. The refusing
    // server gets as far as the recipient, yet must hold no message either.
    for (const auto* server : {&good, &other, &noTls, &bounce})
        EXPECT_TRUE(server->messages().empty());
    // The server without STARTTLS never saw a password or a MAIL command.
    for (const auto& session : noTls.sessions())
        for (const auto& command : session.commands)
            EXPECT_FALSE(command.starts_with("AUTH") || command.starts_with("MAIL")) << command;
}

TEST_F(LeadMailRoadTest, TheServiceWinsWheneverItsEndpointIsSet) {
    FakeSmtpServer server({}, home.base() / "smtp");
    // Usable SMTP settings are saved first, so both roads are possible and the choice of the
    // service means something.
    ASSERT_FALSE(store().save(settings(server, SmtpSecurity::starttls), "s3cret-mail-pass"));
    FakeEmailService service;
    const auto road =
        LeadMailRoad::effective({service.endpoint(), std::nullopt, "inst_mail-road"}, store());
    ASSERT_TRUE(road);
    EXPECT_EQ(road->kind(), LeadMailRoad::Kind::service);
    const auto sent = road->deliver(LeadMailRequest::instant("Designers", {lead("alice", "hi")}),
                                    Timestamp::now());
    EXPECT_TRUE(sent.delivered);
    ASSERT_EQ(service.service.requests().size(), 1u);
    EXPECT_EQ(service.service.requests()[0].path, service.path("email/leads"));
    EXPECT_EQ(boost::json::parse(service.service.requests()[0].body).at("installId"),
              "inst_mail-road");
    // Not even a connection reached the SMTP server, so the service is used instead of it and not
    // in addition to it.
    EXPECT_TRUE(server.sessions().empty());
    // An endpoint that is set but cannot be used sends nothing at all, as before.
    EXPECT_FALSE(LeadMailRoad::effective({"   ", std::nullopt}, store()));
    // Without an endpoint and without settings there is no road.
    ASSERT_FALSE(store().forget());
    EXPECT_FALSE(LeadMailRoad::effective({"", std::nullopt}, store()));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
