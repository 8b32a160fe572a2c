#pragma once

#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "QuarryCore/Driver/DriverManifest.h"
#include "QuarryCore/Driver/GrokDefaults.h"
#include "QuarryEngine/Grok/GrokSetupExecuting.h"

namespace quarry {

// Installs the Grok CLI and starts its sign-in for the set-up screen, through a live or a
// simulated executor.
class GrokSetupRunner {
public:
    // Names a readiness state: the set-up is then rehearsed instead of run.
    static constexpr std::string_view simulatorEnvKey = "QUARRY_SETUP_SIM";
    // The address of the Grok CLI's install script (https; http only to this machine).
    static constexpr std::string_view installScriptURLEnvKey = "QUARRY_GROK_INSTALL_URL";
    // When set, a downloaded install script whose SHA-256 differs is refused.
    static constexpr std::string_view installScriptSHA256EnvKey = "QUARRY_GROK_INSTALL_SHA256";

    GrokSetupRunner(std::shared_ptr<GrokSetupExecuting> executor,
                    std::optional<std::string> installCommand,
                    std::optional<std::string> signInCommand,
                    const std::map<std::string, std::string>& environment);

    const std::shared_ptr<GrokSetupExecuting>& executor() const { return executor_; }
    const std::string& installCommand() const { return installCommand_; }
    const std::string& signInCommand() const { return signInCommand_; }
    // What the consent sheet shows, unchanged.
    const std::string& consentInstallCommand() const { return installCommand_; }
    const std::string& consentSignInCommand() const { return signInCommand_; }

    // Before consent: fetches the install script so that its SHA-256 can be shown beside the
    // command; nothing runs.
    GrokInstallPreparation prepareInstall();
    // After consent: one install, its progress reported from any thread.
    GrokInstallResult installGrok(const GrokSetupExecuting::ProgressCallback& onProgress,
                                  std::stop_token stop = {});
    bool launchSignIn();

    // The manifest's install command, else the command between the first two backticks of its
    // install hint, else the built-in download of the install script at `fallbackScriptURL`.
    static std::string
    canonicalInstallCommand(const DriverManifest& manifest,
                            std::string_view fallbackScriptURL = GrokDefaults::installScriptURL);

private:
    std::shared_ptr<GrokSetupExecuting> executor_;
    std::string installCommand_;
    std::string signInCommand_;
};

} // namespace quarry
