#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Grok/GrokSessionRecord.h"
#include "QuarryCore/JSON/Record.h"

namespace quarry {

// A listing of saved sessions, most recently used first. Only `make` sorts: a decoded listing
// keeps the order of its array.
struct GrokSessionsJSON {
    std::optional<std::string> contextId;
    std::vector<GrokSessionRecord> sessions;

    // Sorts by `lastUsedAt`, later first; sessions used at the same instant keep their order.
    static GrokSessionsJSON make(std::optional<std::string> contextId,
                                 std::vector<GrokSessionRecord> sessions);

    bool operator==(const GrokSessionsJSON& other) const;
};
QY_RECORD(GrokSessionsJSON, contextId, sessions)

} // namespace quarry
