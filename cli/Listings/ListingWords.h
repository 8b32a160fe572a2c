#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/JSON/Timestamp.h"

namespace quarry {

// The short words listings are written in: ages, counts, joined names.
struct ListingWords {
    /// How long before `now` `at` was: "40s", "12m", "3h", "5d", "2y"; "-" when absent.
    static std::string age(const std::optional<Timestamp>& at, Timestamp now);
    /// "5d ago"; `absent` when there is no time ("- ago" reads as nothing).
    static std::string ago(const std::optional<Timestamp>& at, Timestamp now,
                           std::string_view absent = "unknown");
    /// A count or "-" when absent.
    static std::string count(const std::optional<std::int64_t>& value);
    /// The words joined by ", "; "-" when there are none.
    static std::string joined(const std::vector<std::string>& words);
};

} // namespace quarry
