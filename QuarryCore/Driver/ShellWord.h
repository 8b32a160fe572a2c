#pragma once

#include <string>
#include <string_view>

namespace quarry {

// `s` as one word of a POSIX shell command line: unchanged when the shell reads it as itself,
// else in single quotes. Text put into a command line this way never adds words or commands.
std::string shellWord(std::string_view s);

} // namespace quarry
