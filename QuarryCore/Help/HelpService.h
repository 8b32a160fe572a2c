#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/Help/HelpGetResult.h"
#include "QuarryCore/Help/HelpSearchResult.h"

namespace quarry::HelpService {

// Keyword search over the topic table: at most `limit` hits, best first, ties in table order.
HelpSearchResult search(std::string_view query, std::size_t limit);

// The topic with exactly that id and its default plan, or none.
std::optional<HelpGetResult> get(std::string_view topicId);

// The search terms of a query: lower-cased, split at every character that is neither a letter
// nor a number, pieces of one character dropped, repeats kept.
std::vector<std::string> tokenize(std::string_view query);

// The score of one topic for the terms: 8 per term in the id, 5 in the title, 4 in a keyword
// (once), 2 anywhere in the id, title, body or keywords.
std::int64_t scoreTopic(const HelpTopic& topic, const std::vector<std::string>& terms);

} // namespace quarry::HelpService
