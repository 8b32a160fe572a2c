/*
 * Carries out the email and webhook commands: saving, showing, testing and forgetting the mail
 * server, and the same for the webhook address. runEmail and runWebhook pick the action from the
 * positionals, and words that fit no action end in a usage line. What is shown is first gathered
 * into a small view record, which is written as JSON with --json and as text lines otherwise.
 * After a change the state is read again from the store wherever it is displayed, so the output
 * tells what was kept and not what was asked for.
 */
#include "cli/QuarryCLI.h"

#include <charconv>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/JSON/Enum.h"
#include "QuarryCore/Mail/SmtpSettings.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Mail/LeadMailOutbox.h"
#include "QuarryEngine/Mail/LeadMailRoad.h"
#include "QuarryEngine/Mail/MailSettingsStore.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Webhook/LeadWebhook.h"
#include "cli/CLIOutput.h"
#include "cli/Options.h"
#include "cli/Terminal/TerminalText.h"

namespace quarry {

namespace {

constexpr std::string_view emailUsage =
    "usage: quarryctl email smtp [set|forget] [--json] | quarryctl email test [--json]";
constexpr std::string_view smtpSetUsage =
    "usage: quarryctl email smtp set --host H [--port P] [--security starttls|tls|none] "
    "[--username U] --from ADDR [--from-name N] --to ADDR [--json] (password from "
    "QUARRY_SMTP_PASSWORD)";
constexpr std::string_view webhookUsage = "usage: quarryctl webhook [set URL|test|forget] [--json]";

// What `email smtp` shows: the saved server without its password, and which road mail takes.
struct MailServerView {
    // True when settings holds a value; it lets a JSON reader test one field instead of looking
    // for a null.
    bool configured;
    std::optional<SmtpSettings> settings;
    bool passwordSaved;
    // "service", "smtp" or "none".
    std::string road;
    // Leads whose instant e-mail failed, still to go out with the next send, and why the last
    // lead e-mail failed.
    std::int64_t owedLeads;
    // Printed through TerminalText::printable in the text form, while the JSON form carries it as
    // stored.
    std::optional<std::string> lastFailure;
    std::optional<Timestamp> lastFailureAt;
};
QY_RECORD(MailServerView, configured, settings, passwordSaved, road, owedLeads, lastFailure,
          lastFailureAt)

struct MailTestView {
    bool sent;
    std::string road;
    // Empty after a delivery that worked; also filled when no road exists, with the advice on how
    // to set one up.
    std::optional<std::string> error;
};
QY_RECORD(MailTestView, sent, road, error)

struct WebhookView {
    bool configured;
    std::optional<std::string> url;
    std::int64_t pending;
};
QY_RECORD(WebhookView, configured, url, pending)

struct WebhookTestView {
    bool accepted;
    std::optional<std::string> error;
};
QY_RECORD(WebhookTestView, accepted, error)

std::string roadName(const std::optional<LeadMailRoad>& road) {
    // "none" is also the word runEmailTest writes when nothing can carry mail, so both outputs
    // name that state alike.
    return road ? std::string(road->name()) : "none";
}

MailServerView mailServerView(const MailSettingsStore& store,
                              const QuarryEnvironment& environment) {
    const auto settings = store.load();
    const auto road =
        LeadMailRoad::effective(LeadMailRoad::Environment::current(environment), store);
    const auto outbox = LeadMailOutbox(QuarryPaths::support(environment)).state();
    // The braces fill the fields in the order they are declared, so a change of order in
    // MailServerView must be made here too. The cast is needed because brace initialisation
    // refuses the narrowing from std::size_t.
    return {settings.has_value(),
            settings,
            store.hasPassword(),
            roadName(road),
            static_cast<std::int64_t>(outbox.owed.size()),
            outbox.lastFailure,
            outbox.lastFailureAt};
}

// Writes the view in one of three forms: JSON with everything, a single line when no server is
// saved, or the full text. Without a saved server the owed leads and the last failure stand in the
// JSON only.
void printMailServer(const MailServerView& view, const Options& options) {
    if (options.json()) {
        CLIOutput::json(CoreJSON::string(view));
        return;
    }
    if (!view.settings) {
        CLIOutput::line("No mail server is saved. Lead e-mails go through: " + view.road + ".");
        return;
    }
    const auto& s = *view.settings;
    CLIOutput::line("mail server: " + s.host + ":" + std::to_string(s.port) + " (" +
                    std::string(rawValue(s.security)) + ")");
    // The note on the password depends on the user name: with none only "(none)" is printed, since
    // the password state matters only to a server that wants a login.
    CLIOutput::line(
        "  user: " + s.username.value_or("(none)") +
        (s.username ? (view.passwordSaved ? " (password saved)" : " (no password)") : ""));
    CLIOutput::line("  from: " +
                    (s.fromName ? *s.fromName + " <" + s.fromAddress + ">" : s.fromAddress));
    CLIOutput::line("  to: " + s.toAddress);
    CLIOutput::line("  lead e-mails go through: " + view.road);
    // Left out at zero, so a server with nothing waiting shows no owed line.
    if (view.owedLeads > 0)
        CLIOutput::line("  owed: " + std::to_string(view.owedLeads) +
                        (view.owedLeads == 1 ? " lead" : " leads") +
                        " to go out with the next e-mail sent");
    // The time is put in only when known, and a time that has no RFC 3339 text leaves the brackets
    // empty.
    if (view.lastFailure)
        CLIOutput::line("  last failure" +
                        (view.lastFailureAt
                             ? " (" + view.lastFailureAt->rfc3339().value_or("") + ")"
                             : std::string()) +
                        ": " + TerminalText::printable(*view.lastFailure));
}

// Accepts only plain digits from the first character to the last. "587" passes; "587x" stops
// before the end, "70000" fails the range test, and an empty text or a number too long for 64 bits
// comes back as an error code. The message quotes the text as typed.
std::int64_t portValue(const std::string& text, const Options& options) {
    std::int64_t port = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, port);
    if (ec != std::errc() || ptr != end || port < 1 || port > 65535)
        failUsage("--port must be a number from 1 to 65535, not \"" + text + "\".", options);
    return port;
}

// Builds the settings from the options, checks them as a whole and only then saves, so a refused
// command leaves the store as it was. The host and both addresses are required; security, port,
// user name and sender name may be left out.
int runSmtpSet(const Options& options, const MailSettingsStore& store,
               const QuarryEnvironment& environment) {
    const auto host = options.value("host");
    const auto from = options.value("from");
    const auto to = options.value("to");
    if (!host || !from || !to) usageLine(smtpSetUsage);
    SmtpSettings settings;
    settings.host = *host;
    // The word is kept as typed for the error message, and only the copy that is looked up is
    // lower-cased.
    const auto securityWord = options.value("security").value_or("starttls");
    const auto security = enumFromRaw<SmtpSecurity>(Text::lowercased(securityWord));
    if (!security)
        failUsage("--security must be starttls, tls or none, not \"" + securityWord + "\".",
                  options);
    settings.security = *security;
    // The security mode has to be settled first, because the port falls back to the default of
    // that mode when --port is missing.
    settings.port = options.value("port") ? portValue(*options.value("port"), options)
                                          : SmtpSettings::defaultPort(*security);
    settings.username = options.value("username");
    settings.fromAddress = *from;
    settings.fromName = options.value({"from-name", "fromName"});
    settings.toAddress = *to;
    // Trimming comes before the check, so the text that is judged is the same text that is saved.
    settings = MailSettingsStore::trimmed(settings);
    if (auto why = MailSettingsStore::problem(settings)) failUsage(*why, options);

    // The password comes from the environment only, never from a word of the command, so that
    // it stands in no process list or shell history.
    std::optional<std::string> password;
    password = environment.nonEmpty("QUARRY_SMTP_PASSWORD");
    // A user name needs a password from the environment or one already in the store. With a saved
    // password, the host can be changed without setting the variable again. Without a user name no
    // password is asked for.
    if (settings.username && !password && !store.hasPassword())
        failUsage("Set QUARRY_SMTP_PASSWORD in the environment to the password of " +
                      *settings.username + ", then run the command again.",
                  options);
    // save gives back a reason only when it failed. This is a storage failure and not a usage
    // error, so it carries its own code.
    if (auto error = store.save(settings, password))
        failLead(*error, "STORAGE_WRITE_FAILED", options, 1);
    // The JSON form reads the view back from the store, which also tells whether a password is now
    // saved.
    if (options.json())
        CLIOutput::json(CoreJSON::string(mailServerView(store, environment)));
    else
        CLIOutput::line("Mail server saved: " + settings.host + ":" +
                        std::to_string(settings.port) + ". Try it with: quarryctl email test");
    return 0;
}

// Sends one test message over the same road that mailServerView reports, and returns 0 only when
// it was delivered. With --json both kinds of failure still write a MailTestView, so a script
// reads one shape and finds the reason in its error field.
int runEmailTest(const Options& options, const MailSettingsStore& store,
                 const QuarryEnvironment& environment) {
    const auto road =
        LeadMailRoad::effective(LeadMailRoad::Environment::current(environment), store);
    // Must stand before deliver, since road is empty when neither the environment nor the store
    // offers a way to send.
    if (!road) {
        const std::string message = "No way to send e-mail is set up: save a mail server with "
                                    "quarryctl email smtp set, or set QUARRY_EMAIL_ENDPOINT.";
        if (options.json())
            CLIOutput::json(CoreJSON::string(MailTestView{false, "none", message}));
        else
            CLIOutput::failure(
                "MAIL_NOT_SET_UP", message,
                "run `quarryctl email smtp set --host <host> --from <address> --to <address>`");
        return 1;
    }
    const auto sent = road->deliver(LeadMailRequest::test(), Timestamp::now());
    // Taken from the road that was used, so the answer names the way the message really went.
    const MailTestView view{sent.delivered, std::string(road->name()), sent.error};
    if (options.json())
        CLIOutput::json(CoreJSON::string(view));
    else if (sent.delivered)
        CLIOutput::line("Test e-mail sent through " + view.road + ".");
    else
        CLIOutput::failure("MAIL_TEST_FAILED",
                           "Test e-mail not sent: " + sent.error.value_or("unknown failure"),
                           "check the mail server's host, port and password with `quarryctl "
                           "email smtp`");
    return sent.delivered ? 0 : 1;
}

// The first positional after `skip` words, lower-cased.
std::optional<std::string> action(const Options& options, std::size_t skip) {
    // With "smtp set", skip 0 gives "smtp", skip 1 gives "set" and skip 2 gives none. Lower-casing
    // lets "SMTP Set" work too; it suits action words only, so values are read from the
    // positionals directly.
    if (options.positionals.size() <= skip) return std::nullopt;
    return Text::lowercased(options.positionals[skip]);
}

} // namespace

int QuarryCLI::runEmail(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    const QuarryEnvironment& environment = backend.environment();
    const auto store = MailSettingsStore::production(environment);
    const auto first = action(options, 0);
    // Comparing an empty optional with a word is false, so a bare "email" passes this line and
    // ends in the usage line below.
    if (first == "test" && options.positionals.size() == 1)
        return runEmailTest(options, store, environment);
    if (first != "smtp" || options.positionals.size() > 2) usageLine(emailUsage);
    const auto second = action(options, 1);
    // "email smtp" alone only shows the server and changes nothing.
    if (!second) {
        printMailServer(mailServerView(store, environment), options);
        return 0;
    }
    if (*second == "set") return runSmtpSet(options, store, environment);
    if (*second == "forget") {
        // The success line below is reached only when forget reported no error, so it never claims
        // a removal that failed.
        if (auto error = store.forget()) failLead(*error, "STORAGE_WRITE_FAILED", options, 1);
        if (options.json())
            CLIOutput::json(CoreJSON::string(mailServerView(store, environment)));
        else
            CLIOutput::line("Mail server and its password removed.");
        return 0;
    }
    // Ends the command, which is why the function needs no return here.
    usageLine(emailUsage);
}

// Handles set, forget, test and the bare form. The number of positionals is part of each match, so
// "webhook forget now" falls through to the usage line and removes nothing.
int QuarryCLI::runWebhook(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    const LeadWebhook webhook(QuarryPaths::support(backend.environment()));
    const auto verb = action(options, 0);
    // Reads the settings and the waiting posts at the moment it is called. The set and forget
    // branches call it after their change, so they print the new state.
    const auto show = [&] {
        const auto saved = webhook.settings();
        // The address goes through LeadWebhook::shownURL before it is displayed, in the JSON form
        // as well as in the text; print that form and not saved->url.
        const WebhookView view{saved.has_value(),
                               saved ? std::optional(LeadWebhook::shownURL(saved->url))
                                     : std::nullopt,
                               static_cast<std::int64_t>(webhook.pending().size())};
        if (options.json())
            CLIOutput::json(CoreJSON::string(view));
        else if (view.url)
            CLIOutput::line("webhook: " + *view.url + " (" + std::to_string(view.pending) +
                            " post(s) waiting to be retried)");
        else
            CLIOutput::line("No webhook is saved.");
    };
    if (!verb) {
        show();
        return 0;
    }
    if (*verb == "set" && options.positionals.size() == 2) {
        // The address is passed on as typed and not through action, which would lower-case it and
        // so change a path or key.
        if (auto why = webhook.save(options.positionals[1])) {
            // save gives one reason text for two kinds of failure. Testing the trimmed address
            // again tells them apart: a bad address is a usage error, anything else is reported as
            // a failed write.
            if (LeadWebhook::urlProblem(Text::trimWhitespaceAndNewlines(options.positionals[1])))
                failUsage(*why, options);
            failLead(*why, "STORAGE_WRITE_FAILED", options, 1);
        }
        show();
        return 0;
    }
    if (*verb == "forget" && options.positionals.size() == 1) {
        if (auto error = webhook.forget()) failLead(*error, "STORAGE_WRITE_FAILED", options, 1);
        show();
        return 0;
    }
    if (*verb == "test" && options.positionals.size() == 1) {
        // The exit status follows the answer in both output forms, 0 for an accepted post and 1
        // for a refused one, so a script need not read the text.
        const auto sent = webhook.sendTest();
        const WebhookTestView view{sent.ok(), sent.failure()};
        if (options.json())
            CLIOutput::json(CoreJSON::string(view));
        else if (sent.ok())
            CLIOutput::line("The webhook accepted the test post.");
        else
            CLIOutput::failure("WEBHOOK_TEST_FAILED", "Test post not accepted: " + sent.error(),
                               "check the address with `quarryctl webhook` and that it takes "
                               "JSON posts");
        return sent.ok() ? 0 : 1;
    }
    usageLine(webhookUsage);
}

} // namespace quarry
