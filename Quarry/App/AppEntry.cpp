/*
 * Reads the process's arguments to decide how the program should run. Two predicates look for a
 * mode switch anywhere in the list, and answerInformation handles the switches that only print
 * text. Nothing is kept between calls, and unknown arguments are passed over.
 */
#include "Quarry/App/AppEntry.h"

#include <string>
#include <string_view>

#include "Quarry/Platform/AppBuildVersion.h"
#include "QuarryEngine/Platform/ProgramBuild.h"

namespace quarry {

namespace {

bool hasSwitch(std::span<char* const> arguments, std::string_view name) {
    // The whole argument has to match, so "--fire-due=1" does not count. Null is tested first
    // because a string_view cannot be made from a null pointer.
    for (const char* argument : arguments)
        if (argument && std::string_view(argument) == name) return true;
    return false;
}

} // namespace

bool AppEntry::wantsFireDue(std::span<char* const> arguments) {
    return hasSwitch(arguments, "--fire-due");
}

bool AppEntry::wantsNoticeRelay(std::span<char* const> arguments) {
    return hasSwitch(arguments, "--notice-relay");
}

std::optional<int> AppEntry::answerInformation(std::span<char* const> arguments,
                                               std::ostream& out) {
    // Skips the program name. An empty list takes offset 0, as subspan(1) would be out of range.
    for (const char* argument : arguments.subspan(arguments.empty() ? 0 : 1)) {
        if (!argument) continue;
        const std::string_view word(argument);
        // The first information switch wins: "--help --version" prints only the help.
        if (word == "--version") {
            out << "Quarry " << QUARRY_APP_VERSION << " (build " << ProgramBuild::identifier()
                << ")\n";
            return 0;
        }
        if (word == "--help") {
            out << "Usage: Quarry [--fire-due | --notice-relay | --version | --help]\n"
                   "Find sales leads among public posts on X: the desktop app.\n\n"
                   "  --fire-due      run the monitors that are due once, without a window, and "
                   "exit\n"
                   "  --notice-relay  keep the background runs' notices openable (started by "
                   "the session bus)\n"
                   "  --version       print the version and build, and exit\n"
                   "  --help          print this help, and exit\n\n"
                   "The command line is quarryctl; see Quarry(1) and quarryctl(1).\n";
            return 0;
        }
    }
    // No value means nothing was printed, unlike 0, which means answered.
    return std::nullopt;
}

} // namespace quarry
