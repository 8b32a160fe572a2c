/*
 * Counts the different search terms of a query in two passes over the same trimmed text, one for
 * quoted phrases and one for parenthesised groups. Both passes put lower-cased terms into one set,
 * so a term found twice counts once. For ("heat pump" OR Solar OR -ads) the first pass adds heat
 * pump, the second adds solar, and the count is 2.
 */
#include "QuarryCore/Usage/MonitorOperatorAnalysis.h"

#include <set>
#include <string_view>

#include "QuarryCore/Text/Text.h"

namespace quarry {

namespace {

void addTerm(std::string_view raw, std::set<std::string>& terms) {
    std::string trimmed = Text::trimWhitespaceAndNewlines(raw);
    if (!trimmed.empty()) terms.insert(Text::lowercased(trimmed));
}

// Every non-overlapping "..." with at least one character inside, left to right.
void collectQuotedTerms(std::string_view query, std::set<std::string>& terms) {
    std::size_t pos = 0;
    for (;;) {
        std::size_t open = query.find('"', pos);
        if (open == std::string_view::npos) return;
        std::size_t close = query.find('"', open + 1);
        // A quote that is never closed ends the pass; phrases already found stay.
        if (close == std::string_view::npos) return;
        if (close == open + 1) {
            pos = open + 1; // "" cannot match; the second quote may open the next phrase
            continue;
        }
        addTerm(query.substr(open + 1, close - open - 1), terms);
        pos = close + 1;
    }
}

// Every innermost (...) group with at least one character inside, split on " OR ".
void collectOrGroupBareTerms(std::string_view query, std::set<std::string>& terms) {
    std::size_t pos = 0;
    while (pos < query.size()) {
        std::size_t open = query.find('(', pos);
        if (open == std::string_view::npos) return;
        std::size_t inner = query.find_first_of("()", open + 1);
        if (inner == std::string_view::npos) return;
        // A second '(' before any ')' means the outer group is not innermost. Restarting there
        // drops the outer text: (a OR (b OR c)) yields only b and c.
        if (query[inner] == '(') {
            pos = inner;
            continue;
        }
        if (inner == open + 1) {
            pos = open + 1;
            continue;
        }
        std::string_view group = query.substr(open + 1, inner - open - 1);
        std::size_t start = 0;
        for (;;) {
            // The match is exact, capitals and spaces included, so (a or b) is the single term "a
            // or b".
            std::size_t split = group.find(" OR ", start);
            std::string_view piece = group.substr(
                start, split == std::string_view::npos ? std::string_view::npos : split - start);
            std::string trimmed = Text::trimWhitespaceAndNewlines(piece);
            // A piece that opens with a quote is left to the quoted pass; adding it here would
            // count the phrase again with its quote marks.
            if (!trimmed.empty() && trimmed.front() != '"' && trimmed.front() != '-' &&
                trimmed.find(':') == std::string::npos)
                terms.insert(Text::lowercased(trimmed));
            if (split == std::string_view::npos) break;
            // Steps over the four characters of " OR ".
            start = split + 4;
        }
        pos = inner + 1;
    }
}

} // namespace

std::int64_t MonitorOperatorAnalysis::keywordCount(const std::optional<std::string>& operators) {
    if (!operators) return 0;
    const std::string query = Text::trimWhitespaceAndNewlines(*operators);
    if (query.empty()) return 0;
    std::set<std::string> terms;
    collectQuotedTerms(query, terms);
    collectOrGroupBareTerms(query, terms);
    return static_cast<std::int64_t>(terms.size());
}

} // namespace quarry
