#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "QuarryCore/Mail/SmtpSettings.h"

namespace quarry {

// What handing one message to the mail server gave: sent, or why not, with the server's own
// reply quoted where it gave one.
struct [[nodiscard]] SmtpSendResult {
    std::optional<std::string> error;

    bool sent() const { return !error.has_value(); }
};

// Sends rendered messages to the user's mail server over libcurl: smtp:// with STARTTLS
// required (never a silent fall back to plain text), smtps:// with TLS from the start, or plain
// SMTP to this machine only. Certificates and host names are always verified, against the
// system's authorities or the file the caller names. Every step has a deadline. Nothing here
// logs; the password goes only to libcurl.
struct SmtpClient {
    struct Deadlines {
        std::chrono::milliseconds connect{15000};
        // Each wait for one reply of the server.
        std::chrono::milliseconds reply{30000};
        // The whole exchange.
        std::chrono::milliseconds total{120000};
    };

    // `message` holds CRLF line ends; libcurl doubles the dots that start lines.
    static SmtpSendResult send(const SmtpSettings& settings,
                               const std::optional<std::string>& password, std::string_view message,
                               const std::optional<std::string>& certificateAuthorities,
                               const Deadlines& deadlines);
    static SmtpSendResult send(const SmtpSettings& settings,
                               const std::optional<std::string>& password, std::string_view message,
                               const std::optional<std::string>& certificateAuthorities) {
        return send(settings, password, message, certificateAuthorities, Deadlines{});
    }

    // The name this machine gives in EHLO: its host name when that is a plain DNS name, else
    // "localhost".
    static std::string greetingName();
};

} // namespace quarry
