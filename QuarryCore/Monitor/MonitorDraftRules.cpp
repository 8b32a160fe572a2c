/*
 * Builds the parts of a monitor draft by fixed text rules: a search query, a name, default filters
 * and schedule, and the clean-up of a supplied query. No function keeps state between calls, so
 * they can be called in any order. The clean-up falls back on the locally built query both when
 * none is supplied and when nothing is left of the supplied one. Name and exclude-word rules
 * compare lower-cased runs of alphanumeric code points, while word counting goes character by
 * character.
 */
#include "QuarryCore/Monitor/MonitorDraftRules.h"

#include <algorithm>
#include <array>

#include "QuarryCore/Text/Text.h"
#include "QuarryCore/Text/UnicodeOnDemand.h"

namespace quarry::MonitorDraftRules {

namespace {

std::string nonNegative(std::int64_t value) {
    return std::to_string(std::max<std::int64_t>(0, value));
}

bool isSpace(char32_t c) {
    return Text::isWhitespaceCodePoint(c) || Text::isNewlineCodePoint(c);
}

// Judges a character by its first code point alone, so marks that follow a base letter do not
// change the answer.
bool isLetterOrNumber(std::string_view character) {
    auto points = Text::codePoints(character);
    if (points.empty()) return false;
    return (unicode::categoryMask(points.front().first) &
            (unicode::letterMask | unicode::numberMask)) != 0;
}

// The pieces of `text` between runs of white space and line breaks.
std::vector<std::string> tokens(std::string_view text) {
    std::vector<std::string> out;
    std::string current;
    for (const auto& [c, bytes] : Text::codePoints(text)) {
        if (isSpace(c)) {
            if (!current.empty()) out.push_back(std::move(current));
            // A moved-from string has an unspecified value, so this clear is what makes the next
            // token start empty.
            current.clear();
        } else {
            current += bytes;
        }
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

// Changes only the bytes A to Z, so the length stays the same and an offset found in the result
// also fits the original. sanitizeOperators relies on this when it cuts a token.
std::string lowerASCII(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Compared with whole pieces after the split at non-alphanumerics, so "can't" arrives as "can" and
// "t", both of which are listed.
constexpr std::array<std::string_view, 33> stopWords = {
    "a",      "an",   "and",  "are",     "as",     "at",         "for", "from",   "how",
    "i",      "in",   "is",   "it",      "of",     "on",         "or",  "people", "that",
    "the",    "they", "to",   "want",    "who",    "with",       "x",   "can",    "cant",
    "cannot", "t",    "find", "looking", "asking", "complaining"};

} // namespace

// Collects the terms first and joins them at the end, so that skipped parts leave no double
// spaces. For example " ai agents " with language "en", original posts, at least 5 likes and the
// excluded word "jobs" gives "ai agents lang:en -is:retweet -is:reply min_faves:5 -jobs".
std::string deterministicOperators(std::string_view find, const MonitorFilters& filters) {
    std::vector<std::string> terms;
    if (std::string f = Text::trimWhitespaceAndNewlines(find); !f.empty()) terms.push_back(f);
    if (filters.language) {
        if (std::string lang = Text::trimWhitespaceAndNewlines(*filters.language); !lang.empty())
            terms.push_back("lang:" + lang);
    }
    switch (filters.tweetType) {
    case TweetType::original:
        terms.emplace_back("-is:retweet");
        terms.emplace_back("-is:reply");
        break;
    case TweetType::withReplies:
        terms.emplace_back("-is:retweet");
        break;
    case TweetType::all:
        break;
    }
    if (filters.minLikes) terms.push_back("min_faves:" + nonNegative(*filters.minLikes));
    if (filters.minReposts) terms.push_back("min_retweets:" + nonNegative(*filters.minReposts));
    if (filters.minReplies) terms.push_back("min_replies:" + nonNegative(*filters.minReplies));
    for (const auto& word : filters.excludeWords)
        if (std::string w = Text::trimWhitespaceAndNewlines(word); !w.empty())
            terms.push_back("-" + w);
    std::string out;
    for (const auto& term : terms) {
        if (!out.empty()) out += ' ';
        out += term;
    }
    return out;
}

std::size_t wordCount(std::string_view text) {
    std::size_t words = 0;
    bool inWord = false;
    const std::string trimmed = Text::trimWhitespace(text);
    for (auto character : Text::characters(trimmed)) {
        bool part = isLetterOrNumber(character);
        // Counts a word at its first character only: "can't stop" adds one at "c", "t" and "s",
        // giving 3.
        if (part && !inWord) ++words;
        inWord = part;
    }
    return words;
}

std::vector<std::string> excludeWordsOutsideFind(const std::vector<std::string>& excludeWords,
                                                 std::string_view find) {
    const std::string lower = Text::lowercased(find);
    std::vector<std::string> findWords;
    std::string current;
    for (const auto& [c, bytes] : Text::codePoints(lower)) {
        if (Text::isAlphanumericCodePoint(c)) {
            current += bytes;
        } else if (!current.empty()) {
            findWords.push_back(std::move(current));
            current.clear();
        }
    }
    // The last run has no separator after it to store it.
    if (!current.empty()) findWords.push_back(std::move(current));
    std::vector<std::string> kept;
    for (const auto& word : excludeWords) {
        const std::string key = Text::lowercased(Text::trimWhitespaceAndNewlines(word));
        // The whole trimmed entry must equal one run, so a phrase such as "remote jobs" is kept
        // even when the find text holds both words. Kept entries go out in their given spelling,
        // not as the lower-cased key.
        if (std::find(findWords.begin(), findWords.end(), key) == findWords.end())
            kept.push_back(word);
    }
    return kept;
}

std::string name(std::string_view find) {
    const std::string lower = Text::lowercased(find);
    std::vector<std::string> words;
    std::string current;
    // Ends the current run, which is emptied before the early returns so that a dropped stop word
    // cannot leak into the next one.
    auto flush = [&] {
        std::string piece = Text::trimWhitespaceAndNewlines(current);
        current.clear();
        if (piece.empty()) return;
        if (std::find(stopWords.begin(), stopWords.end(), piece) != stopWords.end()) return;
        words.push_back(std::move(piece));
    };
    for (const auto& [c, bytes] : Text::codePoints(lower)) {
        if (Text::isAlphanumericCodePoint(c))
            current += bytes;
        else
            flush();
    }
    flush();
    // The stems are sought in the whole text, not in the kept words, so "complaining about
    // invoices" becomes "About Invoices Pain" although "complaining" is dropped as a stop word.
    // The break adds "pain" once, however many stems match.
    for (std::string_view marker : {"complain", "frustrat", "can't", "cannot", "struggl"})
        if (lower.find(marker) != std::string::npos) {
            words.emplace_back("pain");
            break;
        }
    // Cuts after "pain" was appended, so it shows only when at most three words come before it.
    if (words.size() > 4) words.resize(4);
    std::string out;
    for (const auto& word : words) {
        if (!out.empty()) out += ' ';
        if (word == "ai") {
            out += "AI";
            continue;
        }
        // flush stores no empty piece, so a first character exists. It may take several bytes,
        // hence the cut by its size rather than by one.
        auto chars = Text::characters(word);
        out += Text::uppercased(chars.front());
        out += word.substr(chars.front().size());
    }
    return out.empty() ? "New Monitor" : out;
}

MonitorFilters defaultFilters(MonitorDraftBreadth breadth) {
    MonitorFilters filters{
        "en",         TweetType::original,           std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, {"jobs", "hiring", "giveaway"}};
    // Balanced is the base set. Tight adds a minimum of one reply, while broad lets replies in and
    // no longer excludes "giveaway".
    switch (breadth) {
    case MonitorDraftBreadth::tight:
        filters.minReplies = 1;
        break;
    case MonitorDraftBreadth::balanced:
        break;
    case MonitorDraftBreadth::broad:
        filters.tweetType = TweetType::withReplies;
        filters.excludeWords = {"jobs", "hiring"};
        break;
    }
    return filters;
}

MonitorSchedule defaultSchedule(std::string timezoneIdentifier) {
    return MonitorSchedule{MonitorScheduleKind::daily,
                           std::move(timezoneIdentifier),
                           7,
                           0,
                           false,
                           std::nullopt,
                           std::nullopt};
}

SanitizedOperators sanitizeOperators(const std::optional<std::string>& operators,
                                     const MonitorFilters& filters, std::string_view find) {
    SanitizedOperators out;
    std::string text = operators ? *operators : deterministicOperators(find, filters);
    constexpr std::string_view marker = "min_views:";
    if (lowerASCII(text).find(marker) != std::string::npos)
        out.warnings.emplace_back(minViewsWarning);
    std::string joined;
    for (std::string token : tokens(text)) {
        // The operator with its value runs to the end of its token; one without a value stays.
        auto at = lowerASCII(token).find(marker);
        // "min_views:" is 10 bytes long, so in "min_views:100" the marker sits at 0 and 10 < 13
        // holds: the token is cut to nothing and skipped below. "ai min_views:100 lang:en" thus
        // becomes "ai lang:en".
        if (at != std::string::npos && at + marker.size() < token.size()) token.resize(at);
        if (token.empty()) continue;
        if (!joined.empty()) joined += ' ';
        joined += token;
    }
    // Nothing is left when the query was blank or held just a term like "min_views:500".
    out.operators = joined.empty() ? deterministicOperators(find, filters) : joined;
    return out;
}

} // namespace quarry::MonitorDraftRules
