#pragma once

#include <cstdint>
#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// The measured size of one agent tool's result.
struct ToolPayloadSample {
    // "monitor_feed", "lead_inbox", "context", ...
    std::string tool;
    // Which variant of the result, such as "default_cards".
    std::string label;
    // Bytes of the result's shared JSON text; 0 when it cannot be encoded.
    std::int64_t bytes;
    std::int64_t estimatedTokens;

    // A quarter of the bytes, rounded down, but at least 1.
    static constexpr std::int64_t estimateTokens(std::int64_t bytes) {
        return bytes / 4 < 1 ? 1 : bytes / 4;
    }
    static ToolPayloadSample measured(std::string tool, std::string label, std::int64_t bytes) {
        return {std::move(tool), std::move(label), bytes, estimateTokens(bytes)};
    }

    bool operator==(const ToolPayloadSample&) const = default;
};
QY_RECORD(ToolPayloadSample, tool, label, bytes, estimatedTokens)

} // namespace quarry
