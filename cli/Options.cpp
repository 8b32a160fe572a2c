/*
 * Sorts the words of one command into positionals, option values and flags in a single pass from
 * left to right, then answers lookups on the result. The constructor does all the parsing; the
 * lookups only read what it stored. Keys stay as they were typed, while repeats are detected on
 * the hyphenated spelling. Nothing is refused here: a repeated option is only noted in `repeated`
 * for the caller to act on.
 */
#include "cli/Options.h"

#include <algorithm>

#include "QuarryCore/Text/Text.h"

namespace quarry {

namespace {

// A lone "--" counts too, but "-5" does not, so a negative number can be a positional or an
// option's value.
bool startsWithDashes(const std::string& word) {
    return word.size() >= 2 && word[0] == '-' && word[1] == '-';
}

// "fromName" → "from-name": the two spellings of one option.
std::string hyphenated(std::string_view name) {
    // Only ASCII capitals change, so a name already hyphenated comes back as it was.
    std::string out;
    for (char c : name) {
        if (c >= 'A' && c <= 'Z') {
            out += '-';
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

// Without its name here, a flag would take the next plain word as its value: "--json search" would
// lose "search" from the positionals.
const std::set<std::string, std::less<>>& Options::booleanFlags() {
    static const std::set<std::string, std::less<>> names{"json",
                                                          "full",
                                                          "fresh",
                                                          "cold",
                                                          "reset",
                                                          "refresh",
                                                          "authority",
                                                          "auto-fix",
                                                          "supersede",
                                                          "resume",
                                                          "make-default",
                                                          "no-render",
                                                          "inactive",
                                                          "unseen-only",
                                                          "include-hidden",
                                                          "clear-operators",
                                                          "dry-run",
                                                          "m3",
                                                          "m6",
                                                          "m12",
                                                          "compare",
                                                          "quiet",
                                                          "no-open",
                                                          "from-draft",
                                                          "verbose",
                                                          "adaptive",
                                                          "yes"};
    return names;
}

const std::set<std::string, std::less<>>& Options::repeatable() {
    static const std::set<std::string, std::less<>> names{"issue-code"};
    return names;
}

Options::Options(const std::vector<std::string>& words) {
    std::set<std::string, std::less<>> valued;
    // A second value of a repeatable option joins the first; of any other, it is noted.
    const auto store = [&](const std::string& name, std::string value) {
        // Compared in hyphenated form, so "--fromName a --from-name b" counts as one option given
        // twice.
        auto plain = hyphenated(name);
        const bool again = !valued.insert(plain).second;
        // "--issue-code a --issue-code b" becomes "a,b", which listValue cuts apart again.
        if (again && repeatable().count(plain) != 0) {
            values[name] += "," + value;
            return;
        }
        // The search keeps a name given three times from being listed twice.
        if (again && std::find(repeated.begin(), repeated.end(), plain) == repeated.end())
            repeated.push_back(std::move(plain));
        values.insert_or_assign(name, std::move(value));
    };
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto& word = words[i];
        if (!startsWithDashes(word)) {
            positionals.push_back(word);
            continue;
        }
        const std::string body = word.substr(2);
        // The cut is at the first "=", so "--query=a=b" stores "a=b" and "--limit=" stores an
        // empty value. This form is tested before the flag names, so it makes a value even of a
        // boolean name.
        if (const auto eq = body.find('='); eq != std::string::npos) {
            store(body.substr(0, eq), body.substr(eq + 1));
            continue;
        }
        const bool last = i + 1 == words.size();
        // `last` must be tested before words[i + 1] is read, or the index would run past the end.
        // In "--limit --json" both become flags; a value that itself starts with "--" needs the
        // "=" form.
        if (booleanFlags().count(body) != 0 || last || startsWithDashes(words[i + 1])) {
            flags.insert(body);
            continue;
        }
        store(body, words[i + 1]);
        // Skips the word just stored, which would otherwise be read again as a positional.
        ++i;
    }
}

std::optional<std::string> Options::value(std::string_view key) const {
    const auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> Options::value(std::initializer_list<std::string_view> keys) const {
    for (const auto key : keys) {
        // Tests presence, not content: an empty value under an earlier key still wins.
        if (auto found = value(key)) return found;
    }
    return std::nullopt;
}

std::vector<std::string> Options::listValue(std::string_view key) const {
    std::vector<std::string> pieces;
    const auto raw = value(key);
    if (!raw) return pieces;
    std::size_t start = 0;
    // `start` may equal the size after a final comma: for "a, ,b," the pieces are "a", " ", "b"
    // and "", and only "a" and "b" are kept.
    while (start <= raw->size()) {
        const auto comma = raw->find(',', start);
        const auto end = comma == std::string::npos ? raw->size() : comma;
        auto piece =
            Text::trimWhitespaceAndNewlines(std::string_view(*raw).substr(start, end - start));
        if (!piece.empty()) pieces.emplace_back(piece);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return pieces;
}

std::optional<std::string> Options::positionalOr(std::string_view key) const {
    // A positional wins even when the option was given as well.
    if (!positionals.empty()) return positionals.front();
    return value(key);
}

} // namespace quarry
