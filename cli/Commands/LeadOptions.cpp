/*
 * Turns the option texts of the lead commands into filters, hours and example lists. Both filters
 * start from their defaults, and a given option replaces one field. They differ in strictness:
 * leadFilter returns an error for an unknown state, reply, age or sort word, while
 * accountListFilter keeps the default for such a word. The small helpers at the top give none for
 * missing text and for unreadable text alike, so a caller that must tell the two apart looks at
 * the text first.
 */
#include "cli/Commands/LeadOptions.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "QuarryCore/JSON/Enum.h"
#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryCore/Lead/LeadAccountSort.h"
#include "QuarryCore/Text/Text.h"
#include "cli/CLIOutput.h"

namespace quarry::LeadOptions {

namespace {

// One filter option: its plain name first, then its "filter-" alias.
std::optional<std::string> filterValue(const Options& options, std::string_view name) {
    // The plain name wins when both are given: with "--tag a --filter-tag b" the result is a.
    if (auto plain = options.value(name)) return plain;
    return options.value("filter-" + std::string(name));
}

// Matches a word against the raw names of the enum E in lower case, so "Active" and "active" read
// the same. With hyphensAsUnderscores the word goes through enumWord instead, which lets a sort be
// typed as "newest-post" for newest_post.
template <class E>
std::optional<E> enumOfWord(const std::optional<std::string>& text, bool hyphensAsUnderscores) {
    if (!text) return std::nullopt;
    return enumFromRaw<E>(hyphensAsUnderscores ? enumWord(*text) : Text::lowercased(*text));
}

// An ISO-8601 internet date-time, with or without a fraction of a second; none otherwise.
std::optional<Timestamp> internetDate(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return Timestamp::parseRFC3339AllowingFraction(*text);
}

} // namespace

std::optional<double> sinceHours(const Options& options) {
    // A text that is not a number does not end the search: the second spelling is tried next, and
    // none is returned when neither can be read.
    for (const auto key : {"since-hours", "sinceHours"}) {
        if (auto text = options.value(key))
            if (auto hours = decimalNumber(*text)) {
                // No window can reach infinity; saying so beats an answer that cannot be written.
                if (!std::isfinite(*hours))
                    failUsage("--since-hours must be a finite number of hours: " + *text, options);
                return hours;
            }
    }
    return std::nullopt;
}

FilterParse leadFilter(const Options& options) {
    LeadInboxFilter filter = LeadInboxFilter::defaults();

    if (auto text = filterValue(options, "state")) {
        auto state = enumOfWord<LeadInboxState>(text, false);
        // The message quotes the word as typed, not its lower-case form. The first bad option ends
        // the parse, so only one problem is reported at a time.
        if (!state) return FilterParseError{"unknown state: " + *text};
        filter.state = *state;
    }
    if (auto text = filterValue(options, "reply")) {
        auto reply = enumOfWord<LeadReplyFilter>(text, false);
        if (!reply) return FilterParseError{"unknown reply filter: " + *text};
        filter.reply = *reply;
    }
    if (auto text = filterValue(options, "age")) {
        auto age = enumOfWord<LeadAgeWindow>(text, false);
        if (!age) return FilterParseError{"unknown age: " + *text};
        filter.age = *age;
    }
    if (auto text = filterValue(options, "sort")) {
        auto sort = enumOfWord<LeadInboxSort>(text, true);
        if (!sort) return FilterParseError{"unknown sort: " + *text};
        filter.sort = *sort;
    }
    filter.query = filterValue(options, "query");
    filter.sourceMonitorId = filterValue(options, "source-monitor");
    filter.tag = filterValue(options, "tag");
    filter.accountTag = filterValue(options, "account-tag");
    for (const auto* name : {"tag", "account-tag"}) {
        // Names the option whose value was used, in the same order as filterValue, so a refusal of
        // the alias speaks of "--filter-tag" and not of "--tag".
        const auto given = options.value(name) ? std::string(name) : "filter-" + std::string(name);
        if (auto refused = FilterParseError::tagOfNothing(
                "--" + given, std::string_view(name) == "tag" ? filter.tag : filter.accountTag))
            return *refused;
    }
    // A date that cannot be read leaves its bound unset and gives no error, unlike the word
    // options above. An unreadable limit likewise keeps the default.
    filter.postedAfter = internetDate(filterValue(options, "posted-after"));
    filter.postedBefore = internetDate(filterValue(options, "posted-before"));
    if (auto text = filterValue(options, "limit"))
        if (auto limit = wholeNumber(*text)) filter.limit = *limit;
    filter.cursor = filterValue(options, "cursor");
    return filter;
}

LeadAccountListFilter accountListFilter(const Options& options) {
    // Only plain option names are read here; the "filter-" aliases belong to leadFilter.
    LeadAccountListFilter filter = LeadAccountListFilter::defaults();
    filter.tag = options.value("tag");
    if (auto text = options.value("has-active-leads")) filter.hasActiveLeads = parseBool(*text);
    if (auto reply = enumOfWord<LeadReplyFilter>(options.value("reply"), false))
        filter.reply = *reply;
    if (auto sort = enumOfWord<LeadAccountSort>(options.value("sort"), true)) filter.sort = *sort;
    if (auto text = options.value("limit"))
        if (auto limit = wholeNumber(*text)) filter.limit = *limit;
    return filter;
}

std::vector<std::string> parseExamples(const std::optional<std::string>& text) {
    std::vector<std::string> pieces;
    if (!text) return pieces;
    std::size_t start = 0;
    // Cuts at each bar and also takes the piece after the last one. "one | | two|" gives the
    // pieces "one", "", "two" and "" after trimming, so the result is "one" and "two".
    for (;;) {
        const auto bar = text->find('|', start);
        const auto end = bar == std::string::npos ? text->size() : bar;
        auto piece =
            Text::trimWhitespaceAndNewlines(std::string_view(*text).substr(start, end - start));
        if (!piece.empty()) pieces.push_back(std::move(piece));
        if (bar == std::string::npos) break;
        // After a final bar, start equals the size of the text. substr accepts that position and
        // gives an empty piece, which is dropped.
        start = bar + 1;
    }
    return pieces;
}

} // namespace quarry::LeadOptions
