/*
 * Splits a command line into words in one pass with two quote flags, and quotes words so that they
 * survive such reading by a shell. The quoting writes a single quote with a backslash, which split
 * does not interpret, so split does not undo it for such words.
 */
#include "QuarryCore/Driver/ShellWords.h"

namespace quarry {

std::vector<std::string> ShellWords::split(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    // The started flag tells a quoted empty word from no word: a '' b gives three words, while two
    // blanks in a row add none.
    bool inSingle = false, inDouble = false, started = false;
    for (char c : line) {
        if (c == '\'' && !inDouble) {
            inSingle = !inSingle;
            started = true;
        } else if (c == '"' && !inSingle) {
            inDouble = !inDouble;
            started = true;
        } else if ((c == ' ' || c == '\t' || c == '\n') && !inSingle && !inDouble) {
            if (started) words.push_back(std::move(word));
            // The string was moved from, so it is cleared before the next word is collected.
            word.clear();
            started = false;
        } else {
            word += c;
            started = true;
        }
    }
    if (started) words.push_back(std::move(word));
    return words;
}

std::string ShellWords::quote(std::string_view s) {
    // An empty word needs quotes, or it would vanish from the line.
    bool plain = !s.empty();
    for (unsigned char c : s) {
        const bool safe =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            std::string_view("._-/:@%+=,").find(static_cast<char>(c)) != std::string_view::npos;
        if (!safe) {
            plain = false;
            break;
        }
    }
    if (plain) return std::string(s);
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += "'";
    return out;
}

std::string ShellWords::quoteAll(const std::vector<std::string>& words) {
    std::string line;
    for (const auto& w : words) {
        if (!line.empty()) line += ' ';
        line += '\'';
        for (char c : w) {
            if (c == '\'')
                line += "'\\''";
            else
                line += c;
        }
        line += '\'';
    }
    return line;
}

} // namespace quarry
