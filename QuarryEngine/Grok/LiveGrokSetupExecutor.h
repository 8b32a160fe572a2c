#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryEngine/Grok/GrokSetupExecuting.h"

namespace quarry {

// Installs the Grok CLI through the user's login shell ("-lc") and starts its sign-in there.
// An install command that pipes a download into a shell is not run that way: the script is
// downloaded to a private file first (its SHA-256 shown, and checked against a pinned one when
// set) and that file is run, within a time limit.
class LiveGrokSetupExecutor : public GrokSetupExecuting {
public:
    struct Options {
        // Absent: the login shell of `environment`.
        std::optional<std::string> shellPath;
        // The digest a downloaded install script must have, as the setting gives it; a value
        // that is not a SHA-256 refuses every download.
        std::optional<std::string> pinnedSHA256;
        // The whole install; past it the install's process group is stopped.
        std::chrono::milliseconds installTimeout = std::chrono::minutes(15);
        std::chrono::milliseconds downloadTimeout = std::chrono::minutes(2);
        // What the installer and the sign-in are given, less the product's secrets.
        QuarryEnvironment environment;
    };

    explicit LiveGrokSetupExecutor(QuarryEnvironment environment,
                                   std::optional<std::string> shellPath = std::nullopt);
    explicit LiveGrokSetupExecutor(Options options);

    const std::string& shellPath() const { return shellPath_; }

    GrokInstallResult runInstall(const std::string& command, const ProgressCallback& onProgress,
                                 std::stop_token stop = {}) override;
    bool launchSignIn(const std::string& command) override;
    GrokInstallPreparation prepareInstall(const std::string& command) override;

    // A "GROK_RUN_FAILED" envelope whose message ends, after a line feed, with the last 500
    // characters of the trimmed output tail; never a manual step.
    static ErrorEnvelope runFailedEnvelope(const std::string& message, std::string_view tail);
    // The text cut at line feeds and carriage returns, pieces of only blanks dropped.
    static std::vector<std::string> splitLines(std::string_view text);

    static constexpr std::size_t tailLines = 40;
    static constexpr std::size_t tailCharacters = 500;

    struct PreparedScript;
    struct State;

private:
    std::string shellPath_;
    Options options_;
    // Shared by copies, so that the script shown at consent is the one that runs.
    std::shared_ptr<State> state_;
};

} // namespace quarry
