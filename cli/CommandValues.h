#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/CommandEntry.h"

// The values the command line's options take, checked before a command runs: a value a command
// would not store or use as given is refused with what is accepted, and a value that is mapped
// on purpose ("hourly") is said.
namespace quarry::CommandValues {

struct Check {
    // The first refusal: "--hour 25 is not accepted (0 to 23)".
    std::optional<std::string> refusal;
    // What a person is told about values taken other than as written.
    std::vector<std::string> notes;
};

/// The words the option `name` of `row` takes, as a refusal lists them ("list, triage,
/// digest"); none for an option whose value is free or a number.
std::optional<std::string> acceptedWords(const CommandEntry& row, std::string_view name);

/// Checks the values of the options in `words` (those after the row's own words).
Check check(const CommandEntry& row, const std::vector<std::string>& words);

} // namespace quarry::CommandValues
