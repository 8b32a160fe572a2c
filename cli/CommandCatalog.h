#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CommandEntry.h"

namespace quarry {

// Every command of quarryctl, once, in one table: dispatch, the usage text, the completion
// scripts and the manual page are all read from it.
struct CommandCatalog {
    using Words = CommandHandler::Words;

    /// Every row, the hidden ones included.
    static std::span<const CommandEntry> rows();
    /// The rows that are listed, in the table's order.
    static const std::vector<CommandEntry>& entries();

    /// The first command words, in the catalogue's order, each once.
    static std::vector<std::string_view> commands();
    /// The second words after `command`, in order; empty for a one-word command.
    static std::vector<std::string_view> subcommands(std::string_view command);
    /// The listed entry of exactly these words, or null.
    static const CommandEntry* find(std::string_view words);

    /// The row that runs `arguments` at `stage`: the row of their first two words, else of the
    /// first word alone; null when no row of that stage has them.
    static const CommandEntry* handlerRow(const Words& arguments, CommandHandler::Stage stage);
    /// Runs `arguments` when a row of `stage` has them, handing it the words after its own;
    /// none otherwise. `backend` is null before the stores are opened; `environment` is the
    /// program's.
    static std::optional<int> run(const Words& arguments, CommandHandler::Stage stage,
                                  const QuarryBackend* backend,
                                  const QuarryEnvironment& environment);

    /// The usage text: a title line, then each command's lines (no final line feed).
    static const std::string& usageText();
};

} // namespace quarry
