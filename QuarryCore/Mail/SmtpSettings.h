#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "QuarryCore/JSON/Enum.h"
#include "QuarryCore/JSON/Record.h"

namespace quarry {

// How the connection to the mail server is protected: STARTTLS on a plain port (required, never
// skipped), TLS from the first byte, or nothing at all, which is allowed to this machine only.
QY_ENUM(SmtpSecurity, (starttls, "starttls"), (tls, "tls"), (none, "none"))

// The user's own mail server (Settings/email.json). The password is not part of it: it lives
// in the vault.
struct SmtpSettings {
    std::string host;
    std::int64_t port = 587;
    SmtpSecurity security = SmtpSecurity::starttls;
    std::optional<std::string> username;
    std::string fromAddress;
    std::optional<std::string> fromName;
    std::string toAddress;

    // 587 for STARTTLS, 465 for TLS, 25 for a plain loopback server.
    static constexpr std::int64_t defaultPort(SmtpSecurity security) {
        switch (security) {
        case SmtpSecurity::starttls:
            return 587;
        case SmtpSecurity::tls:
            return 465;
        case SmtpSecurity::none:
            return 25;
        }
        return 587;
    }

    bool operator==(const SmtpSettings&) const = default;
};
QY_RECORD(SmtpSettings, host, port, security, username, fromAddress, fromName, toAddress)

} // namespace quarry
