#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quarry {

// The environment this process was started with, as it is at the moment of the call. The only
// code that reads the process's variables: everything else is handed a QuarryEnvironment, and
// the programs outside the product (the test doubles, the benchmarks) use this directly.
struct ProcessVariables {
    using Map = std::map<std::string, std::string, std::less<>>;

    // The value of one variable; none when it is not set (an empty value is a value).
    static std::optional<std::string> get(std::string_view name);
    // The same as the C library holds it, null when not set; valid until the variable changes.
    static const char* find(const char* name);
    // Every variable set, by name.
    static Map all();
    // The process's own block of NAME=value strings, for a child that inherits it unchanged.
    static char** block();
};

} // namespace quarry
