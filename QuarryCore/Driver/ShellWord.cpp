/*
 * Keeps a word of plain characters as it is and puts any other, the empty word included, in single
 * quotes.
 */
#include "QuarryCore/Driver/ShellWord.h"

namespace quarry {

std::string shellWord(std::string_view s) {
    bool plain = !s.empty();
    for (unsigned char c : s) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') ||
                          std::string_view("._-/:@%+=,").find(static_cast<char>(c)) !=
                              std::string_view::npos;
        if (!safe) {
            plain = false;
            break;
        }
    }
    if (plain) return std::string(s);
    std::string out = "'";
    for (char c : s) {
        // Nothing escapes inside single quotes, so the quoting closes, adds an escaped quote and
        // reopens.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    out += "'";
    return out;
}

} // namespace quarry
