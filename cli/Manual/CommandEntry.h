#pragma once

#include <string_view>
#include <vector>

namespace quarry {

// One command as completion and the manual page describe it: its words, what follows them,
// what it does, the options it reads and what its first free word names.
struct CommandEntry {
    // What the first word after the command words names, for completion.
    enum class Argument { none, monitorId, file, choice };

    std::string_view words;    // "monitor run"
    std::string_view synopsis; // "<monitor-id> [--resume] [--json]"
    std::string_view summary;
    std::vector<std::string_view> options; // without their dashes
    Argument argument = Argument::none;
    std::vector<std::string_view> choices; // the words an `Argument::choice` may be
};

} // namespace quarry
