#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryEngine/Grok/GrokInstallResult.h"
#include "QuarryEngine/Grok/SetupProgressLine.h"

namespace quarry {

// What the consent sheet may show beside the install command before anything runs.
struct GrokInstallPreparation {
    // The address of the install script the command downloads, when it downloads one.
    std::optional<std::string> scriptURL;
    // The SHA-256 (64 lower-case hexadecimal digits) of the downloaded script.
    std::optional<std::string> scriptSHA256;
    // Why the install cannot go ahead (download failed, digest refused); nothing ran.
    std::optional<ErrorEnvelope> error;

    bool operator==(const GrokInstallPreparation&) const = default;
};

// Runs the Grok CLI's install and starts its sign-in, for real or as a rehearsal.
class GrokSetupExecuting {
public:
    // May be called from any thread, and from two at once.
    using ProgressCallback = std::function<void(const SetupProgressLine&)>;

    virtual ~GrokSetupExecuting() = default;

    // Runs the install command, reporting progress lines, until it ends; a stop request ends
    // it early.
    virtual GrokInstallResult runInstall(const std::string& command,
                                         const ProgressCallback& onProgress,
                                         std::stop_token stop = {}) = 0;
    // Starts the sign-in command without waiting for it; false when it could not be started.
    virtual bool launchSignIn(const std::string& command) = 0;
    // Fetches what the install command would run, so that consent can show its digest;
    // nothing is run.
    virtual GrokInstallPreparation prepareInstall(const std::string& command) = 0;
};

} // namespace quarry
