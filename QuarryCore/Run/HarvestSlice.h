#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// A post-id range whose search call failed; a later run retries it.
struct HarvestSlice {
    std::string sinceId;
    // Absent for a range open towards the newest posts.
    std::optional<std::string> maxId;
    Timestamp failedAt;
    std::int64_t attempts;

    // A new slice has failed at least once; decoding keeps whatever count was stored.
    static HarvestSlice make(std::string sinceId, std::optional<std::string> maxId,
                             Timestamp failedAt, std::int64_t attempts) {
        return {std::move(sinceId), std::move(maxId), failedAt, attempts < 1 ? 1 : attempts};
    }

    bool operator==(const HarvestSlice&) const = default;
};
QY_RECORD(HarvestSlice, sinceId, maxId, failedAt, attempts)

} // namespace quarry

template <> struct std::hash<quarry::HarvestSlice> {
    std::size_t operator()(const quarry::HarvestSlice& s) const noexcept {
        std::size_t h = std::hash<std::string>{}(s.sinceId);
        auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        mix(s.maxId ? std::hash<std::string>{}(*s.maxId) : 0x5bd1e995U);
        mix(std::hash<bool>{}(s.maxId.has_value()));
        mix(std::hash<std::int64_t>{}(s.failedAt.microsecondsSince1970()));
        mix(std::hash<std::int64_t>{}(s.attempts));
        return h;
    }
};
