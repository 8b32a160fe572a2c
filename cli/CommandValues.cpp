/*
 * Judges option values against one ordered table of rules before a command runs. check() parses
 * the words, measures the free words of the search commands, then walks the table: where a rule
 * holds for the row and names an option the row reads, the given value goes to refusal(), which
 * turns a bad one into a message. The first rule to claim an option name decides it, so a rule for
 * one command must stand above the general rule for the same name. The first refusal is kept,
 * while notes about mapped schedule spellings go on being gathered.
 */
#include "cli/CommandValues.h"

#include <algorithm>
#include <cstdint>

#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryCore/Search/SearchLanguages.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryCore/Time/ZonesOnDemand.h"
#include "cli/CLIOutput.h"
#include "cli/CommandGrammar.h"
#include "cli/CommandWords.h"
#include "cli/Options.h"

namespace quarry::CommandValues {

namespace {

// Shared by the text rules in the table and by the free-word check in check(), so a search is held
// to one limit whichever way it is given.
constexpr std::int64_t maxSearchCharacters = 512;

constexpr std::string_view searchLanguages = SearchLanguages::codes;

// Counts code points, not bytes: a UTF-8 continuation byte (10xxxxxx) is skipped, so a two-byte
// letter counts once. The bytes are not validated.
std::size_t characters(std::string_view text) {
    std::size_t count = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

// How a value is judged, with one case for each in refusal(). Only words and yesNo have a list
// that acceptedWords() can give.
enum class Kind { words, yesNo, whole, decimal, date, zone, language, text };

// Left at 0 and 0, low and high mean no range for a whole number. A text rule must set `high`,
// since refusal() compares the length with it in any case.
struct Rule {
    std::string_view names; // the options it holds for, space-separated
    Kind kind;
    std::string_view accepted; // the words, or what is accepted in words
    // A whole number's range, when high > low; a text's most characters, in `high`.
    std::int64_t low = 0, high = 0;
    // The commands it holds for: those whose words start with these; empty for every one.
    std::string_view row = {};
    // What a whole number out of its range is not ("a count"); else `accepted`.
    std::string_view within = {};
};

// The words are compared as the commands read them: lower case, "-" as "_".
constexpr Rule rules[] = {
    {"schedule", Kind::words,
     "manual every_3_hours every_6_hours twice_daily daily hourly 3h 6h 12h every_three_hours "
     "every_six_hours twice_a_day"},
    {"email-delivery", Kind::words, "digest instant off"},
    {"breadth", Kind::words, "tight balanced broad"},
    {"match", Kind::words, "strong all"},
    {"depth", Kind::words, "quick deep"},
    {"move", Kind::words, "reply quote"},
    {"tweet-type", Kind::words, "original with_replies all"},
    {"state filter-state", Kind::words, "active archived all"},
    {"reply filter-reply", Kind::words, "unreplied replied all"},
    {"age filter-age", Kind::words, "24h 7d 30d any"},
    {"live notify has-active-leads", Kind::yesNo, "true false yes no 1 0"},
    {"hour", Kind::whole, "an hour", 0, 23},
    {"minute", Kind::whole, "a minute", 0, 59},
    // X's counts are never negative; a listing shows at least one row.
    {"min-likes min-reposts min-replies min-views",
     Kind::whole,
     "a whole number",
     0,
     1'000'000'000,
     {},
     "a count"},
    {"limit", Kind::whole, "a whole number", 1, 100, "search", "a number of posts"},
    {"limit", Kind::whole, "a whole number", 1, 100, "run start", "a number of posts"},
    {"limit filter-limit", Kind::whole, "a whole number", 1, 100'000, {}, "a number of rows"},
    {"port", Kind::whole, "a whole number", 1, 65535, {}, "a port"},
    {"batch", Kind::whole, "a whole number", 1, 1000, {}, "a batch size"},
    {"hours", Kind::whole, "a whole number", 1, 8760, {}, "a number of hours"},
    {"interval-seconds", Kind::whole, "a whole number", 60, 86400, {}, "a number of seconds"},
    {"expected-revision since", Kind::whole, "a whole number", 0, INT64_MAX},
    {"language", Kind::language, "an ISO 639-1 code X searches by, as en or de"},
    // X takes a search of at most 512 characters; a longer find or query can never run.
    {"find operators", Kind::text, "a text of at most 512 characters", 0, maxSearchCharacters},
    {"query", Kind::text, "a text of at most 512 characters", 0, maxSearchCharacters, "search"},
    {"query", Kind::text, "a text of at most 512 characters", 0, maxSearchCharacters, "run start"},
    // A filter named without its value would be no filter: a bulk change would reach all.
    {"tag filter-tag account-tag filter-account-tag query filter-query source-monitor "
     "filter-source-monitor cursor filter-cursor",
     Kind::text, "a value", 0, INT64_MAX},
    {"mode", Kind::words, "list triage digest", 0, 0, "leads inbox"},
    {"action", Kind::words, "archive unarchive set_tags record_reply", 0, 0, "leads update"},
    {"action", Kind::words, "seen star hide unhide", 0, 0, "monitor post"},
    {"format", Kind::words, "csv", 0, 0, "leads export"},
    {"security", Kind::words, "starttls tls none", 0, 0, "email smtp"},
    {"stagger-seconds since-hours timeout", Kind::decimal, "a number"},
    {"posted-after posted-before filter-posted-after filter-posted-before", Kind::date,
     "an ISO 8601 date and time, 2026-12-01T09:00:00Z"},
    {"timezone", Kind::zone, "an IANA time zone, Europe/Berlin or UTC"},
    // Each listing sorts by its own orders; the first rule whose row matches is the one.
    {"sort", Kind::words, "newest views reposts likes replies", 0, 0, "monitor feed"},
    {"sort", Kind::words, "last_seen last_starred last_replied handle", 0, 0, "leads account"},
    {"sort filter-sort", Kind::words,
     "newest_post newest_starred oldest_post views replies likes reposts"},
};

// Matches whole words of the row: a rule for "run start" would hold for "run start x" but not for
// "run started", because the character after the prefix must be a space.
bool holdsFor(const Rule& rule, const CommandEntry& row) {
    return rule.row.empty() || row.words == rule.row ||
           (row.words.starts_with(rule.row) && row.words.size() > rule.row.size() &&
            row.words[rule.row.size()] == ' ');
}

// Values taken other than as written, and what they are stored as.
constexpr std::pair<std::string_view, std::string_view> scheduleMappings[] = {
    {"hourly", "every_3_hours (there is no hourly schedule)"},
    {"3h", "every_3_hours"},
    {"every_three_hours", "every_3_hours"},
    {"6h", "every_6_hours"},
    {"every_six_hours", "every_6_hours"},
    {"12h", "twice_daily"},
    {"twice_a_day", "twice_daily"},
};

// The table's words and those in scheduleMappings are compared with this form, so they must be
// written in lower case with underscores: "Twice-Daily" becomes "twice_daily".
std::string normalWord(std::string_view text) {
    std::string word = Text::lowercased(text);
    std::replace(word.begin(), word.end(), '-', '_');
    return word;
}

// The words a person is offered: the schedule's spellings beside its kinds are left out.
std::string offered(const Rule& rule) {
    // For the other kinds `accepted` is already a description, not a list to split.
    if (rule.kind != Kind::words && rule.kind != Kind::yesNo) return std::string(rule.accepted);
    std::string out;
    for (const auto word : CommandEntry::wordsOf(rule.accepted)) {
        // Stops at "hourly" rather than skipping it, so all that follows it in the rule is hidden
        // too and the rule's order matters: the offer reads "manual, every_3_hours, every_6_hours,
        // twice_daily, daily".
        if (std::string_view(rule.names) == "schedule" && word == "hourly") break;
        out += (out.empty() ? "" : ", ") + std::string(word);
    }
    return out;
}

// Gives the message for a value the rule does not take, or none when it passes. `name` comes from
// the table, so an option typed in camel case is reported in its hyphenated form.
std::optional<std::string> refusal(const Rule& rule, std::string_view name,
                                   const std::string& value) {
    const auto refused = [&] {
        // An empty value is shown as a pair of quotes, so that the message does not seem to lack a
        // word.
        return "--" + std::string(name) + " " + (value.empty() ? "\"\"" : value) +
               " is not accepted (" + offered(rule) + ")";
    };
    switch (rule.kind) {
    case Kind::words: {
        const auto words = CommandEntry::wordsOf(rule.accepted);
        if (std::find(words.begin(), words.end(), normalWord(value)) == words.end())
            return refused();
        return std::nullopt;
    }
    case Kind::yesNo:
        if (!parseBool(value)) return refused();
        return std::nullopt;
    case Kind::whole: {
        const auto number = CommandWords::wholeNumber(value);
        // Text that is no whole number gets the general message: "--hour abc is not accepted (an
        // hour)".
        if (!number) return refused();
        // Both ends of the range are accepted. 25 for `hour` gives "--hour 25 is not an hour (0 to
        // 23)"; 0 for `limit` on "search" takes its wording from `within`: "is not a number of
        // posts (1 to 100)".
        if (rule.high > rule.low && (*number < rule.low || *number > rule.high))
            return "--" + std::string(name) + " " + value + " is not " +
                   std::string(rule.within.empty() ? rule.accepted : rule.within) + " (" +
                   std::to_string(rule.low) + " to " + std::to_string(rule.high) + ")";
        return std::nullopt;
    }
    case Kind::decimal:
        if (!CommandWords::decimalNumber(value)) return refused();
        return std::nullopt;
    case Kind::date:
        if (!Timestamp::parseRFC3339AllowingFraction(value)) return refused();
        return std::nullopt;
    case Kind::language: {
        // None given ("") leaves the search without a language.
        const auto codes = CommandEntry::wordsOf(searchLanguages);
        if (!value.empty() &&
            std::find(codes.begin(), codes.end(), Text::lowercased(value)) == codes.end())
            return "--" + std::string(name) + " " + value + " is not " +
                   std::string(rule.accepted) + " (" + std::string(searchLanguages) + ")";
        return std::nullopt;
    }
    case Kind::text: {
        const auto count = characters(value);
        // A `high` of INT64_MAX cannot be exceeded, so such a rule never refuses here; it serves
        // check(), which refuses the option when it is given with no value.
        if (static_cast<std::int64_t>(count) > rule.high)
            return "--" + std::string(name) + " is " + std::to_string(count) +
                   " characters long; X takes a search of at most " + std::to_string(rule.high) +
                   " characters";
        return std::nullopt;
    }
    case Kind::zone: {
        // The zone database is loaded only for a command that names a zone.
        const auto& zones = zones::functions("Checking a time zone");
        // Emptiness is tested first, so the zone lookup is not asked about an empty name.
        if (value.empty() || !zones.named(value.data(), value.size())) return refused();
        return std::nullopt;
    }
    }
    return std::nullopt;
}

} // namespace

// Stops at the first rule for the name, even one without a word list, so it picks the same rule as
// check(): `sort` on "monitor feed" gives "newest, views, reposts, likes, replies".
std::optional<std::string> acceptedWords(const CommandEntry& row, std::string_view name) {
    for (const auto& rule : rules) {
        if (!holdsFor(rule, row)) continue;
        for (const auto ruled : CommandEntry::wordsOf(rule.names))
            if (ruled == name) {
                if (rule.kind != Kind::words && rule.kind != Kind::yesNo) return std::nullopt;
                return offered(rule);
            }
    }
    return std::nullopt;
}

Check check(const CommandEntry& row, const std::vector<std::string>& words) {
    Check out;
    // A row with open options passes unchecked, its free words included.
    if (row.openOptions) return out;
    const Options options(words);
    // Finds the option in either spelling; the first match in options.values is the one checked.
    const auto valueOf = [&](std::string_view name) -> std::optional<std::string> {
        for (const auto& [key, value] : options.values)
            if (CommandGrammar::sameOption(key, name)) return value;
        return std::nullopt;
    };
    // Tells an option that was given without a value from one that was not given at all.
    const auto given = [&](std::string_view name) {
        return std::any_of(
            options.flags.begin(), options.flags.end(),
            [&](const std::string& flag) { return CommandGrammar::sameOption(flag, name); });
    };
    // The free words that are a search: the query, or the intent a draft reads as its find.
    for (const auto* searched : {"search", "monitor draft", "monitor operators"}) {
        // Unlike holdsFor(), this needs the row's words to match exactly.
        if (row.words != searched || options.positionals.empty()) continue;
        std::string joined;
        // The words are measured as joined by single spaces, so the spaces count too: two words of
        // 256 characters make 513 and are refused.
        for (const auto& word : options.positionals) joined += (joined.empty() ? "" : " ") + word;
        if (const auto count = characters(joined);
            static_cast<std::int64_t>(count) > maxSearchCharacters && !out.refusal)
            out.refusal = "the search is " + std::to_string(count) +
                          " characters long; X takes a search of at most " +
                          std::to_string(maxSearchCharacters) + " characters";
    }
    std::vector<std::string_view> checked;
    for (const auto& rule : rules)
        for (const auto name : CommandEntry::wordsOf(rule.names)) {
            if (!holdsFor(rule, row) || !CommandGrammar::readsOption(row, name)) continue;
            // A later rule for a name already met is passed over. On "monitor feed", `sort` with
            // "newest" passes that command's own rule; without this line the general `sort` rule,
            // which lacks "newest", would then refuse it.
            if (std::find(checked.begin(), checked.end(), name) != checked.end()) continue;
            checked.push_back(name);
            const auto value = valueOf(name);
            if (!value) {
                if (given(name) && !out.refusal)
                    out.refusal = "--" + std::string(name) + " needs a value" +
                                  (rule.kind == Kind::text ? "" : " (" + offered(rule) + ")");
                continue;
            }
            // The refusal kept is the first in the table's order, not the command line's, and the
            // walk goes on for the sake of the notes.
            if (!out.refusal) out.refusal = refusal(rule, name, *value);
            // The note repeats the value as typed but looks it up in normal form: "6H" gives
            // "note: --schedule 6H is saved as every_6_hours".
            if (name == "schedule")
                for (const auto& [word, stored] : scheduleMappings)
                    if (normalWord(*value) == word)
                        out.notes.push_back("note: --schedule " + *value + " is saved as " +
                                            std::string(stored));
        }
    return out;
}

} // namespace quarry::CommandValues
