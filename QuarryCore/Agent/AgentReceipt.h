#pragma once

#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// One piece of work a tool call recorded. `observedAt` is carried as text, never parsed.
struct AgentReceipt {
    std::string kind;
    std::string id;
    std::string summary;
    std::optional<std::string> fingerprint;
    std::optional<std::string> observedAt;
    bool operator==(const AgentReceipt&) const = default;
};
QY_RECORD(AgentReceipt, kind, id, summary, fingerprint, observedAt)

} // namespace quarry
