#pragma once

#include <optional>
#include <string>

namespace quarry {

// The outcome of one write of the lead store file.
struct LeadStoreWriteResult {
    bool persisted = false;
    std::optional<std::string> errorMessage;
    std::optional<std::string> errorCode;

    static LeadStoreWriteResult success() { return LeadStoreWriteResult{true, {}, {}}; }

    bool operator==(const LeadStoreWriteResult&) const = default;
};

} // namespace quarry
