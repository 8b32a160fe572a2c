#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Mail/SmtpSettings.h"

namespace quarry {

class XAPICredentialStore;

// The user's mail server: the settings in Settings/email.json of the support folder, and the
// password sealed in the vault that keeps the X API token. The password is never written
// anywhere else and never given back by `load`. Every call reads the files afresh.
class MailSettingsStore {
public:
    static constexpr std::string_view passwordSlot = "credential/smtp-password";

    MailSettingsStore(std::filesystem::path root, std::shared_ptr<XAPICredentialStore> vault);
    // The environment's support folder and the vault in it.
    static MailSettingsStore production(const QuarryEnvironment& environment);

    std::filesystem::path settingsFile() const;
    // The support folder the settings live in.
    const std::filesystem::path& root() const { return root_; }

    // None when nothing is saved or the file cannot be read as settings.
    std::optional<SmtpSettings> load() const;
    std::optional<std::string> password() const;
    bool hasPassword() const { return password().has_value(); }

    // Saves the settings (trimmed) and, when given, the password; without one the stored
    // password is kept, and a server with a user name needs one. Settings without a user name
    // drop the password. The first problem found comes back and nothing is written.
    std::optional<std::string> save(const SmtpSettings& settings,
                                    const std::optional<std::string>& password) const;
    // Removes the settings and the password; the error of a file that could not be removed.
    std::optional<std::string> forget() const;

    // Why these settings cannot be used; none when they can. Plain SMTP is for this machine
    // only, so that a password or a lead never crosses a network in the clear.
    static std::optional<std::string> problem(const SmtpSettings& settings);
    // The settings with their texts trimmed and a blank user name or sender name dropped.
    static SmtpSettings trimmed(const SmtpSettings& settings);

private:
    std::filesystem::path root_;
    std::shared_ptr<XAPICredentialStore> vault_;
};

} // namespace quarry
