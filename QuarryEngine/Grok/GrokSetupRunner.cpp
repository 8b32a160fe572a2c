/*
 * Settles in the constructor which install and sign-in commands are used and which executor
 * carries them out; the later calls only hand the stored commands to it. Consent, preparation and
 * install therefore all work with the same text. Explicit arguments win over environment settings,
 * and those win over built-in values.
 */
#include "QuarryEngine/Grok/GrokSetupRunner.h"

#include "QuarryCore/Driver/GrokDefaults.h"
#include "QuarryCore/Setup/SetupReadiness.h"
#include "QuarryEngine/Grok/LiveGrokSetupExecutor.h"
#include "QuarryEngine/Grok/SimulatedGrokSetupExecutor.h"

namespace quarry {
namespace {

// Only spaces and tabs are removed, so line breaks stay; text made up of blanks gives an empty
// string.
std::string trimBlanks(std::string_view s) {
    auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    auto last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

// A variable that is set but holds only spaces or tabs counts as not set.
std::optional<std::string> setting(const std::map<std::string, std::string>& environment,
                                   std::string_view key) {
    auto it = environment.find(std::string(key));
    if (it == environment.end()) return std::nullopt;
    auto value = trimBlanks(it->second);
    if (value.empty()) return std::nullopt;
    return value;
}

GrokDefaults::Addresses addresses(const std::map<std::string, std::string>& environment) {
    GrokDefaults::Addresses a;
    if (auto url = setting(environment, GrokSetupRunner::installScriptURLEnvKey))
        a.installScriptURL = *url;
    return a;
}

} // namespace

GrokSetupRunner::GrokSetupRunner(std::shared_ptr<GrokSetupExecuting> executor,
                                 std::optional<std::string> installCommand,
                                 std::optional<std::string> signInCommand,
                                 const std::map<std::string, std::string>& environment) {
    const auto manifest = GrokDefaults::grokManifest(addresses(environment));
    // A command passed in is used as it is, even when empty; the manifest matters only when there
    // is none.
    installCommand_ =
        installCommand ? std::move(*installCommand)
                       : canonicalInstallCommand(manifest, addresses(environment).installScriptURL);
    signInCommand_ = signInCommand ? std::move(*signInCommand) : "grok";
    if (executor) {
        executor_ = std::move(executor);
        return;
    }
    // The token is passed on untrimmed. One that names no state falls through to the live
    // executor, so an install then really runs.
    if (auto it = environment.find(std::string(simulatorEnvKey)); it != environment.end())
        if (auto state = SetupReadinessRules::fromSimulatorToken(it->second)) {
            executor_ = std::make_shared<SimulatedGrokSetupExecutor>(*state);
            return;
        }
    LiveGrokSetupExecutor::Options options;
    // The digest setting and the executor's environment both come from the map passed in, not from
    // the process environment.
    options.pinnedSHA256 = setting(environment, installScriptSHA256EnvKey);
    options.environment =
        QuarryEnvironment(QuarryEnvironment::Variables(environment.begin(), environment.end()));
    executor_ = std::make_shared<LiveGrokSetupExecutor>(std::move(options));
}

GrokInstallPreparation GrokSetupRunner::prepareInstall() {
    return executor_->prepareInstall(installCommand_);
}

GrokInstallResult
GrokSetupRunner::installGrok(const GrokSetupExecuting::ProgressCallback& onProgress,
                             std::stop_token stop) {
    return executor_->runInstall(installCommand_, onProgress, std::move(stop));
}

bool GrokSetupRunner::launchSignIn() {
    return executor_->launchSignIn(signInCommand_);
}

// Each source is tried only when the one before it gives no text after trimming, so a blank
// install command falls back to the hint.
std::string GrokSetupRunner::canonicalInstallCommand(const DriverManifest& manifest,
                                                     std::string_view fallbackScriptURL) {
    if (manifest.setup) {
        if (manifest.setup->installCommand) {
            auto command = trimBlanks(*manifest.setup->installCommand);
            if (!command.empty()) return command;
        }
        if (const auto& hint = manifest.setup->installHint) {
            auto open = hint->find('`');
            if (open != std::string::npos) {
                auto close = hint->find('`', open + 1);
                if (close != std::string::npos) {
                    // In the hint "Run `ls -a` now" the backticks are at 4 and 10, so the 5
                    // characters from index 5 on are taken.
                    auto command =
                        trimBlanks(std::string_view(*hint).substr(open + 1, close - open - 1));
                    if (!command.empty()) return command;
                }
            }
        }
    }
    GrokDefaults::Addresses fallback;
    fallback.installScriptURL = std::string(fallbackScriptURL);
    return GrokDefaults::installCommand(fallback);
}

} // namespace quarry
