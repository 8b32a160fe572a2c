#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QtCore/QObject>
#include <QtCore/QString>

#include "Quarry/Platform/UserDefaults.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryEngine/Reply/EmailService.h"

namespace quarry {

// Plausible as an address the e-mail service can mail: at most 254 user-perceived characters,
// something before the first "@", and after it a "." that is not the last character. Callers
// pass trimmed text.
bool isValidEmailAddress(std::string_view text);

// The address at which the user receives lead e-mails: registered with the e-mail service under
// the installation id, remembered in the user defaults, withdrawn again; and whether the app
// should still invite the user to give one. Lives on the main thread.
class EmailCaptureController : public QObject {
    Q_OBJECT
    // The registered address; empty when there is none.
    Q_PROPERTY(QString capturedEmail READ capturedEmailText NOTIFY capturedEmailChanged)
    Q_PROPERTY(bool isSubmitting READ isSubmitting NOTIFY isSubmittingChanged)
    Q_PROPERTY(bool dismissed READ dismissed NOTIFY dismissedChanged)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)
    Q_PROPERTY(bool shouldPrompt READ shouldPrompt NOTIFY shouldPromptChanged)

public:
    static constexpr const char* emailKey = "email.capturedAddress";
    static constexpr const char* dismissedKey = "email.promptDismissed";

    static constexpr const char* invalidAddress = "Enter a valid email address.";
    static constexpr const char* submitFailure =
        "Couldn't save that \u2014 check your connection and try again.";
    static constexpr const char* optOutFailure =
        "Couldn't stop the lead e-mails \u2014 check your connection and try again.";

    // Reads both keys once. Without a service nothing is sent; without an e-mail endpoint in
    // `environment` nothing is asked.
    EmailCaptureController(std::shared_ptr<UserDefaults> defaults,
                           std::optional<EmailService> service,
                           const QuarryEnvironment& environment, QObject* parent = nullptr);

    const std::optional<std::string>& capturedEmail() const { return capturedEmail_; }
    QString capturedEmailText() const;
    bool isSubmitting() const { return isSubmitting_; }
    bool dismissed() const { return dismissed_; }
    const std::optional<std::string>& lastError() const { return lastError_; }
    QString lastErrorText() const;
    // A service address is set, no address is registered and the user has not declined.
    bool shouldPrompt() const;

    // Registers the trimmed address; returns at once. An invalid one is refused with
    // `lastError`; a second one while the first is in flight is dropped.
    Q_INVOKABLE void submit(const QString& address);
    Q_INVOKABLE void dismiss();
    // Withdraws the address. With a service it is forgotten only once the service has accepted
    // the withdrawal, so that the app never claims the user is out while mail still goes out.
    Q_INVOKABLE void optOut();

Q_SIGNALS:
    void capturedEmailChanged();
    void isSubmittingChanged();
    void dismissedChanged();
    void lastErrorChanged();
    void shouldPromptChanged();

private:
    void setCapturedEmail(std::optional<std::string> address);
    void setSubmitting(bool on);
    void setLastError(std::optional<std::string> message);

    std::shared_ptr<UserDefaults> defaults_;
    std::optional<EmailService> service_;
    bool endpointSet_ = false;
    std::optional<std::string> capturedEmail_;
    bool isSubmitting_ = false;
    bool dismissed_ = false;
    std::optional<std::string> lastError_;
};

} // namespace quarry
