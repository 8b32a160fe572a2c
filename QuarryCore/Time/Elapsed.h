#pragma once

#include <chrono>
#include <cstdint>

namespace quarry {

// Whole milliseconds on the monotonic clock since `start`, as the timing log lines give them.
inline std::int64_t millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

} // namespace quarry
