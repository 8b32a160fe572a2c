#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "cli/CommandHandler.h"
#include "cli/CommandUsage.h"

namespace quarry {

// One command of quarryctl, written once: its words, what follows them, what it does, the
// options it reads and what its first free word names (for completion and the manual page), its
// lines in the usage text, and what runs it.
struct CommandEntry {
    // What the first word after the command words names, for completion.
    enum class Argument { none, monitorId, file, choice };

    std::string_view words;    // "monitor run"
    std::string_view synopsis; // "<monitor-id> [--resume] [--json]"
    std::string_view summary;
    std::string_view options; // the option names it reads, without their dashes, space-separated
    Argument argument = Argument::none;
    std::string_view choices; // the words an `Argument::choice` may be, space-separated
    // None for a command the usage text leaves out.
    std::optional<CommandUsage> usage = std::nullopt;
    // Dispatched, but listed nowhere: no completion, no manual page entry.
    bool hidden = false;
    // Empty for a sub-command that the handler of its first word dispatches ("email smtp").
    CommandHandler handler = {};
    // Further option names it reads but does not show (aliases, older spellings); a name's
    // camel-case form ("fromName") is always accepted beside it.
    std::string_view accepts = {};
    // One whole command line that a person could type, shown by its help.
    std::string_view example = {};
    // Reads options no list can name (a family's handler that hands its words on): its words
    // are not checked against `options`.
    bool openOptions = false;

    /// The words of a space-separated list ("json full" gives "json", "full").
    static std::vector<std::string_view> wordsOf(std::string_view list) {
        std::vector<std::string_view> out;
        while (!list.empty()) {
            const auto space = list.find(' ');
            if (space != 0) out.push_back(list.substr(0, space));
            if (space == std::string_view::npos) break;
            list.remove_prefix(space + 1);
        }
        return out;
    }
};

} // namespace quarry
