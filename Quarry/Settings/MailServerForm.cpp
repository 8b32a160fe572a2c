/*
 * Checks the mail-server fields as typed and turns them into settings to store. A form filled from
 * saved settings is tested by problem(), which stops at the first field that blocks a save;
 * settings() and typedPassword() then give the two halves of what is saved, since the password
 * travels apart from the settings. Call settings() only after problem() returned none: it puts the
 * default in place of an unreadable port and reports nothing.
 */
#include "Quarry/Settings/MailServerForm.h"

#include <charconv>

#include "QuarryCore/Mail/MimeMessage.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Mail/MailSettingsStore.h"
#include "QuarryEngine/Platform/ServiceURL.h"

namespace quarry {

namespace {

std::string trimmed(const std::string& text) {
    return Text::trimWhitespaceAndNewlines(text);
}

bool hasControl(std::string_view text) {
    // The bytes are read as unsigned: as signed char, the bytes of a non-ASCII UTF-8 letter could
    // be negative and would count as control characters.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// The port typed, the security's usual one when blank; none when it is not a port.
std::optional<std::int64_t> portOf(const std::string& text, SmtpSecurity security) {
    const std::string port = trimmed(text);
    if (port.empty()) return SmtpSettings::defaultPort(security);
    std::int64_t value = 0;
    const auto* end = port.data() + port.size();
    // from_chars stops at the first character that is not a digit, so "587x" yields 587 with `at`
    // short of the end and is refused. "+587" fails outright, and a number too large for 64 bits
    // sets ec.
    const auto [at, ec] = std::from_chars(port.data(), end, value);
    if (ec != std::errc() || at != end || value < 1 || value > 65535) return std::nullopt;
    return value;
}

// The engine's own verdict on a host, asked with every other field valid.
std::optional<std::string> hostProblem(const std::string& host) {
    SmtpSettings probe;
    probe.host = host;
    probe.fromAddress = probe.toAddress = "probe@example.com";
    return MailSettingsStore::problem(probe);
}

std::optional<std::string> addressProblem(const std::string& address, const char* blank,
                                          const char* invalid) {
    // Callers pass the address trimmed, so a field of spaces gets the blank message rather than
    // the invalid one.
    if (address.empty()) return std::string(blank);
    if (!MimeWriter::isAcceptedAddress(address)) return std::string(invalid);
    return std::nullopt;
}

} // namespace

MailServerForm MailServerForm::of(const std::optional<SmtpSettings>& saved) {
    if (!saved) return {};
    // The values go in by position, in the order the struct declares its fields. Several
    // neighbours are strings, so a swapped pair would still compile.
    return {saved->host, std::to_string(saved->port), saved->security, saved->username.value_or(""),
            "",          saved->fromAddress,          saved->toAddress};
}

std::optional<MailFormProblem> MailServerForm::problem(bool passwordSaved) const {
    using F = MailFormField;
    const std::string server = trimmed(host);
    const std::string user = trimmed(username);
    if (server.empty()) return {{F::host, "Enter your mail server, such as smtp.example.com."}};
    if (auto why = hostProblem(server)) return {{F::host, *why}};
    if (!portOf(port, security))
        return {{F::port, "The port is a number from 1 to 65535: usually 587 for STARTTLS, 465 "
                          "for TLS."}};
    // Runs after the host checks, so the message can name a server already known to be acceptable.
    if (security == SmtpSecurity::none && !ServiceURL::isLoopbackHost(server))
        return {{F::security, "Without TLS, mail may only go to a server on this computer "
                              "(localhost or 127.0.0.1). Choose STARTTLS or TLS for " +
                                  server + "."}};
    if (hasControl(user)) return {{F::username, "The user name must be one line."}};
    if (user.empty() && !password.empty())
        return {{F::username, "Enter the user name this password signs in with."}};
    if (!user.empty() && password.empty() && !passwordSaved)
        return {{F::password, "Enter the password for " + user + "."}};
    // Unlike the user name, the password is tested for line breaks only and never trimmed, so
    // spaces at its ends count.
    if (password.find_first_of("\r\n") != std::string::npos)
        return {{F::password, "The password must be one line."}};
    if (auto why = addressProblem(trimmed(fromAddress), "Enter the address lead e-mails come from.",
                                  "The From address isn't an e-mail address (name@example.com)."))
        return {{F::fromAddress, *why}};
    if (auto why = addressProblem(trimmed(toAddress), "Enter the address to send leads to.",
                                  "The To address isn't an e-mail address (name@example.com)."))
        return {{F::toAddress, *why}};
    return std::nullopt;
}

SmtpSettings MailServerForm::settings(const std::optional<SmtpSettings>& saved) const {
    SmtpSettings out;
    out.host = host;
    out.security = security;
    out.port = portOf(port, security).value_or(SmtpSettings::defaultPort(security));
    // A blank user name leaves the optional unset instead of holding an empty string; of() turns
    // it back into an empty field.
    if (!trimmed(username).empty()) out.username = username;
    out.fromAddress = fromAddress;
    if (saved) out.fromName = saved->fromName;
    out.toAddress = toAddress;
    return MailSettingsStore::trimmed(out);
}

std::optional<std::string> MailServerForm::typedPassword() const {
    if (password.empty()) return std::nullopt;
    return password;
}

} // namespace quarry
