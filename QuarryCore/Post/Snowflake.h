#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "QuarryCore/JSON/Timestamp.h"

// Arithmetic on X post ids, whose upper bits are the post's time in milliseconds since
// `epochMs`.
namespace quarry::Snowflake {

inline constexpr std::int64_t epochMs = 1288834974657;

// The time of an id in milliseconds since 1970; absent for text that is not a signed 64-bit
// decimal.
std::optional<std::int64_t> timestampMs(std::string_view id);

// The smallest id a post made at `moment` can have; "0" outside the range ids can express.
std::string lowerBoundId(Timestamp moment);

// Whether `candidate` is a newer id than `other`, compared as decimal text (longer is newer).
bool isNewer(std::string_view candidate, const std::optional<std::string>& other);

} // namespace quarry::Snowflake
