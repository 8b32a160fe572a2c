#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "QuarryCore/Environment/QuarryEnvironment.h"

namespace quarry {

// Puts a copy of the command-line program at ~/.local/bin/quarryctl, so that shells and agent
// hosts start it by one stable path. The copy is a regular file, mode 0755, replaced in one
// rename at every app launch.
struct QuarryctlCLILauncher {
    // The user's home folder plus ".local/bin".
    static std::filesystem::path binDirectory(const QuarryEnvironment& environment);
    static std::filesystem::path launcherPath(const QuarryEnvironment& environment);

    // The running program (the app's executable by default).
    static std::filesystem::path currentExecutable();

    // Finds the program to install beside the app executable, else a development build of it,
    // and installs it. True when an executable launcher is in place afterwards.
    static bool ensureInstalled(const QuarryEnvironment& environment,
                                const std::filesystem::path& appExecutable = currentExecutable());
    // The launcher's path when it is there, not a folder, and executable.
    static std::optional<std::string> installedLauncherPath(const QuarryEnvironment& environment);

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
