#pragma once

#include <optional>
#include <string>

#include "QuarryCore/JSON/Enum.h"
#include "QuarryCore/Mail/SmtpSettings.h"

namespace quarry {

// The fields of the mail-server card, named as the card names its controls.
QY_ENUM(MailFormField, (host, "host"), (port, "port"), (security, "security"),
        (username, "username"), (password, "password"), (fromAddress, "from"), (toAddress, "to"))

// Why the form cannot be saved, and the field to fix.
struct MailFormProblem {
    MailFormField field;
    std::string message;
    bool operator==(const MailFormProblem&) const = default;
};

// What the mail-server card's fields hold, as typed.
struct MailServerForm {
    std::string host;
    std::string port = "587";
    SmtpSecurity security = SmtpSecurity::starttls;
    std::string username;
    // Typed since the last save; empty keeps the saved password.
    std::string password;
    std::string fromAddress;
    std::string toAddress;

    // The fields as saved settings fill them, the password field empty; a new form without.
    static MailServerForm of(const std::optional<SmtpSettings>& saved);

    // The first field that cannot be saved as it is; none when the form can be. A user name
    // needs a password, typed now or saved before.
    std::optional<MailFormProblem> problem(bool passwordSaved) const;
    // The settings the form saves (trimmed), keeping the sender name of `saved`, which the card
    // does not show. Only for a form without a problem.
    SmtpSettings settings(const std::optional<SmtpSettings>& saved) const;
    // The typed password, none when the saved one is kept.
    std::optional<std::string> typedPassword() const;

    bool operator==(const MailServerForm&) const = default;
};

} // namespace quarry
