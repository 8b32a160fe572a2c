#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "cli/Replay/ReplayError.h"

namespace quarry {

// The folder a developer replay writes into, as both replays choose and make it.
struct ReplayRoot {
    // The given folder made absolute against the working folder; otherwise as written.
    static std::filesystem::path asGiven(const std::filesystem::path& folder);
    // The system's temporary directory plus `prefix` and a new upper-case UUID.
    static std::filesystem::path fresh(const std::string& prefix);
    // Creates the folder and its missing parents; the file system's complaint when it cannot.
    static Result<void, ReplayError> create(const std::filesystem::path& folder);
};

} // namespace quarry
