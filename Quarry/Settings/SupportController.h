#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <QtCore/QObject>
#include <QtCore/QString>

#include "Quarry/Platform/AppBundle.h"
#include "Quarry/Platform/Clock.h"
#include "Quarry/Platform/UserDefaults.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/JSON/Timestamp.h"

namespace quarry {

// The app's short version ("CFBundleShortVersionString" when it is a string), else "unknown".
std::string appVersionString(const AppBundle& bundle = AppBundle::main());
// "Linux " and the running kernel's major, minor and patch numbers, the patch always written.
std::string osVersionString();
// The same for a kernel release text such as "6.1.0-18-amd64"; missing numbers read as 0.
std::string osVersionString(std::string_view kernelRelease);

// The user's error-report choice and the sender of automatic error reports to the maker's
// support service, each error code at most once an hour. Lives on the main thread; the sends
// run on worker threads with copies of what they need.
class SupportController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool errorReportingEnabled READ errorReportingEnabled WRITE setErrorReportingEnabled
                   NOTIFY errorReportingEnabledChanged)
    Q_PROPERTY(bool consentAsked READ consentAsked WRITE setConsentAsked NOTIFY consentAskedChanged)

public:
    static constexpr const char* reportingKey = "quarry.support.errorReportingEnabled";
    static constexpr const char* consentKey = "quarry.support.consentAsked";
    static constexpr double cooldownSeconds = 3600;

    // Reads both flags from `defaults`: reports are on unless a Boolean false is stored.
    // Reports go to the e-mail endpoint `environment` names.
    SupportController(std::shared_ptr<UserDefaults> defaults, std::shared_ptr<Clock> clock,
                      std::shared_ptr<const AppBundle> bundle, QuarryEnvironment environment,
                      QObject* parent = nullptr);

    bool errorReportingEnabled() const { return errorReportingEnabled_; }
    // Publishes and stores the value, on every set.
    void setErrorReportingEnabled(bool on);
    bool consentAsked() const { return consentAsked_; }
    void setConsentAsked(bool asked);

    // Sends one automatic report in the background unless reports are off, no service address
    // is set, or a report of this code was sent or tried within the hour. Never fails visibly.
    Q_INVOKABLE void reportError(const QString& code, const QString& component,
                                 const QString& message);

    // When each code was last sent or tried.
    const std::map<std::string, Timestamp>& lastSent() const { return lastSent_; }

Q_SIGNALS:
    void errorReportingEnabledChanged();
    void consentAskedChanged();

private:
    std::shared_ptr<UserDefaults> defaults_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<const AppBundle> bundle_;
    QuarryEnvironment environment_;
    bool errorReportingEnabled_ = true;
    bool consentAsked_ = false;
    std::map<std::string, Timestamp> lastSent_;
};

} // namespace quarry
