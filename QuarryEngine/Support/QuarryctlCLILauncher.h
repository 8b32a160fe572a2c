#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Environment/QuarryEnvironment.h"

namespace quarry {

// Puts a copy of the command-line program at ~/.local/bin/quarryctl, so that shells and agent
// hosts start it by one stable path. The copy is a regular file, mode 0755, replaced in one
// rename at every app launch. Where a package manager owns the app's prefix, nothing is copied:
// callers name the packaged program, and a copy an older build left behind is retired.
struct QuarryctlCLILauncher {
    // The file whose presence under a prefix says that a package manager owns that prefix
    // (installed with QUARRY_PACKAGE_MANAGER set).
    static constexpr const char* packageManagerMarker = "share/quarry/package-manager";
    // The user's home folder plus ".local/bin".
    static std::filesystem::path binDirectory(const QuarryEnvironment& environment);
    static std::filesystem::path launcherPath(const QuarryEnvironment& environment);

    // The running program (the app's executable by default).
    static std::filesystem::path currentExecutable();

    // The prefix of the program at `executable` (the folder above its bin folder) belongs to a
    // package manager: it is /usr, or it holds packageManagerMarker.
    static bool packageManaged(const std::filesystem::path& executable);

    // Finds the program to install beside the app executable, else a development build of it,
    // and installs it. True when an executable launcher is in place afterwards. In a prefix a
    // package manager owns, copies nothing and retires an older build's copies (retireCopies);
    // true when the packaged program is there. `notes` receives a line for each change made.
    static bool ensureInstalled(const QuarryEnvironment& environment,
                                const std::filesystem::path& appExecutable = currentExecutable(),
                                std::vector<std::string>* notes = nullptr);
    // The program callers name: the packaged one beside a package-managed app, else the
    // launcher; when it is there, not a folder, and executable.
    static std::optional<std::string>
    installedLauncherPath(const QuarryEnvironment& environment,
                          const std::filesystem::path& appExecutable = currentExecutable());

    // Replaces a launcher an older build copied to ~/.local/bin with a link to `packaged` (so
    // that a timer or agent that names it still starts the packaged program) and removes the
    // time-zone modules copied beside it. Only files this product wrote are touched: a launcher
    // that is not an ELF program of quarryctl's, a link, or a module that is not ours stays.
    static std::vector<std::string> retireCopies(const QuarryEnvironment& environment,
                                                 const std::filesystem::path& packaged);

    // The program that ships with the app: beside its executable, else in the product's
    // libexec folder (libexec/quarry beside the executable's bin folder).
    static std::optional<std::filesystem::path>
    locateBundledBinary(const std::filesystem::path& appExecutable);
    // QUARRYCTL_PATH when it names an executable; in debug builds, else a build of the source
    // checkout found above the app or through SRCROOT.
    static std::optional<std::filesystem::path>
    locateDevelopmentBinary(const std::filesystem::path& appExecutable,
                            const QuarryEnvironment& environment);
    // The checkout (the folder holding QuarryCore/CMakeLists.txt) among the app's folder and its
    // 7 nearest parents, else SRCROOT/../..
    static std::optional<std::filesystem::path>
    locatePackageDirectory(const std::filesystem::path& appExecutable,
                           const QuarryEnvironment& environment);

    // Copies the source over the launcher path through a temporary file and one rename: the
    // old launcher stays whole until the new one replaces it, and a symbolic link there is
    // replaced rather than followed.
    static bool install(const std::filesystem::path& source, const QuarryEnvironment& environment);
};

} // namespace quarry
