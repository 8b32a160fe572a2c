/*
 * Plays a Grok install without running any command: the command strings and the stop token are
 * ignored. runInstall() replays the scripted lines to the callback, then lets the readiness state
 * given at construction decide between success and a GROK_RUN_FAILED envelope. Sign-in reports
 * success at once, and preparation returns a default value.
 */
#include "QuarryEngine/Grok/SimulatedGrokSetupExecutor.h"

namespace quarry {

// Only an absent script selects the default lines; an empty list is kept and replays nothing.
SimulatedGrokSetupExecutor::SimulatedGrokSetupExecutor(
    SetupReadiness state, std::optional<std::vector<SetupProgressLine>> scriptedLines)
    : state_(state),
      scriptedLines_(scriptedLines ? std::move(*scriptedLines) : defaultScriptedLines()) {}

std::vector<SetupProgressLine> SimulatedGrokSetupExecutor::defaultScriptedLines() {
    using Stream = SetupProgressLine::Stream;
    return {
        {Stream::status, "Downloading\u2026"},
        {Stream::standardOutput, "Fetching install.sh (simulated)"},
        {Stream::status, "Installing\u2026"},
        {Stream::standardOutput, "Installed grok to ~/.local/bin (simulated)"},
    };
}

GrokInstallResult SimulatedGrokSetupExecutor::runInstall(const std::string&,
                                                         const ProgressCallback& onProgress,
                                                         std::stop_token) {
    for (const auto& line : scriptedLines_)
        if (onProgress) onProgress(line);
    // The state is looked at after the replay, so a failing run has already reported every
    // scripted line, including "Installed grok" from the default script.
    switch (state_) {
    case SetupReadiness::missing:
        return GrokInstallResult::failure(ErrorEnvelope::fromCatalog(
            "GROK_RUN_FAILED", "Simulated install failed; grok was not installed."));
    case SetupReadiness::probeFailed:
        return GrokInstallResult::failure(ErrorEnvelope::fromCatalog(
            "GROK_RUN_FAILED", "Simulated install completed but grok --version failed."));
    case SetupReadiness::installing:
    case SetupReadiness::authUnknown:
    case SetupReadiness::authRequired:
    case SetupReadiness::ready:
        break;
    }
    // Reached only on success, so neither failure shows this closing line.
    if (onProgress) onProgress(SetupProgressLine::status("Install finished (simulated)."));
    return GrokInstallResult::success();
}

bool SimulatedGrokSetupExecutor::launchSignIn(const std::string&) {
    return true;
}

GrokInstallPreparation SimulatedGrokSetupExecutor::prepareInstall(const std::string&) {
    return {};
}

} // namespace quarry
