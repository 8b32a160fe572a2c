/*
 * Falls through from the environment to the account's entry to a fixed path, so the password
 * database is read only when needed.
 */
#include "QuarryEngine/Platform/LoginShell.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace quarry {

std::string LoginShell::defaultPath(const QuarryEnvironment& environment) {
    if (auto shell = environment.nonEmpty("SHELL")) return *shell;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // Success with a null result means no entry; the string lives in buffer, so it is copied out.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_shell && *found->pw_shell)
        return found->pw_shell;
    return "/bin/sh";
}

} // namespace quarry
