#pragma once

#include <optional>
#include <string>

#include "QuarryCore/Grok/GrokHealthSnapshot.h"
#include "QuarryCore/JSON/Record.h"

namespace quarry {

// The Grok call gate's answer; `reason` explains a refusal to the user.
struct GrokHealthGateDecision {
    bool allowed = false;
    std::optional<std::string> reason;
    GrokHealthSnapshot snapshot;

    bool operator==(const GrokHealthGateDecision&) const = default;
};
QY_RECORD(GrokHealthGateDecision, allowed, reason, snapshot)

} // namespace quarry
