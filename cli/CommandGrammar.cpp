/*
 * Matches typed words against the catalogue's rows and words the complaint when they do not fit.
 * `longestRow` finds the row and how many words name it; `strayWord` and `unknownOption` then
 * judge the words after those, the first by the free-word limits kept here, the second by the
 * option names in the row. Both return an empty optional when they find nothing to object to, and
 * stop at the first slip. `nearest` picks a suggestion for a mistyped word. Nothing here runs a
 * command or prints, and no state is kept between calls.
 */
#include "cli/CommandGrammar.h"

#include <algorithm>

#include "cli/CommandCatalog.h"
#include "cli/Options.h"

namespace quarry::CommandGrammar {

namespace {

// A bare "--" passes as well; `unknownOption` skips it later because no name follows the dashes.
bool isOptionWord(std::string_view word) {
    return word.size() >= 2 && word[0] == '-' && word[1] == '-';
}

// "fromName" → "from-name"; a name without capitals stands as it is.
std::string hyphenated(std::string_view name) {
    // Each capital gets its own hyphen, the first letter included: "postURL" becomes "post-u-r-l"
    // and "Limit" becomes "-limit". Only plain camel case therefore meets a hyphenated name in the
    // table.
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

// Compares whole words, so "tag" is not found in a list that has only "filter-tag".
bool listed(std::string_view list, std::string_view name) {
    for (const auto word : CommandEntry::wordsOf(list))
        if (word == name) return true;
    return false;
}

// Edits between two words, a swap of neighbours counting as one.
std::size_t distance(std::string_view a, std::string_view b) {
    // d[i][j] is the cost of turning the first i bytes of `a` into the first j bytes of `b`. The
    // extra row and column stand for the empty prefix, which costs one edit per byte, so empty
    // words need no special case.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The three choices are to drop a byte of `a`, to insert one of `b`, or to replace
            // one, which is free when the two are equal.
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // The swap looks two cells back, hence the test that both indexes are above 1. It
            // makes "lsit" one edit from "list", where two replacements would cost 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// Stands for "no limit" in `freeWordRows`; `mostFreeWords` turns it into an empty optional, so it
// never reaches a message as a number.
constexpr std::size_t many = static_cast<std::size_t>(-1);

// The free words of each row that takes any, as its help shows them; a row not listed takes
// none. `forms` change the count for a first word that names a form ("list=2": "list <id>")
// or for an option's value ("action:undo=2": "--action undo <post-id> <contact-id>").
struct FreeWords {
    // Must equal the `words` of the catalogue row exactly; `mostFreeWords` finds the entry by that
    // comparison.
    std::string_view words;
    // The limit when none of `forms` applies.
    std::size_t most;
    // Tried from left to right, and the first that applies decides. The count is a single digit or
    // "*" for no limit, since only one character of a number is read.
    std::string_view forms = {};
};

// A count from a form includes the word that names the form: with "get=2", "leads account get
// @someone" uses both words, "get" and the handle. "note=*" leaves the words after "note"
// unlimited, while "leads account" with any other first word falls back to 1.
constexpr FreeWords freeWordRows[] = {
    {"doctor explain", 1},
    {"audit", 1},
    {"search", 1},
    {"monitor draft", many},
    {"monitor create", 2},
    {"monitor create-many", 1},
    {"monitor get", 1},
    {"monitor update", 1},
    {"monitor delete", 1},
    {"monitor run", 1, "list=2"},
    {"monitor run list", 1},
    {"monitor eval", 2},
    {"monitor feed", 1},
    {"monitor seen", many},
    {"monitor star", 1},
    {"monitor hide", 1},
    {"monitor unhide", 1},
    {"monitor post", many},
    {"monitor operators", 1},
    {"monitor schedule", 1},
    {"monitor launchd", 1},
    {"monitor audit preview", 1},
    {"monitor fix safe", 1},
    {"monitor validate", 1},
    {"store import", 1},
    {"leads show", 1},
    {"leads update", many},
    {"leads archive", many},
    {"leads unarchive", many},
    {"leads tag", many},
    {"leads replied", 1},
    {"leads account", 1, "list=1 get=2 tag=2 note=*"},
    {"identity set", 1},
    {"voice bootstrap", 1},
    {"reply draft", 1},
    {"reply commit", 1, "undo=2 action:undo=2"},
    {"contact history", 1},
    {"contact undo", 1},
    {"run start", 1},
    {"run get", 1},
    {"run cancel", 1},
    {"run result", 1},
    {"run schedule", 1},
    {"grok ask", 1},
    {"grok forget", 1},
    {"grok economy", 1},
    {"grok x-api-mode", 1},
    {"credentials x-api", 1, "set=2"},
    {"credentials llm", 1, "set=2"},
    {"judge backend", 1, "set=2"},
    {"judge replay", 1},
    {"email smtp", 1},
    {"webhook", 1, "set=2"},
    {"help", many},
    {"help search", many},
    {"help get", 1},
    {"completion", 1},
};

// Counts 0 to 2 are spelled out and higher ones are given in digits, so 3 gives "3".
std::string countText(std::size_t count) {
    constexpr std::string_view names[] = {"no", "one", "two"};
    return count < std::size(names) ? std::string(names[count]) : std::to_string(count);
}

} // namespace

// Matches the bare word only: "--json=true" is not one of these.
bool isGlobalOption(std::string_view word) {
    return word == "--json" || word == "--quiet" || word == "--verbose";
}

// "--json leads show 1" becomes "leads show 1 --json". `longestRow` builds its words from the
// front, so an option left there would hide the command. Only the unbroken run at the start moves,
// in its own order; a global option further on stays where it is.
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

// Position does not matter, so help is found before, between or after the command's words.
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

// `used` in the result tells how many words belong to the row, so that the rest can be checked as
// its arguments. Without a match, or without words, the result is a default `Match`.
Match longestRow(const Words& words) {
    Match best;
    std::string joined;
    // Three is the longest row this can find; a row of four words would need a higher bound. A
    // length that matches nothing does not end the search: "leads pipeline audit" matches at 1,
    // misses at 2 and matches at 3.
    for (std::size_t used = 1; used <= std::min<std::size_t>(words.size(), 3); ++used) {
        // "--version" is a row of its own; an option after the first word ends the words.
        if (used > 1 && isOptionWord(words[used - 1])) break;
        if (used > 1) joined += ' ';
        joined += words[used - 1];
        // The hidden rows count too, so "leads" with an unknown second word still finds its
        // family's row. A later match is the longer one and replaces `best`; the pointer stays
        // valid because the table is constant.
        for (const auto& row : CommandCatalog::rows())
            if (row.words == joined) best = Match{&row, used};
    }
    return best;
}

bool beginsACommand(std::string_view first) {
    for (const auto& row : CommandCatalog::rows()) {
        // For a one-word row `find` gives npos, and the substring up to npos is the whole word.
        const auto head = row.words.substr(0, row.words.find(' '));
        if (head == first) return true;
    }
    return false;
}

// Unlike `beginsACommand`, this leaves hidden rows out. Everything after the first space is kept,
// so "leads" yields "pipeline audit" as one item.
std::vector<std::string_view> listedAfter(std::string_view first) {
    return CommandCatalog::subcommands(first);
}

// Returns an empty string when there are no candidates or none is close enough. On equal distances
// the earlier candidate stays, so the order of `candidates` decides ties.
std::string nearest(std::string_view word, const std::vector<std::string_view>& candidates) {
    std::string_view best;
    std::size_t bestDistance = 0;
    for (const auto candidate : candidates) {
        // "lim" is two edits from "limit" but counts as one here. An exact match keeps its 0 and
        // still wins, and words under three letters get no such help because they begin too many
        // names.
        auto d = distance(word, candidate);
        // A word cut short is a slip too ("--lim" for "--limit").
        if (word.size() >= 3 && candidate.starts_with(word)) d = std::min<std::size_t>(d, 1);
        if (best.empty() || d < bestDistance) {
            best = candidate;
            bestDistance = d;
        }
    }
    // Two edits are allowed up to eight letters, then one for every three: a word of nine allows
    // 3, one of twelve allows 4.
    const std::size_t allowed = std::max<std::size_t>(2, word.size() / 3);
    if (best.empty() || bestDistance > allowed) return {};
    return std::string(best);
}

// Only `given` is converted, so `name` must be the hyphenated form: "filterTag" fits "filter-tag",
// but not the other way round.
bool sameOption(std::string_view given, std::string_view name) {
    return given == name || hyphenated(given) == name;
}

// `name` comes without its dashes and may be in camel case; the global options are read by every
// row, whatever its lists say.
bool readsOption(const CommandEntry& row, std::string_view name) {
    const auto plain = hyphenated(name);
    if (isGlobalOption("--" + plain)) return true;
    // `accepts` is searched twice because an entry there may itself hold capitals; the hyphenated
    // form never does, so only the name as typed can match it.
    return listed(row.options, plain) || listed(row.accepts, plain) || listed(row.accepts, name);
}

bool isShortOption(std::string_view word) {
    // A free text that starts with a dash ("-rf is risky") holds a space.
    return word.size() >= 2 && word[0] == '-' && word.find(' ') == std::string_view::npos &&
           ((word[1] >= 'a' && word[1] <= 'z') || (word[1] >= 'A' && word[1] <= 'Z'));
}

// An empty optional means no limit, while 0 means that the row takes no free words. `options` must
// be built from the words after the command, or the command's own words would be counted and the
// form looked for in the wrong place.
std::optional<std::size_t> mostFreeWords(const CommandEntry& row, const Options& options) {
    const auto& free = options.positionals;
    const std::string_view first = free.empty() ? std::string_view() : free.front();
    for (const auto& entry : freeWordRows) {
        if (entry.words != row.words) continue;
        // Take "reply commit" with "undo=2 action:undo=2": the limit is 2 if the first free word
        // is "undo" or if --action has the value "undo", and 1 otherwise.
        for (const auto form : CommandEntry::wordsOf(entry.forms)) {
            const auto eq = form.find('=');
            const auto key = form.substr(0, eq);
            // A colon in the key asks for an option's value; without one the key is compared with
            // the first free word. With no free words `first` is empty and matches no key.
            if (const auto colon = key.find(':'); colon != std::string_view::npos) {
                const auto value = options.value(key.substr(0, colon));
                if (!value || *value != key.substr(colon + 1)) continue;
            } else if (key != first) {
                continue;
            }
            const auto count = form.substr(eq + 1);
            // Must come before the digit is read, since '*' is not a number.
            if (count == "*") return std::nullopt;
            return static_cast<std::size_t>(count.front() - '0');
        }
        if (entry.most == many) return std::nullopt;
        return entry.most;
    }
    // Reached by a row that `freeWordRows` does not name, such as "leads inbox".
    return 0;
}

// Tests in a fixed order: short options, then options given twice, then too many free words. A
// word like "-j" would otherwise be reported as a surplus word instead of an unknown option.
// `words` are those after the row's own.
std::optional<std::string> strayWord(const CommandEntry& row, const Words& words) {
    if (row.openOptions) return std::nullopt;
    const std::string command(row.words);
    const Options options(words);
    for (const auto& word : options.positionals) {
        // "-h" has the shape of a short option but asks for help, so it is let through here.
        if (!isShortOption(word) || isHelpWord(word)) continue;
        // "-j" for "--json": the one option of the row that starts with the letter.
        std::vector<std::string_view> names = CommandEntry::wordsOf(row.options);
        // Each global name is added only if the row does not list it already; listed twice, "json"
        // would be counted twice and "-j" would lose its suggestion.
        for (const auto global : {"json", "quiet", "verbose"})
            if (std::find(names.begin(), names.end(), global) == names.end())
                names.push_back(global);
        // `only` is used just when `count` ends at 1. For "leads archive", "-n" fits "note" alone
        // and suggests --note, while "-f" fits many filter names and gets the general advice.
        std::string_view only;
        std::size_t count = 0;
        for (const auto name : names)
            if (name.front() == word[1]) {
                only = name;
                ++count;
            }
        return "unknown option " + word + " for " + command +
               (count == 1 ? " (did you mean --" + std::string(only) + "?)"
                           : " (options are written in full, as --name)");
    }
    if (!options.repeated.empty())
        return "--" + options.repeated.front() + " is given twice for " + command +
               "; give it once";
    const auto& free = options.positionals;
    const auto most = mostFreeWords(row, options);
    // Free words are numbered from 0, so the one at index `*most` is the first beyond the limit:
    // "leads show 1 2" has a limit of 1 and names "2".
    if (most && free.size() > *most) {
        const std::string& extra = free[*most];
        // Handled apart because the sentence below speaks of words before the options, which does
        // not fit a row that takes none.
        if (*most == 0) return command + " takes no words of its own; `" + extra + "` is not read";
        // "search designers wanted": the quoted free text is one word.
        if (*most == 1 && row.synopsis.starts_with("\"<"))
            return command + " takes one quoted text; `" + extra +
                   "` is one word too many (put the words in quotes)";
        return command + " takes " + countText(*most) + " word" + (*most == 1 ? "" : "s") +
               " before its options; `" + extra + "` is one too many";
    }
    return std::nullopt;
}

// Returns the name as typed, without its dashes and without "=value": "--limt=5" gives "limt",
// ready to be quoted or passed to `nearest`.
std::optional<std::string> unknownOption(const CommandEntry& row, const Words& words) {
    // The row's lists cannot name what its handler reads, so a check against them would refuse
    // options that do work.
    if (row.openOptions) return std::nullopt;
    // In the order given: the first slip is the one named.
    for (const auto& word : words) {
        if (!isOptionWord(word)) continue;
        auto name = word.substr(2);
        if (const auto eq = name.find('='); eq != std::string::npos) name.resize(eq);
        // "--" and "--=x" leave no name to look up.
        if (name.empty()) continue;
        if (!readsOption(row, name)) return name;
    }
    return std::nullopt;
}

} // namespace quarry::CommandGrammar
