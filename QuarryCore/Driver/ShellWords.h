#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarry {

// Command lines as a simple POSIX shell reads them: split into words, and words quoted back.
struct ShellWords {
    // Blanks, tabs and line feeds outside quotes separate words; single and double quotes group
    // (each is an ordinary character inside the other) and are dropped; a quoted empty string is
    // a word; backslashes have no meaning; an unclosed quote runs to the end.
    static std::vector<std::string> split(std::string_view line);
    // `s` as one word: unchanged when the shell reads it as itself, else in single quotes.
    static std::string quote(std::string_view s);
    // Every word in single quotes (a single quote written '\''), joined by blanks.
    static std::string quoteAll(const std::vector<std::string>& words);
};

// `s` as one word of a POSIX shell command line: unchanged when the shell reads it as itself,
// else in single quotes. Text put into a command line this way never adds words or commands.
inline std::string shellWord(std::string_view s) {
    return ShellWords::quote(s);
}

} // namespace quarry
