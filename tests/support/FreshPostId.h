#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace quarry::testing {

// A snowflake post id minted `secondsAgo` before now, so that a run's window accepts it.
inline std::string freshPostId(std::int64_t secondsAgo) {
    const std::int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count() -
                            secondsAgo * 1000;
    return std::to_string((ms - 1288834974657LL) << 22);
}

} // namespace quarry::testing
