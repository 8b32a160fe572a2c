#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/Manual/CommandEntry.h"

namespace quarry {

// Every command of quarryctl, once: the completion scripts and the manual page are written
// from it. A command added to the dispatch table gets its row here too.
struct CommandCatalog {
    static const std::vector<CommandEntry>& entries();

    /// The first command words, in the catalogue's order, each once.
    static std::vector<std::string_view> commands();
    /// The second words after `command`, in order; empty for a one-word command.
    static std::vector<std::string_view> subcommands(std::string_view command);
    /// The entry of exactly these words, or null.
    static const CommandEntry* find(std::string_view words);
};

} // namespace quarry
