/*
 * Puts the quarryctl command where the user's shell can find it and says where it is.
 * ensureInstalled takes one of two ways, chosen by packageManaged. When a package manager owns the
 * program, nothing is copied and retireCopies clears away what older builds left in the home
 * folder. Otherwise a binary is located, first near the app and then through the development
 * lookup, and install copies it under ~/.local with its time-zone module. installedLauncherPath
 * makes the same choice, so both must keep agreeing on which program counts as installed.
 */
#include "QuarryEngine/Support/QuarryctlCLILauncher.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>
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
// A folder holding this file is taken for the root of the source package.
constexpr const char* packageMarker = "QuarryCore/CMakeLists.txt";

bool isPackageFolder(const fs::path& folder) {
    return Files::exists(folder / packageMarker);
}

// A regular file (not a link) that is an ELF object holding `signature`: only what this product
// built carries both.
bool isOurBuild(const fs::path& file, std::string_view signature) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a launcher already replaced by a link is not
    // taken for an old copy again.
    if (!fs::is_regular_file(fs::symlink_status(file, ec))) return false;
    const auto read = Files::read(file);
    return read.ok() &&
           read.bytes.starts_with("\x7f"
                                  "ELF") &&
           read.bytes.find(signature) != std::string::npos;
}

// Strings every build of quarryctl and of the zone module holds.
constexpr std::string_view programSignature = "schema://qry/mcp-hello";
constexpr std::string_view moduleSignature = "quarry_zone_named";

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
    // An empty path stands for failure, and packageManaged answers false for it.
    return ec ? fs::path() : self;
}

std::optional<fs::path> QuarryctlCLILauncher::locateBundledBinary(const fs::path& appExecutable) {
    const fs::path folder = appExecutable.parent_path();
    // For /opt/q/bin/app this tries /opt/q/bin/quarryctl, then /opt/q/libexec/quarry/quarryctl;
    // the first executable one wins.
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
    // Climbs at most eight folders, starting with the executable's own. From /a/b/app it looks in
    // /a/b, /a and /, where the parent equals the folder itself and the climb ends.
    for (int looked = 0; looked < 8 && !folder.empty(); ++looked) {
        if (isPackageFolder(folder)) return folder;
        fs::path parent = folder.parent_path();
        if (parent == folder) break;
        folder = parent;
    }
    if (auto srcroot = environment.value("SRCROOT")) {
        // Two levels above SRCROOT: /w/apps/mac leads to /w. The path is returned with its dots
        // still in it.
        fs::path candidate = fs::path(*srcroot) / ".." / "..";
        if (isPackageFolder(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<fs::path>
QuarryctlCLILauncher::locateDevelopmentBinary([[maybe_unused]] const fs::path& appExecutable,
                                              const QuarryEnvironment& environment) {
    // An explicitly named program goes before any build; when it is not executable the lookup
    // carries on as if it were unset.
    if (auto named = environment.nonEmpty("QUARRYCTL_PATH")) {
        if (Files::isExecutableFile(*named)) return fs::path(*named);
    }
#ifdef NDEBUG
    // A release build never builds and installs whatever source tree happens to lie nearby.
    return std::nullopt;
#else
    auto package = locatePackageDirectory(appExecutable, environment);
    if (!package) return std::nullopt;
    // The build folder must have been configured already, since only cmake's build step is run
    // here.
    const fs::path buildFolder = *package / "build" / "debug";
    Subprocess::Options build;
    build.executable = "/usr/bin/cmake";
    build.arguments = {"--build", buildFolder.string(), "--target", programName};
    build.workingDirectory = *package;
    Subprocess::RunOptions limits;
    // The caller waits for the build, so it is given a bound.
    limits.timeout = std::chrono::minutes(15);
    limits.maxCapturedBytes = 0;
    Subprocess::run(build, limits); // a failure shows as a missing program below
    fs::path candidate = buildFolder / "cli" / programName;
    if (Files::isExecutableFile(candidate)) return candidate;
    return std::nullopt;
#endif
}

bool QuarryctlCLILauncher::packageManaged(const fs::path& executable) {
    if (executable.empty()) return false;
    // The prefix is two levels above the program: /usr/bin/app gives /usr, which counts as
    // packaged at once, while /opt/q/bin/app gives /opt/q, which needs the marker file.
    const fs::path prefix = executable.parent_path().parent_path();
    return prefix == "/usr" || Files::exists(prefix / packageManagerMarker);
}

std::vector<std::string> QuarryctlCLILauncher::retireCopies(const QuarryEnvironment& environment,
                                                            const fs::path& packaged) {
    std::vector<std::string> notes;
    std::error_code ec;
    const fs::path launcher = launcherPath(environment);
    // Only a copy recognised as this product's build is replaced, so a user's own script or link
    // of that name stays.
    if (isOurBuild(launcher, programSignature)) {
        // The link is made beside it and renamed over it, so the name is never missing.
        const fs::path link =
            launcher.parent_path() / (".quarryctl-link-" + std::to_string(::getpid()));
        // A link left by an earlier process with the same id would make create_symlink fail, so it
        // is cleared first.
        fs::remove(link, ec);
        fs::create_symlink(packaged, link, ec);
        if (!ec) fs::rename(link, launcher, ec);
        if (ec) {
            fs::remove(link, ec);
            notes.push_back("the quarryctl an older build copied to " + launcher.string() +
                            " could not be replaced: " + ec.message());
        } else {
            notes.push_back("replaced the quarryctl an older build copied to " + launcher.string() +
                            " with a link to " + packaged.string());
        }
    }
    const fs::path lib = binDirectory(environment).parent_path() / "lib" / "quarry";
    const fs::path module = fs::path(zones::installedModulePath()).filename();
    bool removed = false;
    // Both the folder itself and its modules subfolder are searched, as a copy may lie in either.
    for (const fs::path& folder : {lib, lib / "modules"}) {
        if (!isOurBuild(folder / module, moduleSignature)) continue;
        // remove returns false when nothing was deleted, so a note is written only for a file that
        // really went.
        if (fs::remove(folder / module, ec)) {
            removed = true;
            notes.push_back("removed the time-zone module an older build copied to " +
                            (folder / module).string());
        }
    }
    // Their folders go too once empty (remove leaves a folder that holds anything).
    if (removed) {
        // The inner folder goes first, because lib is not empty while it stands.
        fs::remove(lib / "modules", ec);
        fs::remove(lib, ec);
    }
    return notes;
}

bool QuarryctlCLILauncher::ensureInstalled(const QuarryEnvironment& environment,
                                           const fs::path& appExecutable,
                                           std::vector<std::string>* notes) {
    // A packaged program is used where it lies. The result tells only whether it was found; how
    // the clean-up went is told through the notes, which are written on this path alone and may be
    // null.
    if (packageManaged(appExecutable)) {
        const auto packaged = locateBundledBinary(appExecutable);
        if (!packaged) return false;
        auto retired = retireCopies(environment, *packaged);
        if (notes) notes->insert(notes->end(), retired.begin(), retired.end());
        return true;
    }
    auto source = locateBundledBinary(appExecutable);
    // Comes second because in a debug build it may run a whole cmake build.
    if (!source) source = locateDevelopmentBinary(appExecutable, environment);
    if (!source) return false;
    return install(*source, environment);
}

bool QuarryctlCLILauncher::install(const fs::path& source, const QuarryEnvironment& environment) {
    std::error_code ec;
    const fs::path bin = binDirectory(environment);
    // An existing folder is no error here, so installing again over an earlier copy works.
    fs::create_directories(bin, ec);
    if (ec) return false;
    if (!Files::copyAtomically(source, bin / programName, 0755)) return false;
    // The copy finds the time-zone module where an installed program keeps it, beside its bin
    // folder; a program run from its build tree finds its module there and needs no copy.
    const fs::path module = source.parent_path().parent_path() / zones::installedModulePath();
    if (Files::exists(module)) {
        // Keeps the same relative place under ~/.local as under the source's prefix, so the copied
        // program finds the module the way the original does.
        const fs::path target = bin.parent_path() / zones::installedModulePath();
        fs::create_directories(target.parent_path(), ec);
        // The module is data to be loaded, not run, hence 0644 where the program gets 0755.
        if (ec || !Files::copyAtomically(module, target, 0644)) return false;
    }
    return Files::isExecutableFile(bin / programName);
}

std::optional<std::string>
QuarryctlCLILauncher::installedLauncherPath(const QuarryEnvironment& environment,
                                            const fs::path& appExecutable) {
    // For a packaged program the answer is its own path, never the link that retireCopies may have
    // left in the home folder.
    if (packageManaged(appExecutable)) {
        const auto packaged = locateBundledBinary(appExecutable);
        if (!packaged) return std::nullopt;
        return packaged->string();
    }
    const fs::path launcher = launcherPath(environment);
    // A launcher that exists but cannot be executed counts as not installed.
    if (!Files::isExecutableFile(launcher)) return std::nullopt;
    return launcher.string();
}

} // namespace quarry
