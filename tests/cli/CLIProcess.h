#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "QuarryEngine/Platform/Subprocess.h"

namespace quarry::testing {

// What one run of the real quarryctl gave.
struct CLIRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the real program with `words`, in this process's environment (a TemporaryHome sets HOME
// and QUARRY_HOME) plus `extra`; standard input from `input`, else /dev/null.
inline CLIRun runQuarryctl(const std::vector<std::string>& words,
                           const std::map<std::string, std::string>& extra = {},
                           std::optional<std::string> input = std::nullopt,
                           std::chrono::seconds timeout = std::chrono::seconds(120)) {
    Subprocess::Options options;
    options.executable = QUARRYCTL_PATH;
    options.arguments = words;
    auto environment = Subprocess::currentEnvironment();
    for (const auto& [name, value] : extra) environment[name] = value;
    options.environment = environment;
    Subprocess::RunOptions run;
    run.input = std::move(input);
    run.timeout = timeout;
    auto result = Subprocess::run(options, run);
    CLIRun out;
    out.status = result.exit.exitCode.value_or(-1);
    out.out = std::move(result.standardOutput);
    out.err = std::move(result.standardError);
    return out;
}

// The text cut at every line feed; a last line without one is kept, no empty line is added.
inline std::vector<std::string> outputLines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

} // namespace quarry::testing
