#include "Quarry/App/AppEntry.h"

#include <string>
#include <string_view>

#include "Quarry/Platform/AppBuildVersion.h"
#include "QuarryEngine/Platform/ProgramBuild.h"

namespace quarry {

bool AppEntry::wantsFireDue(std::span<char* const> arguments) {
    for (const char* argument : arguments)
        if (argument && std::string_view(argument) == "--fire-due") return true;
    return false;
}

std::optional<int> AppEntry::answerInformation(std::span<char* const> arguments,
                                               std::ostream& out) {
    for (const char* argument : arguments.subspan(arguments.empty() ? 0 : 1)) {
        if (!argument) continue;
        const std::string_view word(argument);
        if (word == "--version") {
            out << "Quarry " << QUARRY_APP_VERSION << " (build " << ProgramBuild::identifier()
                << ")\n";
            return 0;
        }
        if (word == "--help") {
            out << "Usage: Quarry [--fire-due | --version | --help]\n"
                   "Find sales leads among public posts on X: the desktop app.\n\n"
                   "  --fire-due  run the monitors that are due once, without a window, and exit\n"
                   "  --version   print the version and build, and exit\n"
                   "  --help      print this help, and exit\n\n"
                   "The command line is quarryctl; see Quarry(1) and quarryctl(1).\n";
            return 0;
        }
    }
    return std::nullopt;
}

} // namespace quarry
