#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/Driver/DriverManifest.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryCore/Setup/ToolCensus.h"
#include "QuarryCore/Setup/ToolProbeRecord.h"
#include "QuarryEngine/Grok/CommandRunner.h"
#include "QuarryEngine/Grok/ShellResolver.h"

namespace quarry {

// Finds an agent CLI described by a driver manifest (login shell, known and common folders, the
// Spotlight index), reads its version and, when asked, runs its smoke test; the answer is one
// probe record. Holds no mutable state; nothing fails outward.
class CLIDetector {
public:
    struct Options {
        std::shared_ptr<CommandRunner> commandRunner;
        // Absent: one on the same runner, this shell and folder, 5 seconds, `interactive`.
        std::optional<ShellResolver> resolver;
        // The world the detector looks in when `shellPath` or `home` is absent.
        QuarryEnvironment environment;
        // Absent: the login shell of `environment`.
        std::optional<std::string> shellPath;
        // Absent: the home folder of `environment`.
        std::optional<std::string> home;
        std::chrono::milliseconds detectTimeout{8000};
        std::chrono::milliseconds smokeTimeout{60000};
        std::optional<std::string> workingDirectory;
        bool interactive = false;
        std::vector<std::string> commonBinDirs = defaultCommonBinDirs();
        // The file-index query tool; absent on systems without one, and then finds nothing.
        std::string spotlightTool = "/usr/bin/mdfind";
    };

    explicit CLIDetector(Options options);

    static std::vector<std::string> defaultCommonBinDirs();
    // setup.bins when not empty, else invoke.command, else none.
    static std::vector<std::string> bins(const DriverManifest& manifest);

    ToolProbeRecord
    probe(const DriverManifest& manifest, const std::string& model,
          const std::optional<std::map<std::string, ShellResolver::Resolution>>& resolutions,
          Timestamp now, bool smoke) const;
    // Every headless-CLI manifest, all bins resolved in one shell run.
    std::vector<ToolProbeRecord> probeAll(const std::vector<DriverManifest>& manifests,
                                          const std::map<std::string, std::string>& models,
                                          Timestamp now, bool smoke) const;
    // The paths an outside agent reported. Only an absolute path to an existing regular
    // executable file that neither its group nor others may write is run, and always directly.
    std::vector<ToolProbeRecord> ingestCensus(const ToolCensus& census,
                                              const std::vector<DriverManifest>& manifests,
                                              const std::map<std::string, std::string>& models,
                                              Timestamp now, bool smoke) const;

    // The one absolute executable an alias points at, from what `command -v` printed: the
    // "aliased to " form, and `alias name='target'` (bash) or `alias name=target` (zsh).
    static std::optional<std::string> barePathAliasTarget(std::string_view commandV);
    // A census path that may be run (see ingestCensus).
    static bool isTrustedExecutable(const std::string& path);

    // Runs the words as the invocation says: the path in place of the first word, or the whole
    // line, every word quoted, in an interactive login shell.
    CommandResult runResolved(const std::vector<std::string>& words,
                              const ToolInvocation& invocation,
                              std::chrono::milliseconds timeout) const;
    std::optional<std::string> detectVersion(const DriverManifest& manifest,
                                             const ToolInvocation& invocation) const;
    ModelSetupStatus smokeClassify(const DriverManifest& manifest, const std::string& model,
                                   const ToolInvocation& invocation,
                                   const std::string& version) const;
    std::optional<std::string> probeKnownPaths(const DriverManifest& manifest) const;
    std::optional<std::string> spotlightResolve(const DriverManifest& manifest) const;

private:
    static std::string versionFailure(const DriverManifest& manifest);

    std::shared_ptr<CommandRunner> commandRunner_;
    // Before the resolver, which is made on it.
    std::string shellPath_;
    ShellResolver resolver_;
    std::string home_;
    std::chrono::milliseconds detectTimeout_;
    std::chrono::milliseconds smokeTimeout_;
    std::optional<std::string> workingDirectory_;
    std::vector<std::string> commonBinDirs_;
    std::string spotlightTool_;
};

} // namespace quarry
