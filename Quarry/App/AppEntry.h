#pragma once

#include <optional>
#include <ostream>
#include <span>

namespace quarry {

// The process's choice of mode, made before any Qt object exists.
struct AppEntry {
    // Some argument, the program path included, is exactly "--fire-due".
    static bool wantsFireDue(std::span<char* const> arguments);
    // Some argument is exactly "--notice-relay": the windowless relay the session bus starts.
    static bool wantsNoticeRelay(std::span<char* const> arguments);
    // For --version or --help (after the program path), prints the answer to `out` and gives
    // the exit status: both answer without a display, as a package's tools and users expect.
    static std::optional<int> answerInformation(std::span<char* const> arguments,
                                                std::ostream& out);
};

} // namespace quarry
