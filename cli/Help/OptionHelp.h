#pragma once

#include <span>
#include <string_view>

namespace quarry {

// What one option of the command line takes and means, the same in every command that reads it.
struct OptionHelp {
    std::string_view name;  // without its dashes
    std::string_view value; // what follows it ("<n>", "daily|twice_daily|..."); empty for a flag
    std::string_view meaning;

    /// Every option a command shows, in name order.
    static std::span<const OptionHelp> all();
    /// The row of `name`, or null.
    static const OptionHelp* find(std::string_view name);
};

} // namespace quarry
