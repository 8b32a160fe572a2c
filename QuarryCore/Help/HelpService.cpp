/*
 * Answers help requests from the topic table, either by ranking topics against a free-text query
 * or by looking one up by id. A search cuts the query into terms, scores each topic on them, drops
 * those at zero, sorts the rest and trims to the limit. Both paths attach the same default plan,
 * contract version and routing text. No state is kept here between calls, so they can come in any
 * order.
 */
#include "QuarryCore/Help/HelpService.h"

#include <algorithm>

#include "QuarryCore/Agent/AgentJSONValue.h"
#include "QuarryCore/Help/HelpRoutingLaw.h"
#include "QuarryCore/Help/HelpTopicId.h"
#include "QuarryCore/Help/HelpTopicRegistry.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryCore/Version/ContractVersion.h"

namespace quarry::HelpService {

namespace {

bool contains(std::string_view haystack, std::string_view term) {
    return haystack.find(term) != std::string_view::npos;
}

bool isLetterOrNumber(std::string_view character) {
    auto points = Text::codePoints(character);
    if (points.empty()) return false;
    // A user-perceived character counts by its base: a letter with combining marks is a letter.
    char32_t base = points.front().first;
    return Text::isLetterCodePoint(base) || Text::isNumericCodePoint(base);
}

// The topic's first line holding more than spaces and tabs, unchanged; the whole body if none.
std::string firstParagraph(const std::string& body) {
    std::size_t start = 0;
    // With `<=`, a start equal to the size still gives a valid, empty last line; `end + 1` then
    // passes the size and ends the loop, also for an empty body.
    while (start <= body.size()) {
        std::size_t end = body.find('\n', start);
        if (end == std::string::npos) end = body.size();
        std::string_view line(body.data() + start, end - start);
        for (auto [c, bytes] : Text::codePoints(line))
            if (!(c == U'\t' || (Text::isWhitespaceCodePoint(c) && !Text::isNewlineCodePoint(c))))
                return std::string(line);
        start = end + 1;
    }
    return body;
}

std::vector<HelpNextToolPlan> defaultPlan(const HelpTopic& topic) {
    // The two fixed plans come before the general rule because both topics also list related
    // tools: setup_grok would otherwise get `doctor` alone, without the help step.
    if (topic.id == HelpTopicId::setupGrok)
        return {{"doctor", std::nullopt, "Local readiness without Grok call."},
                {"help", std::map<std::string, std::string>{{"topic", "setup_grok"}},
                 "Full setup topic."}};
    if (topic.id == HelpTopicId::agentWorkflows)
        return {{"mcp_hello", std::nullopt, "Bootstrap session readiness."}};
    if (!topic.relatedTools.empty())
        return {{topic.relatedTools.front(), std::nullopt, "Primary tool for this topic."}};
    return {{"help", std::nullopt, "Refine query if needed."}};
}

} // namespace

std::vector<std::string> tokenize(std::string_view query) {
    std::string lowered = Text::lowercased(query);
    std::vector<std::string> terms;
    std::string piece;
    // Counted in characters, not bytes, so a lone accented letter is still one character and is
    // dropped.
    std::size_t pieceCharacters = 0;
    auto flush = [&] {
        if (pieceCharacters >= 2) terms.push_back(piece);
        piece.clear();
        pieceCharacters = 0;
    };
    for (std::string_view ch : Text::characters(lowered)) {
        if (isLetterOrNumber(ch)) {
            piece += ch;
            ++pieceCharacters;
        } else {
            flush();
        }
    }
    // A query ending in a letter or number has no separator after its last piece, so it is stored
    // here: "x_api" drops "x" and yields "api".
    flush();
    return terms;
}

std::int64_t scoreTopic(const HelpTopic& topic, const std::vector<std::string>& terms) {
    if (terms.empty()) return 0;
    // The spaces keep a term, which holds none when it comes from tokenize, from matching across
    // two fields.
    std::string haystack = topic.id + " " + topic.title + " " + topic.bodyMarkdown + " ";
    for (std::size_t i = 0; i < topic.keywords.size(); ++i) {
        if (i) haystack += ' ';
        haystack += topic.keywords[i];
    }
    haystack = Text::lowercased(haystack);

    std::int64_t score = 0;
    // The parts add up: "grok" gives setup_grok 8 + 5 + 4 + 2 = 19, but warm_grok 8 + 5 + 2 = 15,
    // as no keyword there holds it. A repeated term counts again.
    for (const auto& term : terms) {
        if (contains(Text::lowercased(topic.id), term)) score += 8;
        if (contains(Text::lowercased(topic.title), term)) score += 5;
        for (const auto& keyword : topic.keywords)
            if (contains(Text::lowercased(keyword), term)) {
                score += 4;
                break;
            }
        if (contains(haystack, term)) score += 2;
    }
    return score;
}

HelpSearchResult search(std::string_view query, std::size_t limit) {
    auto terms = tokenize(query);
    std::vector<HelpSearchHit> hits;
    for (const auto& topic : HelpTopicRegistry::topics()) {
        std::int64_t score = scoreTopic(topic, terms);
        // A query without usable terms scores 0 everywhere and so finds nothing.
        if (score == 0) continue;
        hits.push_back({topic.id, topic.title, score, firstParagraph(topic.bodyMarkdown),
                        defaultPlan(topic), topic.relatedTopics});
    }
    std::stable_sort(hits.begin(), hits.end(),
                     [](const auto& a, const auto& b) { return a.score > b.score; });
    // Cutting after the sort keeps the best hits; the check stops resize from adding blank ones.
    if (hits.size() > limit) hits.resize(limit);
    return {std::string(ContractVersion::current), std::string(query), std::string(helpRoutingLaw),
            std::move(hits)};
}

std::optional<HelpGetResult> get(std::string_view topicId) {
    auto topic = HelpTopicRegistry::topic(topicId);
    if (!topic) return std::nullopt;
    return HelpGetResult{std::string(ContractVersion::current),
                         *topic,
                         topic->bodyMarkdown,
                         topic->relatedTools,
                         topic->relatedTopics,
                         defaultPlan(*topic),
                         std::string(helpRoutingLaw)};
}

} // namespace quarry::HelpService
