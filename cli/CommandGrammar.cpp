#include "cli/CommandGrammar.h"

#include <algorithm>

#include "cli/CommandCatalog.h"

namespace quarry::CommandGrammar {

namespace {

bool isOptionWord(std::string_view word) {
    return word.size() >= 2 && word[0] == '-' && word[1] == '-';
}

// "fromName" → "from-name"; a name without capitals stands as it is.
std::string hyphenated(std::string_view name) {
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

bool listed(std::string_view list, std::string_view name) {
    for (const auto word : CommandEntry::wordsOf(list))
        if (word == name) return true;
    return false;
}

// Edits between two words, a swap of neighbours counting as one.
std::size_t distance(std::string_view a, std::string_view b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

} // namespace

bool isGlobalOption(std::string_view word) {
    return word == "--json" || word == "--quiet" || word == "--verbose";
}

Words withGlobalsAfterCommand(const Words& arguments) {
    std::size_t lead = 0;
    while (lead < arguments.size() && isGlobalOption(arguments[lead])) ++lead;
    if (lead == 0) return arguments;
    Words out(arguments.begin() + static_cast<std::ptrdiff_t>(lead), arguments.end());
    out.insert(out.end(), arguments.begin(), arguments.begin() + static_cast<std::ptrdiff_t>(lead));
    return out;
}

bool isHelpWord(std::string_view word) {
    return word == "--help" || word == "-h";
}

bool asksForHelp(const Words& words) {
    return std::any_of(words.begin(), words.end(),
                       [](const std::string& word) { return isHelpWord(word); });
}

Words withoutHelpWords(const Words& words) {
    Words out;
    for (const auto& word : words)
        if (!isHelpWord(word)) out.push_back(word);
    return out;
}

Match longestRow(const Words& words) {
    Match best;
    std::string joined;
    for (std::size_t used = 1; used <= std::min<std::size_t>(words.size(), 3); ++used) {
        // "--version" is a row of its own; an option after the first word ends the words.
        if (used > 1 && isOptionWord(words[used - 1])) break;
        if (used > 1) joined += ' ';
        joined += words[used - 1];
        for (const auto& row : CommandCatalog::rows())
            if (row.words == joined) best = Match{&row, used};
    }
    return best;
}

bool beginsACommand(std::string_view first) {
    for (const auto& row : CommandCatalog::rows()) {
        const auto head = row.words.substr(0, row.words.find(' '));
        if (head == first) return true;
    }
    return false;
}

std::vector<std::string_view> listedAfter(std::string_view first) {
    return CommandCatalog::subcommands(first);
}

std::string nearest(std::string_view word, const std::vector<std::string_view>& candidates) {
    std::string_view best;
    std::size_t bestDistance = 0;
    for (const auto candidate : candidates) {
        auto d = distance(word, candidate);
        // A word cut short is a slip too ("--lim" for "--limit").
        if (word.size() >= 3 && candidate.starts_with(word)) d = std::min<std::size_t>(d, 1);
        if (best.empty() || d < bestDistance) {
            best = candidate;
            bestDistance = d;
        }
    }
    const std::size_t allowed = std::max<std::size_t>(2, word.size() / 3);
    if (best.empty() || bestDistance > allowed) return {};
    return std::string(best);
}

bool sameOption(std::string_view given, std::string_view name) {
    return given == name || hyphenated(given) == name;
}

bool readsOption(const CommandEntry& row, std::string_view name) {
    const auto plain = hyphenated(name);
    if (isGlobalOption("--" + plain)) return true;
    return listed(row.options, plain) || listed(row.accepts, plain) || listed(row.accepts, name);
}

std::optional<std::string> unknownOption(const CommandEntry& row, const Words& words) {
    if (row.openOptions) return std::nullopt;
    // In the order given: the first slip is the one named.
    for (const auto& word : words) {
        if (!isOptionWord(word)) continue;
        auto name = word.substr(2);
        if (const auto eq = name.find('='); eq != std::string::npos) name.resize(eq);
        if (name.empty()) continue;
        if (!readsOption(row, name)) return name;
    }
    return std::nullopt;
}

} // namespace quarry::CommandGrammar
