/*
 * Sends a message the user wrote to the support service, and tells whether such a service can be
 * made at all. Both functions build the service afresh from the environment's endpoint and keep
 * nothing between calls.
 */
#include "Quarry/Settings/SupportMessage.h"

#include "Quarry/Settings/SupportController.h"
#include "QuarryEngine/Judge/InstallIdentity.h"
#include "QuarryEngine/Reply/EmailService.h"
#include "QuarryEngine/Support/SupportService.h"

namespace quarry {

bool supportServiceConfigured(const QuarryEnvironment& environment) {
    // Asks whether a service can be made and then drops it; the install identity plays no part in
    // this question, so none is looked up.
    return SupportService::make(EmailConfig::endpoint(environment), std::string()).has_value();
}

bool sendSupportMessage(const std::string& message, const std::optional<std::string>& email,
                        const std::optional<std::string>& category, const AppBundle& bundle,
                        const QuarryEnvironment& environment) {
    const auto service = SupportService::make(EmailConfig::endpoint(environment),
                                              InstallIdentity::current(environment));
    // Without a service the caller gets the same false as for a message that was not accepted.
    if (!service) return false;
    return service->sendSupport(message, appVersionString(bundle), osVersionString(), email,
                                category);
}

} // namespace quarry
