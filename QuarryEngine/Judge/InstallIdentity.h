#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "QuarryCore/Environment/QuarryEnvironment.h"

namespace quarry {

// The installation's stable random identifier, sent with every judge batch and reply request:
// QUARRY_INSTALL_ID when valid, else the support folder's "install-id" file when valid, else a
// new "inst_" + 32 lower-case hex digits written there atomically. Processes sharing a support
// folder therefore present the same value.
struct InstallIdentity {
    // Computed on first use, once per process (safe from any thread), from the environment of
    // that first call: an installation has one identity, so later environments change nothing.
    // Never empty.
    static const std::string& current(const QuarryEnvironment& environment);

    // The computation `current` runs once, reading and writing the support folder afresh.
    static std::string resolve(const QuarryEnvironment& environment);

    // The trimmed text when it is 8 to 128 characters of A-Z, a-z, 0-9, ".", "_" and "-".
    static std::optional<std::string> sanitize(std::string_view text);

    // "inst_" followed by a new random UUID's 32 hex digits, lower-case, without dashes.
    static std::string generate();
};

} // namespace quarry
