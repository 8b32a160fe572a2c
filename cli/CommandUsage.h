#pragma once

#include <string_view>

namespace quarry {

// A command's lines in the usage text: its words, the synopsis after them and the summary in
// the second column, then any further lines as they are shown.
struct CommandUsage {
    // Joined to the words by a space; one that starts with "|" goes on the last word's
    // alternatives ("voice get|update").
    std::string_view synopsis;
    std::string_view summary;
    // Whole lines, their indentation included, each after a line feed.
    std::string_view continued = {};
    // The words of the command whose lines these follow; empty: the table's own order.
    std::string_view after = {};
};

} // namespace quarry
