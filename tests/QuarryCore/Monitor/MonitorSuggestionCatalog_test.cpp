/*
 * Checks the fixed catalogue of search ideas and the random choice of two of them under a length
 * limit. The data tests pin the labels, the counts, the featured pair and the extreme lengths. The
 * pair test rebuilds the expected choice with its own engine and compares it with the catalogue's,
 * so both must take the same draws in the same order. The limits used there depend on the shortest
 * and longest pair lengths pinned by the data test.
 */
#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarryCore/Monitor/MonitorSuggestionCatalog.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

namespace C = MonitorSuggestionCatalog;

// The pair the catalogue should give for a seed: the first of eight draws that fits, else a
// ninth draw, all from one engine.
std::vector<std::string> expectedPair(std::int64_t limit, std::uint32_t seed, int* drawsUsed) {
    // An engine with a given seed repeats its sequence, so this copy sees the same numbers as the
    // one handed to randomPair.
    std::mt19937 engine(seed);
    for (int i = 1; i <= 8; ++i) {
        auto pair = C::drawPair(engine);
        if (C::combinedLength(pair) <= limit) {
            *drawsUsed = i;
            return pair;
        }
    }
    *drawsUsed = 9;
    // The ninth draw is returned without looking at its length, so the result may be longer than
    // the limit.
    return C::drawPair(engine);
}

TEST(MonitorSuggestionCatalogData, HoldsTheTenIntentsAndTheirIdeas) {
    std::vector<std::string> labels;
    for (auto intent : allCases<C::Intent>()) labels.emplace_back(C::label(intent));
    EXPECT_EQ(labels, (std::vector<std::string>{
                          "Buying intent", "Frustration & switching", "Hiring", "Timing & triggers",
                          "Competitor mentions", "Build in public", "Jobs to be done",
                          "By industry", "Complaints to catch", "Sales signals"}));
    // One count per intent, in the order of the labels above. They add up to the 103 ideas checked
    // below: 4 x 12 + 9 + 3 x 10 + 2 x 8.
    const std::vector<std::size_t> counts{12, 12, 12, 12, 9, 10, 10, 10, 8, 8};
    std::size_t i = 0;
    for (auto intent : allCases<C::Intent>())
        EXPECT_EQ(C::byIntent().at(intent).size(), counts[i++]);
    ASSERT_EQ(C::all().size(), 103u);
    // A set drops repeats, so an equal size shows that no idea occurs twice.
    EXPECT_EQ(std::set<std::string>(C::all().begin(), C::all().end()).size(), 103u);
    EXPECT_EQ(C::all().front(), "anyone asking for a Notion alternative");
    EXPECT_EQ(C::all().back(), "anyone asking for an intro to a tool's founder");
    EXPECT_EQ(C::featuredPair(), (std::vector<std::string>{"founders hiring designers",
                                                           "people frustrated with Notion"}));
    // The length is the sum of the two texts with nothing added between them: 25 + 29 = 54.
    EXPECT_EQ(C::combinedLength(C::featuredPair()), 54);
    EXPECT_EQ(C::featuredPair()[0], C::byIntent().at(C::Intent::hiring).front());
    EXPECT_EQ(C::featuredPair()[1], C::byIntent().at(C::Intent::painSwitching).front());

    std::vector<std::int64_t> lengths;
    for (const auto& idea : C::all()) lengths.push_back(C::combinedLength({idea}));
    std::sort(lengths.begin(), lengths.end());
    // The two shortest ideas together have length 53 and the two longest 101. The pair test relies
    // on both numbers, so a change to the ideas may mean new limits there.
    EXPECT_EQ(lengths[0] + lengths[1], 53);
    EXPECT_EQ(lengths[lengths.size() - 1] + lengths[lengths.size() - 2], 101);
}

TEST(MonitorSuggestionCatalogData, IntentsComeOnlyFromTheirExactLabel) {
    // Lookup is exact: another case, a trailing space or the enumerator's name finds nothing.
    EXPECT_EQ(C::intentFromLabel("Frustration & switching"), C::Intent::painSwitching);
    EXPECT_FALSE(C::intentFromLabel("frustration & switching").has_value());
    EXPECT_FALSE(C::intentFromLabel("Frustration & switching ").has_value());
    EXPECT_FALSE(C::intentFromLabel("painSwitching").has_value());
}

TEST(MonitorSuggestionCatalogPairs, TriesEightTimesThenReturnsANinthDraw) {
    for (std::uint32_t seed : {1u, 7u, 42u}) {
        // 52, 0 and -10 can't be met by any pair, 60 can be met by some, and 101 by all.
        for (std::int64_t limit : {52, 0, -10, 60, 101}) {
            SCOPED_TRACE(std::to_string(seed) + "/" + std::to_string(limit));
            int draws = 0;
            auto expected = expectedPair(limit, seed, &draws);
            // A fresh engine is needed, since expectedPair has already used up numbers from its
            // own.
            std::mt19937 engine(seed);
            auto pair = C::randomPair(limit, engine);
            EXPECT_EQ(pair, expected);
            ASSERT_EQ(pair.size(), 2u);
            EXPECT_NE(pair[0], pair[1]);
            // No pair is short enough below 53; every pair fits from 101 on.
            if (limit < 53) {
                EXPECT_EQ(draws, 9);
            }
            if (limit >= 101) {
                EXPECT_EQ(draws, 1);
            }
            // Only a pair accepted within the eight tries is bound by the limit.
            if (draws <= 8) {
                EXPECT_LE(C::combinedLength(pair), limit);
            }
        }
    }
    // Without an engine the draw can't be predicted, so only its shape is checked: two different
    // ideas.
    auto fromTheSystem = C::randomPair(200);
    ASSERT_EQ(fromTheSystem.size(), 2u);
    EXPECT_NE(fromTheSystem[0], fromTheSystem[1]);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
