#pragma once

#include <span>

namespace quarry {

// The process's choice of mode, made before any Qt object exists.
struct AppEntry {
    // Some argument, the program path included, is exactly "--fire-due".
    static bool wantsFireDue(std::span<char* const> arguments);
};

} // namespace quarry
