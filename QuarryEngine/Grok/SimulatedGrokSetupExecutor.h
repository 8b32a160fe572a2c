#pragma once

#include <optional>
#include <vector>

#include "QuarryCore/Setup/SetupReadiness.h"
#include "QuarryEngine/Grok/GrokSetupExecuting.h"

namespace quarry {

// Replays scripted progress lines and the outcome of one readiness state, so that the set-up
// screen can be shown in every state without touching the machine.
class SimulatedGrokSetupExecutor : public GrokSetupExecuting {
public:
    explicit SimulatedGrokSetupExecutor(
        SetupReadiness state, std::optional<std::vector<SetupProgressLine>> scriptedLines = {});

    SetupReadiness state() const { return state_; }
    const std::vector<SetupProgressLine>& scriptedLines() const { return scriptedLines_; }
    static std::vector<SetupProgressLine> defaultScriptedLines();

    GrokInstallResult runInstall(const std::string& command, const ProgressCallback& onProgress,
                                 std::stop_token stop = {}) override;
    bool launchSignIn(const std::string& command) override;
    // Downloads nothing, so there is no digest to show.
    GrokInstallPreparation prepareInstall(const std::string& command) override;

private:
    SetupReadiness state_;
    std::vector<SetupProgressLine> scriptedLines_;
};

} // namespace quarry
