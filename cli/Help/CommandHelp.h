#pragma once

#include <string>
#include <string_view>

#include "cli/CommandEntry.h"

// The help a person reads, written from the command table: the grouped list of commands, one
// family's commands, and one command's synopsis, options and example.
namespace quarry::CommandHelp {

/// Every listed command, grouped, one line each, then how to ask about one.
std::string commandList();
/// The listed commands whose first word is `first`, one line each.
std::string familyHelp(std::string_view first);
/// One command: its synopsis, what it does, each option with its value and meaning, an example.
std::string commandHelp(const CommandEntry& row);

} // namespace quarry::CommandHelp
