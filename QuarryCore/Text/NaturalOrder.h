#pragma once

#include <string_view>

namespace quarry {

// Orders names as a person reads them: runs of digits compare by their value ("Monitor 2"
// before "Monitor 10"), letters without regard to ASCII case; names that differ only in case or
// leading zeros are then told apart so that the order is total.
struct NaturalOrder {
    // Negative, zero or positive as `a` comes before, with or after `b`.
    static int compare(std::string_view a, std::string_view b);
    static bool less(std::string_view a, std::string_view b) { return compare(a, b) < 0; }
};

} // namespace quarry
