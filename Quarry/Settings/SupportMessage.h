#pragma once

#include <optional>
#include <string>

#include "Quarry/Platform/AppBundle.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"

namespace quarry {

// Sends the user's message to the maker's support service with the app and system versions;
// whether the service accepted it. False without a request when no service address is set.
// Blocks for the exchange: run it off the main thread.
// Whether a support service address is set, so that messages and reports can be sent at all.
bool supportServiceConfigured(const QuarryEnvironment& environment);

bool sendSupportMessage(const std::string& message, const std::optional<std::string>& email,
                        const std::optional<std::string>& category, const AppBundle& bundle,
                        const QuarryEnvironment& environment);

} // namespace quarry
