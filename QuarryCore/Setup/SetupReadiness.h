#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Setup/ToolProbeRecord.h"

namespace quarry {

// Whether the user's Grok CLI can be used yet.
QY_ENUM(SetupReadiness, (missing, "missing"), (installing, "installing"),
        (authUnknown, "authUnknown"), (authRequired, "authRequired"), (ready, "ready"),
        (probeFailed, "probeFailed"))

struct SetupReadinessRules {
    // The snake_case token of the set-up simulator for each case.
    static std::string_view simulatorToken(SetupReadiness r);
    // Trimmed and lower-cased, then one of the accepted tokens; none for any other text.
    static std::optional<SetupReadiness> fromSimulatorToken(std::string_view token);
    static bool isReady(SetupReadiness r) { return r == SetupReadiness::ready; }
    static bool isBlocking(SetupReadiness r) { return r != SetupReadiness::ready; }
    // By the status case alone; a ready probe counts only when the sign-in was really probed.
    static SetupReadiness fromProbe(const ToolProbeRecord& probe, bool authProbed);
    // The verdict a failed operation's code implies; none for codes outside set-up.
    static std::optional<SetupReadiness> fromErrorCode(std::string_view code);
    static const std::set<std::string, std::less<>>& setupClassErrorCodes();
    static bool isSetupClass(const ErrorEnvelope& error);
};

} // namespace quarry
