/*
 * Answers what the running app knows of its own installation from compiled-in version values and
 * the /proc file system. Finding quarryctl starts from the executable's path, so without that path
 * there is no quarryctl either. macAppVersionInfo works on whichever bundle it is given and checks
 * each entry's type, so a missing or mistyped one falls back instead of throwing.
 */
#include "Quarry/Platform/AppBundle.h"

#include <system_error>

#include "Quarry/Platform/AppBuildVersion.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/ProgramBuild.h"

namespace quarry {

namespace {

class RunningAppBundle : public AppBundle {
public:
    boost::json::object info() const override {
        boost::json::object entries;
        entries["CFBundleShortVersionString"] = QUARRY_APP_VERSION;
        entries["CFBundleVersion"] = std::string(ProgramBuild::identifier());
        return entries;
    }

    std::optional<std::filesystem::path> executablePath() const override {
        std::error_code ec;
        // The error_code overload reports a failed read through ec rather than throwing, so a
        // system without /proc ends in none.
        auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec || path.empty()) return std::nullopt;
        return path;
    }

    std::optional<std::filesystem::path> bundledQuarryctl() const override {
        const auto executable = executablePath();
        if (!executable) return std::nullopt;
        // Installed: bin/Quarry beside bin/quarryctl. Built: Quarry/Quarry beside cli/quarryctl.
        for (const auto& candidate :
             {executable->parent_path() / "quarryctl",
              executable->parent_path().parent_path() / "cli" / "quarryctl"}) {
            // The installed place is tried first: from /opt/q/bin/Quarry the tries are
            // /opt/q/bin/quarryctl, then /opt/q/cli/quarryctl.
            if (Files::isExecutableFile(candidate)) return candidate;
        }
        return std::nullopt;
    }
};

std::optional<std::string> stringEntry(const boost::json::object& info, const char* key) {
    const auto* value = info.if_contains(key);
    if (!value || !value->is_string()) return std::nullopt;
    return std::string(value->as_string());
}

} // namespace

const AppBundle& AppBundle::main() {
    static const RunningAppBundle bundle;
    return bundle;
}

AppVersionInfo macAppVersionInfo(const AppBundle& bundle) {
    const auto info = bundle.info();
    return {AppClientKind::macApp, stringEntry(info, "CFBundleShortVersionString").value_or("0"),
            stringEntry(info, "CFBundleVersion"), "bundle"};
}

} // namespace quarry
