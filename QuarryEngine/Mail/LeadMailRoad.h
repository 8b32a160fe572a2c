#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryCore/Mail/MimeMessage.h"
#include "QuarryCore/Mail/SmtpSettings.h"
#include "QuarryEngine/Mail/LeadMailRequest.h"
#include "QuarryEngine/Mail/MailSettingsStore.h"
#include "QuarryEngine/Mail/SmtpClient.h"
#include "QuarryEngine/Reply/EmailService.h"

namespace quarry {

// What delivering one e-mail gave.
struct [[nodiscard]] LeadMailDelivery {
    bool delivered = false;
    // Why not, in words a person can act on; none when delivered.
    std::optional<std::string> error;
};

// The way lead e-mails leave this machine: the maker's e-mail service whenever one is
// configured (exactly as without this class), else the user's own mail server, with the
// messages rendered here. An immutable value, safe from any thread.
class LeadMailRoad {
public:
    enum class Kind { service, smtp };

    // What the road is chosen from, read once where a pass or a command starts.
    struct Environment {
        // QUARRY_EMAIL_ENDPOINT exactly as set, else the built-in default.
        std::string emailEndpoint;
        // QUARRY_SMTP_CA_FILE: the authorities a private mail server's certificate is checked
        // against instead of the system's.
        std::optional<std::string> certificateAuthorities;
        // The installation's identity (InstallIdentity), told to the service; read only when
        // an endpoint is set.
        std::string installId;

        static Environment current(const QuarryEnvironment& process);
    };

    // The service when the endpoint is set (none when it cannot be used, as before), else the
    // mail server when its settings are saved; none when neither.
    static std::optional<LeadMailRoad> effective(const Environment& environment,
                                                 const MailSettingsStore& settings);

    // Where the user's own mail server delivers lead e-mails, when that is the road (no service
    // is configured and a server is saved); none otherwise. Reads the settings, not the vault.
    static std::optional<std::string> serverRecipient(const Environment& environment,
                                                      const MailSettingsStore& settings);

    Kind kind() const { return kind_; }
    std::string_view name() const { return kind_ == Kind::service ? "service" : "smtp"; }

    // Delivers one request through this road; the one seam every sender goes through.
    LeadMailDelivery deliver(const LeadMailRequest& request, Timestamp now) const;

    // The message the mail server road would send for `request`, rendered with `token`.
    static MimeRenderResult render(const LeadMailRequest& request, const SmtpSettings& settings,
                                   Timestamp now, std::string_view token);

private:
    LeadMailRoad(Kind kind) : kind_(kind) {}

    LeadMailDelivery deliverThroughService(const LeadMailRequest& request) const;
    LeadMailDelivery deliverThroughServer(const LeadMailRequest& request, Timestamp now) const;

    Kind kind_;
    std::optional<EmailService> service_;
    std::optional<SmtpSettings> smtp_;
    std::optional<std::string> password_;
    std::optional<std::string> certificateAuthorities_;
};

} // namespace quarry
