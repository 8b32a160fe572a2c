/*
 * Merges two sets of variables into a new map and filters the result by name; both make overloads
 * end in the same filter.
 */
#include "QuarryEngine/Grok/GrokChildEnvironment.h"

#include <algorithm>
#include <array>

namespace quarry::GrokChildEnvironment {

bool isProductSecret(std::string_view name) {
    std::string upper(name);
    // Raises ASCII letters only, so the locale plays no part and quarry_x_api_key is treated like
    // its upper-case form.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    });
    if (!upper.starts_with("QUARRY_")) return false;
    static constexpr std::array<std::string_view, 6> words = {"TOKEN",    "KEY",        "SECRET",
                                                              "PASSWORD", "CREDENTIAL", "BEARER"};
    // A word counts anywhere in the name: QUARRY_KEYBOARD is removed as well, because it contains
    // KEY.
    return std::any_of(words.begin(), words.end(), [&](std::string_view word) {
        return upper.find(word) != std::string::npos;
    });
}

std::map<std::string, std::string> make(const std::map<std::string, std::string>& base,
                                        const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> env = base;
    for (const auto& [name, value] : extra) env[name] = value;
    // Has to follow the merge, or a name in `extra` could put a removed variable back.
    std::erase_if(env, [](const auto& entry) { return isProductSecret(entry.first); });
    return env;
}

std::map<std::string, std::string> make(const QuarryEnvironment& environment,
                                        const std::map<std::string, std::string>& extra) {
    const auto variables = environment.variables();
    return make(std::map<std::string, std::string>(variables.begin(), variables.end()), extra);
}

} // namespace quarry::GrokChildEnvironment
