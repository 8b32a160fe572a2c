#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quarry {

// How one external command ended. The two outputs are named for what they hold (`stdout` and
// `stderr` are macros of the C library).
struct CommandResult {
    // Everything the child wrote, as UTF-8 with every invalid sequence replaced by U+FFFD.
    std::string standardOutput;
    std::string standardError;
    // Its exit status, or the signal that ended it; absent when it was stopped or never ran.
    std::optional<std::int32_t> exitCode;
    bool timedOut = false;
    bool cancelled = false;
    // Why nothing ran; when present the outputs are empty and the flags false.
    std::optional<std::string> launchError;

    static CommandResult notLaunched(std::string why) {
        CommandResult r;
        r.launchError = std::move(why);
        return r;
    }

    bool operator==(const CommandResult&) const = default;
};

} // namespace quarry
