#include "Quarry/App/AppEntry.h"

#include <string_view>

namespace quarry {

bool AppEntry::wantsFireDue(std::span<char* const> arguments) {
    for (const char* argument : arguments)
        if (argument && std::string_view(argument) == "--fire-due") return true;
    return false;
}

} // namespace quarry
