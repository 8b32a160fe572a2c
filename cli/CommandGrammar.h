#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CommandEntry.h"
#include "cli/Options.h"

// How the command line's words are read before any command runs: the options every command
// takes, which row the words name, whether they ask for help, and which options a row refuses.
namespace quarry::CommandGrammar {

using Words = std::vector<std::string>;

/// The options any command takes, before its words too ("--json monitor list").
bool isGlobalOption(std::string_view word);
/// `arguments` with the global options that stand before the first command word moved after
/// the words, so that each command reads them as its own.
Words withGlobalsAfterCommand(const Words& arguments);

/// "--help" or "-h", anywhere.
bool isHelpWord(std::string_view word);
bool asksForHelp(const Words& words);
Words withoutHelpWords(const Words& words);

/// The row (listed, hidden or only described) whose words are the longest run of leading
/// `words`, and how many words it took; a null row when even the first word names none.
struct Match {
    const CommandEntry* row = nullptr;
    std::size_t used = 0;
};
Match longestRow(const Words& words);

/// Whether `first` begins any row's words ("grok" does, though no row is "grok" alone).
bool beginsACommand(std::string_view first);
/// The listed second words after `first` ("monitor" gives "list", "get", ...).
std::vector<std::string_view> listedAfter(std::string_view first);

/// The closest of `candidates` to `word` when it is close enough to be a slip, else empty.
std::string nearest(std::string_view word, const std::vector<std::string_view>& candidates);

/// The first option in `words` (those after the row's own) that `row` does not read: its name
/// without dashes. None when every option is one it reads, or the row reads any.
std::optional<std::string> unknownOption(const CommandEntry& row, const Words& words);
/// Whether `given` names the option `name` ("fromName" and "from-name" do).
bool sameOption(std::string_view given, std::string_view name);
/// Whether `row` reads the option `name` (a camel-case form counts as its hyphenated one).
bool readsOption(const CommandEntry& row, std::string_view name);

/// "-x", "-n": a word of one dash and a letter, which no command reads (only "-h" is help).
bool isShortOption(std::string_view word);

/// How many free words `row` takes after its own, given the words' `options` (a form such as
/// "monitor run list <id>" takes more than the row alone). None: any number.
std::optional<std::size_t> mostFreeWords(const CommandEntry& row, const Options& options);

/// The refusal of `words` (those after the row's own) for a word no command reads: a short
/// option, a free word past those the row takes, an option of one value given twice.
std::optional<std::string> strayWord(const CommandEntry& row, const Words& words);

} // namespace quarry::CommandGrammar
