#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quarry::testing {

// A mail server on 127.0.0.1 that speaks the SMTP dialogue a client meets (greeting, EHLO and
// its capabilities, STARTTLS or TLS from the first byte with a certificate of its own authority,
// AUTH PLAIN and LOGIN, MAIL, RCPT, DATA with dot-stuffing undone, RSET, NOOP, QUIT) and records
// each session. One connection at a time; every read waits at most a few seconds.
class FakeSmtpServer {
public:
    enum class Mode { starttls, tls, plain };

    struct Options {
        Mode mode = Mode::starttls;
        // Off: a smtp:// server that never offers STARTTLS.
        bool offerStartTls = true;
        // The mechanisms advertised, in order ("PLAIN", "LOGIN").
        std::vector<std::string> mechanisms{"PLAIN", "LOGIN"};
        // The one account; empty username: no sign-in asked for.
        std::string username = "mailer";
        std::string password = "s3cret-mail-pass";
        std::string authFailure = "535 5.7.8 Authentication failed";
        // Answered to RCPT instead of 250 when set.
        std::optional<std::string> recipientReply;
    };

    struct Session {
        bool tls = false;
        std::string greeting;
        std::optional<std::string> mechanism;
        std::optional<std::string> username;
        std::optional<std::string> password;
        bool authenticated = false;
        std::string mailFrom;
        std::vector<std::string> recipients;
        // The message as sent after DATA, dots unstuffed, CRLF kept; none when no DATA ended.
        std::optional<std::string> message;
        // Every line the client sent outside DATA, as received.
        std::vector<std::string> commands;
    };

    // Makes an authority and a server certificate for 127.0.0.1 and localhost in `folder`.
    FakeSmtpServer(Options options, const std::filesystem::path& folder);
    ~FakeSmtpServer();
    FakeSmtpServer(const FakeSmtpServer&) = delete;
    FakeSmtpServer& operator=(const FakeSmtpServer&) = delete;

    int port() const { return port_; }
    // The authority's certificate (PEM), for QUARRY_SMTP_CA_FILE.
    const std::filesystem::path& authorityFile() const { return authorityFile_; }

    // Every session that has ended.
    std::vector<Session> sessions() const;
    // The messages received, in order.
    std::vector<std::string> messages() const;
    // Waits up to `seconds` until `count` sessions have ended.
    bool waitForSessions(std::size_t count, int seconds = 10) const;

private:
    struct Connection;
    void serve(std::stop_token stop);
    void converse(Connection& connection, Session& session);

    Options options_;
    std::filesystem::path authorityFile_;
    void* context_ = nullptr; // SSL_CTX
    int listener_ = -1;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<Session> sessions_;
    std::jthread thread_;
};

} // namespace quarry::testing
