#include "QuarryCore/Platform/ProcessVariables.h"

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace quarry {

std::optional<std::string> ProcessVariables::get(std::string_view name) {
    const std::string key(name);
    const char* value = std::getenv(key.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

const char* ProcessVariables::find(const char* name) {
    return std::getenv(name);
}

ProcessVariables::Map ProcessVariables::all() {
    Map out;
    for (char** entry = environ; entry && *entry; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        if (!equals || equals == *entry) continue;
        // The first of two entries with one name wins, as a lookup by name finds it.
        out.emplace(std::string(*entry, static_cast<std::size_t>(equals - *entry)), equals + 1);
    }
    return out;
}

char** ProcessVariables::block() {
    return environ;
}

} // namespace quarry
