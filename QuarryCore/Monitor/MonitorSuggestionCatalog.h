#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/JSON/Enum.h"

// Example monitor ideas, grouped by the kind of buying signal they look for.
namespace quarry::MonitorSuggestionCatalog {

// Each intent's raw value is its display label.
QY_ENUM(Intent, (buyingIntent, "Buying intent"), (painSwitching, "Frustration & switching"),
        (hiring, "Hiring"), (triggers, "Timing & triggers"), (competitor, "Competitor mentions"),
        (buildInPublic, "Build in public"), (jobsToBeDone, "Jobs to be done"),
        (industry, "By industry"), (complaints, "Complaints to catch"),
        (salesSignals, "Sales signals"))

constexpr std::string_view label(Intent intent) {
    return rawValue(intent);
}
// Exact, case-sensitive match of a label.
constexpr std::optional<Intent> intentFromLabel(std::string_view text) {
    return enumFromRaw<Intent>(text);
}

const std::map<Intent, std::vector<std::string>>& byIntent();
// Every idea, intent by intent in declaration order.
const std::vector<std::string>& all();
const std::vector<std::string>& featuredPair();

// Length of a pair in user-perceived characters.
std::int64_t combinedLength(const std::vector<std::string>& pair);

// The first two ideas of a uniformly shuffled copy of `all()`.
template <class URBG> std::vector<std::string> drawPair(URBG& generator) {
    std::vector<std::string> ideas = all();
    std::shuffle(ideas.begin(), ideas.end(), generator);
    if (ideas.size() > 2) ideas.resize(2);
    return ideas;
}

// Two different ideas whose combined length is at most `maxCombinedLength`, when one of eight
// draws fits; otherwise a ninth draw, whatever its length.
template <class URBG>
std::vector<std::string> randomPair(std::int64_t maxCombinedLength, URBG& generator) {
    if (all().size() < 2) return featuredPair();
    for (int attempt = 0; attempt < 8; ++attempt) {
        auto pair = drawPair(generator);
        if (combinedLength(pair) <= maxCombinedLength) return pair;
    }
    return drawPair(generator);
}

// The same, drawn from the operating system's random source.
std::vector<std::string> randomPair(std::int64_t maxCombinedLength);

} // namespace quarry::MonitorSuggestionCatalog
