/*
 * Keeps the user's mail server settings as JSON on disk and the password apart from them in the
 * vault. `save` trims first, then validates with `problem`, then brings the vault in line with the
 * user name, and writes the settings file last; `forget` removes the file and then the password.
 * Errors come back as sentences for the user, and none means success. `problem` is also run by
 * SmtpClient before each send, so its rules hold for a settings file edited by hand too.
 */
#include "QuarryEngine/Mail/MailSettingsStore.h"

#include <cctype>
#include <system_error>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Mail/MimeMessage.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Platform/ServiceURL.h"
#include "QuarryEngine/Search/XAPICredentialStore.h"

namespace quarry {

namespace {

// The bytes are read as unsigned char: with a signed char, the bytes of a letter such as "é" (C3
// A9) would be negative, fall below 0x20 and be taken for control characters.
bool hasControl(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// Checks length and characters, not whether the name resolves. "mail.example.com", "::1" and
// "[::1]" pass, while "host/path" and "user@host" do not, which matters because SmtpClient puts
// the host into a URL.
bool isHostName(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    for (unsigned char c : host)
        if (!std::isalnum(c) &&
            std::string_view(".-:[]").find(static_cast<char>(c)) == std::string_view::npos)
            return false;
    return true;
}

std::optional<std::string> trimmedOptional(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string out = Text::trimWhitespaceAndNewlines(*text);
    if (out.empty()) return std::nullopt;
    return out;
}

std::string vaultMessage(const XAPICredentialFailure& failure) {
    // The file error has to be ruled out first, since std::get below throws when the variant holds
    // another alternative.
    if (auto* file = std::get_if<FileError>(&failure.cause))
        return "The mail password could not be saved in the vault: " + file->message;
    if (std::get<XAPICredentialError>(failure.cause) ==
        XAPICredentialError::machineSecretUnavailable)
        return "This machine's identifier could not be read, so the mail password cannot be "
               "sealed.";
    return "The mail password could not be sealed in the vault.";
}

} // namespace

MailSettingsStore::MailSettingsStore(std::filesystem::path root,
                                     std::shared_ptr<XAPICredentialStore> vault)
    : root_(std::move(root)), vault_(std::move(vault)) {}

MailSettingsStore MailSettingsStore::production(const QuarryEnvironment& environment) {
    const auto support = QuarryPaths::support(environment);
    return MailSettingsStore(support, XAPICredentialStore::inSupportFolder(support));
}

std::filesystem::path MailSettingsStore::settingsFile() const {
    return root_ / "Settings" / "email.json";
}

std::optional<SmtpSettings> MailSettingsStore::load() const {
    auto read = Files::read(settingsFile());
    if (!read.ok()) return std::nullopt;
    return CoreJSON::tryDecode<SmtpSettings>(read.bytes);
}

std::optional<std::string> MailSettingsStore::password() const {
    auto loaded = vault_->loadSecret(passwordSlot);
    // A failed load reads as no password, so hasPassword is false then and `save` asks for one
    // again.
    if (!loaded.ok()) return std::nullopt;
    return loaded.value();
}

SmtpSettings MailSettingsStore::trimmed(const SmtpSettings& settings) {
    SmtpSettings out = settings;
    out.host = Text::trimWhitespaceAndNewlines(settings.host);
    out.username = trimmedOptional(settings.username);
    out.fromAddress = Text::trimWhitespaceAndNewlines(settings.fromAddress);
    out.fromName = trimmedOptional(settings.fromName);
    out.toAddress = Text::trimWhitespaceAndNewlines(settings.toAddress);
    return out;
}

// Expects trimmed texts, since a blank before the host already fails the host check. The checks
// run from top to bottom and the first that fails gives the answer.
std::optional<std::string> MailSettingsStore::problem(const SmtpSettings& settings) {
    if (!isHostName(settings.host))
        return "The mail server's host must be a host name or an IP address.";
    if (settings.port < 1 || settings.port > 65535)
        return "The mail server's port must be a number from 1 to 65535.";
    if (settings.security == SmtpSecurity::none && !ServiceURL::isLoopbackHost(settings.host))
        return "Mail without TLS may only go to a server on this machine (localhost, 127.0.0.1 "
               "or ::1); choose starttls or tls for " +
               settings.host + ".";
    // `trimmed` has turned a blank user name into none before `save` gets here, so the empty case
    // arises for settings that come straight from the file.
    if (settings.username && (settings.username->empty() || hasControl(*settings.username)))
        return "The user name must not hold line breaks or control characters.";
    if (!MimeWriter::isAcceptedAddress(settings.fromAddress))
        return "The sender address is not an e-mail address (name@example.com).";
    if (!MimeWriter::isAcceptedAddress(settings.toAddress))
        return "The recipient address is not an e-mail address (name@example.com).";
    // The limit counts bytes, not letters: 101 letters of two bytes each make 202 and are refused.
    if (settings.fromName && (hasControl(*settings.fromName) || settings.fromName->size() > 200 ||
                              !Text::isValidUTF8(*settings.fromName)))
        return "The sender name must be one line of at most 200 bytes.";
    return std::nullopt;
}

std::optional<std::string>
MailSettingsStore::save(const SmtpSettings& given,
                        const std::optional<std::string>& password) const {
    const SmtpSettings settings = trimmed(given);
    if (auto why = problem(settings)) return why;
    if (password && (password->empty() || password->find_first_of("\r\n") != std::string::npos))
        return "The password must be one line and not empty.";
    if (settings.username) {
        if (password) {
            if (auto stored = vault_->saveSecret(passwordSlot, *password); !stored)
                return vaultMessage(stored.error());
        } else if (!hasPassword()) {
            // Reached when a user name is set, no password was given and none can be read from the
            // vault.
            return "A password is needed for the user " + *settings.username + ".";
        }
    } else if (auto deleted = vault_->deleteSecret(passwordSlot); !deleted) {
        return vaultMessage(deleted.error());
    }
    const auto file = settingsFile();
    QuarryPaths::ensureDirectory(file.parent_path());
    // An error with targetReplaced set means the new file is already in place, so it counts as
    // saved.
    if (auto written = Files::writeAtomically(file, CoreJSON::string(settings));
        !written && !written.error().targetReplaced)
        return "The mail settings could not be saved: " + written.error().message;
    return std::nullopt;
}

std::optional<std::string> MailSettingsStore::forget() const {
    std::error_code ec;
    std::filesystem::remove(settingsFile(), ec);
    // A file that was not there sets no error, so forgetting when nothing is saved goes on to the
    // vault. A real error returns here, before the password is deleted.
    if (ec) return "The mail settings could not be removed: " + ec.message();
    if (auto deleted = vault_->deleteSecret(passwordSlot); !deleted)
        return vaultMessage(deleted.error());
    return std::nullopt;
}

} // namespace quarry
