/*
 * Runs an SMTP server on loopback that plays the mail server for tests and records what each
 * client did. The constructor makes a fresh authority and a localhost certificate signed by it,
 * leaves the authority's PEM file for clients to trust, and starts one thread. That thread takes
 * one connection at a time, lets converse fill a Session from the dialogue, and appends it to
 * sessions_ once the dialogue is over. sessions_ is shared with the caller's threads under mutex_,
 * so readers get copies. The options shape the answers: TLS mode, mechanisms, account and
 * refusals.
 */
#include "tests/fakes/fake-smtp/FakeSmtpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace quarry::testing {

namespace {

// Applies to each single receive or send, not to a whole session, so a silent client cannot hold
// the one serving thread for good.
constexpr int readTimeoutSeconds = 5;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("fake SMTP server: ") + what);
}

// The context lets OpenSSL work out values that depend on the certificates: "hash" is computed
// from the subject's public key, so that key must be set before this is called.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr, "extension");
    // Position -1 appends. The certificate takes a copy, which is why the extension is freed here.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// Without an issuer the certificate names itself as issuer and is signed with its own key, which
// is how the authority is made. The caller owns the result and frees it.
X509* makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                      bool authority, long serial) {
    X509* certificate = X509_new();
    // The field counts from zero: 2 means X.509 v3, the version that may carry extensions.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    // Valid from an hour ago, so a clock slightly behind still accepts it, until two days from
    // now.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 86400L * 2);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : certificate;
    if (authority) {
        addExtension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(certificate, signer, NID_subject_key_identifier, "hash");
    } else {
        addExtension(certificate, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(certificate, signer, NID_ext_key_usage, "serverAuth");
        addExtension(certificate, signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    }
    // Signing comes last because the signature covers every field and extension set above.
    check(X509_sign(certificate, issuerKey ? issuerKey : key, EVP_sha256()) > 0, "sign");
    return certificate;
}

// Gives an empty string for input that OpenSSL refuses, such as a length that is no multiple of
// four.
std::string base64Decode(const std::string& text) {
    // Room for three bytes per four characters plus one spare group: 8 characters get 9 bytes, of
    // which 6 are written.
    std::string out((text.size() / 4 + 1) * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) return {};
    std::size_t length = static_cast<std::size_t>(n);
    // EVP_DecodeBlock counts the padding as zero bytes.
    if (!text.empty() && text.back() == '=') --length;
    // A second '=' takes off one more byte: "YQ==" decodes to 3 counted bytes and ends as 1.
    if (text.size() > 1 && text[text.size() - 2] == '=') --length;
    out.resize(length);
    return out;
}

std::string upper(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

// One client connection, plain or under TLS.
struct FakeSmtpServer::Connection {
    int fd = -1;
    // Null while the connection is plain; send and readLine choose their path by it.
    SSL* ssl = nullptr;
    // Bytes received but not yet handed out as lines.
    std::string buffer;

    ~Connection() {
        if (ssl) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        // SSL_set_fd leaves the descriptor with its owner, so SSL_free does not close it and this
        // must.
        if (fd >= 0) ::close(fd);
    }

    bool startTls(SSL_CTX* context) {
        ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {
            SSL_free(ssl);
            // Back to null, so that the destructor does not shut down and free the session a
            // second time.
            ssl = nullptr;
            return false;
        }
        // Drops whatever the client sent in plain text ahead of the handshake; otherwise it would
        // be read as commands that came under TLS.
        buffer.clear();
        return true;
    }

    bool send(const std::string& text) {
        const std::string line = text + "\r\n";
        if (ssl) return SSL_write(ssl, line.data(), static_cast<int>(line.size())) > 0;
        // MSG_NOSIGNAL turns a write to a client that hung up into a failed send instead of a
        // SIGPIPE that would end the process.
        return ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(line.size());
    }

    // One line with its CRLF (or bare LF) removed; none at the end or after a timeout.
    std::optional<std::string> readLine(bool* endedWithCRLF = nullptr) {
        for (;;) {
            // One read may bring several lines or part of one: from "NOOP\r\nQU" this returns
            // "NOOP" and keeps "QU" for the next call.
            if (auto end = buffer.find('\n'); end != std::string::npos) {
                std::string line = buffer.substr(0, end);
                buffer.erase(0, end + 1);
                const bool crlf = !line.empty() && line.back() == '\r';
                if (crlf) line.pop_back();
                if (endedWithCRLF) *endedWithCRLF = crlf;
                return line;
            }
            char chunk[4096];
            const int n = ssl ? SSL_read(ssl, chunk, sizeof chunk)
                              : static_cast<int>(::recv(fd, chunk, sizeof chunk, 0));
            if (n <= 0) return std::nullopt;
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }
};

// Throws if a checked step fails. When it returns, the socket is listening and port_ is known, so
// a client may connect at once, even before the thread first polls.
FakeSmtpServer::FakeSmtpServer(Options options, const std::filesystem::path& folder)
    : options_(std::move(options)) {
    std::filesystem::create_directories(folder);
    EVP_PKEY* authorityKey = EVP_EC_gen("P-256");
    EVP_PKEY* serverKey = EVP_EC_gen("P-256");
    check(authorityKey && serverKey, "keys");
    // Shared by all servers in the process. If they are built one after another, the first gets
    // authority 1001 and server certificate 1002, the second 1003 and 1004.
    static std::atomic<long> serial{1000};
    // Each server's authority has a name of its own, so that another's cannot stand in for it.
    const std::string authorityName = "Quarry Test Mail Authority " + std::to_string(++serial);
    X509* authority =
        makeCertificate(authorityKey, authorityName.c_str(), nullptr, nullptr, true, serial);
    X509* server =
        makeCertificate(serverKey, "localhost", authority, authorityKey, false, ++serial);

    authorityFile_ = folder / "smtp-authority.pem";
    FILE* file = std::fopen(authorityFile_.c_str(), "w");
    check(file != nullptr, "authority file");
    PEM_write_X509(file, authority);
    std::fclose(file);

    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    check(context != nullptr, "context");
    check(SSL_CTX_use_certificate(context, server) == 1, "certificate");
    check(SSL_CTX_use_PrivateKey(context, serverKey) == 1, "key");
    // The context holds its own references to the certificate and key, so the local ones can be
    // freed below.
    context_ = context;
    X509_free(server);
    X509_free(authority);
    EVP_PKEY_free(serverKey);
    EVP_PKEY_free(authorityKey);

    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    check(listener_ >= 0, "socket");
    // The port stays zero, which asks the system for a free one; getsockname reads back which it
    // chose.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    check(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
    check(::listen(listener_, 8) == 0, "listen");
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, since serve uses the listener and the TLS context from its first connection
    // on.
    thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
}

FakeSmtpServer::~FakeSmtpServer() {
    // The thread must be gone before the listener and context it uses are released. It looks at
    // the stop request only between connections, so an open dialogue delays the join until it
    // ends.
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
    SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

std::vector<FakeSmtpServer::Session> FakeSmtpServer::sessions() const {
    std::lock_guard lock(mutex_);
    return sessions_;
}

// Messages come in the order their sessions ended, at most one per session. sessions_ only grows,
// so an index into this list keeps its meaning between calls, which FakeSmtpMain.cpp relies on to
// write each message once.
std::vector<std::string> FakeSmtpServer::messages() const {
    std::vector<std::string> out;
    for (const auto& session : sessions())
        if (session.message) out.push_back(*session.message);
    return out;
}

// Counts finished sessions, since serve records one only after its dialogue. A client that has
// just read the reply to QUIT may be ahead of that, hence the wait.
bool FakeSmtpServer::waitForSessions(std::size_t count, int seconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (sessions().size() >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One more look, for a session that ended during the last sleep; with zero seconds it is the
    // only one.
    return sessions().size() >= count;
}

void FakeSmtpServer::serve(std::stop_token stop) {
    while (!stop.stop_requested()) {
        pollfd waiting{listener_, POLLIN, 0};
        // The short wait bounds how long an idle server takes to notice a stop request.
        if (::poll(&waiting, 1, 50) <= 0) continue;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        timeval timeout{readTimeoutSeconds, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        Connection connection;
        connection.fd = fd;
        Session session;
        // However the dialogue ends, even in a failed handshake, the session is recorded with what
        // it had gathered. The connection closes at the end of this pass, after the recording.
        converse(connection, session);
        std::lock_guard lock(mutex_);
        sessions_.push_back(std::move(session));
    }
}

// Answers commands until QUIT, the end of input, a timeout or a failed handshake. Only lines read
// by the main loop go to session.commands; the continuation lines of AUTH and the message lines of
// DATA are read inside their branches and do not appear there.
void FakeSmtpServer::converse(Connection& connection, Session& session) {
    auto* context = static_cast<SSL_CTX*>(context_);
    if (options_.mode == Mode::tls) {
        if (!connection.startTls(context)) return;
        session.tls = true;
    }
    if (!connection.send("220 fake.smtp.test ESMTP ready")) return;
    bool greeted = false;
    // An empty username in the options means mail is taken without signing in.
    const bool needsAuth = !options_.username.empty();

    const auto authenticate = [&](const std::string& user, const std::string& password) {
        // Kept even when they are wrong, so a test can see what the client offered.
        session.username = user;
        session.password = password;
        session.authenticated = user == options_.username && password == options_.password;
        connection.send(session.authenticated ? "235 2.7.0 Authentication successful"
                                              : options_.authFailure);
    };

    while (auto line = connection.readLine()) {
        session.commands.push_back(*line);
        // "mail FROM:<a@b>" gives verb "MAIL" and argument "FROM:<a@b>"; a line without a space is
        // all verb.
        const std::string verb = upper(line->substr(0, line->find(' ')));
        const std::string argument =
            line->find(' ') == std::string::npos ? "" : line->substr(line->find(' ') + 1);
        if (verb == "EHLO" || verb == "HELO") {
            greeted = true;
            session.greeting = argument;
            if (verb == "HELO") {
                connection.send("250 fake.smtp.test");
                continue;
            }
            std::vector<std::string> capabilities{"fake.smtp.test greets " + argument};
            if (options_.mode == Mode::starttls && options_.offerStartTls && !session.tls)
                capabilities.push_back("STARTTLS");
            // In starttls mode AUTH is advertised only after the handshake, so the client has to
            // send EHLO again to see it.
            if ((session.tls || options_.mode == Mode::plain) && needsAuth) {
                std::string auth = "AUTH";
                for (const auto& mechanism : options_.mechanisms) auth += " " + mechanism;
                capabilities.push_back(auth);
            }
            capabilities.push_back("SIZE 10485760");
            // SMTP marks every line of a reply but the last with a hyphen after the code; a client
            // reads on until it meets "250 " with a space.
            for (std::size_t i = 0; i < capabilities.size(); ++i)
                connection.send(std::string(i + 1 < capabilities.size() ? "250-" : "250 ") +
                                capabilities[i]);
        } else if (verb == "STARTTLS") {
            if (options_.mode != Mode::starttls || !options_.offerStartTls || session.tls) {
                connection.send("502 5.5.1 STARTTLS not offered");
                continue;
            }
            // This reply still travels in plain text; the client begins its handshake after
            // reading it.
            connection.send("220 2.0.0 Ready to start TLS");
            if (!connection.startTls(context)) return;
            session.tls = true;
            // What was said before TLS no longer counts: MAIL gets a 503 until the client greets
            // again.
            greeted = false;
        } else if (verb == "AUTH") {
            const std::string mechanism = upper(argument.substr(0, argument.find(' ')));
            const std::string initial = argument.find(' ') == std::string::npos
                                            ? ""
                                            : argument.substr(argument.find(' ') + 1);
            session.mechanism = mechanism;
            if (mechanism == "PLAIN") {
                std::string response = initial;
                // The client may send its response with the command or wait for this empty
                // challenge.
                if (response.empty()) {
                    connection.send("334 ");
                    auto next = connection.readLine();
                    if (!next) return;
                    response = *next;
                }
                const std::string decoded = base64Decode(response);
                // The response is identity, NUL, user, NUL, password. For "\0bob\0pw" first is 0
                // and second is 4, so the user is the 3 bytes from 1 and the password starts at 5.
                const auto first = decoded.find('\0');
                // With no NUL at all, first + 1 wraps round to 0 and this search finds nothing
                // either, so the check below answers 501.
                const auto second = decoded.find('\0', first + 1);
                if (first == std::string::npos || second == std::string::npos) {
                    connection.send("501 5.5.2 Malformed PLAIN response");
                    continue;
                }
                authenticate(decoded.substr(first + 1, second - first - 1),
                             decoded.substr(second + 1));
            } else if (mechanism == "LOGIN") {
                // A user name sent along with the command skips the first challenge, and only the
                // password is asked for.
                std::string user = initial.empty() ? "" : base64Decode(initial);
                if (initial.empty()) {
                    connection.send("334 VXNlcm5hbWU6");
                    auto next = connection.readLine();
                    if (!next) return;
                    user = base64Decode(*next);
                }
                connection.send("334 UGFzc3dvcmQ6");
                auto next = connection.readLine();
                if (!next) return;
                authenticate(user, base64Decode(*next));
            } else {
                connection.send("504 5.5.4 Unrecognized authentication type");
            }
        } else if (verb == "MAIL") {
            if (!greeted) {
                connection.send("503 5.5.1 EHLO first");
            } else if (needsAuth && !session.authenticated) {
                connection.send("530 5.7.0 Authentication required");
            } else {
                session.mailFrom = argument;
                connection.send("250 2.1.0 Ok");
            }
        } else if (verb == "RCPT") {
            // Recorded before the reply is chosen, so a recipient that recipientReply refuses is
            // listed too.
            session.recipients.push_back(argument);
            connection.send(options_.recipientReply.value_or("250 2.1.5 Ok"));
        } else if (verb == "DATA") {
            connection.send("354 End data with <CR><LF>.<CR><LF>");
            std::string message;
            bool crlf = true;
            while (auto data = connection.readLine(&crlf)) {
                // A lone dot ends the message. Clients double a dot that begins a line of text, so
                // below one is taken off again: "..end" is stored as ".end".
                if (*data == ".") {
                    session.message = message;
                    break;
                }
                // A bare LF stays visible to the tests as it came.
                message +=
                    (data->starts_with(".") ? data->substr(1) : *data) + (crlf ? "\r\n" : "\n");
            }
            if (!session.message) return;
            connection.send("250 2.0.0 Ok: queued");
        } else if (verb == "RSET" || verb == "NOOP") {
            connection.send("250 2.0.0 Ok");
        } else if (verb == "QUIT") {
            connection.send("221 2.0.0 Bye");
            return;
        } else {
            connection.send("502 5.5.2 Command not recognized");
        }
    }
}

} // namespace quarry::testing
