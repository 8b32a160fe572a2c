#include "QuarryEngine/Support/QuarryctlCLILauncher.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Time/ZonesOnDemand.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Platform/Subprocess.h"

namespace quarry {
namespace fs = std::filesystem;

namespace {

constexpr const char* programName = "quarryctl";
constexpr const char* packageMarker = "QuarryCore/CMakeLists.txt";

bool isPackageFolder(const fs::path& folder) {
    return Files::exists(folder / packageMarker);
}

} // namespace

fs::path QuarryctlCLILauncher::binDirectory(const QuarryEnvironment& environment) {
    return QuarryPaths::homeDirectory(environment) / ".local" / "bin";
}

fs::path QuarryctlCLILauncher::launcherPath(const QuarryEnvironment& environment) {
    return binDirectory(environment) / programName;
}

fs::path QuarryctlCLILauncher::currentExecutable() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self;
}

std::optional<fs::path> QuarryctlCLILauncher::locateBundledBinary(const fs::path& appExecutable) {
    const fs::path folder = appExecutable.parent_path();
    for (const fs::path& candidate :
         {folder / programName, folder.parent_path() / "libexec" / "quarry" / programName}) {
        if (Files::isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<fs::path>
QuarryctlCLILauncher::locatePackageDirectory(const fs::path& appExecutable,
                                             const QuarryEnvironment& environment) {
    fs::path folder = appExecutable.parent_path();
    for (int looked = 0; looked < 8 && !folder.empty(); ++looked) {
        if (isPackageFolder(folder)) return folder;
        fs::path parent = folder.parent_path();
        if (parent == folder) break;
        folder = parent;
    }
    if (auto srcroot = environment.value("SRCROOT")) {
        fs::path candidate = fs::path(*srcroot) / ".." / "..";
        if (isPackageFolder(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<fs::path>
QuarryctlCLILauncher::locateDevelopmentBinary([[maybe_unused]] const fs::path& appExecutable,
                                              const QuarryEnvironment& environment) {
    if (auto named = environment.nonEmpty("QUARRYCTL_PATH")) {
        if (Files::isExecutableFile(*named)) return fs::path(*named);
    }
#ifdef NDEBUG
    // A release build never builds and installs whatever source tree happens to lie nearby.
    return std::nullopt;
#else
    auto package = locatePackageDirectory(appExecutable, environment);
    if (!package) return std::nullopt;
    const fs::path buildFolder = *package / "build" / "debug";
    Subprocess::Options build;
    build.executable = "/usr/bin/cmake";
    build.arguments = {"--build", buildFolder.string(), "--target", programName};
    build.workingDirectory = *package;
    Subprocess::RunOptions limits;
    limits.timeout = std::chrono::minutes(15);
    limits.maxCapturedBytes = 0;
    Subprocess::run(build, limits); // a failure shows as a missing program below
    fs::path candidate = buildFolder / "cli" / programName;
    if (Files::isExecutableFile(candidate)) return candidate;
    return std::nullopt;
#endif
}

bool QuarryctlCLILauncher::ensureInstalled(const QuarryEnvironment& environment,
                                           const fs::path& appExecutable) {
    auto source = locateBundledBinary(appExecutable);
    if (!source) source = locateDevelopmentBinary(appExecutable, environment);
    if (!source) return false;
    return install(*source, environment);
}

bool QuarryctlCLILauncher::install(const fs::path& source, const QuarryEnvironment& environment) {
    std::error_code ec;
    const fs::path bin = binDirectory(environment);
    fs::create_directories(bin, ec);
    if (ec) return false;
    if (!Files::copyAtomically(source, bin / programName, 0755)) return false;
    // The copy finds the time-zone module where an installed program keeps it, beside its bin
    // folder; a program run from its build tree finds its module there and needs no copy.
    const fs::path module = source.parent_path().parent_path() / zones::installedModulePath();
    if (Files::exists(module)) {
        const fs::path target = bin.parent_path() / zones::installedModulePath();
        fs::create_directories(target.parent_path(), ec);
        if (ec || !Files::copyAtomically(module, target, 0644)) return false;
    }
    return Files::isExecutableFile(bin / programName);
}

std::optional<std::string>
QuarryctlCLILauncher::installedLauncherPath(const QuarryEnvironment& environment) {
    const fs::path launcher = launcherPath(environment);
    if (!Files::isExecutableFile(launcher)) return std::nullopt;
    return launcher.string();
}

} // namespace quarry
